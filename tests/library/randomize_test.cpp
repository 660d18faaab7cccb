// The randomize commands.
#include "library_fixture.h"

namespace librarytest {
namespace {

// Presses the two randomize buttons with scripted answers and reads the sound tables back, with
// twelve ordinary sounds and eight switched-off loops as data. The results are random, so the
// tests check ranges and relations between columns instead of fixed values. Command10 gives a loop
// an on/off weight, while Command7 draws its weight from the full range. Table [2] receives the
// same sounds and shows whether a command reached beyond environment 1.
class RandomizeCommands : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        for (int k = 0; k < 12; ++k)
            AddSound({.pk = "s" + std::to_string(k), .title = "Sound " + std::to_string(k)});
        // Odd k gives "Brainwaves" and even k "Sound Loops", so l3 and l4 fall into different loop
        // categories.
        for (int k = 0; k < 8; ++k)
            AddSound({.pk = "l" + std::to_string(k), .category = k % 2 ? "Brainwaves" : "Sound Loops",
                      .title = "Loop " + std::to_string(k), .c = 0});
        // This runs after both insert loops so that it reaches all 20 rows. The note and start
        // time are markers that randomizing has to leave alone.
        Exec("update [1] set UseTime = 1, StartTime = '08:00', note = 'kept'");
        BuildPool(12);
        MakePanel();
        panel->PopulateSounds();
    }
};

TEST_F(RandomizeCommands, NoOrCancelChangesNothing) {
    const auto before = Snapshot();
    // Each answer is queued just before the click that asks for it. Two answers for two buttons
    // make the four prompts counted below.
    for (int answer : {ml::vbNo, ml::vbCancel}) {
        answers->answer(answer);
        QTest::mouseClick(panel->Command10, Qt::LeftButton);
        answers->answer(answer);
        QTest::mouseClick(panel->Command7, Qt::LeftButton);
    }
    EXPECT_EQ(Snapshot(), before);
    ASSERT_EQ(answers->prompts().size(), 4u);
    EXPECT_EQ(answers->prompts()[0], "Are you sure you want to randomize parameters for all sounds in this environment ?");
}

TEST_F(RandomizeCommands, WithLoopsValuesStayInTheirRanges) {
    answers->answer(ml::vbYes);
    QTest::mouseClick(panel->Command10, Qt::LeftButton);
    int loopsOn = 0;
    for (auto rs = ml::oConn->execute("select * from [1]"); !rs.eof(); rs.moveNext()) {
        const std::string pk = rs.field("pk").toText("");
        // The fallback of -1 lies outside the ranges below, so a missing value fails instead of
        // passing as 0.
        const auto c = rs.field("c").toInt(-1), d = rs.field("d").toInt(-1), e = rs.field("e").toInt(-1);
        const auto f = rs.field("Frequency").toInt(-1), g = rs.field("g").toInt(-1);
        EXPECT_TRUE(c >= 0 && c <= 1000) << pk;
        EXPECT_TRUE(d >= 0 && d <= 100) << pk;
        EXPECT_TRUE(e >= 0 && e <= 98) << pk;
        EXPECT_TRUE(f >= 200 && f <= 60199) << pk;
        EXPECT_TRUE(g == 0 || g == 1) << pk;
        // Column f is separate from Frequency, which is what the local f holds.
        EXPECT_EQ(rs.field("f").toInt(-1), 0);
        for (const char* flag : {"ApplyRandomVolume", "ApplyRandomProbability", "ApplyRandomPan", "ApplyRandomFrequency"})
            EXPECT_TRUE(rs.field(flag).toInt(-1) == 0 || rs.field(flag).toInt(-1) == 1) << pk << flag;
        EXPECT_EQ(rs.field("note").toText(""), "kept");
        EXPECT_EQ(rs.field("StartTime").toText(""), "08:00");
        if (pk[0] == 's') {
            EXPECT_EQ(rs.field("h").toInt(-1), 0) << pk;
        }
        // A loop with weight 1 but g = 1 is left out, because the never-play mark keeps it silent.
        if (pk[0] == 'l' && c == 1 && g == 0) ++loopsOn;
    }
    // The environment restarted: every loop switched on plays.
    auto playing = ml::oConn->execute("select count(*) as n from [1] where h = 1");
    EXPECT_EQ(playing.field("n").toInt(-1), loopsOn);
    EXPECT_EQ(ml::sMainCaption, "Current Environment: Garden");
    EXPECT_EQ(Snapshot("2").size(), 20u);
    for (auto rs = ml::oConn->execute("select c, d from [2]"); !rs.eof(); rs.moveNext()) {
        EXPECT_TRUE(rs.field("c").toInt(-1) == 500 || rs.field("c").toInt(-1) == 0);
        EXPECT_EQ(rs.field("d").toInt(-1), 80);
    }
}

TEST_F(RandomizeCommands, WithoutLoopsLoopsGetAWeightLikeAnyOtherSound) {
    answers->answer(ml::vbYes);
    QTest::mouseClick(panel->Command7, Qt::LeftButton);
    bool loopAboveOne = false;
    for (auto rs = ml::oConn->execute("select * from [1]"); !rs.eof(); rs.moveNext()) {
        const auto c = rs.field("c").toInt(-1);
        EXPECT_TRUE(c >= 0 && c <= 1000);
        EXPECT_TRUE(rs.field("e").toInt(-1) >= 0 && rs.field("e").toInt(-1) <= 98);
        EXPECT_TRUE(rs.field("Frequency").toInt(-1) >= 200 && rs.field("Frequency").toInt(-1) <= 60199);
        // A single loop weight above 1 is enough to tell a drawn weight from an on/off switch.
        if (rs.field("pk").toText("")[0] == 'l' && c > 1) loopAboveOne = true;
        // A loop plays only with a weight of exactly 1.
        if (rs.field("h").toInt(-1) == 1) {
            EXPECT_EQ(c, 1);
        }
    }
    EXPECT_TRUE(loopAboveOne);
    EXPECT_EQ(ml::sMainCaption, "Current Environment: Garden");
}

}  // namespace
}  // namespace librarytest
