// The tables of main.mdb as the layer creates them.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/TempDatabase.h"
#include "store/database.h"
#include "store/schema.h"

using namespace platform::db;
using dbtest::kPassword;
using dbtest::TempFolder;
using Strings = std::vector<std::string>;

namespace {

// Creates databases through the schema functions and checks the result: column names and their
// order, key assignment, text comparison and the limits of an environment table. The tests that
// need a database build one in a folder of their own, so rows from one test cannot reach another,
// and they create the tables before inserting. One helper reads column names from the result of a
// select, which works on a table with no rows; the other builds the list of hour names.
Strings columnsOf(Connection& c, const std::string& table) {
    Recordset rs = c.execute("select * from [" + table + "]");
    Strings out;
    for (std::size_t i = 0; i < rs.fieldCount(); ++i) out.push_back(rs.fieldName(i));
    return out;
}

// Gives cid and then H0 to H23, 25 names, in the order the table must have them.
Strings hourColumns() {
    Strings h{"cid"};
    for (int i = 0; i < 24; ++i) h.push_back("H" + std::to_string(i));
    return h;
}

}  // namespace

TEST(Schema, FixedTablesHaveEveryColumn) {
    // Declared before the connection and so destroyed after it: the connection goes first, the
    // folder object second.
    TempFolder dir;
    auto c = Connection::create(dir.file("main.mdb"), kPassword);
    store::CreateFixedTables(*c);
    const struct {
        const char* table;
        Strings columns;
    } tables[] = {
        {"master",
         {"autoupdate", "checkintegrity", "donotalertnewfiles", "defaultdriver", "DoNotPlay", "LaunchOnStart",
          "stretchimage", "WatchCube", "randomzoom", "showlabel", "startwithslideshow", "fullscreenmode",
          "useslideshow", "changeimageonsound", "usetimer", "timerinterval", "cuberate", "cubelaunchcount",
          "backgroundcolor", "defaultcolor", "defaultLineColor", "defaultIsPlaying", "defaultDoNotPlay",
          "defaultCanPlay", "defaulttextcolor", "defaultmenucolor", "defaultEnvironment", "currentcollection",
          "currentcollectionorderplace", "currenttoolbaritem", "totalprocessed", "alarmwake", "alarmsleep",
          "usealarm", "alarmenvironment", "WavHashSecondary"}},
        {"e",
         {"pk", "a", "b", "RandomRate", "PopulationDensity", "MaxChannels", "mastervolume", "applyallVolume",
          "applyallPan", "applyallProbability", "applyallFrequency", "RandomPanRate", "FadeRate", "FadeLoopedSounds",
          "keyboardsensitivity", "cubex", "cubey", "cubez", "cuberotation", "cuberate", "cubespeed", "cubepitch",
          "pitch"}},
        {"c", {"colid", "colname", "colnotes"}},
        {"cd",
         {"colid", "epk", "ePlayMode", "ePlayIterationValue", "ePlayIterationType", "ePlayStartDate", "ePlayEndDate",
          "ePlayOnceDate", "ePlayRepeat", "eplayorder"}},
        {"ed", {"eid", "edesc"}},
        {"imagedata", {"pid", "location", "environment", "comments", "url", "owner"}},
        {"imagedatasounds", {"pk", "location", "sound", "comments", "url", "owner"}},
        {"geodata", {"pk", "lat", "lon"}},
        {"hourlychimes", hourColumns()},
        {"upload", {"status", "currentupload"}},
    };
    // The vectors compare by position and exact spelling, so a column that moved or changed case
    // fails too. EXPECT lets the loop go on to the other tables, and the message names the one
    // that differs.
    for (const auto& t : tables) EXPECT_EQ(columnsOf(*c, t.table), t.columns) << t.table;
}

// Two inserts give, say, the keys 1 and 2; the row with 2 is deleted, and a third insert must get
// more than 2. A key worked out as the highest one present plus one would be 2 again and fail,
// which is why the highest row is the one deleted.
TEST(Schema, IdentityColumnsAreAssignedAndNeverReused) {
    TempFolder dir;
    auto c = Connection::create(dir.file("main.mdb"), kPassword);
    store::CreateFixedTables(*c);
    const struct {
        const char* insert;
        const char* table;
        const char* key;
    } cases[] = {
        {"insert into e (a, b) values ('x', '1')", "e", "pk"},
        {"insert into c (colname) values('x')", "c", "colid"},
        {"insert into imagedata (location, environment) values ('/p.jpg', 'x')", "imagedata", "pid"},
    };
    for (const auto& k : cases) {
        c->execute(k.insert);
        c->execute(k.insert);
        const std::string maxq = std::string("select max(") + k.key + ") as m from " + k.table;
        const auto second = c->execute(maxq).field("m").asInt();
        EXPECT_GE(second, 2) << k.table;
        c->execute(std::string("delete * from ") + k.table + " where " + k.key + " = " + std::to_string(second));
        c->execute(k.insert);
        EXPECT_GT(c->execute(maxq).field("m").asInt(), second) << k.table << ": a key was reused";
    }
}

// Each row is stored in one case and looked up in another, so a count of 1 needs an equality that
// ignores case.
TEST(Schema, TextColumnsOfFixedTablesCompareWithoutCase) {
    TempFolder dir;
    auto c = Connection::create(dir.file("main.mdb"), kPassword);
    store::CreateFixedTables(*c);
    c->execute("insert into c (colname) values('*No Collection')");
    c->execute("insert into imagedata (location, environment) values ('/x/A.jpg', 'Forest Rain')");
    EXPECT_EQ(c->execute("select * from c where colname = '*NO COLLECTION'").rowCount(), 1u);
    EXPECT_EQ(c->execute("select * from imagedata where environment = 'forest rain' order by location").rowCount(), 1u);
}

TEST(Schema, EnvironmentTableStatementIsTheEnvironmentCommandsText) {
    // The whole text is compared, so spacing and the case of type names count, down to the blank
    // before the comma after SamplingRate Long.
    EXPECT_EQ(store::EnvironmentTableCreateStatement("12"),
              "CREATE TABLE 12 ([pk] text(40) CONSTRAINT aba Primary Key, [a] text(50), [b] text(50), [c] Long, [d] "
              "long, [e] long, [f] long, [g] long, [h] long, [i] long, [Frequency] Long, [ApplyRandomVolume] integer, "
              "[ApplyRandomProbability] Integer, [ApplyRandomPan] Integer, [ApplyRandomFrequency] Integer, "
              "[ApplyEffects] Integer, [StartDate] text(10), [EndDate] text(10), [StartTime] text(5), [endtime] "
              "text(5), [Loaded] Integer, [Private] Integer, [FileLen] Integer, [Interval] Integer, [IntervalType] "
              "Integer, [UseInterval] Integer, [UseTime] Integer, [UseDate] Integer, [SamplingRate] Long , [SoundID] "
              "Long, [URL] text(255), [ImageLink] text(255), [Note] text(255), [Location] text(255))");
    // The key goes into the statement bare, as the table's name, so these must be refused: an
    // empty key, letters, a sign, blanks at either end, brackets, a decimal point and bytes
    // outside ASCII.
    for (const char* bad : {"", "1a", "1; drop table e", "-1", " 1", "1 ", "[1]", "1.5", "\xd9\xa3"})
        EXPECT_THROW(store::EnvironmentTableCreateStatement(bad), std::invalid_argument) << bad;
}

TEST(Schema, EnvironmentTableHoldsSoundRowsWithTheirLimits) {
    TempFolder dir;
    auto c = Connection::create(dir.file("main.mdb"), kPassword);
    store::CreateEnvironmentTable(*c, "12");
    EXPECT_EQ(columnsOf(*c, "12"),
              (Strings{"pk",          "a",          "b",           "c",          "d",
                       "e",           "f",          "g",           "h",          "i",
                       "Frequency",   "ApplyRandomVolume",         "ApplyRandomProbability",
                       "ApplyRandomPan",            "ApplyRandomFrequency",      "ApplyEffects",
                       "StartDate",   "EndDate",    "StartTime",   "endtime",    "Loaded",
                       "Private",     "FileLen",    "Interval",    "IntervalType",
                       "UseInterval", "UseTime",    "UseDate",     "SamplingRate",
                       "SoundID",     "URL",        "ImageLink",   "Note",       "Location"}));
    // Exactly 40 characters, the most that pk text(40) takes; the next insert has 41 and must
    // throw, not be cut short. This row stays for the duplicate check below.
    c->execute("insert into 12 (pk, a, b) values ('" + std::string(40, 'k') + "', 'Birds', 'Robin')");
    EXPECT_THROW(c->execute("insert into 12 (pk, a, b) values ('" + std::string(41, 'k') + "', 'Birds', 'Robin')"),
                 DbError);
    EXPECT_THROW(c->execute("insert into 12 (pk) values (null)"), DbError);
    // Keys compare without case, so 40 times K repeats the 40 times k already stored. The length
    // is within the limit, which leaves the duplicate as the reason to throw.
    EXPECT_THROW(c->execute("insert into 12 (pk) values ('" + std::string(40, 'K') + "')"), DbError);
    EXPECT_THROW(store::CreateEnvironmentTable(*c, "12"), DbError);  // exists already
    // Refused for its name, hence std::invalid_argument; the line above has a valid name and gets
    // its DbError from the table that exists.
    EXPECT_THROW(store::CreateEnvironmentTable(*c, "12 (x Long); drop table e; --"), std::invalid_argument);
}
