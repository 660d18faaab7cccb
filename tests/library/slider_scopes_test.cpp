// The reach of the volume and frequency sliders with their "Apply to All" boxes, and the one-shot
// plays of the frequency preview and of "Test Play", heard on the real mixer's channels.
#include <QLineEdit>

#include "library_fixture.h"

namespace librarytest {
namespace {

class SliderScopes : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        AddSound({.pk = "b1", .title = "Blackbird", .d = 40, .frequency = 44100});
        AddSound({.pk = "b2", .title = "Blackbird", .d = 45, .frequency = 44100});
        AddSound({.pk = "w1", .title = "Wren", .d = 50, .frequency = 44100, .toneHz = 441});
        AddSound({.pk = "i1", .category = "Insects", .title = "Cricket", .d = 60, .frequency = 44100});
        AddSound({.pk = "r1", .category = "Sound Loops", .title = "Rain", .c = 0, .d = 70, .frequency = 44100});
        BuildPool(6);
        MakePanel();
        panel->PopulateSounds();
    }

    // The channels that play now, with their rate and whether they loop.
    struct Voice {
        std::int32_t channel;
        std::int32_t hz;
        bool looped;
    };
    static std::vector<Voice> Voices() {
        std::vector<Voice> out;
        for (std::int32_t c = 0; c <= ml::lBufferCount; ++c)
            if (auto* b = ml::DX8Sound::Buffer(c); b && (b->getStatus().value_or(0) & 1u))
                out.push_back({c, b->getFrequency(), (b->getStatus().value_or(0) & 4u) != 0});
        return out;
    }
};

TEST_F(SliderScopes, ApplyToAllOfVolumeAndFrequencyWritesTheCategoryOfThisEnvironmentOnly) {
    ClickSound("w1");
    panel->Check2->click();
    ClickTrack(panel->Slider2, 0.9);
    const int volume = panel->Slider2->Value();
    ASSERT_NE(volume, 40);
    panel->Check10->click();
    panel->txtFrequency->setText("30000");
    QTest::mouseClick(panel->Command101, Qt::LeftButton);
    for (const char* pk : {"b1", "b2", "w1"}) {
        EXPECT_EQ(Int(pk, "d"), volume) << pk;
        EXPECT_EQ(Int(pk, "Frequency"), 30000) << pk;
        EXPECT_NE(Int(pk, "d", "2"), volume) << pk << " in another environment";
        EXPECT_EQ(Int(pk, "Frequency", "2"), 44100) << pk << " in another environment";
    }
    for (const char* pk : {"i1", "r1"}) {
        EXPECT_NE(Int(pk, "d"), volume) << pk;
        EXPECT_EQ(Int(pk, "Frequency"), 44100) << pk;
    }
    // With the boxes clear, the sliders reach the selected sound alone.
    panel->Check2->click();
    panel->Check10->click();
    ClickTrack(panel->Slider2, 0.2);
    panel->txtFrequency->setText("20000");
    QTest::mouseClick(panel->Command101, Qt::LeftButton);
    EXPECT_EQ(Int("w1", "d"), panel->Slider2->Value());
    EXPECT_EQ(Int("w1", "Frequency"), 20000);
    EXPECT_EQ(Int("b1", "d"), volume);
    EXPECT_EQ(Int("b1", "Frequency"), 30000);
}

TEST_F(SliderScopes, TheFrequencyPreviewAndTestPlayOfAOneShotSoundPlayItOnceNotLooped) {
    ClickSound("w1");
    // The selection's own preview of the one-second sound has ended after two seconds.
    std::vector<float> out(2 * 44100);
    for (int k = 0; k < 2; ++k) ml::ds->render(out.data(), 44100);
    ASSERT_TRUE(Voices().empty());
    panel->txtFrequency->setText("22050");
    QTest::mouseClick(panel->Command101, Qt::LeftButton);
    std::vector<Voice> voices = Voices();
    ASSERT_FALSE(voices.empty()) << "the preview plays";
    for (const Voice& v : voices) {
        EXPECT_EQ(v.hz, 22050) << v.channel;
        EXPECT_FALSE(v.looped) << v.channel;
    }
    // The one-second file at half its rate ends after two seconds and is silent afterwards.
    for (int k = 0; k < 3; ++k) ml::ds->render(out.data(), 44100);
    EXPECT_TRUE(Voices().empty());
    QTest::mouseClick(panel->Command5, Qt::LeftButton);  // "Test Play"
    voices = Voices();
    ASSERT_EQ(voices.size(), 1u) << "Test Play plays";
    EXPECT_FALSE(voices[0].looped);
    for (int k = 0; k < 3; ++k) ml::ds->render(out.data(), 44100);
    EXPECT_TRUE(Voices().empty());
}

}  // namespace
}  // namespace librarytest
