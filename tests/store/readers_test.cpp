// The typed readers of the settings row, the environment rows and the sound rows, with their Null
// fallbacks, and the environment-table helpers.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/TempDatabase.h"
#include "store/database.h"
#include "store/schema.h"

using namespace platform::db;
using dbtest::kPassword;
using dbtest::TempFolder;

namespace {

// GoogleTest builds a new fixture for each test, so each one starts with its own database, one
// settings row and no environments.
class Store : public ::testing::Test {
protected:
    void SetUp() override {
        conn = Connection::create(dir.file("main.mdb"), kPassword);
        store::CreateFixedTables(*conn);
        // The columns that are read without a Null test hold values in a shipped row.
        conn->execute(
            "insert into master (timerinterval, cuberate, totalprocessed, backgroundcolor, defaultcolor, "
            "defaultLineColor, defaultIsPlaying, defaultDoNotPlay, defaultCanPlay, alarmwake, alarmsleep) "
            "values (30, 500, 12, 1, 2, 3, 4, 5, 6, '07:00', '22:30')");
    }

    // Adds both halves of an environment: its row in e and the sound table named after its key.
    // RandomRate is left out, so it stays Null. Tests that need an unpaired row or table insert
    // that half by themselves.
    void addEnvironment(const std::string& key) {
        conn->execute("insert into e (a, b, PopulationDensity, MaxChannels, keyboardsensitivity) values (?, ?, 2000, 20, 100)",
                      {Value("Env " + key), Value(key)});
        store::CreateEnvironmentTable(*conn, key);
    }

    // Undoes both halves of addEnvironment. "DELETE *" is Access syntax that plain SQLite rejects,
    // so this also relies on execute accepting that form. The key is pasted into the text, which
    // suits only plain digit keys like the ones used here.
    void removeEnvironment(const std::string& key) {
        conn->execute("DELETE * FROM [e] where [b] = '" + key + "';");
        conn->execute("DROP TABLE [" + key + "];");
    }

    // Members are destroyed in reverse order, so the connection closes before the folder object
    // goes. Keep conn declared after dir.
    TempFolder dir;
    std::unique_ptr<Connection> conn;
};

}  // namespace

// Each case stores one value in one column, reads the whole row again and compares a single field
// as text, so that numbers, strings and optional fields fit the same table.
TEST_F(Store, SettingsRowReadersApplyTheStatedNullFallbacks) {
    using M = store::MasterSettings;
    // The fallbacks differ by column. Null in fullscreenmode reads as 1, and so does 5, while 0
    // stays 0. In usetimer and stretchimage a number other than 1, such as 2 or -1, reads as 0,
    // but autoupdate keeps its 3. The column changeimageonsound feeds two fields that disagree on
    // Null: changeimageonsound gives 1 and changeimageonsoundIsOne gives 0. A defaultEnvironment
    // of -3 falls back to "1", while the number 12 comes back as the text "12".
    const struct {
        const char* column;
        Value stored;
        std::function<std::string(const M&)> read;
        std::string expected;
    } cases[] = {
        {"fullscreenmode", Value(), [](const M& m) { return std::to_string(m.fullscreenmode); }, "1"},
        {"fullscreenmode", Value(0), [](const M& m) { return std::to_string(m.fullscreenmode); }, "0"},
        {"fullscreenmode", Value(5), [](const M& m) { return std::to_string(m.fullscreenmode); }, "1"},
        {"changeimageonsound", Value(), [](const M& m) { return std::to_string(m.changeimageonsound); }, "1"},
        {"changeimageonsound", Value(0), [](const M& m) { return std::to_string(m.changeimageonsound); }, "0"},
        {"changeimageonsound", Value(), [](const M& m) { return std::to_string(m.changeimageonsoundIsOne); }, "0"},
        {"changeimageonsound", Value(1), [](const M& m) { return std::to_string(m.changeimageonsoundIsOne); }, "1"},
        {"showlabel", Value(), [](const M& m) { return std::to_string(m.showlabel); }, "0"},
        {"showlabel", Value(1), [](const M& m) { return std::to_string(m.showlabel); }, "1"},
        {"usetimer", Value(), [](const M& m) { return std::to_string(m.usetimer); }, "0"},
        {"usetimer", Value(2), [](const M& m) { return std::to_string(m.usetimer); }, "0"},
        {"stretchimage", Value(-1), [](const M& m) { return std::to_string(m.stretchimage); }, "0"},
        {"donotalertnewfiles", Value(), [](const M& m) { return std::to_string(m.donotalertnewfiles); }, "0"},
        {"autoupdate", Value(), [](const M& m) { return std::to_string(m.autoupdate); }, "0"},
        {"autoupdate", Value(3), [](const M& m) { return std::to_string(m.autoupdate); }, "3"},
        {"defaulttextcolor", Value(), [](const M& m) { return std::to_string(m.defaulttextcolor); }, "0"},
        {"defaulttextcolor", Value(255), [](const M& m) { return std::to_string(m.defaulttextcolor); }, "255"},
        {"defaultEnvironment", Value(), [](const M& m) { return m.defaultEnvironment; }, "1"},
        {"defaultEnvironment", Value("-3"), [](const M& m) { return m.defaultEnvironment; }, "1"},
        {"defaultEnvironment", Value(12), [](const M& m) { return m.defaultEnvironment; }, "12"},
        {"defaultdriver", Value(), [](const M& m) { return m.defaultdriver.value_or("<none>"); }, "<none>"},
        {"defaultdriver", Value("Bob's card"), [](const M& m) { return m.defaultdriver.value_or("<none>"); }, "Bob's card"},
        {"currentcollection", Value(), [](const M& m) { return m.currentcollection ? "set" : "<none>"; }, "<none>"},
        {"currentcollection", Value(48), [](const M& m) { return std::to_string(m.currentcollection.value_or(0)); }, "48"},
        {"currenttoolbaritem", Value(), [](const M& m) { return m.currenttoolbaritem; }, ""},
        {"WavHashSecondary", Value(), [](const M& m) { return m.WavHashSecondary; }, ""},
        {"cubelaunchcount", Value(), [](const M& m) { return m.cubelaunchcount ? "set" : "<none>"; }, "<none>"},
    };
    // The row is not reset between cases, so values from earlier cases stay in their columns. Each
    // case therefore sets its own column before it reads.
    for (const auto& c : cases) {
        // A placeholder can stand only for a value, never for a column name, so the column is
        // joined into the statement and the value is bound.
        conn->execute(std::string("update master set ") + c.column + " = ?", {c.stored});
        EXPECT_EQ(c.read(store::ReadMasterSettings(*conn)), c.expected)
            << c.column << " = " << c.stored.toText("Null");
    }
}

// A default-constructed MasterSettings carries the shipped values and serves as the reference: a
// column that holds Null or text without a number must read like that object.
TEST_F(Store, SettingsRowColumnsThatHoldNullOrNoNumberReadAsTheShippedValues) {
    EXPECT_EQ(store::ReadMasterSettings(*conn).RequiredAlarmWake(), "07:00");
    // The values of the shipped row.
    const store::MasterSettings shipped;
    // These two are pinned as literals because the loop compares against the same object and would
    // follow a changed default without noticing.
    EXPECT_EQ(shipped.timerinterval, 30);
    EXPECT_EQ(shipped.defaultCanPlay, 0x00A00000);
    const struct {
        const char* column;
        std::int64_t (*read)(const store::MasterSettings&);
    } cases[] = {
        {"timerinterval", [](const store::MasterSettings& m) { return m.timerinterval; }},
        {"cuberate", [](const store::MasterSettings& m) { return m.cuberate; }},
        {"totalprocessed", [](const store::MasterSettings& m) { return m.totalprocessed; }},
        {"backgroundcolor", [](const store::MasterSettings& m) { return m.backgroundcolor; }},
        {"defaultcolor", [](const store::MasterSettings& m) { return m.defaultcolor; }},
        {"defaultLineColor", [](const store::MasterSettings& m) { return m.defaultLineColor; }},
        {"defaultIsPlaying", [](const store::MasterSettings& m) { return m.defaultIsPlaying; }},
        {"defaultDoNotPlay", [](const store::MasterSettings& m) { return m.defaultDoNotPlay; }},
        {"defaultCanPlay", [](const store::MasterSettings& m) { return m.defaultCanPlay; }},
    };
    for (const auto& c : cases) {
        // Null and the text "many" take the same path to the shipped value. A stored 7 is kept, as
        // the check after this loop shows.
        for (const Value& stored : {Value(), Value("many")}) {
            conn->execute("update master set " + std::string(c.column) + " = ?", {stored});
            EXPECT_EQ(c.read(store::ReadMasterSettings(*conn)), c.read(shipped)) << c.column << " = " << stored.toText("Null");
        }
        conn->execute("update master set " + std::string(c.column) + " = 7");
        EXPECT_EQ(c.read(store::ReadMasterSettings(*conn)), 7) << c.column;
    }
    // The alarm times are the alarm window's: the whole row still reads, the time itself refuses.
    conn->execute("update master set alarmwake = null");
    // Reading the row succeeds with the Null in place; the error comes only when the alarm time
    // itself is asked for. Code that never needs the alarm can thus still load its settings.
    const store::MasterSettings n = store::ReadMasterSettings(*conn);
    EXPECT_THROW(n.RequiredAlarmWake(), DbError);
    // A missing row is an error, unlike a missing value: the reader does not fall back to the
    // shipped settings.
    conn->execute("delete from master");
    EXPECT_THROW(store::ReadMasterSettings(*conn), DbError);
}

// One record offers two ways to read the same column: the OrDefault methods replace Null with a
// fixed value, and the Required methods throw DbError. Callers choose by whether they can go on
// without the value.
TEST_F(Store, EnvironmentRecordFallbacksForActivationAndStrictReadsForStartUp) {
    // The row is inserted directly because addEnvironment would fill in the numbers that have to
    // be Null here.
    conn->execute("insert into e (a, b) values ('Bare', '3')");
    const auto env = store::ReadEnvironment(*conn, "3");
    ASSERT_TRUE(env.has_value());
    EXPECT_EQ(env->RandomRateOrDefault(), 2000);
    EXPECT_EQ(env->PopulationDensityOrDefault(), 2000);
    EXPECT_EQ(env->MaxChannelsOrDefault(), 125);
    EXPECT_FALSE(env->FadeLoopedSounds);
    EXPECT_THROW(env->RequiredPopulationDensity(), DbError);
    EXPECT_THROW(env->RequiredMaxChannels(), DbError);
    EXPECT_THROW(env->RequiredKeyboardSensitivity(), DbError);
    EXPECT_EQ(env->KeyboardSensitivityOrDefault(), 1000);
    // With values stored, the fallbacks must give way: 700 replaces 2000 and 30 replaces 125. The
    // sensitivity of 0 is the exception and still reads as 1000.
    conn->execute("update e set RandomRate = 700, MaxChannels = 30, FadeLoopedSounds = 1, keyboardsensitivity = 0 where b = '3'");
    const auto set = store::ReadEnvironment(*conn, "3");
    EXPECT_EQ(set->RandomRateOrDefault(), 700);
    EXPECT_EQ(set->KeyboardSensitivityOrDefault(), 1000);  // 0 cannot divide
    EXPECT_EQ(set->RequiredMaxChannels(), 30);
    EXPECT_TRUE(set->FadeLoopedSounds);
    EXPECT_FALSE(store::ReadEnvironment(*conn, "4").has_value());
    // The key has to be compared as one piece of text. Joined into the statement, this one would
    // turn the condition into one that is true for every row.
    EXPECT_FALSE(store::ReadEnvironment(*conn, "3' or '1'='1").has_value());
}

// Two orders are at work on the same column. The catalogue is the smallest key compared as text,
// where "10" comes before "2", while a new key is the largest number plus one.
TEST_F(Store, CatalogueIsTheSmallestKeyAsTextAndNewKeysCountOnAsNumbers) {
    // With no environments there is no catalogue, and numbering starts at 1.
    EXPECT_FALSE(store::CatalogueTable(*conn).has_value());
    EXPECT_EQ(store::NewEnvironmentKey(*conn), "1");
    for (const char* k : {"1", "2", "10"}) addEnvironment(k);
    // The largest number is 10, so the next key is 11. Compared as text the largest would be "2",
    // and the result would be 3.
    EXPECT_EQ(store::NewEnvironmentKey(*conn), "11");
    EXPECT_EQ(store::CatalogueTable(*conn), "1");
    // This leaves "2" and "10". As text "10" is the smaller, so the catalogue moves to it and not
    // to 2.
    removeEnvironment("1");
    EXPECT_EQ(store::CatalogueTable(*conn), "10");
    EXPECT_EQ(store::NewEnvironmentKey(*conn), "11");

    // Now 10, 1 and 9 exist. The plain max(b) below gives "9" because it compares text, and
    // counting on from there would produce 10, a key already in use. NewEnvironmentKey must answer
    // 11.
    removeEnvironment("2");
    for (const char* k : {"1", "9"}) addEnvironment(k);
    EXPECT_EQ(store::CatalogueTable(*conn), "1");
    EXPECT_EQ(conn->execute("select max(b) as maxb from e").field("maxb").asText(), "9");
    EXPECT_EQ(store::NewEnvironmentKey(*conn), "11");
}

// One bad key among good ones is enough to refuse. Skipping it or starting again from 1 could hand
// out a key that is already taken. The value 40000 is refused although it is a number.
TEST_F(Store, ANewKeyThatCannotBeComputedIsAnErrorNeverAFallback) {
    for (const char* k : {"1", "2"}) addEnvironment(k);
    for (const char* bad : {"40000", "", "Pond"}) {
        SCOPED_TRACE(bad);
        conn->execute("insert into e (a, b) values ('Bad', ?)", {Value(bad)});
        EXPECT_THROW(store::NewEnvironmentKey(*conn), DbError);
        // The bad row is removed so that the next value is tested alone, beside the good keys 1
        // and 2.
        conn->execute("delete from e where a = 'Bad'");
    }
    // A key written with blanks and a leading zero reads as 7; 8 is free.
    conn->execute("insert into e (a, b) values ('Padded', ' 07')");
    EXPECT_EQ(store::NewEnvironmentKey(*conn), "8");
}

// The check compares rows of e with environment tables in both directions and reports each side's
// leftovers by key.
TEST_F(Store, EnvironmentRowsAndTablesArePairedByKey) {
    for (const char* k : {"1", "2"}) addEnvironment(k);
    EXPECT_TRUE(store::CheckEnvironmentTables(*conn).ok());
    conn->execute("insert into e (a, b) values ('No table', '416')");
    // Blanks around a key do not count: ' 2 ' pairs with table 2, so it must not appear among the
    // rows without a table.
    conn->execute("insert into e (a, b) values ('Padded', ' 2 ')");
    store::CreateEnvironmentTable(*conn, "9");
    const store::EnvironmentTableCheck check = store::CheckEnvironmentTables(*conn);
    EXPECT_EQ(check.rowsWithoutTable, std::vector<std::string>{"416"});
    EXPECT_EQ(check.tablesWithoutRow, std::vector<std::string>{"9"});
    EXPECT_TRUE(check.usable("1"));
    EXPECT_FALSE(check.usable("416"));
    // A key that is not made of digits alone is not usable, even though it begins with the 9 of an
    // existing table.
    EXPECT_FALSE(check.usable("9x"));
}

// Covers the Null handling of a sound row, keys that contain a quote, and table keys that must be
// refused.
TEST_F(Store, SoundRowsReadBackWithNullsAsStated) {
    addEnvironment("1");
    // The doubled quote is SQL's way of writing one quote, so the stored key is it's, and
    // ReadSound is given it in that plain form.
    conn->execute("insert into [1] (pk, a, b, loaded, frequency) values ('it''s', 'Birds', 'Robin', 1, 22050)");
    // The names 'Robin' and 'robin' differ only in case and must both be kept as separate rows.
    conn->execute("insert into [1] (pk, a, b) values ('k2', 'Birds', 'robin')");
    const auto sounds = store::ReadSounds(*conn, "1");
    ASSERT_EQ(sounds.size(), 2u);
    const auto one = store::ReadSound(*conn, "1", "it's");
    ASSERT_TRUE(one.has_value());
    EXPECT_TRUE(one->IsLoaded());
    EXPECT_EQ(one->Frequency, 22050);
    // Null text reads as an empty string, while a Null frequency, checked below, stays without a
    // value, so it cannot be mistaken for a stored number.
    EXPECT_EQ(one->ImageLink, "");
    const auto two = store::ReadSound(*conn, "1", "k2");
    EXPECT_FALSE(two->IsLoaded());
    EXPECT_FALSE(two->Frequency.has_value());
    EXPECT_FALSE(store::ReadSound(*conn, "1", "nope").has_value());
    // A table name cannot be bound like a value, so the key is checked before it becomes part of a
    // statement. The exception is invalid_argument, not the DbError that database failures give.
    EXPECT_THROW(store::ReadSounds(*conn, "1] where 1=1 --"), std::invalid_argument);
    EXPECT_THROW(store::ReadSound(*conn, "", "k2"), std::invalid_argument);
}

TEST_F(Store, SmallTablesReadAsPlainRows) {
    // Only hours 0 and 13 are given. Hour 23 stays Null and reads as the same empty string as hour
    // 0, so callers cannot tell an unset hour from an emptied one.
    conn->execute("insert into hourlychimes (cid, H0, H13) values (0, '', 'k1')");
    conn->execute("insert into upload (status, currentupload) values (1, 'rain.msf')");
    const auto chimes = store::ReadHourlyChimes(*conn);
    ASSERT_TRUE(chimes.has_value());
    EXPECT_EQ(chimes->H[13], "k1");
    EXPECT_EQ(chimes->H[0], "");
    EXPECT_EQ(chimes->H[23], "");
    const auto status = store::ReadDownloadStatus(*conn);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->status, 1);
    EXPECT_EQ(status->currentupload, "rain.msf");
    // The iteration value is inserted as the number 1 but is a text field in the record, so it
    // reads back as "1". ePlayRepeat is not named here and reads as 0.
    conn->execute("INSERT INTO cd (colid, epk, ePlayMode, ePlayStartDate, ePlayEndDate,ePlayIterationValue, "
                  "ePlayIterationType, eplayorder) VALUES(48, 1, 0, '', '',1, 2, 0)");
    const auto entry = store::CollectionEntryFromRow(conn->execute("select * from cd where colid = 48"));
    EXPECT_EQ(entry.ePlayIterationValue, "1");
    EXPECT_EQ(entry.ePlayIterationType, 2);
    EXPECT_EQ(entry.ePlayRepeat, 0);
    // Only the latitude is stored. The longitude must stay without a value, since 0 would be a
    // real place on the map.
    conn->execute("insert into geodata (pk, lat) values ('k1', 51.5)");
    const auto geo = store::SoundGeoRecordFromRow(conn->execute("select * from geodata where pk = 'k1'"));
    EXPECT_EQ(geo.lat, 51.5);
    EXPECT_FALSE(geo.lon.has_value());
}

// An environment key is one or more digits. A sound key may hold far more, but is limited to 1 to
// 40 characters without slashes, backslashes, two dots in a row or control characters.
TEST(Guards, EnvironmentAndSoundKeys) {
    // Leading zeros, a quote, a blank and a single leading dot pass as sound keys. The 40 and 41
    // character entries stand on either side of the length limit. The key with a NUL needs its
    // explicit length of 5: without it the string would end at "nul" and be an acceptable key.
    const struct {
        std::string key;
        bool environment;
        bool sound;
    } cases[] = {
        {"1", true, true},
        {"0012", true, true},
        {"", false, false},
        {"12a", false, true},
        {"-1", false, true},
        {"1 ", false, true},
        {"1;drop table e", false, true},
        {"20240101123000ABCDEFGHIJKLMNOPQRST", false, true},
        {std::string(40, 'k'), false, true},
        {std::string(41, 'k'), false, false},
        {"a/b", false, false},
        {"a\\b", false, false},
        {"..", false, false},
        {"a..b", false, false},
        {".hidden", false, true},
        {"tab\there", false, false},
        {std::string("nul\0x", 5), false, false},
        {"del\x7f", false, false},
        {"it's", false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(store::IsEnvironmentKey(c.key), c.environment) << c.key;
        EXPECT_EQ(store::IsSafeSoundKey(c.key), c.sound) << c.key;
        // The Require functions must agree with the Is functions on every key, throwing exactly
        // where those return false.
        if (c.environment) EXPECT_NO_THROW(store::RequireEnvironmentKey(c.key));
        else EXPECT_THROW(store::RequireEnvironmentKey(c.key), std::invalid_argument);
        if (c.sound) EXPECT_NO_THROW(store::RequireSafeSoundKey(c.key));
        else EXPECT_THROW(store::RequireSafeSoundKey(c.key), std::invalid_argument);
    }
    // Table names are wrapped in square brackets, so a key containing "]" would end the name
    // early; it is refused before the name is built.
    EXPECT_EQ(store::EnvironmentTableName("12"), "[12]");
    EXPECT_THROW(store::EnvironmentTableName("1]"), std::invalid_argument);
}
