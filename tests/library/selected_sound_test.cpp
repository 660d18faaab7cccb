// What the user selected is what changes: the engine's work (the loops starting, "Randomize",
// a loop switch) leaves the panel's sound and the sound the writers address one and the same, a
// live change of a playing loop changes only that parameter, and the list shows which loops play.
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <cmath>

#include "library_fixture.h"

namespace librarytest {
namespace {

class SelectedSound : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        AddSound({.pk = "w1", .title = "Wren", .frequency = 22050, .note = "wren note"});
        AddSound({.pk = "w2", .title = "Woodlark", .frequency = 33075, .note = "lark note"});
        AddSound({.pk = "n1", .category = "Sound Loops", .title = "Night Crickets", .c = 1, .frequency = 44100});
        AddSound({.pk = "s1", .category = "Sound Loops", .title = "Soft Wind", .c = 1, .frequency = 44100});
        AddSound({.pk = "a1", .category = "Brainwaves", .title = "Alpha Waves", .c = 1, .frequency = 44100});
        AddSound({.pk = "o1", .category = "Sound Loops", .title = "Ocean Surf", .c = 0, .frequency = 44100});
        BuildPool(8);
        MakePanel();
        panel->PopulateSounds();
    }

    // "Apply" with the digits typed into the frequency box.
    void ApplyTyped(const char* digits) {
        panel->txtFrequency->clear();
        QTest::keyClicks(panel->txtFrequency, digits);
        QTest::mouseClick(panel->Command101, Qt::LeftButton);
    }
    std::string Highlighted() { return ml::Mod_LView1::TagText(panel->ListView2->currentItem()).toStdString(); }
    // The panel shows the highlighted row's sound, and that is the sound the writers address.
    void ExpectOneSound(const std::string& pk) {
        EXPECT_EQ(Highlighted(), pk);
        EXPECT_EQ(ml::sCurrentSoundKey, pk);
        EXPECT_EQ(panel->ShownSoundKey(), pk);
        EXPECT_EQ(panel->Text4->toPlainText().toStdString(), Column(pk, "note").toText(""));
        EXPECT_EQ(panel->Slider2->Value(), Int(pk, "d"));
    }
};

TEST_F(SelectedSound, ApplyAfterTheLoopsStartedStoresOnTheSoundShown) {
    ClickSound("w1");
    ml::modX::StartLoopedSounds();
    ASSERT_EQ(Int("a1", "h"), 1) << "the loops play";
    ExpectOneSound("w1");
    EXPECT_EQ(ml::sCurrentSoundName, "Wren");
    EXPECT_EQ(ml::sCurrentCategory, "Birds");
    ApplyTyped("11111");
    EXPECT_EQ(Int("w1", "Frequency"), 11111);
    for (const char* loop : {"n1", "s1", "a1"}) EXPECT_EQ(Int(loop, "Frequency"), 44100) << loop;
}

TEST_F(SelectedSound, ApplyAfterRandomizeWithLoopsStoresOnTheSoundShown) {
    ClickSound("w2");
    answers->answer(ml::vbYes);
    QTest::mouseClick(panel->Command10, Qt::LeftButton);
    auto playing = ml::oConn->execute("select count(*) as n from [1] where h = 1");
    ASSERT_GT(playing.field("n").toInt(0), 0) << "the restart started a loop";
    const std::string shown = Highlighted();
    ExpectOneSound(shown);
    const auto before = Snapshot();
    ApplyTyped("12345");
    EXPECT_EQ(Int(shown, "Frequency"), 12345);
    // Nothing else changed.
    const auto after = Snapshot();
    ASSERT_EQ(after.size(), before.size());
    int changed = 0;
    for (std::size_t i = 0; i < after.size(); ++i) changed += after[i] != before[i];
    EXPECT_EQ(changed, 1);
}

TEST_F(SelectedSound, ApplyAfterALoopSwitchStoresAndIsHeard) {
    ClickSound("o1");
    ClickTrack(panel->Slider1, 0.9);  // switched on: the loop starts
    ASSERT_EQ(Int("o1", "h"), 1);
    const auto channel = static_cast<std::int32_t>(Int("o1", "i"));
    EXPECT_FALSE(ml::bSlidersSetByCode) << "the switch leaves no code-set mark behind";
    ApplyTyped("30000");
    EXPECT_EQ(Int("o1", "Frequency"), 30000);
    EXPECT_EQ(panel->txtFrequency->text(), "30000");
    ASSERT_NE(ml::DX8Sound::Buffer(channel), nullptr);
    EXPECT_EQ(ml::DX8Sound::Buffer(channel)->getFrequency(), 30000) << "the running loop plays the new rate";
    // And the same after switching it off again.
    ClickTrack(panel->Slider1, 0.1);
    EXPECT_FALSE(ml::bSlidersSetByCode);
    ApplyTyped("20000");
    EXPECT_EQ(Int("o1", "Frequency"), 20000);
}

// A stored frequency of 0 or Null plays the file at its own rate; the panel shows that rate and a
// volume change of the playing loop keeps its pitch.
TEST_F(SelectedSound, AVolumeDragOnAPlayingLoopWithoutAStoredRateKeepsItsPitch) {
    struct Case {
        const char* pk;
        Value frequency;
    };
    const Case cases[] = {{"z0", Value(0)}, {"zn", Value()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pk);
        AddSound({.pk = c.pk, .category = "Sound Loops", .title = std::string("Surf ") + c.pk, .c = 1, .d = 92,
                  .frequency = c.frequency, .toneHz = 441, .level = 0.5f});
    }
    ml::modX::StartLoopedSounds();
    panel->PopulateSounds();
    auto render = [](std::size_t frames) {
        std::vector<float> out(frames * 2);
        ml::ds->render(out.data(), frames);
        return out;
    };
    auto pitch = [](const std::vector<float>& s) {
        int n = 0;
        for (std::size_t f = 2205 + 1; f < s.size() / 2; ++f)
            if (s[2 * (f - 1)] < 0 && s[2 * f] >= 0) ++n;
        return n * 44100.0 / double(s.size() / 2 - 2205);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pk);
        // Only this loop sounds.
        for (const char* other : {"n1", "s1", "a1", "z0", "zn"})
            if (std::string(other) != c.pk && Int(other, "i") > 0)
                ml::DX8Sound::Buffer(static_cast<std::int32_t>(Int(other, "i")))->stop();
        const auto channel = static_cast<std::int32_t>(Int(c.pk, "i"));
        ASSERT_GT(channel, 0);
        ml::DX8Sound::Buffer(channel)->play(platform::sound::DSBPLAY_LOOPING);
        ClickSound(c.pk);
        EXPECT_EQ(panel->Slider20->Value(), 44100) << "the file's own rate is shown";
        EXPECT_EQ(panel->txtFrequency->text(), "44100");
        EXPECT_NEAR(pitch(render(22050)), 441, 5);
        DragThumb(panel->Slider2, -20);
        ASSERT_LT(panel->Slider2->Value(), 92);
        EXPECT_EQ(Int(c.pk, "d"), panel->Slider2->Value());
        EXPECT_EQ(Column(c.pk, "Frequency").toText("<null>"), c.frequency.toText("<null>")) << "the rate stays unstored";
        const std::vector<float> after = render(22050);
        EXPECT_NEAR(pitch(after), 441, 5) << "the volume change keeps the pitch";
        // A pan change keeps it as well, and "Apply" of what the panel shows changes nothing heard.
        ClickTrack(panel->Slider3, 0.2);
        EXPECT_NEAR(pitch(render(22050)), 441, 5);
        QTest::mouseClick(panel->Command101, Qt::LeftButton);
        EXPECT_EQ(Int(c.pk, "Frequency"), 44100);
        EXPECT_NEAR(pitch(render(22050)), 441, 5);
        ml::DX8Sound::Buffer(channel)->stop();
    }
}

// Loops that are not switched on are not shown as playing after either randomize command.
TEST_F(SelectedSound, AfterRandomizeOnlyTheLoopsThatPlayAreColouredAsPlaying) {
    for (int k = 0; k < 10; ++k)
        AddSound({.pk = "l" + std::to_string(k), .category = "Sound Loops", .title = "Loop " + std::to_string(k), .c = 0});
    panel->PopulateSounds();
    for (QPushButton* button : {panel->Command7, panel->Command10}) {
        SCOPED_TRACE(button->text().toStdString());
        answers->answer(ml::vbYes);
        QTest::mouseClick(button, Qt::LeftButton);
        int loopsOff = 0;
        for (int r = 0; r < panel->ListView2->topLevelItemCount(); ++r) {
            const std::string pk = ml::Mod_LView1::TagText(Row(r)).toStdString();
            if (!ml::IsLoopCategory(Row(r)->text(1).toStdString())) continue;
            const bool plays = Int(pk, "h") == 1;
            if (Int(pk, "c") != 1) {
                ++loopsOff;
                EXPECT_FALSE(plays) << pk;
            }
            const std::int32_t expected = Int(pk, "g") == 1 ? ml::lNeverPlayColor : plays ? ml::lLoopPlayingColor : ml::lCanPlayColor;
            EXPECT_EQ(ml::Mod_LView1::ItemColor(Row(r)), expected) << pk;
        }
        EXPECT_GT(loopsOff, 0);
    }
}

// The frequency writer addresses the sound selected when the change began, also when a click on
// another row is handled while it lets events run.
TEST_F(SelectedSound, ASelectionWhileTheFrequencyIsWrittenDoesNotTakeTheWrite) {
    ClickSound("w1");
    panel->txtFrequency->clear();
    QTest::keyClicks(panel->txtFrequency, "15000");
    QTimer::singleShot(0, panel.get(), [this] { ClickSound("w2"); });
    QTest::mouseClick(panel->Command101, Qt::LeftButton);
    EXPECT_EQ(Int("w1", "Frequency"), 15000);
    EXPECT_EQ(Int("w2", "Frequency"), 33075);
    ExpectOneSound("w2");
}

// A click on another row while the panel loads a sound: the panel ends with the clicked sound,
// and neither sound's notes or values take the other's.
TEST_F(SelectedSound, AClickWhileThePanelLoadsShowsTheClickedSound) {
    Exec("insert into geodata (pk, lat, lon) values ('n1', 1.5, 2.5)");
    ClickSound("w2");
    // The click arrives while the loop's values are being put on the panel: its coordinates are
    // shown, and the next round of events handles the click.
    bool once = false;
    QObject::connect(panel->TextLat, &QLineEdit::textChanged, panel.get(), [&] {
        if (once) return;
        once = true;
        QTimer::singleShot(0, panel.get(), [this] { ClickSound("w1"); });
    });
    ClickSound("n1");
    ASSERT_TRUE(once);
    ExpectOneSound("w1");
    EXPECT_EQ(panel->Slider20->Value(), 22050);
    EXPECT_EQ(Column("w1", "note").toText(""), "wren note");
    EXPECT_EQ(Column("w2", "note").toText(""), "lark note");
    EXPECT_EQ(Column("n1", "note").toText("<null>"), "<null>");
}

}  // namespace
}  // namespace librarytest
