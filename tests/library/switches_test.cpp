// The per-sound switches: the scopes of "Apply to All" and "Randomly Shift", "Never play this
// sound", "Restrict Date/Time".
#include "library_fixture.h"

namespace librarytest {
namespace {

// Each test starts from the same five sounds, selects a row by clicking it, then clicks a box of
// the panel and reads the result from the stored columns. The sounds give the scopes something to
// tell apart: b1 and b2 share a title, w1 is reached with them by category but not by title, and
// i1 and r1 name categories of their own. The rows go in before the pool is built and the panel
// filled.
class Switches : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        AddSound({.pk = "b1", .title = "Blackbird", .c = 300});
        AddSound({.pk = "b2", .title = "Blackbird", .c = 400});  // the same title, another sound
        AddSound({.pk = "w1", .title = "Wren", .c = 500});
        AddSound({.pk = "i1", .category = "Insects", .title = "Cricket", .c = 600});
        AddSound({.pk = "r1", .category = "Sound Loops", .title = "Rain", .c = 1, .d = 60, .toneHz = 441});
        BuildPool(6);
        MakePanel();
        panel->PopulateSounds();
    }
};

// Wren is the selected sound, yet both Blackbirds are switched on too. The Cricket, in "Insects",
// stays at 0, and so does the environment "2".
TEST_F(Switches, RandomlyShiftReachesTheCategoryOfThisEnvironmentOnlyWithApplyToAll) {
    ClickSound("w1");
    // Clicked before "Randomly Shift", so the wider scope is already set when that box acts. The
    // click is stored at once; the fallback of -1 keeps an unreadable value from passing as 1.
    panel->Check2->click();  // "Apply to All" of the volume
    auto applyAll = ml::oConn->execute("select applyallVolume as v from e where b = '1'");
    EXPECT_EQ(applyAll.field("v").toInt(-1), 1);
    panel->Check25->click();  // "Randomly Shift" of the volume
    for (const char* pk : {"b1", "b2", "w1"}) {
        EXPECT_EQ(Int(pk, "ApplyRandomVolume"), 1) << pk;
        EXPECT_EQ(Int(pk, "ApplyRandomVolume", "2"), 0) << pk << " in another environment";
    }
    EXPECT_EQ(Int("i1", "ApplyRandomVolume"), 0);
}

TEST_F(Switches, RandomlyShiftWithoutApplyToAllGoesByTitle) {
    ClickSound("b1");
    panel->Check22->click();  // "Randomly Shift" of the weight
    EXPECT_EQ(Int("b1", "ApplyRandomProbability"), 1);
    // b2 was not clicked: it follows b1 because both are titled "Blackbird". Wren, reached by
    // category in the test above, is left at 0 here.
    EXPECT_EQ(Int("b2", "ApplyRandomProbability"), 1);
    EXPECT_EQ(Int("w1", "ApplyRandomProbability"), 0);
    EXPECT_EQ(Int("b1", "ApplyRandomProbability", "2"), 0);
}

TEST_F(Switches, SelectingAndActivatingSetTheBoxesWithoutStoring) {
    Exec("update [1] set ApplyRandomPan = 1 where pk = 'w1'");
    ml::modX::LoadSoundTable();
    // Taken after the direct update and the reload, so any later difference can only come from
    // selecting rows.
    const auto before = Snapshot();
    ClickSound("w1");
    EXPECT_TRUE(panel->Check21->isChecked());
    ClickSound("b1");
    EXPECT_FALSE(panel->Check21->isChecked());
    EXPECT_EQ(Snapshot(), before);
    // Activation loads the "Apply to All" boxes; a stored -1 leaves a box as it was.
    Exec("update e set applyallPan = 1, applyallVolume = -1 where b = '1'");
    panel->Check2->setChecked(true);
    // Puts -1 back in case ticking the box above stored a value.
    Exec("update e set applyallVolume = -1 where b = '1'");
    ml::engine::LoadEnvironment();
    EXPECT_TRUE(panel->Check1->isChecked());
    EXPECT_TRUE(panel->Check2->isChecked());
    auto rs = ml::oConn->execute("select applyallVolume as v from e where b = '1'");
    // With 0 as the fallback, -1 can only come from the row itself, so loading the environment did
    // not write the box's state back.
    EXPECT_EQ(rs.field("v").toInt(0), -1);
}

TEST_F(Switches, NeverPlayOnAOneShotSoundKeepsItsWeight) {
    // The start-up leaves i = 0 in every row: that names no channel.
    ClickSound("w1");
    panel->Check4->click();
    EXPECT_EQ(Int("w1", "g"), 1);
    // Still the 500 given in SetUp. A running loop is treated differently: further down its c goes
    // to 0.
    EXPECT_EQ(Int("w1", "c"), 500);
    EXPECT_EQ(ml::Mod_LView1::ItemColor(Row(RowOf("w1"))), ml::lNeverPlayColor);
}

TEST_F(Switches, NeverPlayWithApplyToAllInCategoryMarksTheCategoryHere) {
    ClickSound("w1");
    // This box widens the next click from the selected sound to its category, still within this
    // environment only.
    panel->Check30->click();
    panel->Check4->click();
    for (const char* pk : {"b1", "b2", "w1"}) {
        EXPECT_EQ(Int(pk, "g"), 1) << pk;
        EXPECT_EQ(Int(pk, "g", "2"), 0) << pk;
    }
    EXPECT_EQ(Int("i1", "g"), 0);
}

TEST_F(Switches, NeverPlayStopsARunningLoopAndSwitchesItOff) {
    // The loop has to be running first, since h and i are read from its row below. The panel is
    // then filled again so that its list is built from the running state.
    ml::modX::StartLoopedSounds();
    ASSERT_EQ(Int("r1", "h"), 1);
    // Kept from before the click, so the buffer can be looked up whatever the click does to the
    // row.
    const auto channel = static_cast<std::int32_t>(Int("r1", "i"));
    ASSERT_GT(channel, 0);
    panel->PopulateSounds();
    ClickSound("r1");
    EXPECT_EQ(panel->Slider1->Value(), 1);
    panel->Check4->click();
    EXPECT_EQ(Int("r1", "g"), 1);
    EXPECT_EQ(Int("r1", "c"), 0);
    EXPECT_EQ(Int("r1", "h"), 0);
    EXPECT_EQ(panel->Slider1->Value(), 0);
    auto* buffer = ml::DX8Sound::Buffer(channel);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->getStatus().value_or(0) & 1u, 0u) << "the loop's channel is silent";
    // Unticking does not restart it.
    panel->Check4->click();
    EXPECT_EQ(Int("r1", "g"), 0);
    EXPECT_EQ(Int("r1", "c"), 0);
    EXPECT_EQ(Int("r1", "h"), 0);
}

TEST_F(Switches, UntickingRestrictDateTimeClearsTheSelectedSoundsRulesOnly) {
    Exec("update [1] set UseDate = 1, UseTime = 1");
    panel->ShowDateEditor = nullptr;  // no rule editor in this test: the box stays ticked
    ClickSound("b1");
    // The category scope is switched on, and the clearing must still stay with b1. b2 shares its
    // title and w1 shares its category scope, and both keep their rules.
    panel->Check30->click();
    panel->Check14->click();
    EXPECT_FALSE(panel->Command22->isHidden());
    panel->Check14->click();
    EXPECT_TRUE(panel->Command22->isHidden());
    EXPECT_EQ(Int("b1", "UseDate"), 0);
    EXPECT_EQ(Int("b1", "UseTime"), 0);
    EXPECT_EQ(Int("b2", "UseDate"), 1);
    EXPECT_EQ(Int("w1", "UseTime"), 1);
}

}  // namespace
}  // namespace librarytest
