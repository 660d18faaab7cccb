#include <algorithm>
#include <string>

#include "state/ProgramState.h"
#include "state/ProgramTimer.h"
#include "state/Random.h"
#include "engine/DX8Sound.h"
#include "engine/EngineHost.h"
#include "engine/EngineState.h"
#include "engine/EngineTimers.h"
#include "engine/PlayRules.h"
#include "engine/SoundMatrix.h"
#include "engine/Sql.h"
#include "engine/scheduler.h"

namespace ml::engine {
namespace {

// A draw over every row of the table (0 .. rows - 1); -1 when there is no row.
int DrawRow() {
    if (!vSoundMatrix || vSoundMatrix->rows() == 0) return -1;
    return static_cast<int>(RndInt(vSoundMatrix->rows()));
}

// Whether a drawn row is rejected (never-play, a loop category, rarity 0).
bool Rejected(int row) {
    if (row < 0 || !vSoundMatrix || !vSoundMatrix->hasRow(row)) return true;
    if (vSoundMatrix->at(colNeverPlay, row).toInt(0) == 1) return true;
    if (IsLoopCategory(vSoundMatrix->at(colCategory, row).toText(""))) return true;
    return vSoundMatrix->at(colRarity, row).toInt(0) == 0;
}

// The row's score, or -1 when the row is rejected.
std::int64_t Score(int row) {
    if (Rejected(row)) return -1;
    const std::int64_t c = vSoundMatrix->at(colRarity, row).toInt(0);
    return static_cast<std::int64_t>(static_cast<double>(c) * lProbabilityStep * Rnd());
}

// A tick that ended without a row: when no row of the table could pass a draw (an environment
// without one-shot sounds, every one of them switched off), every later tick would end the same
// way, so the scheduler's timer rests until the table is loaded again (WakeSchedulers).
void RestWhenNothingToDraw(ProgramTimer& timer) {
    if (!vSoundMatrix) return;
    for (int row = 0; row < vSoundMatrix->rows(); ++row)
        if (!Rejected(row)) return;
    timer.Rest();
}

// After a tick under "Mute All": the play routine refuses every row while the box is ticked, so
// the scheduler's timer rests until the box is cleared (which starts the loops and restarts both
// timers).
void RestWhileMuted(ProgramTimer& timer) {
    if (Host().Check7.Ticked() && !bPlayWhileMuted) timer.Rest();
}

// Hands the drawn row (found again by its key, since events ran since the draw) to the play rules.
void Play(const std::string& key, bool trimKey) {
    if (!vSoundMatrix) return;
    const int row = vSoundMatrix->findKey(key);
    if (row < 0) return;
    const std::string stored = vSoundMatrix->at(colKey, row).toText("");
    PlaySoundFromFile(trimKey ? vSoundMatrix->key(row) : stored, 0, false, row, false);
}

std::string KeyOf(int row) { return vSoundMatrix && vSoundMatrix->hasRow(row) ? vSoundMatrix->key(row) : std::string(); }

}  // namespace

double Timer1PassChance(std::int64_t c, std::int64_t step) {
    const double t = 1004.0 - 5.0 * static_cast<double>(step);
    if (t <= 0) return 0.0;
    return std::min(1.0, t / (static_cast<double>(c) * static_cast<double>(step)));
}

double Timer2PassChance(std::int64_t c, std::int64_t step) {
    return std::min(1.0, 501.0 / (static_cast<double>(c) * static_cast<double>(step)));
}

void Timer1_Timer() {
    try {
        Randomize();
        if (sCurrentEnvKey.empty() || bMainFormLoading) return;
        std::string key;
        for (int count = 1;; ++count) {
            if (count > lChannelCount / 2.0) {
                RestWhenNothingToDraw(Timer1());
                return;
            }
            const int row = DrawRow();
            const std::int64_t score = Score(row);
            const std::string drawnKey = KeyOf(row);
            DoEvents();
            if (score >= 0 && score < 1004 - 5 * static_cast<std::int64_t>(lProbabilityStep)) {
                key = drawnKey;
                break;
            }
        }
        Play(key, true);
        const int v = Host().Slider4.Value();
        const auto next = RndInt(lMasterProbability) + (v > 10000 ? v : 1);
        Timer1().SetInterval(static_cast<int>(next));
        RestWhileMuted(Timer1());
    } catch (const std::exception&) {
    }
}

void Timer2_Timer() {
    try {
        Randomize();
        if (sCurrentEnvKey.empty() || bMainFormLoading) return;
        DoEvents();
        std::string key;
        for (int count = 1;; ++count) {
            if (count > lChannelCount / 2.0) {
                RestWhenNothingToDraw(Timer2());
                return;
            }
            const int row = DrawRow();
            const std::int64_t score = Score(row);
            if (score >= 0 && score <= 500) {
                key = KeyOf(row);
                break;
            }
        }
        DoEvents();
        Play(key, false);
        DoEvents();
        const int v = Host().Slider4.Value();
        const double i = Timer1().Interval();
        const auto half = static_cast<std::int64_t>(Rnd() * i / 2.0);
        Timer2().SetInterval(static_cast<int>(half + (v > 15000 ? v : 1)));
        DoEvents();
        RestWhileMuted(Timer2());
    } catch (const std::exception&) {
    }
}

void WakeSchedulers() {
    // Under "Mute All" every tick would end in a refusal: a new table changes nothing of that.
    if (Host().Check7.Ticked() && !bPlayWhileMuted) return;
    Timer1().Wake();
    Timer2().Wake();
}

void StartTimers() { lMasterProbability = Host().Slider4.Value(); }

void ApplyMasterProbability() {
    EngineHost& host = Host();
    const int value = host.Slider4.Value();
    lMasterProbability = value;
    lProbabilityStep = value / 100 + 1;
    Timer1_Timer();
    DoEvents();
    if (bSlidersSetByCode) return;
    TryExecute("update e set PopulationDensity = ? where b = ?", {value, sCurrentEnvKey});
    DoEvents();
    modX::LoadSoundTable();
    Timer8().SetInterval(host.HScrollbar1.Value());
    Timer8().SetEnabled(false);
    Timer8().SetEnabled(true);
}

void UpdateBufferMeter() {
    EngineHost& host = Host();
    if (!host.framePreferencesVisible) {
        // Nobody sees the meter: its timer rests until the Preferences page shows again.
        Timer11().SetEnabled(false);
        return;
    }
    int count = 0;
    host.ProgressBar1.value = 0;
    for (std::int32_t i = 1; i <= lChannelCount - 1; ++i) {
        if (static_cast<std::size_t>(i) >= oChannelBuffers.size()) break;  // beyond a smaller pool
        platform::sound::SecondaryBuffer* b = DX8Sound::Buffer(i);
        if (!b) continue;
        const auto st = b->getStatus();
        if (st && *st == platform::sound::DSBSTATUS_PLAYING) ++count;
    }
    host.ProgressBar1.value = count + 1;
    Timer11().SetInterval(250);
}

void Wait_For_Buffer_Processing_To_Stop() {}

void Resume_Buffer_Processing() {
    Timer1().SetEnabled(true);
    Timer2().SetEnabled(true);
}

}  // namespace ml::engine
