/*
 * Tests how sounds are given channels and what a channel does with volume, pan, fades, missing
 * files and resets. BuildPool(n) makes slots 0 to n, and the pointer lNextChannel runs over 1 to n
 * - 1. Tests place the pointer, play or load a sound, then look at the slot's buffer and at where
 * the pointer went. A loop's row claims a channel with h = 1 and the channel's number in i, and
 * one-shots must pass over it. Two tests listen to the rendered output instead of asking for
 * states.
 */
#include "EngineFixture.h"

#include "state/ProgramState.h"
#include "content/ContentBuilder.h"
#include "platform/sound/DirectSound.h"

#include <cmath>

using namespace enginetest;
using namespace ml;

namespace {

struct ChannelPool : EngineTest {};

std::int32_t Play(const std::string& key, std::int32_t volume = 80, std::int32_t loop = 0) {
    DX8Sound::PlaySound(key, volume, 50, loop, key, 44100, 0);
    // The pointer has already moved on, so a sound played on channel 5 returns 6.
    return lNextChannel;
}

}  // namespace

TEST_F(ChannelPool, RotationRunsOverChannelsOneToNMinusOneAndNeverTakesTheEnds) {
    BuildPool(125);
    EXPECT_EQ(oChannelBuffers.size(), 126u);
    lNextChannel = 1;
    std::vector<std::int32_t> seen;
    // 250 steps go round the 124 channels twice: index 123 is channel 124 and index 124 is channel
    // 1 again, so slots 0 and 125 are not used.
    for (int k = 0; k < 250; ++k) {
        seen.push_back(lNextChannel);
        modX::NextChannel();
    }
    EXPECT_EQ(seen[0], 1);
    EXPECT_EQ(seen[123], 124);
    EXPECT_EQ(seen[124], 1);
    for (auto c : seen) {
        EXPECT_GE(c, 1);
        EXPECT_LE(c, 124);
    }
}

TEST_F(ChannelPool, WithOneChannelThePointerStaysAtOne) {
    BuildPool(1);
    for (int k = 0; k < 5; ++k) {
        // With n = 1 the range 1 to n - 1 is empty, and the pointer must not fall to 0.
        modX::NextChannel();
        EXPECT_EQ(lNextChannel, 1);
    }
}

TEST_F(ChannelPool, VolumeAndPanScalesMapAsTheDeviceExpects) {
    // The level is 60 * v - 6000, so 50 gives -3000; values below 0 are held at -6000, but 101
    // passes through as 60.
    const std::pair<int, int> volumes[] = {{-5, -6000}, {0, -6000}, {1, -5940}, {50, -3000}, {100, 0}, {101, 60}};
    for (auto [v, level] : volumes) EXPECT_EQ(DX8Sound::VolumeToLevel(v), level) << v;
    // Pan is (p - 50) * 100, so 99 gives 4900, except that 0 and 100 jump to the full -10000 and
    // 10000.
    const std::pair<int, int> pans[] = {{0, -10000}, {1, -4900}, {50, 0}, {99, 4900}, {100, 10000}, {101, 5100}};
    for (auto [p, dev] : pans) EXPECT_EQ(DX8Sound::PanToDevice(p), dev) << p;

    BuildPool(4);
    DX8Sound::SetChannelPan(1, 0);
    EXPECT_EQ(DX8Sound::Buffer(1)->getPan(), -10000);
    DX8Sound::SetChannelPan(1, 99);
    EXPECT_EQ(DX8Sound::Buffer(1)->getPan(), 4900);
    EXPECT_TRUE(DX8Sound::SetChannelVolume(1, 50));
    EXPECT_EQ(DX8Sound::Buffer(1)->getVolume(), -3000);
}

TEST_F(ChannelPool, VolumeOverOneHundredIsRefusedAndEndsTheChannelsFade) {
    BuildPool(4);
    bChannelFading[2] = true;
    // 101 would give a level of 60, above the full volume of 0. The refusal also clears the fade
    // mark, which is why it is set again for 600, where 600 * 60 = 36000 passes 32767.
    EXPECT_FALSE(DX8Sound::SetChannelVolume(2, 101));
    EXPECT_FALSE(bChannelFading[2]);
    bChannelFading[2] = true;
    EXPECT_FALSE(DX8Sound::SetChannelVolume(2, 600));  // leaves the 16-bit range
    EXPECT_FALSE(bChannelFading[2]);
    EXPECT_FALSE(DX8Sound::SetChannelVolume(9, 50));   // beyond the pool: nothing
}

TEST_F(ChannelPool, MissingFileLeavesTheSlotEmptyAndTheNextLoadFillsIt) {
    BuildPool(4);
    WriteWave("good.msf", 0.5f, 0.2);
    // A failed load drops the buffer the slot held, so calls on it must cope with null until
    // another load succeeds.
    DX8Sound::LoadChannel(2, "absent.msf");
    EXPECT_EQ(DX8Sound::Buffer(2), nullptr);
    EXPECT_FALSE(DX8Sound::SetChannelVolume(2, 50));
    DX8Sound::LoadChannel(2, "good.msf");
    ASSERT_NE(DX8Sound::Buffer(2), nullptr);
    EXPECT_TRUE(DX8Sound::Buffer(2)->play(0));
}

TEST_F(ChannelPool, FileNamesThatLeaveTheSoundFolderAreNotLoaded) {
    BuildPool(4);
    WriteWave("good.msf", 0.5f, 0.2);
    // The path leads back to a file that exists, so the empty slot shows that the name was refused
    // and not that the file was missing.
    DX8Sound::LoadChannel(1, "../snd/good.msf");
    EXPECT_EQ(DX8Sound::Buffer(1), nullptr);
}

TEST_F(ChannelPool, RestartWhileLoadingRefillsFromThePlaceholderWithoutANewDevice) {
    BuildPool(4);
    platform::sound::Device* before = ds.get();
    // Emptying slot 1 first makes the refill visible.
    DX8Sound::LoadChannel(1, "absent.msf");
    bMainFormLoading = true;
    modX::ResetAllChannels();
    bMainFormLoading = false;
    EXPECT_EQ(ds.get(), before);
    for (int s = 0; s <= 4; ++s) EXPECT_NE(DX8Sound::Buffer(s), nullptr) << s;
    EXPECT_TRUE(engine::Timer1().Enabled());
    EXPECT_TRUE(engine::Timer2().Enabled());
}

TEST_F(ChannelPool, OneShotSkipsChannelsHeldByLoops) {
    AddSound({.pk = "loopA", .category = "Sound Loops", .c = 1, .h = 1, .i = 3});
    AddSound({.pk = "loopB", .category = "Sound Loops", .c = 1, .h = 1, .i = 4});
    AddSound({.pk = "bird"});
    BuildPool(10);
    lNextChannel = 3;
    // From 3 the search passes channels 3 and 4, held by the loops, plays on 5 and leaves the
    // pointer at 6.
    EXPECT_EQ(Play("bird"), 6);
    ASSERT_NE(DX8Sound::Buffer(5), nullptr);
    EXPECT_EQ(DX8Sound::Buffer(5)->getStatus().value_or(0), platform::sound::DSBSTATUS_PLAYING);
}

TEST_F(ChannelPool, ChannelSearchGivesUpAfterOneCycleWhenLoopsHoldEveryChannel) {
    // With a pool of 4 the rotation has channels 1 to 3, and the loops claim all of them; the
    // search must end and report false.
    for (int ch = 1; ch <= 3; ++ch)
        AddSound({.pk = "loop" + std::to_string(ch), .category = "Sound Loops", .c = 1, .h = 1, .i = ch});
    AddSound({.pk = "bird"});
    BuildPool(4);
    lNextChannel = 1;
    std::int32_t once = 0;
    EXPECT_FALSE(DX8Sound::PlaySound("bird", 80, 50, once, "bird", 44100, 0));
    for (int ch = 1; ch <= 3; ++ch) EXPECT_NE(DX8Sound::Buffer(ch)->getStatus().value_or(0), 1u) << ch;
}

TEST_F(ChannelPool, LoadingANewSoundClearsTheChannelsFadeOutMark) {
    AddSound({.pk = "bird"});
    AddSound({.pk = "rain", .category = "Sound Loops", .c = 1});
    BuildPool(6);
    host().Check15.value = 1;  // fade in loops
    lNextChannel = 3;
    lChannelFadeOut[3] = 1;    // left over from a fade-out that a one-shot cut short
    Play("bird");
    EXPECT_EQ(lChannelFadeOut[3], 0);
    // A loop that later fades in on that channel reaches its volume instead of being stopped.
    Exec("update [1] set i = 3 where pk = 'rain'");
    sCurrentSoundKey = "rain";
    sCurrentSoundName = "rain";
    std::int32_t loop = 1;
    DX8Sound::PlaySound("rain", 40, 50, loop, "rain", 44100, 0);
    // 25 steps must be enough to climb to the volume of 40.
    for (int t = 0; t < 25; ++t) engine::StepLoopFades();
    EXPECT_GE(lChannelFadeLevel[3], 40);
    EXPECT_EQ(DX8Sound::Buffer(3)->getStatus().value_or(0), platform::sound::DSBSTATUS_PLAYING | platform::sound::DSBSTATUS_LOOPING);
}

TEST_F(ChannelPool, MissingSoundFileAdvancesThePointerSilently) {
    AddSound({.pk = "ghost", .writeFile = false});
    BuildPool(6);
    lNextChannel = 2;
    std::int32_t once = 0;
    EXPECT_FALSE(DX8Sound::PlaySound("ghost", 80, 50, once, "ghost", 44100, 0));
    // The failed sound uses up its turn: the pointer goes from 2 to 3, so the next sound tries
    // another channel.
    EXPECT_EQ(lNextChannel, 3);
    EXPECT_EQ(DX8Sound::Buffer(2), nullptr);
}

TEST_F(ChannelPool, PlayedSoundSoundsAtItsVolumeThroughTheMixer) {
    AddSound({.pk = "bird", .level = 0.5f});
    BuildPool(4);
    RenderPeak(4410);  // placeholder silence
    // Volume 100 maps to level 0, no attenuation, so the peak equals the file's constant 0.5.
    Play("bird", 100);
    const float peak = RenderPeak(4410);
    EXPECT_NEAR(peak, 0.5f, 0.02f);
}

TEST_F(ChannelPool, ResettingAllChannelsFadesASoundingLoopOutWithinTenMillisecondsInsteadOfCuttingIt) {
    // The devices the restart makes share one offline output, as devices on one sound card share
    // its stream.
    platform::sound::DeviceOptions o;
    o.outputRate = 44100;
    const std::shared_ptr<platform::sound::Device> output = platform::sound::Device::createOffline(o);
    // The factory must be replaced before BuildPool, so that devices made before and after the
    // reset feed one output. The test renders from that output, not from ds, and the lambda's copy
    // of the pointer keeps it alive.
    engine::SetDeviceFactory([output](const platform::sound::DeviceList&, int) {
        return platform::sound::Device::createOfflineOn(*output);
    });
    BuildPool(4);
    std::vector<float> tone;
    for (int n = 0; n < 44100; ++n) {
        const float v = static_cast<float>(0.5 * std::sin(2.0 * M_PI * n / 100.0));  // 441 Hz
        tone.push_back(v);
        tone.push_back(v);
    }
    ASSERT_TRUE(content::WriteWave(SndPath("tone.msf"), 44100, 2, tone));
    DX8Sound::LoadChannel(2, "tone.msf");
    ASSERT_NE(DX8Sound::Buffer(2), nullptr);
    ASSERT_TRUE(DX8Sound::Buffer(2)->play(platform::sound::DSBPLAY_LOOPING));
    std::vector<float> before(2 * 4437);
    // One period is 100 frames, so the last of 4437 frames lies 36 into a period, where the wave
    // is near 0.5 * sin(129.6 degrees) = 0.39. A sudden cut there would be a clear jump.
    output->render(before.data(), 4437);
    float own = 0.0f;
    // The largest step between neighbouring left samples of the tone itself, about 0.03, becomes
    // the limit for the fade.
    for (std::size_t k = 1; k < 4437; ++k) own = std::max(own, std::fabs(before[2 * k] - before[2 * k - 2]));
    float last = before[2 * 4436];
    ASSERT_GT(std::fabs(last), 0.1f) << "the reset must come while the wave is far from a zero";

    modX::ResetAllChannels();
    ASSERT_NE(DX8Sound::Buffer(2), nullptr);
    // A missing status reads as 99, so it cannot pass for the 0 of a stopped buffer.
    EXPECT_EQ(DX8Sound::Buffer(2)->getStatus().value_or(99), 0u);
    std::vector<float> after(2 * 882);
    output->render(after.data(), 882);
    // 882 frames are 20 milliseconds. The first is compared with the last sample before the reset,
    // so the join is tested too, and from frame 441, 10 milliseconds on, there must be exact
    // silence.
    for (std::size_t k = 0; k < 882; ++k) {
        ASSERT_LE(std::fabs(after[2 * k] - last), own) << "frame " << k << " after the reset";
        last = after[2 * k];
        if (k >= 441) {
            ASSERT_EQ(after[2 * k], 0.0f) << "frame " << k << " after the reset";
        }
    }
}
