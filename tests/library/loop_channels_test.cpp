// The channels that running loops hold, through the Edit Sounds page and the re-assign dialog: a
// loop switched off gives its channel back only when no other running loop holds it, "Never play"
// stops and switches off only the sound it is ticked for, and moving a loop out of the loop
// categories stops it.
#include <QComboBox>

#include "library/frmReAssign.h"
#include "library_fixture.h"

namespace librarytest {
namespace {

class LoopChannels : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        AddSound({.pk = "w1", .title = "Wren", .c = 500});
        AddSound({.pk = "r1", .category = "Sound Loops", .title = "Rain", .c = 1, .toneHz = 441});
        AddSound({.pk = "r2", .category = "Sound Loops", .title = "Surf", .c = 0, .toneHz = 330});
        AddSound({.pk = "r3", .category = "Sound Loops", .title = "Wind", .c = 1, .toneHz = 220});
        BuildPool(6);
        MakePanel();
        ml::modX::StartLoopedSounds();
        panel->PopulateSounds();
    }

    std::int32_t Channel(const std::string& pk) { return static_cast<std::int32_t>(Int(pk, "i")); }
    static bool Playing(std::int32_t channel) {
        auto* b = ml::DX8Sound::Buffer(channel);
        return b && (b->getStatus().value_or(0) & 1u) != 0;
    }
};

TEST_F(LoopChannels, ALoopSwitchedOffKeepsAChannelThatAnotherRunningLoopHolds) {
    ASSERT_EQ(Int("r1", "h"), 1);
    const std::int32_t shared = Channel("r1");
    ASSERT_TRUE(Playing(shared));
    // Surf is switched on but does not play, and its row still names the channel that Rain holds.
    Exec("update [1] set c = 1, h = 0, i = ? where pk = 'r2'", {shared});
    ml::modX::LoadSoundTable();
    ml::bSuppressSelectionPreview = true;  // the selection does not start it
    ClickSound("r2");
    ml::bSuppressSelectionPreview = false;
    ASSERT_EQ(panel->Slider1->Value(), 1);
    ASSERT_EQ(Int("r2", "h"), 0);
    ClickTrack(panel->Slider1, 0.1);
    EXPECT_EQ(Int("r2", "c"), 0);
    EXPECT_TRUE(Playing(shared)) << "Rain goes on on its channel";
    EXPECT_EQ(Int("r1", "h"), 1);
    // Switching off the loop that plays there releases it.
    ClickSound("r1");
    ClickTrack(panel->Slider1, 0.1);
    EXPECT_FALSE(Playing(shared));
}

TEST_F(LoopChannels, NeverPlayStopsAndSwitchesOffOnlyTheLoopItIsTickedFor) {
    const std::int32_t rain = Channel("r1"), wind = Channel("r3");
    ASSERT_TRUE(Playing(rain));
    ASSERT_TRUE(Playing(wind));
    ASSERT_NE(rain, wind);
    ClickSound("r1");
    panel->Check3->click();  // the weight's "Apply to All" does not widen the switch
    panel->Check4->click();
    EXPECT_EQ(panel->Slider1->Value(), 0);
    EXPECT_EQ(Int("r1", "c"), 0);
    EXPECT_EQ(Int("r1", "h"), 0);
    EXPECT_FALSE(Playing(rain));
    EXPECT_EQ(Int("r3", "c"), 1);
    EXPECT_EQ(Int("r3", "g"), 0);
    EXPECT_EQ(Int("r3", "h"), 1);
    EXPECT_TRUE(Playing(wind));
    EXPECT_EQ(Int("w1", "c"), 500);
    // The other loop's switch shows On when it is selected.
    ClickSound("r3");
    EXPECT_EQ(panel->Slider1->Value(), 1);
}

TEST_F(LoopChannels, MovingALoopOutOfTheLoopCategoriesStopsItsChannel) {
    const std::int32_t rain = Channel("r1"), wind = Channel("r3");
    ASSERT_TRUE(Playing(rain));
    ClickSound("r1");
    ml::frmReAssign dialog(1, {}, {});
    dialog.show();
    const int birds = dialog.Combo1()->findText("Birds");
    ASSERT_GE(birds, 0);
    dialog.Combo1()->setCurrentIndex(birds);
    answers->answer(ml::vbYes);
    QTest::mouseClick(dialog.findChild<QPushButton*>("Command1"), Qt::LeftButton);
    EXPECT_EQ(Column("r1", "a").toText(""), "Birds");
    EXPECT_FALSE(Playing(rain)) << "the loop stopped with its move";
    EXPECT_TRUE(Playing(wind));
}

}  // namespace
}  // namespace librarytest
