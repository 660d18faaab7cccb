/*
 * Rewrites the settings of the rows in the current environment's table with random draws, then
 * restarts the environment from the new values. Both commands share one path: confirm, copy the
 * rows into memory, update them one by one by pk, and restart. They differ in how the loop mark h
 * is drawn and in when the channels are reset: before the first write with loops, after the last
 * one without.
 */
#include "library/Randomize.h"

#include <cmath>
#include <string>
#include <vector>

#include "engine/Activation.h"
#include "engine/DX8Sound.h"
#include "engine/EngineHost.h"
#include "engine/EngineState.h"
#include "engine/Guards.h"
#include "engine/Sql.h"
#include "shell/ui/MsgBox.h"
#include "state/ProgramState.h"
#include "state/ProgramTimer.h"
#include "state/Random.h"
#include "state/Steps.h"

namespace ml::library {
namespace {

using platform::db::Value;

// Int(n * r) for a fresh draw r.
std::int64_t Draw(std::int64_t n) { return static_cast<std::int64_t>(std::floor(static_cast<double>(n) * Rnd())); }

struct Row {
    std::string pk;
    std::string category;
    std::string title;
};

// Calls Randomize() before the question appears, so it runs even when the answer is No or Cancel.
bool Ask() {
    Randomize();
    return MsgBox(QStringLiteral("Are you sure you want to randomize parameters for all sounds in this environment ?"),
                  vbYesNoCancel + vbQuestion) == vbYes;
}

// Reads the whole result into memory first, so no recordset is open on the table while the callers
// update it.
std::vector<Row> Rows(const std::string& table) {
    std::vector<Row> rows;
    for (platform::db::Recordset rs = engine::Execute("select * from " + table + " order by a,b"); !rs.eof();
         rs.moveNext())
        rows.push_back({rs.field("pk").toText(""), rs.field("a").toText(""), rs.field("b").toText("")});
    return rows;
}

struct Values {
    std::int64_t c, d, e, g, h, freq, rv, rp, rpan, rf;
};

// The values bind by position, so their order must follow the column list, with pk last for the
// WHERE. f is not drawn: each written row gets 0.
void Write(const std::string& table, const Row& row, const Values& v) {
    Step([&] {
        engine::Execute("update " + table +
                            " set c= ?, d = ?, e = ?, f = 0, g = ?, h = ?, [Frequency] = ?, [ApplyRandomVolume] = ?, "
                            "[ApplyRandomProbability] = ?, [ApplyRandomPan] = ?, [ApplyRandomFrequency] = ? WHERE pk = ?;",
                        {v.c, v.d, v.e, v.g, v.h, v.freq, v.rv, v.rp, v.rpan, v.rf, row.pk});
    });
}

void Caption(const std::string& text) { engine::Host().caption = text; }

void Progress(const Row& row) { Caption("Randomizing setting for " + row.category + ":" + row.title); }

// Pass true when the channels were already reset before the rows were written; false resets them
// here, ahead of the reload.
void Restart(bool stopFirst) {
    engine::EngineHost& host = engine::Host();
    if (!stopFirst) Step([] { modX::ResetAllChannels(); });
    Step([&] {
        if (host.PopulateSounds) host.PopulateSounds();
    });
    Step([] { engine::LoadEnvironment(); });
    // The rows carry random loop marks until the restart's loops replace them: the list is filled
    // again from what the restart left, so that only the loops switched on and started show as
    // playing.
    Step([&] {
        if (host.PopulateSounds) host.PopulateSounds();
    });
    Step([&] {
        if (host.RefreshListViewItemColor) host.RefreshListViewItemColor();
    });
}

void CurrentEnvironmentCaption() {
    Caption("Current Environment: " + sCurrentEnvName);
    sMainCaption = engine::Host().caption;
}

}  // namespace

void RandomizeWithLoops() {
    if (!Ask()) return;
    engine::EngineHost& host = engine::Host();
    Caption("Randomizing all settings... Please wait.");
    const std::string table = engine::EnvTable(sCurrentEnvKey);
    const std::vector<Row> rows = Rows(table);
    Step([] { modX::ResetAllChannels(); });
    for (const Row& row : rows) {
        // A loop row gets 0 to 4, any other row 0 without using up a draw. Only 1 switches the
        // loop on, but h stores the number as drawn, so a 3 is written as 3.
        const std::int64_t dice = IsLoopCategory(row.category) ? Draw(5) : 0;
        Values v{};
        const std::int64_t c = Draw(1001);
        v.d = Draw(101);
        v.e = Draw(99);
        const std::int64_t g = Draw(2);
        // Gives 200 to 60199 for draws from 0 up to but not including 1; a draw of 0.5 gives
        // 30200.
        v.freq = Draw(60000) + 200;
        v.rv = Draw(2);
        v.rp = Draw(2);
        v.rpan = Draw(2);
        v.rf = Draw(2);
        // A switched-on loop drops its drawn c and g for fixed values: with dice 1, c 640 and g 1
        // are written as c 1 and g 0.
        v.c = dice == 1 ? 1 : c;
        v.g = dice == 1 ? 0 : g;
        v.h = dice;
        Write(table, row, v);
        DoEvents();
        Progress(row);
        if (dice == 1) Step([&] {
                if (host.RefreshListViewItemColor) host.RefreshListViewItemColor();
            });
    }
    Caption("Restarting Envirnonemt with new settings.  Please wait.");
    host.mousePointer = 0;
    CurrentEnvironmentCaption();
    Restart(true);
}

void RandomizeWithoutLoops() {
    if (!Ask()) return;
    Caption("Randomizing all settings... Please wait.");
    const std::string table = engine::EnvTable(sCurrentEnvKey);
    const std::vector<Row> rows = Rows(table);
    for (const Row& row : rows) {
        Values v{};
        v.c = Draw(1001);
        v.d = Draw(101);
        v.e = Draw(99);
        v.g = Draw(2);
        // Here h is 0 or 1 for every row, whatever its category.
        v.h = Draw(2);
        v.freq = Draw(60000) + 200;
        v.rv = Draw(2);
        v.rp = Draw(2);
        v.rpan = Draw(2);
        v.rf = Draw(2);
        Write(table, row, v);
        Progress(row);
    }
    Caption("Restarting Envirnonemt with new settings.  Please wait.");
    Restart(false);
    CurrentEnvironmentCaption();
}

}  // namespace ml::library
