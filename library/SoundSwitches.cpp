// The per-sound switches of the Edit Sounds panel: "Apply to All" (the scope of an edit),
// "Randomly Shift" (which stored values drift), "Never play this sound" and "Restrict Date/Time".
#include <QCheckBox>
#include <QPushButton>

#include "controls/ctlCustomSlider.h"
#include "engine/DX8Sound.h"
#include "engine/EngineState.h"
#include "engine/Guards.h"
#include "engine/SoundMatrix.h"
#include "engine/Sql.h"
#include "library/EditSoundsPanel.h"
#include "state/ProgramState.h"
#include "state/ProgramTimer.h"
#include "state/Steps.h"

namespace ml::library {

// Keeps one scope box in table e, in the row whose b is the current environment, so the choice
// belongs to the environment and not to a single sound. The column name is joined into the text
// because a bound parameter can stand only for a value; the callers here pass fixed names.
void EditSoundsPanel::StoreApplyAll(engine::CheckBox& box, const char* column) {
    if (bApplyAllSetByCode) return;
    // Only a value of exactly 1 counts as ticked, so 0 or 2 is stored as 0.
    const int v = box.value == 1 ? 1 : 0;
    Step([&] { engine::Execute(std::string("update e set ") + column + " = ? where b = ?", {v, sCurrentEnvKey}); });
}

void EditSoundsPanel::ToggleVolumeApplyAll() { StoreApplyAll(host_.Check2, "applyallVolume"); }
void EditSoundsPanel::ToggleProbabilityApplyAll() { StoreApplyAll(host_.Check3, "applyallProbability"); }
void EditSoundsPanel::ToggleFrequencyApplyAll() { StoreApplyAll(host_.Check10, "applyallFrequency"); }

void EditSoundsPanel::TogglePanApplyAll() {
    StoreApplyAll(host_.Check1, "applyallPan");
    // Runs even when StoreApplyAll returned early, so the hint also follows a box that code has
    // set.
    Check21->setToolTip(host_.Check1.Ticked()
                            ? QStringLiteral("Apply Volume Change to this all sounds in this Category only in this "
                                             "selected Environment.")
                            : QStringLiteral("Apply Volume Change to this sound only in this selected Environment."));
}

// Writes one random-shift flag for the rows the scope box selects. Each caller passes the "Apply
// to All" box of the same parameter as scope, so ticking that box widens this switch as well as
// the slider.
void EditSoundsPanel::StoreRandomShift(engine::CheckBox& box, engine::CheckBox& scope, const char* column,
                                       bool trimTitle) {
    if (bRandomShiftSetByCode) return;
    const int v = box.Ticked() ? 1 : 0;
    Step([&] {
        const std::string table = engine::EnvTable(sCurrentEnvKey);
        // Ticked, the rows are matched by category in a; unticked, by title in b and not by key,
        // so rows of this table that share the title change together.
        if (scope.Ticked())
            engine::Execute("update " + table + " set " + column + " = ? where a = ?", {v, sCurrentCategory});
        else
            engine::Execute("update " + table + " set " + column + " = ? where b = ?",
                            {v, trimTitle ? TrimBlanks(sCurrentSoundName) : sCurrentSoundName});
    });
    // Skipped while a sound is being loaded into the panel.
    if (!bLoadingSelectedSound) Step([] { modX::LoadSoundTable(); });
}

void EditSoundsPanel::ToggleVolumeRandomShift() {
    StoreRandomShift(host_.Check25, host_.Check2, "ApplyRandomVolume", false);
}
void EditSoundsPanel::ToggleProbabilityRandomShift() {
    StoreRandomShift(host_.Check22, host_.Check3, "ApplyRandomProbability", false);
}
void EditSoundsPanel::TogglePanRandomShift() { StoreRandomShift(host_.Check21, host_.Check1, "ApplyRandomPan", false); }
// The one caller that asks for a trimmed title: here blanks around the name are dropped before the
// comparison with b.
void EditSoundsPanel::ToggleFrequencyRandomShift() {
    StoreRandomShift(host_.Check8, host_.Check10, "ApplyRandomFrequency", true);
}

// Stores the flag in g, then deals with a loop that is running at that moment. If one was stopped
// the method ends early; otherwise it falls through to the common reload and redraw.
void EditSoundsPanel::ToggleNeverPlay() {
    if (bNeverPlaySetByCode) return;
    const bool ticked = Check4->isChecked();
    const int v = ticked ? 1 : 0;
    // Taken once, so the update and the later look-up of the running loop search for the same
    // title.
    const std::string title = TrimBlanks(sCurrentSoundName);
    Step([&] {
        const std::string table = engine::EnvTable(sCurrentEnvKey);
        if (Check30->isChecked())
            engine::Execute("update " + table + " set g = ? where a = ?", {v, TrimBlanks(sCurrentCategory)});
        else
            engine::Execute("update " + table + " set g = ? where b = ?", {v, title});
    });
    if (ticked) {
        // A loop that plays (h = 1 on a channel) is stopped and switched off. A one-shot sound keeps
        // its weight: the start-up leaves i = 0 in every row, which names no channel.
        bool stopped = false;
        Step([&] {
            platform::db::Recordset rs =
                engine::Execute("select h, i from " + engine::EnvTable(sCurrentEnvKey) + " where b = ?", {title});
            // These returns leave only the lambda: stopped stays false and the reload below still
            // runs.
            if (rs.eof()) return;
            const std::int64_t i = rs.field("i").toInt(0);
            // Both conditions are needed: h = 1 with i = 3 releases channel 3, while h = 0 with i
            // = 3, or h = 1 with i = 0, releases nothing.
            if (rs.field("h").toInt(0) != 1 || i <= 0) return;
            auto channel = static_cast<std::int32_t>(i);
            Step([&] { DX8Sound::ReleaseChannel(channel); });
            // The slider goes to 0 before ApplyProbabilityChange reads it, so that a loop takes
            // the branch for 0, which writes h = 0 and c = 0. With the slider still at 1 it would
            // take the branch that starts the loop.
            if (IsLoopCategory(sCurrentCategory)) Step([&] { host_.Slider1.SetValue(0); });
            Step([&] { ApplyProbabilityChange(); });
            Step([&] { PopulateSounds(); });
            stopped = true;
        });
        if (stopped) return;
    }
    Step([] { DoEvents(); });
    Step([] { modX::LoadSoundTable(); });
    Step([&] { PopulateSounds(); });
    Step([&] {
        if (QWidget* w = Main()) w->update();
    });
    Step([&] { RefreshListViewItemColor(); });
}

// Unticking clears both use flags in the selected sound's row only, found by key. The stored times
// and dates stay in the row.
void EditSoundsPanel::ToggleDateTimeRestriction() {
    if (bLoadingSelectedSound) return;
    if (Check14->isChecked()) {
        if (ShowDateEditor) ShowDateEditor();
        // The box is read again because it may have changed while the editor ran; the button
        // appears only if the tick is still there.
        if (Check14->isChecked()) Command22->show();
        return;
    }
    Step([] {
        engine::Execute("update " + engine::EnvTable(sCurrentEnvKey) + " set [usedate] = 0, [usetime]=0  where pk = ?",
                        {sCurrentSoundKey});
    });
    Command22->hide();
    Command22->repaint();
    if (QWidget* w = Main()) w->update();
}

}  // namespace ml::library
