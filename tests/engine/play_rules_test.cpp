/*
 * Checks which play requests the engine refuses, which it starts, and what each leaves behind. A
 * typical test stores sound rows, builds the channel pool, sets the mute box, clock or random
 * source, and then sends a request through the fixture's helper. The outcome is read from the
 * returned flag, the window's caption and labels, the channel's buffer, or the row's columns h
 * (playing) and i (channel). The clock, the next-channel pointer and the running total are shared
 * by the requests of a test, so loops over cases set them anew or compare differences.
 */
#include "EngineFixture.h"

#include "state/ProgramState.h"

using namespace enginetest;
using namespace ml;

namespace {

struct PlayRules : EngineTest {
    void SetUp() override {
        EngineTest::SetUp();
    }
    // The defaults ask for a one-shot by key: row -1 names no row of the loaded table. Pass a row
    // index only after modX::LoadSoundTable has filled that table.
    bool Request(const std::string& key, std::int32_t loop = 0, bool test = true, std::int32_t row = -1, bool maxVol = false) {
        return engine::PlaySoundFromFile(key, loop, test, row, maxVol);
    }
    // Moves the test clock, against which the time and date windows are judged, so results do not
    // depend on when the tests run.
    void At(int y, int mo, int d, int h, int mi) { time_->SetNow(QDateTime(QDate(y, mo, d), QTime(h, mi))); }
};

}  // namespace

TEST_F(PlayRules, RequestsAreRefusedByTheirRules) {
    struct Case {
        const char* what;
        SoundRow row;
        int mute;
        bool playWhileMuted;
        bool expected;
    };
    // Apart from the mute cases, each refused row differs from the plain one in a single respect,
    // so that a refusal points to one rule. A pan of 300 is refused because a byte ends at 255.
    const Case cases[] = {
        {"plain", {.pk = "plain"}, 0, false, true},
        {"never play", {.pk = "never", .g = 1}, 0, false, false},
        {"muted", {.pk = "muted"}, 1, false, false},
        {"muted, test play", {.pk = "testplay"}, 1, true, true},
        {"not loaded", {.pk = "notloaded", .loaded = 0}, 0, false, false},
        {"file missing", {.pk = "nofile", .writeFile = false}, 0, false, false},
        {"null volume", {.pk = "novolume", .d = Value()}, 0, false, false},
        {"pan beyond a byte", {.pk = "widepan", .e = 300}, 0, false, false},
        {"unsafe key", {.pk = "..", .writeFile = false}, 0, false, false},
    };
    for (const Case& c : cases) AddSound(c.row);
    BuildPool(6);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both mute settings are written for every case, or the muted case would also silence the
        // ones after it.
        host().Check7.value = c.mute;
        bPlayWhileMuted = c.playWhileMuted;
        // The total runs on across the cases, so only its change is checked: 1 for a start, 0 for
        // a refusal.
        const auto before = curTotalProcessed;
        EXPECT_EQ(Request(c.row.pk), c.expected);
        EXPECT_EQ(curTotalProcessed - before, c.expected ? 1 : 0);
    }
}

TEST_F(PlayRules, CaptionAndCountersChangeOnlyWhenASoundStarted) {
    AddSound({.pk = "ok", .title = "Robin"});
    AddSound({.pk = "gone", .title = "Wren", .writeFile = false});
    BuildPool(6);
    host().caption = "before";
    // The failing request comes first, while the counters still stand at nought, so any count made
    // for a refusal would show.
    EXPECT_FALSE(Request("gone"));
    EXPECT_EQ(host().caption, "before");
    EXPECT_EQ(host().Label23, "0");
    EXPECT_EQ(host().Label29, "Wren");  // the title label shows what was asked for
    EXPECT_TRUE(Request("ok"));
    EXPECT_EQ(host().caption, sMainCaption + "     Last Played:  Robin");
    EXPECT_EQ(host().Label23, "1");
    EXPECT_EQ(host().Label33, "1");
}

// A title of three spaces counts as blank for the caption, which drops its "Last Played" part, yet
// the title label keeps the spaces untrimmed.
TEST_F(PlayRules, BlankTitleShowsTheBaseCaptionAlone) {
    AddSound({.pk = "s", .title = "   "});
    BuildPool(4);
    EXPECT_TRUE(Request("s"));
    EXPECT_EQ(host().caption, sMainCaption);
    EXPECT_EQ(host().Label29, "   ");
}

TEST_F(PlayRules, NullOrZeroFrequencyPlaysAtTheFileRate) {
    struct Case {
        const char* pk;
        Value frequency;
        int fileRate;
        int expected;
    };
    const Case cases[] = {
        {"null48", Value(), 48000, 48000},
        {"zero48", 0, 48000, 48000},
        {"zero22", 0, 22050, 22050},
        {"null44", Value(), 44100, 44100},
        {"set30k", 30000, 48000, 30000},
    };
    for (const Case& c : cases) {
        // The fixture's own file is turned off here because each case needs a wave recorded at its
        // own rate.
        AddSound({.pk = c.pk, .frequency = c.frequency, .writeFile = false});
        WriteWave(std::string(c.pk) + ".msf", 0.5f, 0.2, c.fileRate);
    }
    BuildPool(4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pk);
        // Puts every case on channel 1, the buffer read below; otherwise the pointer would have
        // moved on after the previous play.
        lNextChannel = 1;
        ASSERT_TRUE(Request(c.pk));
        ASSERT_NE(DX8Sound::Buffer(1), nullptr);
        // The buffer keeps the file's rate even where the playing frequency differs: "set30k"
        // holds 48000 samples a second but plays at 30000.
        EXPECT_EQ(DX8Sound::Buffer(1)->sampleRate(), static_cast<std::uint32_t>(c.fileRate));
        EXPECT_EQ(DX8Sound::Buffer(1)->getFrequency(), c.expected);
    }
}

// Both ends are excluded, to the minute: with 08:30 to 17:45, 08:31 and 17:44 play but 08:30 and
// 17:45 do not. A start later than the end spans midnight, so 22:00 to 06:00 admits 23:30 and
// 02:00 but not noon. Equal ends admit neither time tried.
TEST_F(PlayRules, TimeWindowEdges) {
    struct Case {
        const char* start;
        const char* end;
        int h, m;
        bool plays;
    };
    const Case cases[] = {
        {"08:30", "17:45", 8, 30, false}, {"08:30", "17:45", 8, 31, true},  {"08:30", "17:45", 17, 44, true},
        {"08:30", "17:45", 17, 45, false}, {"08:30", "17:45", 7, 59, false}, {"08:30", "17:45", 18, 0, false},
        {"10:00", "10:00", 10, 0, false},  {"10:00", "10:00", 3, 0, false},
        // across midnight
        {"22:00", "06:00", 23, 30, true},  {"22:00", "06:00", 2, 0, true},   {"22:00", "06:00", 22, 0, false},
        {"22:00", "06:00", 6, 0, false},   {"22:00", "06:00", 12, 0, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string pk = "t" + std::to_string(n++);
        AddSound({.pk = pk, .useTime = 1, .startTime = c.start, .endTime = c.end});
    }
    BuildPool(20);
    // Counting restarts so that the second loop meets the keys "t0", "t1" and so on in the order
    // they were stored.
    n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + "-" + c.end + " at " + std::to_string(c.h) + ":" + std::to_string(c.m));
        At(2024, 6, 12, c.h, c.m);
        EXPECT_EQ(Request("t" + std::to_string(n++)), c.plays);
    }
}

TEST_F(PlayRules, WindowWithOneBlankTextIsNotInForce) {
    AddSound({.pk = "s", .useTime = 1, .startTime = "08:00", .endTime = "  ", .useDate = 1, .startDate = "", .endDate = "2000-01-01"});
    BuildPool(4);
    // 03:00 lies before the start time and 2024 long after the end date, so the sound can play
    // only if neither window is applied.
    At(2024, 6, 12, 3, 0);
    EXPECT_TRUE(Request("s"));
}

// The end days themselves are excluded, as with times. 31 March and 1 April guard against
// comparing day numbers without the month, and 2 January against comparing month and day without
// the year's turn: it must fall inside a window that opens on 20 December.
TEST_F(PlayRules, DateWindowEdgesAndAcrossAYearEnd) {
    // The texts are made by the engine's own formatter, so they match the short date form it reads
    // back.
    const QString spring0 = engine::FormatShortDate(QDate(2024, 3, 25));
    const QString spring1 = engine::FormatShortDate(QDate(2024, 4, 5));
    const QString winter0 = engine::FormatShortDate(QDate(2024, 12, 20));
    const QString winter1 = engine::FormatShortDate(QDate(2025, 1, 10));
    AddSound({.pk = "spring", .useDate = 1, .startDate = spring0.toStdString(), .endDate = spring1.toStdString()});
    AddSound({.pk = "winter", .useDate = 1, .startDate = winter0.toStdString(), .endDate = winter1.toStdString()});
    BuildPool(10);
    struct Case {
        const char* key;
        QDate day;
        bool plays;
    };
    const Case cases[] = {
        {"spring", QDate(2024, 3, 25), false}, {"spring", QDate(2024, 3, 26), true}, {"spring", QDate(2024, 3, 31), true},
        {"spring", QDate(2024, 4, 1), true},   {"spring", QDate(2024, 4, 4), true},  {"spring", QDate(2024, 4, 5), false},
        {"winter", QDate(2024, 12, 31), true}, {"winter", QDate(2025, 1, 2), true},  {"winter", QDate(2024, 12, 20), false},
        {"winter", QDate(2025, 1, 10), false}, {"winter", QDate(2024, 6, 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.day.toString(Qt::ISODate).toStdString());
        time_->SetNow(QDateTime(c.day, QTime(12, 0)));
        EXPECT_EQ(Request(c.key), c.plays);
    }
}

TEST_F(PlayRules, ShortDatesReadBackAsWritten) {
    // 2 January is the telling date: if day and month were swapped between writing and reading, it
    // would come back as 1 February.
    for (QDate d : {QDate(2024, 1, 2), QDate(1999, 12, 31), QDate(2031, 10, 11)}) {
        EXPECT_EQ(engine::ParseShortDate(engine::FormatShortDate(d)), d);
        EXPECT_LE(engine::FormatShortDate(d).size(), 10);
    }
    EXPECT_EQ(engine::ParseShortDate("2024-03-25"), QDate(2024, 3, 25));
    EXPECT_FALSE(engine::ParseShortDate("not a date"));
}

TEST_F(PlayRules, RunningLoopIsNotStartedTwice) {
    AddSound({.pk = "rain", .category = "Sound Loops", .title = "Rain", .c = 1});
    BuildPool(6);
    sCurrentSoundKey = "rain";
    sCurrentSoundName = "Rain";
    EXPECT_TRUE(Request("rain", 1));
    EXPECT_EQ(Column("rain", "h").toInt(0), 1);
    // The row is already marked playing, so the second request is refused and the total stays at
    // 1.
    EXPECT_FALSE(Request("rain", 1));
    EXPECT_EQ(host().Label29, "Rain");
    EXPECT_EQ(curTotalProcessed, 1);
}

// Loops are told apart by key. If a running loop were recognised by its title, the second "Rain"
// would be taken for the first and never start.
TEST_F(PlayRules, TwoLoopsSharingATitleBothPlayOnChannelsOfTheirOwn) {
    AddSound({.pk = "rainA", .category = "Sound Loops", .title = "Rain", .c = 1});
    AddSound({.pk = "rainB", .category = "Sound Loops", .title = "Rain", .c = 1});
    BuildPool(6);
    modX::StartLoopedSounds();
    const auto iA = Column("rainA", "i").toInt(0);
    const auto iB = Column("rainB", "i").toInt(0);
    EXPECT_EQ(Column("rainA", "h").toInt(0), 1);
    EXPECT_EQ(Column("rainB", "h").toInt(0), 1);
    EXPECT_NE(iA, iB);
    for (auto ch : {iA, iB})
        EXPECT_EQ(DX8Sound::Buffer(static_cast<int>(ch))->getStatus().value_or(0),
                  platform::sound::DSBSTATUS_PLAYING | platform::sound::DSBSTATUS_LOOPING);
}

TEST_F(PlayRules, RequestByIndexWithLoopFlagIsLookedUpByKey) {
    AddSound({.pk = "a1", .title = "A"});
    AddSound({.pk = "b1", .category = "Sound Loops", .title = "B", .c = 1});
    BuildPool(6);
    // Fills the table so that the index passed below names a real but wrong row; with no table
    // loaded the index could not mislead.
    modX::LoadSoundTable();
    sCurrentSoundKey = "b1";
    sCurrentSoundName = "B";
    // Row 0 is "a1" (Birds sorts before Sound Loops), but the key decides.
    EXPECT_TRUE(Request("b1", 1, true, 0));
    EXPECT_EQ(Column("b1", "h").toInt(0), 1);
    EXPECT_EQ(Column("a1", "h").toInt(0), 0);
}

// The table first holds "m1" and "z1", as "a0" is not loaded. Once the handler makes "a0" playable
// the order is "a0", "m1", "z1", so a request that kept using index 1 would play "M" in place of
// "Z".
TEST_F(PlayRules, RowIsFoundAgainByKeyAfterTheTableChangesDuringARequest) {
    AddSound({.pk = "m1", .title = "M"});
    AddSound({.pk = "z1", .title = "Z"});
    AddSound({.pk = "a0", .title = "A", .loaded = 0});
    BuildPool(6);
    modX::LoadSoundTable();
    ASSERT_EQ(vSoundMatrix->key(1), "z1");
    // A handler that runs inside the request's event pumps makes a row sorting first playable
    // and reloads the table: index 1 then names "m1".
    ml::ProgramTimer intruder("intruder");
    intruder.SetHandler([&] {
        Exec("update [1] set loaded = 1 where pk = 'a0'");
        modX::LoadSoundTable();
        // The handler switches its own timer off, so the table is changed and reloaded once.
        intruder.SetEnabled(false);
    });
    intruder.SetInterval(1);
    intruder.SetEnabled(true);
    time_->clock().advance(1);  // due now, fired by the request's first event pump
    bFirstPlayDone = true;
    EXPECT_TRUE(Request("z1", 0, false, 1));
    // Shows that the reload really happened during the request; without this the caption check
    // could pass with the table unchanged.
    EXPECT_EQ(vSoundMatrix->key(1), "m1");
    EXPECT_EQ(host().caption, sMainCaption + "     Last Played:  Z");
}

TEST_F(PlayRules, PandomaniaPansBetweenTwoAndOneHundredAndOne) {
    AddSound({.pk = "s", .e = 50});
    BuildPool(4);
    host().Check13.value = 1;
    // The draw 0.999 lands on the top pan, 101, and (101 - 50) × 100 gives the 5100 expected
    // below. Further draws return 0.0.
    ml::ScriptedRandom scripted({0.999}, 0.0);
    ml::SetRandomSource(&scripted);
    lNextChannel = 1;
    EXPECT_TRUE(Request("s"));
    EXPECT_EQ(DX8Sound::Buffer(1)->getPan(), 5100);
    // The scripted source is a local object, so the fixture's source must be back in place before
    // it goes out of scope.
    ml::SetRandomSource(&random_);
}

TEST_F(PlayRules, CountsAreGroupedByTheLocale) {
    AddSound({.pk = "s"});
    BuildPool(4);
    // One more play makes 1234, a number long enough to need a group separator.
    curTotalProcessed = 1233;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_TRUE(Request("s"));
    EXPECT_EQ(host().Label33, "1,234");
    // The default locale belongs to the whole process, so it is set back to the system's for the
    // tests that follow.
    QLocale::setDefault(QLocale::system());
}
