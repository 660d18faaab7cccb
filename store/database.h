#pragma once
// Typed rows of main.mdb and the helpers around the environment tables. Each reader applies the
// column's stated Null fallback; a column that is read without a Null test throws
// DbError(NullRead) when it holds Null.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/database/Database.h"

namespace store {

using platform::db::Connection;
using platform::db::Recordset;

// ---- Guards for keys that reach a statement as a name ---------------------------------------

// An environment key names a table only when it is a non-empty string of digits.
bool IsEnvironmentKey(std::string_view s);
// A sound key is safe as a file name: non-empty, at most 40 characters, no '/' or '\', no "..",
// no control character.
bool IsSafeSoundKey(std::string_view s);
// Throw std::invalid_argument unless the key passes its guard.
void RequireEnvironmentKey(std::string_view s);
void RequireSafeSoundKey(std::string_view s);
// "[<key>]" for a statement, after the guard.
std::string EnvironmentTableName(std::string_view envKey);

// ---- Settings row (master) -------------------------------------------------------------------

struct MasterSettings {
    // Preferences panel
    std::int64_t autoupdate = 0;       // Null = 0: the start-up count runs when != 0, the box ticks when == 1
    bool checkintegrity = false;       // == 1
    bool donotalertnewfiles = false;   // == 1
    std::optional<std::string> defaultdriver;  // Null (or blank) = no device stored
    bool DoNotPlay = false;            // == 1
    bool LaunchOnStart = false;        // == 1 (the start-up does not read it)
    // pictures and slideshow
    bool stretchimage = false;         // == 1
    bool WatchCube = false;            // == 1
    bool randomzoom = false;           // == 1
    bool showlabel = false;            // == 1, Null = off
    bool startwithslideshow = false;   // == 1
    bool fullscreenmode = true;        // != 0, Null = on
    bool useslideshow = false;         // == 1
    bool changeimageonsound = true;    // start-up reading: != 0, Null = on
    bool changeimageonsoundIsOne = false;  // page switcher reading: == 1, Null = off
    bool usetimer = false;             // == 1, Null = off
    // The columns below were read without a Null test; a Null (or a text that is no number) there
    // now reads as the shipped row's value, so that no stored value stops the start.
    std::int64_t timerinterval = 30;   // Null = 30 seconds
    std::int64_t cuberate = 500;       // Null = 500
    std::optional<std::int64_t> cubelaunchcount;  // Null = no count (the introduction is not shown)
    // colour scheme (0x00BBGGRR); Null = the shipped scheme's colour
    std::int64_t backgroundcolor = 0x00000000;
    std::int64_t defaultcolor = 0x00DEECE2;
    std::int64_t defaultLineColor = 0x00607060;
    std::int64_t defaultIsPlaying = 0x00008000;
    std::int64_t defaultDoNotPlay = 0x00969696;
    std::int64_t defaultCanPlay = 0x00A00000;
    std::int64_t defaulttextcolor = 0;  // Null = 0 (black)
    std::optional<std::int64_t> defaultmenucolor;  // never read
    // current state
    std::string defaultEnvironment = "1";  // Null or a value below 0 = "1"
    std::optional<std::int64_t> currentcollection;  // Null: the caller takes the smallest colid
    std::int64_t currentcollectionorderplace = 0;   // Null = 0
    std::string currenttoolbaritem;     // Null = "" (the caller opens "Scenery" for "")
    std::int64_t totalprocessed = 0;    // Null = 0
    // alarm: read by the alarm window without a Null test (see RequiredAlarmWake/Sleep)
    std::optional<std::string> alarmwake;
    std::optional<std::string> alarmsleep;
    bool usealarm = false;              // == 1
    std::optional<std::string> alarmenvironment;
    // installation
    std::string WavHashSecondary;       // Null = "" (both mean: not made yet)

    // The alarm times; throw DbError(NullRead) when they hold Null.
    const std::string& RequiredAlarmWake() const;
    const std::string& RequiredAlarmSleep() const;
};

// The current row of a "select * from master" result.
MasterSettings MasterSettingsFromRow(const Recordset& rs);
// "select * from master"; throws DbError(Other) when the table has no row.
MasterSettings ReadMasterSettings(Connection& conn);

// ---- Environments (e) --------------------------------------------------------------------------

struct EnvironmentRecord {
    std::int64_t pk = 0;                          // no Null test
    std::string a;                                // display name, no Null test
    std::string b;                                // key and table name, no Null test
    std::optional<std::int64_t> RandomRate;
    std::optional<std::int64_t> PopulationDensity;
    std::optional<std::int64_t> MaxChannels;
    std::optional<std::int64_t> mastervolume;
    std::optional<std::int64_t> applyallVolume, applyallPan, applyallProbability, applyallFrequency;
    std::optional<std::int64_t> RandomPanRate;
    std::optional<std::int64_t> FadeRate;
    bool FadeLoopedSounds = false;                // == 1, Null clears
    std::optional<std::int64_t> keyboardsensitivity;
    std::optional<double> cubex, cubey, cubez, cuberotation, cuberate, cubespeed, cubepitch, pitch;

    // Activation's readings: Null counts as 2000, 2000 and 125.
    std::int64_t RandomRateOrDefault() const { return RandomRate.value_or(2000); }
    std::int64_t PopulationDensityOrDefault() const { return PopulationDensity.value_or(2000); }
    std::int64_t MaxChannelsOrDefault() const { return MaxChannels.value_or(125); }
    // The cube view's keyboard sensitivity: Null (a new environment of an older version) or a
    // value that cannot divide reads as the slider's design value.
    static constexpr std::int64_t kDesignKeyboardSensitivity = 1000;
    std::int64_t KeyboardSensitivityOrDefault() const {
        return keyboardsensitivity && *keyboardsensitivity > 0 ? *keyboardsensitivity : kDesignKeyboardSensitivity;
    }
    // The start-up's readings without a Null test: throw DbError(NullRead) on Null.
    std::int64_t RequiredPopulationDensity() const;
    std::int64_t RequiredMaxChannels() const;
    std::int64_t RequiredKeyboardSensitivity() const;
};

EnvironmentRecord EnvironmentRecordFromRow(const Recordset& rs);
// "select * from e order by b asc" read whole.
std::vector<EnvironmentRecord> ReadEnvironments(Connection& conn);
// The row whose b is the key (bound value); nullopt when none.
std::optional<EnvironmentRecord> ReadEnvironment(Connection& conn, std::string_view envKey);

// The catalogue table: the smallest b compared as text ("select min(b) as minb from e");
// nullopt when e has no row.
std::optional<std::string> CatalogueTable(Connection& conn);
// The key of a new environment: max(cint(b)) + 1 ("1" when e has no row). Throws DbError when
// the key cannot be computed (a key that is empty, no number or above 32767 makes cint fail), or
// when an environment holds that key already.
std::string NewEnvironmentKey(Connection& conn);

// ---- The pairing of e rows and environment tables -------------------------------------------------

struct EnvironmentTableCheck {
    std::vector<std::string> rowsWithoutTable;  // keys b of e rows whose sound table is missing
    std::vector<std::string> tablesWithoutRow;  // digit-named tables that no e row names
    bool ok() const { return rowsWithoutTable.empty() && tablesWithoutRow.empty(); }
    // True when the key names an e row whose table is there.
    bool usable(std::string_view key) const;
};
// Compares the keys of e (trimmed) with the tables of the file. A key that is not a digit string
// names no table and counts as a row without a table.
EnvironmentTableCheck CheckEnvironmentTables(Connection& conn);

// ---- Sound rows of an environment table -----------------------------------------------------------

struct SoundRecord {
    std::string pk;                       // no Null test
    std::string a;                        // category, Null = ""
    std::string b;                        // title, Null = ""
    std::optional<std::int64_t> c, d, e, f, g, h, i;
    std::optional<std::int64_t> Frequency;  // 0 or Null: the play routine's default rate
    std::optional<std::int64_t> ApplyRandomVolume, ApplyRandomProbability, ApplyRandomPan, ApplyRandomFrequency;
    std::optional<std::int64_t> ApplyEffects;
    std::string StartDate, EndDate, StartTime, endtime;  // Null = ""
    std::optional<std::int64_t> Loaded, Private, FileLen;
    std::optional<std::int64_t> Interval, IntervalType, UseInterval, UseTime, UseDate;
    std::optional<std::int64_t> SamplingRate, SoundID;
    std::string URL, ImageLink, Note, Location;  // Null = ""

    bool IsLoaded() const { return Loaded.value_or(0) == 1; }
};

SoundRecord SoundRecordFromRow(const Recordset& rs);
// Every row of the environment's table, ordered by category and title.
std::vector<SoundRecord> ReadSounds(Connection& conn, std::string_view envKey);
// One row by key (bound value); nullopt when none.
std::optional<SoundRecord> ReadSound(Connection& conn, std::string_view envKey, std::string_view soundKey);

// ---- The smaller tables --------------------------------------------------------------------------

struct CollectionRecord {
    std::int64_t colid = 0;
    std::string colname;   // Null = ""
    std::string colnotes;  // Null = ""
};

struct CollectionEntry {
    std::int64_t colid = 0;
    std::int64_t epk = 0;
    std::int64_t ePlayMode = 0;              // Null = 0
    std::string ePlayIterationValue;         // Null = ""
    std::int64_t ePlayIterationType = 0;     // Null = 0
    std::string ePlayStartDate, ePlayEndDate, ePlayOnceDate;  // Null = ""
    std::int64_t ePlayRepeat = 0;            // Null = 0
    std::int64_t eplayorder = 0;             // Null = 0
};

struct EnvironmentDescription {
    std::int64_t eid = 0;
    std::string edesc;  // Null = ""
};

struct ImageRecord {
    std::int64_t pid = 0;
    std::string location, environment, comments, url, owner;  // Null = ""
};

struct SoundImageRecord {
    std::string pk, location, sound, comments, url, owner;  // Null = ""
};

struct SoundGeoRecord {
    std::string pk;
    std::optional<double> lat, lon;
};

struct HourlyChimeRecord {
    std::int64_t cid = 0;
    std::array<std::string, 24> H;  // H0..H23, Null = "" (none)
};

struct DownloadStatusRecord {
    std::int64_t status = 0;    // Null = 0 (idle)
    std::string currentupload;  // Null = ""
};

CollectionRecord CollectionRecordFromRow(const Recordset& rs);
CollectionEntry CollectionEntryFromRow(const Recordset& rs);
EnvironmentDescription EnvironmentDescriptionFromRow(const Recordset& rs);
ImageRecord ImageRecordFromRow(const Recordset& rs);
SoundImageRecord SoundImageRecordFromRow(const Recordset& rs);
SoundGeoRecord SoundGeoRecordFromRow(const Recordset& rs);
HourlyChimeRecord HourlyChimeRecordFromRow(const Recordset& rs);
DownloadStatusRecord DownloadStatusRecordFromRow(const Recordset& rs);

// "select * from hourlychimes where cid = 0"; nullopt without that row.
std::optional<HourlyChimeRecord> ReadHourlyChimes(Connection& conn);
// "select * from upload"; nullopt without a row.
std::optional<DownloadStatusRecord> ReadDownloadStatus(Connection& conn);

}  // namespace store
