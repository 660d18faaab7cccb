// The play routine as the user hears it: which channel a sound takes after the pool shrank, the
// level a one-shot settles at, a running loop played again, and a loop whose file is gone.

#include <algorithm>
#include <cmath>
#include <vector>

#include "EngineFixture.h"

#include "content/ContentBuilder.h"
#include "state/ProgramState.h"

using namespace enginetest;
using namespace ml;

namespace {

struct PlayRoutine : EngineTest {
    bool PlayOnce(const std::string& key, std::int32_t volume = 80) {
        std::int32_t once = 0;
        return DX8Sound::PlaySound(key, volume, 50, once, key, 44100, 0);
    }
    bool Playing(std::int32_t ch) {
        platform::sound::SecondaryBuffer* b = DX8Sound::Buffer(ch);
        return b && (b->getStatus().value_or(0) & platform::sound::DSBSTATUS_PLAYING) != 0;
    }
    // The mean absolute sample of the next `frames` frames of the mix.
    float RenderMean(std::size_t frames) {
        std::vector<float> out(frames * 2);
        ds->render(out.data(), frames);
        double sum = 0;
        for (float v : out) sum += std::fabs(v);
        return static_cast<float>(sum / static_cast<double>(out.size()));
    }
};

}  // namespace

// After "Apply" lowers the channel count the pointer may lie beyond the new pool. When no loop
// starts to move it (no enabled loop, or the only loop switched off) the next one-shots must
// still play, each on a channel of the rotation.
TEST_F(PlayRoutine, OneShotsPlayAgainAfterApplyLowersTheChannelCount) {
    struct Case {
        const char* what;
        int loopSwitch;   // -1: no loop row; else the loop's on/off value c
        bool muted;       // "Mute All" ticked: the loop start is refused; a chime still plays
        int pointerBefore;
    };
    const Case cases[] = {
        {"no loop, pointer well beyond the new pool", -1, false, 8},
        {"loop switched off, pointer just beyond the new pool", 0, false, 6},
        {"Mute All ticked, a sound that plays while muted", 1, true, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Exec("delete from [1]");
        AddSound({.pk = "bird", .seconds = 2.0});
        if (c.loopSwitch >= 0) AddSound({.pk = "rain", .category = "Sound Loops", .c = c.loopSwitch});
        BuildPool(10);
        host().Check7.value = c.muted ? 1 : 0;
        lNextChannel = c.pointerBefore;
        host().VScroll2.SetValue(5);
        engine::ApplyMaxChannels();
        ASSERT_EQ(lChannelCount, 5);
        ASSERT_EQ(Column("rain", "h").toInt(0), 0);
        modX::LoadSoundTable();
        const int row = vSoundMatrix->findKey("bird");
        ASSERT_GE(row, 0);
        std::vector<std::int32_t> channels;
        for (int k = 0; k < 5; ++k) {
            const std::int32_t before = lNextChannel;
            bPlayWhileMuted = c.muted;
            EXPECT_TRUE(engine::PlaySoundFromFile("bird", 0, false, row, false)) << "one-shot " << k;
            bPlayWhileMuted = false;
            const std::int32_t ch = before >= 1 && before <= 4 ? before : 1;
            EXPECT_TRUE(Playing(ch)) << "one-shot " << k << " on channel " << ch;
            channels.push_back(lNextChannel);
        }
        for (std::int32_t p : channels) {
            EXPECT_GE(p, 1);
            EXPECT_LE(p, 4);
        }
    }
}

// The settle dip takes a one-shot to volume 1 and back; what stays audible is the stored volume,
// read once the mixer's gain ramp is over.
TEST_F(PlayRoutine, OneShotSettlesAtItsStoredVolumeAfterTheDip) {
    struct Case {
        int volume;
        float expected;  // 0.5 × 10^((volume × 60 − 6000) / 2000)
    };
    const Case cases[] = {{100, 0.5f}, {80, 0.5f * 0.2512f}, {50, 0.5f * 0.0316f}};
    AddSound({.pk = "bird", .level = 0.5f, .seconds = 3.0});
    BuildPool(6);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volume);
        const std::int32_t ch = lNextChannel;
        ASSERT_TRUE(PlayOnce("bird", c.volume));
        EXPECT_EQ(DX8Sound::Buffer(ch)->getVolume(), c.volume * 60 - 6000);
        RenderMean(4410);  // 100 ms: well past the ramp
        // Only this channel sounds: the earlier cases' channels are cut off first.
        for (int s = 1; s <= 5; ++s)
            if (s != ch && DX8Sound::Buffer(s)) DX8Sound::Buffer(s)->stop();
        RenderMean(441);
        EXPECT_NEAR(RenderMean(441), c.expected, c.expected * 0.05f + 1e-4f);
    }
}

// A loop already playing on its channel (its row marked playing) that is played again — the
// editors re-apply volume, pan and frequency this way — keeps its buffer and its position.
TEST_F(PlayRoutine, HeldLoopPlayedAgainIsNeitherReloadedNorRestarted) {
    AddSound({.pk = "rain", .category = "Sound Loops", .c = 1, .writeFile = false});
    // A rising ramp: the sample value tells how far into the file the loop is.
    const int rate = 44100;
    const std::size_t frames = 2 * rate;
    std::vector<float> ramp(frames * 2);
    for (std::size_t f = 0; f < frames; ++f) ramp[2 * f] = ramp[2 * f + 1] = static_cast<float>(f) / frames;
    ASSERT_TRUE(content::WriteWave(SndPath("rain.msf"), rate, 2, ramp));
    BuildPool(6);
    sCurrentSoundKey = "rain";
    sCurrentSoundName = "rain";
    std::int32_t loop = 1;
    DX8Sound::PlaySound("rain", 100, 50, loop, "rain", 44100, 0);
    const std::int32_t ch = static_cast<std::int32_t>(Column("rain", "i").toInt(0));
    ASSERT_EQ(Column("rain", "h").toInt(0), 1);
    platform::sound::SecondaryBuffer* first = DX8Sound::Buffer(ch);
    ASSERT_NE(first, nullptr);
    RenderMean(rate);  // one second in: the ramp stands near 0.5
    const float before = RenderMean(64);
    ASSERT_GT(before, 0.2f);

    DX8Sound::PlaySound("rain", 60, 50, loop, "rain", 44100, 0);
    EXPECT_EQ(DX8Sound::Buffer(ch), first);
    EXPECT_EQ(Column("rain", "i").toInt(0), ch);
    EXPECT_EQ(first->getVolume(), 60 * 60 - 6000);
    EXPECT_TRUE(Playing(ch));
    RenderMean(441);
    // Still near the middle of the file, at the new volume: not back at its start.
    const float after = RenderMean(64) / std::pow(10.0f, (60 * 60 - 6000) / 2000.0f);
    EXPECT_GT(after, before * 0.9f);
}

// A "Sound Loops" row whose file is missing is skipped by the loop start: it marks no channel
// as held, so the one-shots keep the whole rotation.
TEST_F(PlayRoutine, LoopWithoutItsFileClaimsNoChannel) {
    AddSound({.pk = "gone", .category = "Sound Loops", .c = 1, .writeFile = false});
    AddSound({.pk = "rain", .category = "Sound Loops", .c = 1});
    AddSound({.pk = "bird"});
    BuildPool(4);
    modX::StartLoopedSounds();
    EXPECT_EQ(Column("gone", "h").toInt(0), 0);
    EXPECT_EQ(Column("gone", "i").toInt(0), 0);
    ASSERT_EQ(Column("rain", "h").toInt(0), 1);
    const std::int32_t rainChannel = static_cast<std::int32_t>(Column("rain", "i").toInt(0));
    auto held = oConn->execute("select count(*) as n from [1] where h = 1");
    EXPECT_EQ(held.field("n").toInt(0), 1);
    // The two channels the one loop leaves free both take one-shots.
    std::vector<std::int32_t> used;
    for (int k = 0; k < 4; ++k) {
        const std::int32_t before = lNextChannel;
        PlayOnce("bird");
        std::int32_t ch = before;
        while (ch == rainChannel || ch < 1 || ch > 3) ch = ch >= 3 ? 1 : ch + 1;
        used.push_back(ch);
    }
    for (int ch = 1; ch <= 3; ++ch) {
        if (ch == rainChannel) continue;
        EXPECT_NE(std::find(used.begin(), used.end(), ch), used.end()) << ch;
        EXPECT_TRUE(Playing(ch)) << ch;
    }
}
