// The parameter sliders: storing at once with their scopes, the loop switch, the live re-tuning of
// a playing loop heard on the real mixer, the typed frequency and "Apply", "Test Play".
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

#include <cmath>

#include "library_fixture.h"

namespace librarytest {
namespace {

// Moves the panel's sliders, types frequencies and presses its buttons, then checks both the
// stored columns and the sound the mixer produces. Three ordinary sounds, two of them with the
// same title, separate the scopes by title, key and category; r1 is a loop that is switched on and
// r2 one that is off. Time in the mix advances through Render, so successive calls return
// adjoining stretches of sound that the static helpers measure for level, pitch and jumps.
class Sliders : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        AddSound({.pk = "b1", .title = "Blackbird", .c = 300, .d = 40});
        AddSound({.pk = "b2", .title = "Blackbird", .c = 400, .d = 45});
        AddSound({.pk = "w1", .title = "Wren", .c = 500, .d = 50});
        // The 441 Hz tone has a period of exactly 100 frames at 44100 Hz, which makes its pitch
        // and steepness easy to predict.
        AddSound({.pk = "r1", .category = "Sound Loops", .title = "Rain", .c = 1, .d = 90, .frequency = 44100,
                  .toneHz = 441, .level = 0.5f});
        AddSound({.pk = "r2", .category = "Sound Loops", .title = "Surf", .c = 0, .d = 60});
        BuildPool(6);
        MakePanel();
        panel->PopulateSounds();
    }

    // Renders `frames` stereo frames of the mix.
    std::vector<float> Render(std::size_t frames) {
        // Samples are interleaved: frame f has its left value at 2f and its right value at 2f + 1.
        std::vector<float> out(frames * 2);
        ml::ds->render(out.data(), frames);
        return out;
    }
    // Covers the frames from `from` up to but not including `to`, which must be the larger, as the
    // sum is divided by their difference.
    static double Rms(const std::vector<float>& s, std::size_t from, std::size_t to, int channel) {
        double sum = 0;
        for (std::size_t f = from; f < to; ++f) sum += double(s[2 * f + channel]) * s[2 * f + channel];
        return std::sqrt(sum / double(to - from));
    }
    // Upward zero crossings of the left channel per second.
    static double Pitch(const std::vector<float>& s, std::size_t from, std::size_t to) {
        // Over 22050 frames one crossing is worth 2 Hz, so a 441 Hz tone reads as 440 or 442. The
        // tolerances of the callers allow for this.
        int n = 0;
        for (std::size_t f = from + 1; f < to; ++f)
            if (s[2 * (f - 1)] < 0 && s[2 * f] >= 0) ++n;
        return n * 44100.0 / double(to - from);
    }
    static float LargestStep(const std::vector<float>& s) {
        float m = 0;
        for (std::size_t f = 1; f < s.size() / 2; ++f) m = std::max(m, std::fabs(s[2 * f] - s[2 * (f - 1)]));
        return m;
    }
};

TEST_F(Sliders, WeightGoesByTitleVolumeByKeyAndApplyToAllByCategoryHere) {
    ClickSound("b1");
    ClickTrack(panel->Slider1, 0.7);
    const int weight = panel->Slider1->Value();
    EXPECT_GT(weight, 500);
    EXPECT_EQ(Int("b1", "c"), weight);
    // b2 was not selected; it follows because it shares the title "Blackbird".
    EXPECT_EQ(Int("b2", "c"), weight) << "the same title gets the same weight";
    EXPECT_EQ(Int("w1", "c"), 500);
    ClickTrack(panel->Slider2, 0.9);
    const int volume = panel->Slider2->Value();
    EXPECT_EQ(Int("b1", "d"), volume);
    EXPECT_EQ(Int("b2", "d"), 45) << "the volume goes by key";
    // With this box on, the weight reaches the whole category, so Wren follows too. Table [2] and
    // the loop r1 in its other category keep their values.
    panel->Check3->click();
    ClickTrack(panel->Slider1, 0.3);
    for (const char* pk : {"b1", "b2", "w1"}) {
        EXPECT_EQ(Int(pk, "c"), panel->Slider1->Value()) << pk;
        EXPECT_NE(Int(pk, "c", "2"), panel->Slider1->Value()) << pk;
    }
    EXPECT_EQ(Int("r1", "c"), 1);
}

TEST_F(Sliders, WeightWithoutASelectionAsksForOneAndStoresNothing) {
    // An empty category is what stands for "nothing selected".
    ml::sCurrentCategory.clear();
    const auto before = Snapshot();
    ClickTrack(panel->Slider1, 0.5);
    ASSERT_EQ(answers->prompts().size(), 1u);
    EXPECT_EQ(answers->prompts()[0], "Please select a sound to edit first.");
    // The bar still follows the slider, although nothing is stored.
    EXPECT_EQ(panel->DummyBar1->Value(), panel->Slider1->Value());
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(Sliders, LoopSwitchStartsAndStopsTheLoop) {
    ClickSound("r2");
    EXPECT_EQ(panel->Slider1->Value(), 0);
    // For a loop the slider has just two positions: a click at 0.9 lands on 1 and one at 0.1 on 0.
    ClickTrack(panel->Slider1, 0.9);
    EXPECT_EQ(panel->Slider1->Value(), 1);
    EXPECT_EQ(Int("r2", "c"), 1);
    EXPECT_EQ(Int("r2", "h"), 1);
    // The channel is remembered so that the same buffer can be examined once the loop has stopped.
    const auto channel = static_cast<std::int32_t>(Int("r2", "i"));
    ASSERT_GT(channel, 0);
    // In the status, bit 4 means looping and bit 1 means playing.
    EXPECT_NE(ml::DX8Sound::Buffer(channel)->getStatus().value_or(0) & 4u, 0u);
    ClickTrack(panel->Slider1, 0.1);
    EXPECT_EQ(panel->Slider1->Value(), 0);
    EXPECT_EQ(Int("r2", "c"), 0);
    EXPECT_EQ(Int("r2", "h"), 0);
    EXPECT_EQ(ml::DX8Sound::Buffer(channel)->getStatus().value_or(0) & 1u, 0u);
}

TEST_F(Sliders, NeverPlayLoopSnapsBackToOff) {
    Exec("update [1] set g = 1 where pk = 'r2'");
    // The mark was written straight to the table, so the list is filled again before the row is
    // clicked.
    panel->PopulateSounds();
    ClickSound("r2");
    ClickTrack(panel->Slider1, 0.9);
    EXPECT_EQ(panel->Slider1->Value(), 0);
    EXPECT_EQ(Int("r2", "c"), 0);
    EXPECT_EQ(Int("r2", "h"), 0);
}

TEST_F(Sliders, DragAfterALoopSwitchIsStoredAndHeard) {
    ClickSound("r2");
    ClickTrack(panel->Slider1, 0.9);  // the loop switch leaves the sliders marked as set by code
    ASSERT_EQ(Int("r2", "h"), 1);
    const int before = panel->Slider2->Value();
    DragThumb(panel->Slider2, -60);
    EXPECT_LT(panel->Slider2->Value(), before);
    // The drag is given in pixels, so the stored value is compared with where the slider ended up,
    // not with a fixed number.
    EXPECT_EQ(Int("r2", "d"), panel->Slider2->Value());
    DragThumb(panel->Slider20, -200);
    EXPECT_EQ(Int("r2", "Frequency"), panel->Slider20->Value());
}

TEST_F(Sliders, PlayingLoopIsRetunedWithoutARestart) {
    ml::modX::StartLoopedSounds();
    panel->PopulateSounds();
    ClickSound("r1");
    ASSERT_EQ(Int("r1", "h"), 1);
    // A restart could move the loop to another channel, so this one is compared again after the
    // volume change.
    const auto channel = static_cast<std::int32_t>(Int("r1", "i"));
    // The first tenth of a second is thrown away, so that part a measures a loop already under
    // way.
    Render(4410);  // the loop runs
    const std::vector<float> a = Render(22050);
    // Volume: a click on the track at 60 % of the way.
    ClickTrack(panel->Slider2, 0.6);
    const int volume = panel->Slider2->Value();
    ASSERT_LT(volume, 90);
    EXPECT_EQ(Int("r1", "d"), volume);
    EXPECT_EQ(Int("r1", "i"), channel) << "the loop keeps its channel";
    const std::vector<float> b = Render(22050);
    // Pitch: the frequency slider at its upper part.
    panel->txtFrequency->setText("66150");
    // 66150 is 1.5 times 44100, so the tone should rise from 441 to 661.5 Hz.
    QTest::mouseClick(panel->Command101, Qt::LeftButton);
    EXPECT_EQ(Int("r1", "Frequency"), 66150);
    const std::vector<float> c = Render(22050);
    // Pan: full right.
    ClickTrack(panel->Slider3, 0.999);
    EXPECT_EQ(Int("r1", "e"), panel->Slider3->Value());
    const std::vector<float> d = Render(22050);

    const double levelA = Rms(a, 0, 22050, 0);
    // Parts b, c and d are measured from frame 2205, 50 ms in, which leaves the transition to the
    // new value out. Part a follows no change and is measured whole.
    const double levelB = Rms(b, 2205, 22050, 0);
    EXPECT_GT(levelA, 0.1);
    EXPECT_LT(levelB, levelA * 0.5) << "the softer volume is heard";
    EXPECT_GT(levelB, 0.005) << "and the loop goes on";
    EXPECT_NEAR(Pitch(a, 0, 22050), 441, 5);
    EXPECT_NEAR(Pitch(c, 2205, 22050), 441 * 1.5, 8) << "the higher rate is heard";
    EXPECT_LT(Rms(d, 2205, 22050, 0), Rms(d, 2205, 22050, 1) * 0.2) << "panned to the right";
    // No gap and no click where the changes were made: the mix never falls silent for a block
    // and no step between neighbouring samples is larger than the loud tone's own steepest one.
    std::vector<float> all;
    // The parts are joined in the order they were rendered, so the seams where the changes were
    // made are tested as well.
    for (const auto* part : {&a, &b, &c, &d}) all.insert(all.end(), part->begin(), part->end());
    // A sine changes fastest at its zero crossing: 0.5 * 2 * pi * 661.5 / 44100 is about 0.047 per
    // frame. The margin of 1.5 raises the limit to about 0.071, so a jump of 0.1 would fail.
    const float steepest = static_cast<float>(0.5 * 2 * M_PI * 441 * 1.5 / 44100.0) * 1.5f;
    EXPECT_LT(LargestStep(all), steepest);
    // A block is 10 ms and spans more than four periods of the tone, so a quiet block cannot be
    // just a zero crossing.
    for (std::size_t block = 0; block + 441 <= all.size() / 2; block += 441) {
        float peak = 0;
        // Both channels are added so that the part panned to the right does not count as silent.
        for (std::size_t f = block; f < block + 441; ++f) peak = std::max(peak, std::fabs(all[2 * f] + all[2 * f + 1]));
        ASSERT_GT(peak, 0.0005f) << "silent block at frame " << block;
    }
    EXPECT_EQ(Int("r1", "h"), 1);
}

TEST_F(Sliders, VolumeOfASwitchedOffLoopIsStoredAndStartsNothing) {
    ClickSound("r2");
    ClickTrack(panel->Slider2, 0.3);
    EXPECT_EQ(Int("r2", "d"), panel->Slider2->Value());
    EXPECT_EQ(Int("r2", "h"), 0);
}

TEST_F(Sliders, TypedFrequencyAndApply) {
    ClickSound("w1");
    panel->txtFrequency->clear();
    QTest::keyClicks(panel->txtFrequency, "123456");
    EXPECT_EQ(panel->txtFrequency->text(), "123456");
    QTest::keyClick(panel->txtFrequency, Qt::Key_7);
    EXPECT_EQ(panel->txtFrequency->text(), "12345") << "the next key puts the last accepted text back";
    // setText does not go through the key handling, so six digits reach "Apply", which limits them
    // to 99999. In the same way 50 is raised to 100.
    panel->txtFrequency->setText("123456");
    QTest::mouseClick(panel->Command101, Qt::LeftButton);
    EXPECT_EQ(Int("w1", "Frequency"), 99999);
    EXPECT_EQ(panel->txtFrequency->text(), "99999");
    panel->txtFrequency->setText("50");
    QTest::mouseClick(panel->Command101, Qt::LeftButton);
    EXPECT_EQ(Int("w1", "Frequency"), 100);
    // An empty box ends at 100, which is both the lower limit and the value stored just before.
    panel->txtFrequency->setText("");
    QTest::mouseClick(panel->Command101, Qt::LeftButton);
    EXPECT_EQ(Int("w1", "Frequency"), 100);
    EXPECT_EQ(panel->txtFrequency->text(), "100");
    QTest::keyClick(panel->txtFrequency, Qt::Key_A);
    EXPECT_EQ(panel->txtFrequency->text(), "100") << "only digits";
}

TEST_F(Sliders, SpinnerStepsTheTypedFrequencyWithinItsRange) {
    ClickSound("w1");
    struct Case {
        const char* text;
        int spin;
        const char* expected;
    };
    for (const Case& c : {Case{"500", 2, "501"}, Case{"500", 0, "499"}, Case{"99999", 2, "99999"},
                          Case{"100", 0, "100"}}) {
        panel->txtFrequency->setText(c.text);
        // The scroll bar rests at 1; 2 steps the number up and 0 steps it down, and the bar then
        // returns to 1 ready for the next step. At 99999 and 100 the text stays put.
        panel->VScroll1->setValue(c.spin);
        EXPECT_EQ(panel->txtFrequency->text(), c.expected) << c.text << " " << c.spin;
        EXPECT_EQ(panel->VScroll1->value(), 1);
    }
    EXPECT_EQ(Int("w1", "Frequency"), 44100) << "the spinner stores nothing";
}

TEST_F(Sliders, TestPlayPlaysUnderMuteButNotForLoopsOrAHeldKey) {
    ClickSound("w1");
    host().Check7.SetValue(1);  // Mute All
    // This counter goes up by one per play, so it shows whether a sound was started even while
    // everything is muted.
    const double played = ml::dblProcessedSinceStart;
    QTest::mouseClick(panel->Command5, Qt::LeftButton);
    EXPECT_EQ(ml::dblProcessedSinceStart, played + 1);
    // The exemption from mute has to end with this one play, or later sounds would be heard too.
    EXPECT_FALSE(ml::bPlayWhileMuted);
    ml::bKeyHeld = true;
    // The method is called directly because it has to refuse by itself, whatever state the button
    // is in.
    panel->TestPlaySound();
    ml::bKeyHeld = false;
    ClickSound("r1");
    EXPECT_FALSE(panel->Command5->isEnabled());
    panel->TestPlaySound();
    // One comparison covers both refusals, the held key and the loop, since either play would have
    // raised the count further.
    EXPECT_EQ(ml::dblProcessedSinceStart, played + 1);
}

}  // namespace
}  // namespace librarytest
