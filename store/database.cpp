/*
 * Turns rows of the SQLite database into typed records and guards the keys that become part of SQL
 * text. The Read functions run a query and hand the current row to a FromRow function, which
 * converts it through small field readers; these decide whether a Null or a text that is no number
 * becomes nullopt, a fallback or an off flag. Each environment keeps its sounds in a table named
 * by its key, so that name is checked and bracketed before it joins a statement, while other
 * values are bound as parameters.
 */
#include "store/database.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>

namespace store {

using platform::db::DbError;
using platform::db::ErrorKind;
using platform::db::Value;

// ---- Guards -------------------------------------------------------------------------------------

bool IsEnvironmentKey(std::string_view s) {
    // The loop would accept an empty text, so it is refused first. Leading zeros pass: "07" and
    // "7" are both keys, but they name different tables.
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool IsSafeSoundKey(std::string_view s) {
    // The limit of 40 counts bytes, not characters. The next test refuses two dots in a row
    // anywhere, so "a..b" fails while "a.b" passes.
    if (s.empty() || s.size() > 40) return false;
    if (s.find("..") != std::string_view::npos) return false;
    for (char ch : s) {
        // Where char is signed, bytes from 0x80 up are negative and would count as below 0x20; the
        // cast keeps accented letters usable.
        const auto c = static_cast<unsigned char>(ch);
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
    }
    return true;
}

void RequireEnvironmentKey(std::string_view s) {
    if (!IsEnvironmentKey(s))
        throw std::invalid_argument("not an environment key (a table name is a string of digits): \"" +
                                    std::string(s.substr(0, 60)) + "\"");
}

void RequireSafeSoundKey(std::string_view s) {
    if (!IsSafeSoundKey(s)) throw std::invalid_argument("not a usable sound key: \"" + std::string(s.substr(0, 60)) + "\"");
}

std::string EnvironmentTableName(std::string_view envKey) {
    // SQL cannot bind a table name as a parameter, so the check has to come before the text is
    // joined. Only digits get through, so no bracket in the key can end the name early; key "12"
    // gives [12].
    RequireEnvironmentKey(envKey);
    return "[" + std::string(envKey) + "]";
}

// ---- Field readers --------------------------------------------------------------------------------

namespace {

const Value& F(const Recordset& rs, std::string_view name) { return rs.field(name); }

// A value that is no number (text in a number column) reads as missing, as a Null does: the
// reader's fallback applies and no stored text stops the program.
std::optional<std::int64_t> optInt(const Recordset& rs, std::string_view name) {
    const Value& v = F(rs, name);
    if (v.isNull()) return std::nullopt;
    // The smallest 64-bit number marks "no number": toInt() hands it back when it cannot convert.
    // A field that really holds this value therefore reads as missing too.
    constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min();
    const std::int64_t n = v.toInt(kNone);
    if (n == kNone) return std::nullopt;
    return n;
}

std::optional<double> optDouble(const Recordset& rs, std::string_view name) {
    const Value& v = F(rs, name);
    if (v.isNull()) return std::nullopt;
    // NaN plays the part of the marker here. It compares unequal even to itself, so only isnan()
    // can detect it.
    const double d = v.toDouble(std::numeric_limits<double>::quiet_NaN());
    if (std::isnan(d)) return std::nullopt;
    return d;
}

std::optional<std::string> optText(const Recordset& rs, std::string_view name) {
    const Value& v = F(rs, name);
    if (v.isNull()) return std::nullopt;
    // An empty text stays a present value here, apart from Null. textOr() with its default
    // fallback turns both into "".
    return v.asText();
}

std::int64_t intOr(const Recordset& rs, std::string_view name, std::int64_t fallback) {
    return optInt(rs, name).value_or(fallback);
}

std::string textOr(const Recordset& rs, std::string_view name, std::string_view fallback = "") {
    return F(rs, name).toText(fallback);
}

// "= 1": Null and every other value are off.
bool isOne(const Recordset& rs, std::string_view name) {
    const Value& v = F(rs, name);
    // Compared as a double, so 1.5 is not cut down to 1. A stored -1 or 2 is off, and a text that
    // is no number becomes 0 and is off as well.
    return !v.isNull() && v.toDouble(0) == 1.0;
}

// "<> 0" with Null counting as the given value.
bool notZero(const Recordset& rs, std::string_view name, bool whenNull) {
    const Value& v = F(rs, name);
    if (v.isNull()) return whenNull;
    // The fallback is 1, so a text that is no number counts as on, whatever whenNull says.
    return v.toDouble(1) != 0.0;
}

// A number read with a fallback for Null and for a text that is no number.
std::int64_t intOrWhenNotNumber(const Recordset& rs, std::string_view name, std::int64_t fallback) {
    return F(rs, name).toInt(fallback);
}

std::int64_t required(const std::optional<std::int64_t>& v) {
    // Thrown when the value is asked for, not when the row is read, so a record with a Null still
    // loads and only the code that needs the number fails.
    if (!v) throw DbError(ErrorKind::NullRead, "Invalid use of Null: the field holds no value.");
    return *v;
}

}  // namespace

// ---- master ------------------------------------------------------------------------------------------

const std::string& MasterSettings::RequiredAlarmWake() const {
    // Only Null throws; an empty text is returned as it is.
    if (!alarmwake) throw DbError(ErrorKind::NullRead, "Invalid use of Null: master.alarmwake holds no value.");
    return *alarmwake;
}

const std::string& MasterSettings::RequiredAlarmSleep() const {
    if (!alarmsleep) throw DbError(ErrorKind::NullRead, "Invalid use of Null: master.alarmsleep holds no value.");
    return *alarmsleep;
}

MasterSettings MasterSettingsFromRow(const Recordset& rs) {
    MasterSettings m;
    // The two missing cases differ: Null gives 0, but a text that is no number gives 1.
    m.autoupdate = F(rs, "autoupdate").isNull() ? 0 : F(rs, "autoupdate").toInt(1);
    m.checkintegrity = isOne(rs, "checkintegrity");
    m.donotalertnewfiles = isOne(rs, "donotalertnewfiles");
    m.defaultdriver = optText(rs, "defaultdriver");
    m.DoNotPlay = isOne(rs, "DoNotPlay");
    m.LaunchOnStart = isOne(rs, "LaunchOnStart");
    m.stretchimage = isOne(rs, "stretchimage");
    m.WatchCube = isOne(rs, "WatchCube");
    m.randomzoom = isOne(rs, "randomzoom");
    m.showlabel = isOne(rs, "showlabel");
    m.startwithslideshow = isOne(rs, "startwithslideshow");
    // Unlike the flags above, which need exactly 1, this one is on for Null and for any number but
    // 0.
    m.fullscreenmode = notZero(rs, "fullscreenmode", true);
    m.useslideshow = isOne(rs, "useslideshow");
    m.changeimageonsound = notZero(rs, "changeimageonsound", true);
    // The same column as the line before under the stricter test. Null or 2 sets
    // changeimageonsound but not this flag; 1 sets both, and 0 clears both.
    m.changeimageonsoundIsOne = isOne(rs, "changeimageonsound");
    m.usetimer = isOne(rs, "usetimer");
    m.timerinterval = intOrWhenNotNumber(rs, "timerinterval", 30);
    m.cuberate = intOrWhenNotNumber(rs, "cuberate", 500);
    m.cubelaunchcount = optInt(rs, "cubelaunchcount");
    // The fallback colours replace only Null and text that is no number. A stored 0 is a value and
    // is kept.
    m.backgroundcolor = intOrWhenNotNumber(rs, "backgroundcolor", 0x00000000);
    m.defaultcolor = intOrWhenNotNumber(rs, "defaultcolor", 0x00DEECE2);
    m.defaultLineColor = intOrWhenNotNumber(rs, "defaultLineColor", 0x00607060);
    m.defaultIsPlaying = intOrWhenNotNumber(rs, "defaultIsPlaying", 0x00008000);
    m.defaultDoNotPlay = intOrWhenNotNumber(rs, "defaultDoNotPlay", 0x00969696);
    m.defaultCanPlay = intOrWhenNotNumber(rs, "defaultCanPlay", 0x00A00000);
    m.defaulttextcolor = intOr(rs, "defaulttextcolor", 0);
    m.defaultmenucolor = optInt(rs, "defaultmenucolor");
    {
        const Value& v = F(rs, "defaultEnvironment");
        // Null and negative numbers become "1". A text such as "abc" converts to 0 here, is not
        // negative and passes on unchanged, so the result need not be a usable key;
        // EnvironmentTableName() would throw on it.
        if (v.isNull() || v.toDouble(0) < 0) m.defaultEnvironment = "1";
        else m.defaultEnvironment = v.toText("1");
    }
    m.currentcollection = optInt(rs, "currentcollection");
    m.currentcollectionorderplace = intOr(rs, "currentcollectionorderplace", 0);
    m.currenttoolbaritem = textOr(rs, "currenttoolbaritem");
    m.totalprocessed = intOrWhenNotNumber(rs, "totalprocessed", 0);
    m.alarmwake = optText(rs, "alarmwake");
    m.alarmsleep = optText(rs, "alarmsleep");
    m.usealarm = isOne(rs, "usealarm");
    m.alarmenvironment = optText(rs, "alarmenvironment");
    m.WavHashSecondary = textOr(rs, "WavHashSecondary");
    return m;
}

MasterSettings ReadMasterSettings(Connection& conn) {
    Recordset rs = conn.execute("select * from master");
    // Without a row even the field fallbacks have nothing to work on, so this throws instead of
    // returning defaults. If the table has several rows, only the first is used.
    if (rs.eof()) throw DbError(ErrorKind::Other, "The settings row of table master is missing.");
    return MasterSettingsFromRow(rs);
}

// ---- e -------------------------------------------------------------------------------------------------

std::int64_t EnvironmentRecord::RequiredPopulationDensity() const { return required(PopulationDensity); }
std::int64_t EnvironmentRecord::RequiredMaxChannels() const { return required(MaxChannels); }
std::int64_t EnvironmentRecord::RequiredKeyboardSensitivity() const { return required(keyboardsensitivity); }

EnvironmentRecord EnvironmentRecordFromRow(const Recordset& rs) {
    EnvironmentRecord r;
    r.pk = F(rs, "pk").asInt();
    // A row without a name or key still reads (an empty key names no table and is passed over).
    r.a = textOr(rs, "a");
    r.b = textOr(rs, "b");
    // The numbers stay optional so that a caller can tell Null from a stored 0. The Required
    // methods turn a missing one into an error.
    r.RandomRate = optInt(rs, "RandomRate");
    r.PopulationDensity = optInt(rs, "PopulationDensity");
    r.MaxChannels = optInt(rs, "MaxChannels");
    r.mastervolume = optInt(rs, "mastervolume");
    r.applyallVolume = optInt(rs, "applyallVolume");
    r.applyallPan = optInt(rs, "applyallPan");
    r.applyallProbability = optInt(rs, "applyallProbability");
    r.applyallFrequency = optInt(rs, "applyallFrequency");
    r.RandomPanRate = optInt(rs, "RandomPanRate");
    r.FadeRate = optInt(rs, "FadeRate");
    r.FadeLoopedSounds = isOne(rs, "FadeLoopedSounds");
    r.keyboardsensitivity = optInt(rs, "keyboardsensitivity");
    r.cubex = optDouble(rs, "cubex");
    r.cubey = optDouble(rs, "cubey");
    r.cubez = optDouble(rs, "cubez");
    r.cuberotation = optDouble(rs, "cuberotation");
    r.cuberate = optDouble(rs, "cuberate");
    r.cubespeed = optDouble(rs, "cubespeed");
    r.cubepitch = optDouble(rs, "cubepitch");
    r.pitch = optDouble(rs, "pitch");
    return r;
}

std::vector<EnvironmentRecord> ReadEnvironments(Connection& conn) {
    std::vector<EnvironmentRecord> out;
    // If b is stored as text, the order is that of text: "10" comes before "2".
    for (Recordset rs = conn.execute("select * from e order by b asc"); !rs.eof(); rs.moveNext())
        out.push_back(EnvironmentRecordFromRow(rs));
    return out;
}

std::optional<EnvironmentRecord> ReadEnvironment(Connection& conn, std::string_view envKey) {
    // The match is exact, so a stored " 7" is not found by "7", although CheckEnvironmentTables()
    // trims it and treats it as that key.
    Recordset rs = conn.execute("select * from e where b = ?", {Value(envKey)});
    if (rs.eof()) return std::nullopt;
    return EnvironmentRecordFromRow(rs);
}

std::optional<std::string> CatalogueTable(Connection& conn) {
    Recordset rs = conn.execute("select min(b) as minb from e");
    // An aggregate without grouping gives one row even for an empty table, with Null in it, so
    // eof() alone would not show that there are no environments. The text returned is not checked
    // as a key.
    if (rs.eof() || rs.field("minb").isNull()) return std::nullopt;
    return rs.field("minb").asText();
}

std::string NewEnvironmentKey(Connection& conn) {
    // The maximum is taken over numbers. With keys "9" and "10" it is 10 and the new key is "11";
    // as text the maximum would be "9" and the new key "10", already taken. An empty table gives
    // Null, read as 0, and so key "1".
    Recordset rs = conn.execute("select max(cint(b)) as maxb from [e]");
    const std::int64_t max = rs.eof() ? 0 : rs.field("maxb").toInt(0);
    const std::string key = std::to_string(max + 1);
    // Keys that cint reads alike ("7" and " 07") could still name the new key.
    if (!conn.execute("select pk from e where trim(b) = ?", {Value(key)}).eof())
        throw DbError(ErrorKind::Other, "The key " + key + " of a new environment is in use already.");
    // The key is only chosen, not reserved: two calls with no insert between them return the same
    // one.
    return key;
}

bool EnvironmentTableCheck::usable(std::string_view key) const {
    // Looks only at the rows found without a table. A key of digits that e does not name at all
    // also counts as usable, so this does not prove that the environment exists.
    return IsEnvironmentKey(key) &&
           std::find(rowsWithoutTable.begin(), rowsWithoutTable.end(), key) == rowsWithoutTable.end();
}

EnvironmentTableCheck CheckEnvironmentTables(Connection& conn) {
    std::set<std::string> tables;
    for (Recordset rs = conn.execute("select name from sqlite_master where type = 'table'"); !rs.eof(); rs.moveNext()) {
        const std::string name = rs.field("name").toText("");
        // Keeps only names made of digits, which leaves out tables such as master and e.
        if (IsEnvironmentKey(name)) tables.insert(name);
    }
    EnvironmentTableCheck check;
    std::set<std::string> named;
    for (Recordset rs = conn.execute("select b from e order by b"); !rs.eof(); rs.moveNext()) {
        std::string key = rs.field("b").toText("");
        const auto first = key.find_first_not_of(" \t");
        // Cuts blanks and tabs from both ends, so a row holding " 7 " matches table 7: first is 1,
        // the last kept position is 1, and the length is 1. A text of blanks alone becomes empty,
        // because substr() would throw on npos.
        key = first == std::string::npos ? std::string() : key.substr(first, key.find_last_not_of(" \t") - first + 1);
        named.insert(key);
        // The set holds only digit names, so an empty or otherwise malformed key lands here too.
        // Rows sharing such a key are each listed.
        if (!tables.count(key)) check.rowsWithoutTable.push_back(key);
    }
    // Needs the complete set of named keys, so it runs after the rows are read. The result is a
    // snapshot; creating or dropping a table later does not update it.
    for (const std::string& t : tables)
        if (!named.count(t)) check.tablesWithoutRow.push_back(t);
    return check;
}

// ---- sound rows ------------------------------------------------------------------------------------------

SoundRecord SoundRecordFromRow(const Recordset& rs) {
    SoundRecord s;
    // A sound's pk is text, unlike the whole-number pk of an environment, and ReadSound() looks it
    // up as text.
    s.pk = F(rs, "pk").asText();
    s.a = textOr(rs, "a");
    s.b = textOr(rs, "b");
    s.c = optInt(rs, "c");
    s.d = optInt(rs, "d");
    s.e = optInt(rs, "e");
    s.f = optInt(rs, "f");
    s.g = optInt(rs, "g");
    s.h = optInt(rs, "h");
    s.i = optInt(rs, "i");
    s.Frequency = optInt(rs, "Frequency");
    // These stay optional numbers instead of becoming bool, so Null, 0 and other values remain
    // distinct for the caller.
    s.ApplyRandomVolume = optInt(rs, "ApplyRandomVolume");
    s.ApplyRandomProbability = optInt(rs, "ApplyRandomProbability");
    s.ApplyRandomPan = optInt(rs, "ApplyRandomPan");
    s.ApplyRandomFrequency = optInt(rs, "ApplyRandomFrequency");
    s.ApplyEffects = optInt(rs, "ApplyEffects");
    // Dates and times are passed on as stored text without parsing; Null becomes "".
    s.StartDate = textOr(rs, "StartDate");
    s.EndDate = textOr(rs, "EndDate");
    s.StartTime = textOr(rs, "StartTime");
    s.endtime = textOr(rs, "endtime");
    s.Loaded = optInt(rs, "Loaded");
    s.Private = optInt(rs, "Private");
    s.FileLen = optInt(rs, "FileLen");
    s.Interval = optInt(rs, "Interval");
    s.IntervalType = optInt(rs, "IntervalType");
    s.UseInterval = optInt(rs, "UseInterval");
    s.UseTime = optInt(rs, "UseTime");
    s.UseDate = optInt(rs, "UseDate");
    s.SamplingRate = optInt(rs, "SamplingRate");
    s.SoundID = optInt(rs, "SoundID");
    s.URL = textOr(rs, "URL");
    s.ImageLink = textOr(rs, "ImageLink");
    s.Note = textOr(rs, "Note");
    s.Location = textOr(rs, "Location");
    return s;
}

std::vector<SoundRecord> ReadSounds(Connection& conn, std::string_view envKey) {
    std::vector<SoundRecord> out;
    // A malformed envKey throws std::invalid_argument before any SQL runs. A valid one whose table
    // has no rows gives an empty list.
    for (Recordset rs = conn.execute("select * from " + EnvironmentTableName(envKey) + " order by a, b"); !rs.eof();
         rs.moveNext())
        out.push_back(SoundRecordFromRow(rs));
    return out;
}

std::optional<SoundRecord> ReadSound(Connection& conn, std::string_view envKey, std::string_view soundKey) {
    // Only the table name is joined into the text. The sound key is bound, so quotes in it cannot
    // alter the statement, and an unknown key gives nullopt.
    Recordset rs = conn.execute("select * from " + EnvironmentTableName(envKey) + " where pk = ?", {Value(soundKey)});
    if (rs.eof()) return std::nullopt;
    return SoundRecordFromRow(rs);
}

// ---- the smaller tables ---------------------------------------------------------------------------------

CollectionRecord CollectionRecordFromRow(const Recordset& rs) {
    return CollectionRecord{F(rs, "colid").asInt(), textOr(rs, "colname"), textOr(rs, "colnotes")};
}

CollectionEntry CollectionEntryFromRow(const Recordset& rs) {
    CollectionEntry e;
    e.colid = F(rs, "colid").asInt();
    e.epk = F(rs, "epk").asInt();
    e.ePlayMode = intOr(rs, "ePlayMode", 0);
    e.ePlayIterationValue = textOr(rs, "ePlayIterationValue");
    e.ePlayIterationType = intOr(rs, "ePlayIterationType", 0);
    e.ePlayStartDate = textOr(rs, "ePlayStartDate");
    e.ePlayEndDate = textOr(rs, "ePlayEndDate");
    e.ePlayOnceDate = textOr(rs, "ePlayOnceDate");
    e.ePlayRepeat = intOr(rs, "ePlayRepeat", 0);
    e.eplayorder = intOr(rs, "eplayorder", 0);
    return e;
}

EnvironmentDescription EnvironmentDescriptionFromRow(const Recordset& rs) {
    return EnvironmentDescription{F(rs, "eid").asInt(), textOr(rs, "edesc")};
}

ImageRecord ImageRecordFromRow(const Recordset& rs) {
    // The values fill the struct by position. Neighbouring fields are all texts, so reordering
    // them in the struct would still compile and quietly swap their contents; change both
    // together.
    return ImageRecord{F(rs, "pid").asInt(), textOr(rs, "location"), textOr(rs, "environment"),
                       textOr(rs, "comments"), textOr(rs, "url"),      textOr(rs, "owner")};
}

SoundImageRecord SoundImageRecordFromRow(const Recordset& rs) {
    return SoundImageRecord{textOr(rs, "pk"),       textOr(rs, "location"), textOr(rs, "sound"),
                            textOr(rs, "comments"), textOr(rs, "url"),      textOr(rs, "owner")};
}

SoundGeoRecord SoundGeoRecordFromRow(const Recordset& rs) {
    // Missing coordinates stay nullopt, because 0, 0 is a real position on the map.
    return SoundGeoRecord{textOr(rs, "pk"), optDouble(rs, "lat"), optDouble(rs, "lon")};
}

HourlyChimeRecord HourlyChimeRecordFromRow(const Recordset& rs) {
    HourlyChimeRecord r;
    r.cid = intOr(rs, "cid", 0);
    // Column names are built from the hour, H0 to H23, so index h holds the text of hour h; Null
    // gives an empty text.
    for (int h = 0; h < 24; ++h) r.H[static_cast<std::size_t>(h)] = textOr(rs, "H" + std::to_string(h));
    return r;
}

DownloadStatusRecord DownloadStatusRecordFromRow(const Recordset& rs) {
    return DownloadStatusRecord{intOr(rs, "status", 0), textOr(rs, "currentupload")};
}

std::optional<HourlyChimeRecord> ReadHourlyChimes(Connection& conn) {
    Recordset rs = conn.execute("select * from hourlychimes where cid = 0");
    // Absence is an ordinary result here, unlike the settings row, whose absence throws.
    if (rs.eof()) return std::nullopt;
    return HourlyChimeRecordFromRow(rs);
}

std::optional<DownloadStatusRecord> ReadDownloadStatus(Connection& conn) {
    // No condition or order is given, so just the first row returned counts.
    Recordset rs = conn.execute("select * from upload");
    if (rs.eof()) return std::nullopt;
    return DownloadStatusRecordFromRow(rs);
}

}  // namespace store
