#pragma once
// The in-memory sound table: the playable rows of the current environment's sound table, in a
// fixed column order, reloaded whole by modX::LoadSoundTable.

#include <optional>
#include <string>
#include <vector>

#include "platform/database/Database.h"

namespace ml {

// Column numbers of SoundMatrix.
enum SoundColumn : int {
    colCategory = 0,        // a
    colTitle = 1,           // b
    colRarity = 2,          // c (on/off for the loop categories)
    colVolume = 3,          // d
    colPan = 4,             // e
    colF = 5,               // f
    colNeverPlay = 6,       // g
    colLoopPlaying = 7,     // h
    colLoopChannel = 8,     // i
    colFrequency = 9,
    colApplyRandomVolume = 10,
    colApplyRandomProbability = 11,
    colApplyRandomPan = 12,
    colApplyRandomFrequency = 13,
    colKey = 14,            // pk
    colStartTime = 15,
    colEndTime = 16,
    colStartDate = 17,
    colEndDate = 18,
    colLoaded = 19,
    colPrivate = 20,
    colInterval = 21,
    colIntervalType = 22,
    colUseInterval = 23,
    colUseTime = 24,
    colUseDate = 25,
    colLoaded2 = 26,
    colImageLink = 27,
    colNote = 28,
    colUrl = 29,
    colLocation = 30,
    kSoundColumnCount = 31
};

// A (column, row) table of stored values; Null where a column is empty.
class SoundMatrix {
public:
    SoundMatrix() : cols_(kSoundColumnCount) {}
    explicit SoundMatrix(std::vector<std::vector<platform::db::Value>> cols);

    int rows() const { return cols_.empty() ? 0 : static_cast<int>(cols_[0].size()); }
    int upperRow() const { return rows() - 1; }
    bool hasRow(int row) const { return row >= 0 && row < rows(); }
    // Throws std::out_of_range for a cell outside the table.
    const platform::db::Value& at(int col, int row) const { return cols_.at(col).at(row); }
    platform::db::Value& at(int col, int row) { return cols_.at(col).at(row); }
    // The row's key with surrounding blanks removed.
    std::string key(int row) const;
    // The first row whose trimmed key equals the trimmed `key` (case counts), or -1; with
    // skipNeverPlay, rows whose g is 1 are passed over.
    int findKey(const std::string& key, bool skipNeverPlay = false) const;

private:
    std::vector<std::vector<platform::db::Value>> cols_;
};

// The current environment's table; empty optional before the first successful load.
extern std::optional<SoundMatrix> vSoundMatrix;

// The statement modX::LoadSoundTable runs for an environment key (throws for a key that is not
// a digit string).
std::string SoundTableQuery(const std::string& envKey);

namespace modX {

// Replaces vSoundMatrix and bNoLoadedSounds from the current environment's table. Does nothing
// while bMainFormLoading is set, or when the query fails.
void LoadSoundTable();
// The row of sCurrentSoundKey in vSoundMatrix, or -1; pumps events once when a row is found.
int FindSoundRow();

}  // namespace modX
}  // namespace ml
