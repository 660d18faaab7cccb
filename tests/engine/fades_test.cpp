#include "EngineFixture.h"

#include "state/ProgramState.h"

using namespace enginetest;
using namespace ml;

namespace {

struct Fades : EngineTest {
    // Starts the loop "rain" of the given volume on channel 3.
    void StartLoop(int volume, bool fade) {
        AddSound({.pk = "rain", .category = "Sound Loops", .c = 1, .d = volume, .i = 3});
        BuildPool(6);
        host().Check15.value = fade ? 1 : 0;
        host().HScrollBarFade.SetValue(1000);
        engine::Timer12().SetEnabled(true);
        modX::StartLoopedSounds();
        ASSERT_EQ(Column("rain", "i").toInt(0), 3);
    }
    // Ticks of Timer12 until the channel stops fading (at most `limit`).
    int TicksUntilDone(int limit = 100) {
        int ticks = 0;
        const auto start = engine::Timer12().TickCount();
        while (bChannelFading[3] && ticks < limit) {
            time_->Advance(1);
            ticks = static_cast<int>(engine::Timer12().TickCount() - start);
        }
        return ticks;
    }
};

}  // namespace

TEST_F(Fades, FadeRateSetsTheFadeTimer) {
    const std::pair<int, int> cases[] = {{1000, 200}, {750, 150}, {60000, 12000}, {753, 151}, {1002, 200}, {1003, 201}, {100, 150}};
    for (auto [rate, ms] : cases) {
        host().HScrollBarFade.SetValue(rate);
        EXPECT_EQ(engine::Timer12().Interval(), ms) << rate;
    }
}

TEST_F(Fades, LoopOfVolumeFiftyFadesInThroughTwentyFiveStepsToFiftyOne) {
    StartLoop(50, true);
    EXPECT_EQ(lChannelFadeLevel[3], 1);
    EXPECT_EQ(DX8Sound::Buffer(3)->getVolume(), -6000);
    const int ticks = TicksUntilDone();
    EXPECT_EQ(ticks, 26);  // 25 steps up, then the tick that ends the fade
    EXPECT_EQ(lChannelFadeLevel[3], 51);
    EXPECT_EQ(DX8Sound::Buffer(3)->getVolume(), DX8Sound::VolumeToLevel(51));
    EXPECT_EQ(engine::Timer12().Interval(), 200);
    time_->Advance(200);
    EXPECT_EQ(engine::Timer12().Interval(), 1000);  // idle
    // Marked for fade-out: 49, 47, ..., 1, then stop: 26 ticks.
    lChannelFadeOut[3] = 1;
    bChannelFading[3] = true;
    engine::Timer12().SetInterval(200);
    EXPECT_EQ(TicksUntilDone(), 26);
    EXPECT_EQ(DX8Sound::Buffer(3)->getStatus().value_or(9), 0u);
    EXPECT_EQ(lChannelFadeOut[3], 0);
}

TEST_F(Fades, LoopWithoutFadeStopsAfterTwentyTicksOfFadeOut) {
    StartLoop(40, false);
    EXPECT_FALSE(bChannelFading[3]);
    EXPECT_EQ(DX8Sound::Buffer(3)->getVolume(), DX8Sound::VolumeToLevel(40));
    lChannelFadeOut[3] = 1;
    bChannelFading[3] = true;
    EXPECT_EQ(TicksUntilDone(), 20);
    EXPECT_EQ(DX8Sound::Buffer(3)->getStatus().value_or(9), 0u);
}

TEST_F(Fades, FullVolumeFadeEndsAtNinetyNineWhenTheDeviceRefusesOneHundredAndOne) {
    StartLoop(100, true);
    TicksUntilDone();
    EXPECT_EQ(lChannelFadeLevel[3], 101);
    EXPECT_EQ(DX8Sound::Buffer(3)->getVolume(), DX8Sound::VolumeToLevel(99));
}

TEST_F(Fades, MuteAllStopsEverythingAndUnmuteRestartsTheLoops) {
    AddSound({.pk = "rain", .category = "Sound Loops", .c = 1});
    AddSound({.pk = "beat", .category = "Brainwaves", .c = 1});
    AddSound({.pk = "off", .category = "Sound Loops", .c = 0});
    AddSound({.pk = "unloaded", .category = "Sound Loops", .c = 1, .loaded = 0});
    BuildPool(8);
    sCurrentSoundKey = "off";  // the sound the user selected
    sCurrentSoundName = "Off";
    sCurrentCategory = "Sound Loops";
    modX::StartLoopedSounds();
    EXPECT_EQ(Column("rain", "h").toInt(0), 1);
    EXPECT_EQ(Column("beat", "h").toInt(0), 1);
    EXPECT_EQ(Column("off", "h").toInt(0), 0);
    EXPECT_EQ(Column("unloaded", "h").toInt(0), 0);
    // Starting the loops leaves the selection as the user made it.
    EXPECT_EQ(sCurrentSoundKey, "off");
    EXPECT_EQ(sCurrentSoundName, "Off");
    EXPECT_EQ(sCurrentCategory, "Sound Loops");
    sCurrentCategory = "Brainwaves";
    host().Check7.SetValue(1);
    engine::ToggleMuteAll();
    EXPECT_FALSE(host().Command5Enabled);
    for (int s = 0; s <= 8; ++s) EXPECT_EQ(DX8Sound::Buffer(s)->getStatus().value_or(9), 0u) << s;
    host().Check7.SetValue(0);
    engine::ToggleMuteAll();
    EXPECT_EQ(sCurrentCategory, "Brainwaves");
    const auto ch = Column("rain", "i").toInt(0);
    EXPECT_EQ(DX8Sound::Buffer(static_cast<int>(ch))->getStatus().value_or(0),
              platform::sound::DSBSTATUS_PLAYING | platform::sound::DSBSTATUS_LOOPING);
    EXPECT_TRUE(host().Slider1.visible);
    EXPECT_FALSE(host().DummyBar1.visible);
}

// While nothing fades the fade timer rests (no tick for a minute); the loops an environment
// switch marks to fade out still fade out, since activating the new environment wakes the timer,
// and a loop that starts with a fade wakes it too.
TEST_F(Fades, TheFadeTimerRestsWhileNothingFadesAndWakesForTheNextFade) {
    StartLoop(50, true);
    TicksUntilDone();
    time_->Advance(200);
    const auto idle = engine::Timer12().TickCount();
    time_->Advance(60'000);
    EXPECT_EQ(engine::Timer12().TickCount(), idle);
    EXPECT_TRUE(engine::Timer12().Resting());
    EXPECT_EQ(engine::Timer12().Interval(), 1000);

    // A switch marks the playing loop to fade out, then activates the environment.
    AddEnvironment("2", "Shore");
    lChannelFadeOut[3] = 1;
    bChannelFading[3] = true;
    sCurrentEnvKey = "2";
    sCurrentEnvName = "Shore";
    engine::LoadEnvironment();
    EXPECT_FALSE(engine::Timer12().Resting());
    EXPECT_GT(TicksUntilDone(), 0);
    EXPECT_FALSE(bChannelFading[3]);
    EXPECT_EQ(DX8Sound::Buffer(3)->getStatus().value_or(9), 0u);

    // Resting again, a loop that starts with a fade wakes the timer.
    time_->Advance(60'000);
    EXPECT_TRUE(engine::Timer12().Resting());
    sCurrentEnvKey = "1";
    host().Check15.value = 1;  // "Fade In/Out Looped Sounds" (environment "2" cleared it)
    modX::StartLoopedSounds();
    EXPECT_TRUE(bChannelFading[3]);
    EXPECT_FALSE(engine::Timer12().Resting());
    EXPECT_EQ(TicksUntilDone(), 26);
}
