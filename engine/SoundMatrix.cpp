/*
 * Loads the current environment's playable sounds into one shared in-memory table and finds rows
 * in it by key. A load builds the query, replaces the table whole, then wakes the schedulers that
 * draw from it.
 */
#include "engine/SoundMatrix.h"
#include "state/Steps.h"

#include "state/ProgramState.h"
#include "state/ProgramTimer.h"
#include "engine/DX8Sound.h"
#include "engine/EngineState.h"
#include "engine/Guards.h"
#include "engine/Sql.h"
#include "engine/scheduler.h"

namespace ml {

std::optional<SoundMatrix> vSoundMatrix;

SoundMatrix::SoundMatrix(std::vector<std::vector<platform::db::Value>> cols) : cols_(std::move(cols)) {
    // Pads or cuts to 31 columns, each as long as the first, so every column has a cell for each
    // row.
    cols_.resize(kSoundColumnCount);
    const std::size_t n = cols_[0].size();
    for (auto& c : cols_) c.resize(n);
}

std::string SoundMatrix::key(int row) const {
    return TrimBlanks(at(colKey, row).toText(""));
}

int SoundMatrix::findKey(const std::string& k, bool skipNeverPlay) const {
    const std::string want = TrimBlanks(k);
    for (int r = 0; r < rows(); ++r) {
        if (key(r) != want) continue;
        if (skipNeverPlay && at(colNeverPlay, r).toInt(0) == 1) continue;
        return r;
    }
    return -1;
}

std::string SoundTableQuery(const std::string& envKey) {
    // The column order must match SoundColumn, since cells are read by position: pk is fifteenth
    // here and colKey is 14.
    return "select a,b,c,d,e,f,g,h,i,Frequency,ApplyRandomVolume, ApplyRandomProbability, ApplyRandomPan, "
           "ApplyRandomFrequency, pk, StartTime, endTime, StartDate, EndDate, Loaded, Private, [Interval], "
           "[IntervalType], [UseInterval], [UseTime], [UseDate], [loaded], [imagelink], [note], [url], [location] FROM " +
           engine::EnvTable(envKey) + " where loaded=1 order by a, b";
}

namespace modX {

void LoadSoundTable() {
    if (bMainFormLoading) return;
    if (!oConn) return;
    try {
        platform::db::Recordset rs = engine::Execute(SoundTableQuery(sCurrentEnvKey));
        bNoLoadedSounds = rs.eof();
        if (rs.eof()) {
            vSoundMatrix = SoundMatrix();
        } else {
            vSoundMatrix = SoundMatrix(rs.getRows());
            DX8Sound::PrefetchSoundTable();
        }
        // A scheduler rests when no row can pass a draw, so newly loaded rows need this wake to be
        // drawn.
        engine::WakeSchedulers();
    } catch (const std::exception&) {
        // The previous table and flag stay.
    }
}

int FindSoundRow() {
    // No table yet gives the same -1 as a key that is not in it.
    if (!vSoundMatrix) return -1;
    const int row = vSoundMatrix->findKey(sCurrentSoundKey);
    if (row >= 0) DoEvents();
    return row;
}

}  // namespace modX
}  // namespace ml
