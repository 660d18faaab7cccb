/*
 * Moves the program to the environment in sCurrentEnvKey and stores later changes of its
 * Preferences controls. LoadEnvironment reads the environment's row in table e and pushes the
 * values into the controls; the handlers below then write changed settings back to that row,
 * retime a timer or, in ApplyMaxChannels, rebuild the sound channels. sCurrentEnvKey must be set
 * before any of the saving code runs, since it selects the row. The set-by-code and loading flags
 * shared with other code keep programmatic changes from being treated as the user's.
 */
#include "engine/Activation.h"
#include "state/Steps.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <string>

#include "state/ProgramState.h"
#include "state/ProgramTimer.h"
#include "engine/DX8Sound.h"
#include "engine/EngineHost.h"
#include "engine/EngineState.h"
#include "engine/EngineTimers.h"
#include "engine/Guards.h"
#include "engine/Loops.h"
#include "engine/SoundMatrix.h"
#include "engine/Sql.h"
#include "engine/scheduler.h"

namespace ml::engine {
namespace {

// Saturates instead of wrapping: a stored 3000000000 becomes 2147483647.
int ClampInt(std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)); }

// An exception ends only the rest of its own step, and the caller goes on with the next one. Types
// not derived from std::exception still get through.
template <typename F>
void Step(F&& f) {
    try {
        f();
    } catch (const std::exception&) {
    }
}

// Reload, unless a sound is being loaded into the editor.
void Reload() {
    if (!bLoadingSelectedSound) modX::LoadSoundTable();
}

}  // namespace

void LoadEnvironment() {
    EngineHost& host = Host();
    // The caption says the environment loads; no picture is current.
    sCurrentImage.clear();
    host.ListView2Enabled = true;
    host.caption = "Loading new environment Please Wait...";
    // The key reaches the statement only as a digit string.
    Step([] {
        if (IsEnvironmentKey(sCurrentEnvKey)) Execute("update master set defaultenvironment = " + sCurrentEnvKey);
    });
    Step([] { UpdateFadeRateSlider(); });
    // During the main window's load only the captions change.
    if (!bMainFormLoading) {
        // No scheduler, drift or meter tick while the environment is set up.
        Timer8().SetEnabled(false);
        Timer1().SetEnabled(false);
        Timer2().SetEnabled(false);
        // The sound list of the new environment.
        Step([&] {
            if (host.PopulateSounds) host.PopulateSounds();
        });
        // Each control's change handler runs as after a user's change.
        Step([&] {
            // The columns are read before the first control is set, because a control's handler
            // may write to this same row. Without a row the controls keep their present values.
            platform::db::Recordset rs = Execute("Select * from e where b = ?", {sCurrentEnvKey});
            if (rs.eof()) return;
            const auto density = rs.field("PopulationDensity").toInt(2000);
            const auto fade = rs.field("FadeLoopedSounds").toInt(0);
            const platform::db::Value panRate = rs.field("RandomPanRate");
            const auto rate = rs.field("RandomRate").toInt(2000);
            const auto channels = rs.field("MaxChannels").toInt(125);
            Step([&] { host.Slider4.SetValue(ClampInt(density)); });
            // Only a stored 1 ticks the box; 2 or -1 clears it.
            Step([&] { host.Check15.SetValue(fade == 1 ? 1 : 0); });
            Step([&] {
                // A Null rate leaves the slider where the previous environment had it.
                if (!panRate.isNull()) host.ctlCustomSlider2.SetValue(ClampInt(panRate.toInt(15)));
            });
            Step([&] { host.HScrollbar1.SetValue(ClampInt(rate)); });
            Step([&] { host.VScroll2.SetValue(ClampInt(channels)); });
        });
        // The "Apply to All" boxes as the environment stored them.
        Step([&] {
            platform::db::Recordset rs = Execute("select * from e where b = ?", {sCurrentEnvKey});
            if (rs.eof()) return;
            bApplyAllSetByCode = true;
            const std::pair<CheckBox*, const char*> boxes[] = {{&host.Check2, "ApplyAllVolume"},
                                                              {&host.Check3, "ApplyAllProbability"},
                                                              {&host.Check1, "ApplyAllPan"},
                                                              {&host.Check10, "ApplyAllFrequency"}};
            for (auto [box, column] : boxes) {
                Step([&] {
                    const platform::db::Value& v = rs.field(column);
                    if (!v.isNull()) box->SetValue(ClampInt(v.toInt(-1)));
                });
            }
            bApplyAllSetByCode = false;
        });
        // Repeated outside the step, because an exception inside it would skip the first reset and
        // leave the flag raised.
        bApplyAllSetByCode = false;
        // The timers run again.
        Timer1().SetEnabled(true);
        Timer2().SetEnabled(true);
        Timer8().SetEnabled(true);
        // The fade timer rests while nothing fades; the loops of the environment switched away
        // from may be marked to fade out.
        Timer12().Wake();
        // The environment's loops start.
        Step([] { modX::StartLoopedSounds(); });
        Step([] { modX::LoadSoundTable(); });
    }
    // The captions name the environment.
    host.caption = "Finished Loading New Environment " + TrimBlanks(sCurrentEnvName);
    host.Frame14Caption = "Edit Sounds for Environment " + TrimBlanks(sCurrentEnvName);
    Step([&] {
        if (host.RefreshMenuEnvironments) host.RefreshMenuEnvironments();
    });
}

void RefreshEnvironmentCaption() {
    Host().caption = "Current Environment: " + sCurrentEnvName;
    sMainCaption = Host().caption;
}

void MasterProbabilitySliderChanged() {
    Step([] { DoEvents(); });
    Step([] { ApplyMasterProbability(); });
    Step([] { DoEvents(); });
    Timer1().SetEnabled(false);
    Timer1().SetEnabled(true);
    Step([] { UpdateBufferMeter(); });
    // Calls the tick handler directly rather than waiting for the next interval.
    Step([] { Timer1_Timer(); });
}

void ToggleFadeLoopedSounds() {
    Execute("update e set FadeLoopedSounds = ? where b = ?", {Host().Check15.Ticked() ? 1 : 0, sCurrentEnvKey});
}

void FadeRateSliderChanged() { SaveFadeRate(); }

void SaveFadeRate() {
    const int v = Host().HScrollBarFade.Value();
    // Set before the flag test, so a slider moved by code still retimes the fade without writing
    // to the database. The cast keeps the fraction for rounding: with a divisor of 4, a value of
    // 10 gives 2.5 and becomes 3.
    Timer12().SetInterval(static_cast<int>(std::lround(v / static_cast<double>(lFadeDivisor))));
    if (bFadeSliderSetByCode) return;
    Step([&] { Execute("update e set FadeRate = ? where b = ?", {v, sCurrentEnvKey}); });
    Step([] { DoEvents(); });
    Step([] { Reload(); });
}

void RandomRateSliderChanged() { SaveRandomRate(); }

void SaveRandomRate() {
    // Unlike SaveFadeRate, this leaves the timer interval alone too when code moves the slider.
    if (bSlidersSetByCode) return;
    const int v = Host().HScrollbar1.Value();
    Step([&] { Execute("update e set RandomRate = ? where b = ?", {v, sCurrentEnvKey}); });
    Step([] { DoEvents(); });
    Step([] { Reload(); });
    Timer8().SetInterval(v);
}

void SavePanRate() {
    if (bSlidersSetByCode) return;
    Execute("update e set RandomPanRate = ? where b = ?", {Host().ctlCustomSlider2.Value(), sCurrentEnvKey});
    DoEvents();
}

// Changes only the displayed number; lChannelCount and the buffers stay as they are until
// ApplyMaxChannels runs.
void SpinMaxChannels() {
    EngineHost& host = Host();
    host.VScroll2.enabled = true;
    host.txtMaximumChannels.locked = false;
    host.txtMaximumChannels.SetText(std::to_string(host.VScroll2.value));
    host.txtMaximumChannels.locked = true;
    Step([] { DoEvents(); });
    host.VScroll2.enabled = true;
}

void ApplyMaxChannels() {
    EngineHost& host = Host();
    if (bMainFormLoading) return;
    host.mousePointer = 11;
    Step([&] {
        bool ok = false;
        const int n = QString::fromStdString(host.txtMaximumChannels.text).trimmed().toInt(&ok);
        // " 64 " is accepted as 64. Empty text, "12a" or "-5" keeps the old count, and the rebuild
        // below goes on with that.
        if (ok && n >= 0) lChannelCount = n;
    });
    host.ProgressBar1.max = lChannelCount;
    Step([] { Execute("update e set MaxChannels = ? where b = ?", {lChannelCount, sCurrentEnvKey}); });
    Step([] { DoEvents(); });
    // Makes room for slots 0 to lChannelCount, so a count of 125 gives 126 entries.
    ResizeFadeArrays(lChannelCount);
    Step([] { Reload(); });
    Step([] { SetupDX8Sound(lChannelCount, "buffer.msf"); });
    bMainFormLoading = false;
    Step([] { modX::ResetAllChannels(); });
    host.caption = "Resetting sound buffers...One second please";
    // The rebuilt buffers hold only the placeholder sound. A loop still marked h = 1 would count
    // as held in PlaySound, which then skips loading its file and would loop the placeholder.
    Step([] { Execute("update " + EnvTable(sCurrentEnvKey) + " set h = 0;"); });
    Step([] { Reload(); });
    bStartingLoops = true;
    Step([] { modX::StartLoopedSounds(); });
    // Reached even if starting the loops throws a standard exception, since the step absorbs it.
    bStartingLoops = false;
    host.caption = "Preferences";
    host.mousePointer = 0;
}

}  // namespace ml::engine
