#include <algorithm>
#include <cmath>
#include <string>

#include "state/ProgramState.h"
#include "state/ProgramTimer.h"
#include "state/Random.h"
#include "engine/EngineHost.h"
#include "engine/EngineState.h"
#include "engine/Guards.h"
#include "engine/SoundMatrix.h"
#include "engine/Sql.h"
#include "engine/scheduler.h"

namespace ml::engine {
namespace {

// -1, 0 or +1 with chances 1/4, 1/2, 1/4.
int UnitStep() {
    const int a = static_cast<int>(RndInt(2));
    const int b = static_cast<int>(RndInt(2));
    return a - b;
}

// Moves the slider with the sliders marked as set by code; the mark is put back as it was on every
// path, so a drift inside another handler's work leaves that handler's mark alone.
void MoveByCode(CustomSlider& slider, int value) {
    struct Restore {
        bool was = bSlidersSetByCode;
        ~Restore() { bSlidersSetByCode = was; }
    } restore;
    bSlidersSetByCode = true;
    slider.SetValue(value);
}

struct DriftColumn {
    int flagColumn;
    int valueColumn;
    const char* dbColumn;
    std::int64_t lo;
    std::int64_t hi;
};

}  // namespace

void ShiftRandomParameters() {
    // No drift while the main window loads.
    if (bMainFormLoading) return;
    EngineHost& host = Host();
    Randomize();
    // The sound editor's sliders of the selected sound.
    try {
        if (host.Check25.Ticked()) MoveByCode(host.Slider2, host.Slider2.Value() + UnitStep());
    } catch (const std::exception&) {
    }
    try {
        // A loop's on/off switch never drifts, and a never-chosen sound (0) stays never-chosen.
        if (host.Check22.Ticked() && host.Check22.enabled && !IsLoopCategory(sCurrentCategory) && host.Slider1.Value() != 0) {
            MoveByCode(host.Slider1, std::max(1, host.Slider1.Value() + UnitStep()));
            if (!bInProbabilityChange && host.ProbabilitySliderChanged) host.ProbabilitySliderChanged();
        }
    } catch (const std::exception&) {
    }
    try {
        if (host.Check21.Ticked()) {
            const int k = host.ctlCustomSlider2.max - host.ctlCustomSlider2.Value();
            const int step = static_cast<int>(RndInt(k)) - static_cast<int>(RndInt(k));
            MoveByCode(host.Slider3, host.Slider3.Value() + step);
        }
    } catch (const std::exception&) {
    }
    try {
        if (host.Check8.Ticked()) {
            MoveByCode(host.Slider20, host.Slider20.Value() + UnitStep());
            host.txtFrequency.SetText(std::to_string(host.Slider20.Value()));
        }
    } catch (const std::exception&) {
    }
    // The stored parameters stay while the cube view is open.
    if (bCubeViewOpen) return;
    // Stored parameters of random rows.
    if (!vSoundMatrix || vSoundMatrix->rows() == 0) return;
    std::string table;
    try {
        table = EnvTable(sCurrentEnvKey);
    } catch (const std::exception&) {
        return;
    }
    static const DriftColumn kColumns[] = {
        {colApplyRandomVolume, colVolume, "d", 0, 100},
        {colApplyRandomProbability, colRarity, "c", 1, 1000},
        {colApplyRandomPan, colPan, "e", 0, 100},
        {colApplyRandomFrequency, colFrequency, "frequency", 0, 99999},
    };
    bool changed = false;
    const int upper = vSoundMatrix->upperRow();
    const double q = static_cast<double>(RndInt(upper));
    const auto passes = static_cast<int>(std::nearbyint(q / 10.0 + 1.0)) + 1;  // halves to even
    for (int pass = 0; pass < passes; ++pass) {
        if (!vSoundMatrix || vSoundMatrix->rows() == 0) break;
        const int drawn = static_cast<int>(RndInt(vSoundMatrix->rows()));
        const std::string key = vSoundMatrix->key(drawn);
        DoEvents();
        for (const DriftColumn& dc : kColumns) {
            // The row is found again by its key: events ran since it was drawn.
            const int row = vSoundMatrix ? vSoundMatrix->findKey(key) : -1;
            if (row < 0) break;
            if (vSoundMatrix->at(dc.flagColumn, row).toInt(0) != 1) continue;
            const int s = UnitStep();
            const platform::db::Value& cur = vSoundMatrix->at(dc.valueColumn, row);
            if (cur.isNull()) continue;
            std::int64_t v = cur.toInt(0);
            if (dc.valueColumn == colRarity) {
                // The rarity of a never-chosen sound and the on/off value of a loop do not drift.
                if (v == 0 || IsLoopCategory(vSoundMatrix->at(colCategory, row).toText(""))) continue;
            }
            const std::int64_t drifted = std::clamp<std::int64_t>(v + s, dc.lo, dc.hi);
            // A step of nought (half of them), or one against the end of the range, leaves the
            // stored value as it is: nothing is written and nothing needs to be read again.
            if (drifted != v) {
                TryExecute("update " + table + " set " + dc.dbColumn + "=? where pk = ?",
                           {drifted, vSoundMatrix->at(colKey, row).toText("")});
                changed = true;
            }
            DoEvents();
        }
    }
    // The sound table follows the stored changes.
    if (changed) modX::LoadSoundTable();
}

}  // namespace ml::engine
