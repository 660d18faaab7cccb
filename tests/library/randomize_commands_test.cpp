// "Randomize with Loops" under a scripted random source: the draws land in the columns in their
// order, and the loop that the dice switches on plays once the environment has restarted.
#include "library_fixture.h"

namespace librarytest {
namespace {

class RandomizeDraws : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        for (int k = 0; k < 12; ++k)
            AddSound({.pk = "s" + std::to_string(k), .title = "Sound " + std::to_string(k)});
        for (int k = 0; k < 8; ++k)
            AddSound({.pk = "l" + std::to_string(k), .category = k % 2 ? "Brainwaves" : "Sound Loops",
                      .title = "Loop " + std::to_string(k), .c = 0});
        BuildPool(12);
        MakePanel();
        panel->PopulateSounds();
    }
    ml::ScriptedRandom scripted{{}, 0.55};
};

TEST_F(RandomizeDraws, WithLoopsTheDiceSwitchesALoopOnAndItPlaysAfterTheRestart) {
    // Every draw is 0.55 (a loop's dice 2: off; weight 550, pan 54, never-play 1), except the dice
    // of the first loop row, which comes after the twelve one-shot rows of nine draws each: 0.25
    // gives 1, and that loop is switched on and may play.
    for (int k = 0; k < 12 * 9; ++k) scripted.push(0.55);
    scripted.push(0.25);
    ml::SetRandomSource(&scripted);
    answers->answer(ml::vbYes);
    QTest::mouseClick(panel->Command10, Qt::LeftButton);
    EXPECT_EQ(scripted.remaining(), 0u);
    // Rows by category and title: "Brainwaves" (l1 first) comes before "Sound Loops".
    EXPECT_EQ(Int("l1", "c"), 1);
    EXPECT_EQ(Int("l1", "g"), 0);
    EXPECT_EQ(Int("l1", "h"), 1) << "the loop plays after the restart";
    const auto channel = static_cast<std::int32_t>(Int("l1", "i"));
    ASSERT_GT(channel, 0);
    ASSERT_NE(ml::DX8Sound::Buffer(channel), nullptr);
    EXPECT_EQ(ml::DX8Sound::Buffer(channel)->getStatus().value_or(0) & 5u, 5u) << "playing, looped";
    for (const char* pk : {"l0", "l3", "l6"}) {
        EXPECT_EQ(Int(pk, "c"), 550) << pk;
        EXPECT_EQ(Int(pk, "g"), 1) << pk;
        EXPECT_EQ(Int(pk, "h"), 0) << pk;
    }
    // One-shot rows take their drawn values: the weight, the pan within 0..98, the rate.
    for (const char* pk : {"s0", "s7", "s11"}) {
        EXPECT_EQ(Int(pk, "c"), 550) << pk;
        EXPECT_EQ(Int(pk, "d"), 55) << pk;
        EXPECT_EQ(Int(pk, "e"), 54) << pk;
        EXPECT_EQ(Int(pk, "g"), 1) << pk;
        EXPECT_EQ(Int(pk, "Frequency"), 33200) << pk;
        EXPECT_EQ(Int(pk, "h"), 0) << pk;
    }
}

}  // namespace
}  // namespace librarytest
