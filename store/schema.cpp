/*
 * Builds the SQL that lays out an empty main.mdb and runs it on a connection the caller supplies.
 * The fixed tables come from a constant list of statements, while the sound table of an
 * environment is assembled on demand, because its name is the environment's key. The column names
 * are a contract with the row readers declared in store/database.h, so a renamed column has to
 * change in both places. Nothing here inserts rows or keeps state between calls.
 */
#include "store/schema.h"

#include <stdexcept>
#include <string>

#include "store/database.h"

namespace store {

namespace {

// The fixed tables as the shipped database declares them. Every text column compares without
// case; identities are assigned by the database and never reused.
const char* const kFixedTables[] = {
    // master: the settings row
    "CREATE TABLE [master] ("
    "[autoupdate] Long, [checkintegrity] Long, [donotalertnewfiles] Long, [defaultdriver] text(255), "
    "[DoNotPlay] Long, [LaunchOnStart] Long, "
    "[stretchimage] Long, [WatchCube] Long, [randomzoom] Long, [showlabel] Long, [startwithslideshow] Long, "
    "[fullscreenmode] Long, [useslideshow] Long, [changeimageonsound] Long, [usetimer] Long, [timerinterval] Long, "
    "[cuberate] Long, [cubelaunchcount] Long, "
    "[backgroundcolor] Long, [defaultcolor] Long, [defaultLineColor] Long, [defaultIsPlaying] Long, "
    "[defaultDoNotPlay] Long, [defaultCanPlay] Long, [defaulttextcolor] Long, [defaultmenucolor] Long, "
    "[defaultEnvironment] text(50), [currentcollection] Long, [currentcollectionorderplace] Long, "
    "[currenttoolbaritem] text(50), [totalprocessed] Long, "
    "[alarmwake] text(5), [alarmsleep] text(5), [usealarm] Long, [alarmenvironment] text(50), "
    "[WavHashSecondary] text(20))",

    // e: one row per environment
    "CREATE TABLE [e] ("
    "[pk] INTEGER PRIMARY KEY AUTOINCREMENT, [a] text(255), [b] text(50), "
    "[RandomRate] Long, [PopulationDensity] Long, [MaxChannels] Long, [mastervolume] Long, "
    "[applyallVolume] Long, [applyallPan] Long, [applyallProbability] Long, [applyallFrequency] Long, "
    "[RandomPanRate] Long, [FadeRate] Long, [FadeLoopedSounds] Long, [keyboardsensitivity] Long, "
    "[cubex] Double, [cubey] Double, [cubez] Double, [cuberotation] Double, [cuberate] Double, [cubespeed] Double, "
    "[cubepitch] Double, [pitch] Double)",

    // c, cd: collections and their entries
    "CREATE TABLE [c] ([colid] INTEGER PRIMARY KEY AUTOINCREMENT, [colname] text(255), [colnotes] memo)",
    "CREATE TABLE [cd] ([colid] Long, [epk] Long, [ePlayMode] Long, [ePlayIterationValue] text(50), "
    "[ePlayIterationType] Long, [ePlayStartDate] text(50), [ePlayEndDate] text(50), [ePlayOnceDate] text(50), "
    "[ePlayRepeat] Long, [eplayorder] Long)",

    // ed: environment descriptions
    "CREATE TABLE [ed] ([eid] Long, [edesc] memo)",

    // imagedata, imagedatasounds: pictures of environments and of single sounds. Paths are full
    // native paths, which may be longer than 255 characters.
    "CREATE TABLE [imagedata] ([pid] INTEGER PRIMARY KEY AUTOINCREMENT, [location] memo, [environment] text(255), "
    "[comments] text(255), [url] text(255), [owner] text(10))",
    "CREATE TABLE [imagedatasounds] ([pk] text(40), [location] memo, [sound] text(255), [comments] text(255), "
    "[url] text(255), [owner] text(10))",

    // geodata: recording places
    "CREATE TABLE [geodata] ([pk] text(40), [lat] Double, [lon] Double)",

    // hourlychimes: the chime assignment, one row
    "CREATE TABLE [hourlychimes] ([cid] Long, "
    "[H0] text(40), [H1] text(40), [H2] text(40), [H3] text(40), [H4] text(40), [H5] text(40), "
    "[H6] text(40), [H7] text(40), [H8] text(40), [H9] text(40), [H10] text(40), [H11] text(40), "
    "[H12] text(40), [H13] text(40), [H14] text(40), [H15] text(40), [H16] text(40), [H17] text(40), "
    "[H18] text(40), [H19] text(40), [H20] text(40), [H21] text(40), [H22] text(40), [H23] text(40))",

    // upload: the download status shared with the downloader, one row
    "CREATE TABLE [upload] ([status] Long, [currentupload] memo)",
};

}  // namespace

// Needs a database without these tables: no statement says IF NOT EXISTS, so a second run fails at
// master, the first in the list. The tables start empty, and ReadMasterSettings throws until a row
// has been put into master.
void CreateFixedTables(platform::db::Connection& conn) {
    // The statements run one by one in list order, and no transaction is opened here; a caller
    // that wants all tables or none has to open one around the call.
    for (const char* sql : kFixedTables) conn.execute(sql);
}

std::string EnvironmentTableCreateStatement(std::string_view n) {
    // A table name cannot be passed as a bound value, so the key becomes part of the statement
    // text. The check must therefore come before the text is joined: "12" passes, while "" or "1a"
    // throws and no statement is built.
    RequireEnvironmentKey(n);
    // For "12" the text begins CREATE TABLE 12 ([pk] text(40). The 40 characters of pk match the
    // longest key that IsSafeSoundKey accepts.
    return "CREATE TABLE " + std::string(n) +
           " ([pk] text(40) CONSTRAINT aba Primary Key, [a] text(50), [b] text(50), [c] Long, [d] long, [e] long, "
           "[f] long, [g] long, [h] long, [i] long, [Frequency] Long, [ApplyRandomVolume] integer, "
           "[ApplyRandomProbability] Integer, [ApplyRandomPan] Integer, [ApplyRandomFrequency] Integer, "
           "[ApplyEffects] Integer, [StartDate] text(10), [EndDate] text(10), [StartTime] text(5), [endtime] text(5), "
           "[Loaded] Integer, [Private] Integer, [FileLen] Integer, [Interval] Integer, [IntervalType] Integer, "
           "[UseInterval] Integer, [UseTime] Integer, [UseDate] Integer, [SamplingRate] Long , [SoundID] Long, "
           "[URL] text(255), [ImageLink] text(255), [Note] text(255), [Location] text(255))";
}

// Makes only the table. The row of e whose b holds the same key is written separately; until both
// exist, CheckEnvironmentTables reports the one without its partner.
void CreateEnvironmentTable(platform::db::Connection& conn, std::string_view n) {
    // The statement is complete before execute is called, so a refused key throws without reaching
    // the database. A key whose table already exists fails in the database and the old table keeps
    // its rows.
    conn.execute(EnvironmentTableCreateStatement(n));
}

}  // namespace store
