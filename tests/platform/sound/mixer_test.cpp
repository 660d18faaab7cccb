// The mixer through offline devices: real WAVE files, real buffers, exact sample checks.
#include "platform/sound/DirectSound.h"
#include "platform/sound/SoundFile.h"
#include "WaveBytes.h"
#include "support/TestNames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace platform::sound;
using wavetest::Encoding;
using wavetest::Format;

namespace {

class OfflineMix : public ::testing::Test {
protected:
    void SetUp() override { SoundCache::shared().clear(); }

    std::unique_ptr<SecondaryBuffer> load(const std::vector<float>& samples, int channels = 1, int rate = 44100)
    {
        const auto path = dir / ("s" + std::to_string(++files) + ".msf");
        wavetest::writeWave(path, Format{Encoding::Float, 32, channels, rate}, samples);
        auto b = device->createSoundBufferFromFile(path.string(), BufferDesc{});
        EXPECT_NE(b, nullptr);
        return b;
    }

    std::vector<float> render(std::size_t frames)
    {
        std::vector<float> out(frames * 2, -99.0f);
        device->render(out.data(), frames);
        return out;
    }

    wavetest::TempDir dir;
    int files = 0;
    std::unique_ptr<Device> device = Device::createOffline(DeviceOptions{44100});
};

// Frames of a ramp-free test signal: distinct values, none zero.
std::vector<float> distinctSamples(std::size_t n)
{
    std::vector<float> s(n);
    for (std::size_t i = 0; i < n; ++i) s[i] = 0.25f + 0.5f * static_cast<float>(i % 97) / 97.0f;
    return s;
}

}  // namespace

TEST_F(OfflineMix, AVoiceAtItsOwnRateReproducesItsSamplesOnBothSides)
{
    const auto src = distinctSamples(3000);
    auto b = load(src);
    ASSERT_TRUE(b->play(DSBPLAY_DEFAULT));
    const auto out = render(2000);
    for (std::size_t i = 0; i < 2000; ++i) {
        ASSERT_EQ(out[2 * i], src[i]) << i;
        ASSERT_EQ(out[2 * i + 1], src[i]) << i;
    }
}

struct GainCase {
    std::int32_t volume;
    std::int32_t pan;
    double left;
    double right;
};

class VolumeAndPan : public OfflineMix, public ::testing::WithParamInterface<GainCase> {};

TEST_P(VolumeAndPan, SetBeforePlayGiveExactGainsFromTheFirstFrame)
{
    const GainCase c = GetParam();
    const auto src = distinctSamples(1000);
    auto b = load(src);
    ASSERT_TRUE(b->setVolume(c.volume));
    ASSERT_TRUE(b->setPan(c.pan));
    ASSERT_TRUE(b->play(DSBPLAY_DEFAULT));
    const auto out = render(800);
    for (std::size_t i = 0; i < 800; ++i) {
        ASSERT_NEAR(out[2 * i], src[i] * c.left, 1e-7 + 1e-6 * src[i] * c.left) << i;
        ASSERT_NEAR(out[2 * i + 1], src[i] * c.right, 1e-7 + 1e-6 * src[i] * c.right) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scale, VolumeAndPan,
    ::testing::Values(GainCase{-6000, 0, 1e-3, 1e-3},       // -60 dB is a thousandth of the amplitude
                      GainCase{-2000, 0, 0.1, 0.1},
                      GainCase{-10000, 0, 0.0, 0.0},        // the bottom of the scale is silence
                      GainCase{0, -10000, 1.0, 0.0},        // hard left silences the right side
                      GainCase{0, 10000, 0.0, 1.0},         // hard right silences the left side
                      GainCase{0, -2000, 1.0, 0.1},         // negative pan attenuates the right
                      GainCase{0, 4000, 0.01, 1.0},         // positive pan attenuates the left
                      GainCase{-2000, 2000, 0.01, 0.1}),   // volume and pan multiply
    [](const auto& info) {
        return "Volume" + ml_test::CaseName(info.param.volume) + "Pan" + ml_test::CaseName(info.param.pan);
    });

TEST_F(OfflineMix, StereoSourceKeepsItsSidesApart)
{
    const auto src = wavetest::sine(1000, 50.0, 0.5, 2);
    auto b = load(src, 2);
    ASSERT_TRUE(b->setPan(-2000));
    ASSERT_TRUE(b->play(DSBPLAY_DEFAULT));
    const auto out = render(900);
    for (std::size_t i = 0; i < 900; ++i) {
        ASSERT_EQ(out[2 * i], src[2 * i]);
        ASSERT_NEAR(out[2 * i + 1], src[2 * i + 1] * 0.1, 1e-7);
    }
}

TEST_F(OfflineMix, VolumeChangeWhilePlayingRampsWithoutAJumpAndThenHoldsTheExactGain)
{
    const std::vector<float> ones(44100, 0.5f);
    auto b = load(ones);
    ASSERT_TRUE(b->play(DSBPLAY_DEFAULT));
    render(1000);
    ASSERT_TRUE(b->setVolume(-6000));
    const auto out = render(2000);
    float maxStep = 0.0f;
    for (std::size_t i = 1; i < 2000; ++i) maxStep = std::max(maxStep, std::fabs(out[2 * i] - out[2 * i - 2]));
    EXPECT_LT(maxStep, 0.5f / 100.0f) << "the change must be spread over a few milliseconds";
    EXPECT_GT(out[0], 0.45f) << "the ramp starts at the old gain";
    // 5 ms at 44.1 kHz is 220 frames; from then on the gain is exact.
    for (std::size_t i = 300; i < 2000; ++i) ASSERT_FLOAT_EQ(out[2 * i], 0.5f * 0.001f) << i;
}

TEST_F(OfflineMix, HalfTheFileRateDoublesThePeriod)
{
    const double period = 100.0;
    auto b = load(wavetest::sine(44100, period));
    ASSERT_TRUE(b->setFrequency(22050));
    EXPECT_EQ(b->getFrequency(), 22050);
    ASSERT_TRUE(b->play(DSBPLAY_DEFAULT));
    const auto out = render(4000);
    // (The first frames interpolate against the silence before the sound's start.)
    for (std::size_t n = 24; n < 4000; ++n)
        ASSERT_NEAR(out[2 * n], 0.5 * std::sin(2.0 * M_PI * static_cast<double>(n) / (2.0 * period)), 2e-4) << n;
    ASSERT_TRUE(b->setFrequency(DSBFREQUENCY_ORIGINAL));
    EXPECT_EQ(b->getFrequency(), 44100);
}

TEST_F(OfflineMix, ALoopWrapsWithoutAGapAtAFractionalRate)
{
    // Ten whole periods, so the loop is a continuous sine; played at an uneven rate the wrap falls
    // between samples and the interpolation taps reach across it.
    const double period = 100.0;
    auto b = load(wavetest::sine(1000, period));
    ASSERT_TRUE(b->setFrequency(30011));
    ASSERT_TRUE(b->play(DSBPLAY_LOOPING));
    const std::size_t frames = 20000;  // about 13.6 passes through the loop
    const auto out = render(frames);
    const double step = 30011.0 / 44100.0;
    double worst = 0.0;
    for (std::size_t n = 0; n < frames; ++n) {
        const double expected = 0.5 * std::sin(2.0 * M_PI * std::fmod(static_cast<double>(n) * step, 1000.0) / period);
        worst = std::max(worst, std::fabs(out[2 * n] - expected));
    }
    EXPECT_LT(worst, 2e-4);
    EXPECT_EQ(b->getStatus(), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
}

TEST_F(OfflineMix, StatusReadsFiveWhileALoopPlaysAndZeroAfterAOneShotEnds)
{
    auto loop = load(distinctSamples(500));
    auto once = load(distinctSamples(500));
    EXPECT_EQ(loop->getStatus(), 0u);
    ASSERT_TRUE(loop->play(DSBPLAY_LOOPING));
    ASSERT_TRUE(once->play(DSBPLAY_DEFAULT));
    EXPECT_EQ(loop->getStatus(), 5u);
    EXPECT_EQ(once->getStatus(), 1u);
    render(400);
    EXPECT_EQ(once->getStatus(), 1u);
    render(200);
    EXPECT_EQ(once->getStatus(), 0u);
    EXPECT_EQ(loop->getStatus(), 5u);
    ASSERT_TRUE(loop->stop());
    EXPECT_EQ(loop->getStatus(), 0u);
}

TEST_F(OfflineMix, StopKeepsThePositionAndAnEndedOneShotStartsOverFromTheBeginning)
{
    const auto src = distinctSamples(500);
    auto b = load(src);
    ASSERT_TRUE(b->play(DSBPLAY_DEFAULT));
    render(123);
    ASSERT_TRUE(b->stop());
    // The stop fades out within 10 ms (441 frames), then silence.
    auto silent = render(600);
    for (std::size_t k = 441; k < 600; ++k) ASSERT_EQ(silent[2 * k], 0.0f) << k;
    ASSERT_TRUE(b->play(DSBPLAY_DEFAULT));
    auto resumed = render(10);
    EXPECT_EQ(resumed[0], src[123]);

    render(1000);  // runs to its end
    ASSERT_EQ(b->getStatus(), 0u);
    ASSERT_TRUE(b->play(DSBPLAY_DEFAULT));
    auto again = render(10);
    EXPECT_EQ(again[0], src[0]);

    ASSERT_TRUE(b->stop());
    render(600);  // the stop's fade
    ASSERT_TRUE(b->setCurrentPosition(400));
    EXPECT_FALSE(b->setCurrentPosition(500));
    ASSERT_TRUE(b->play(DSBPLAY_DEFAULT));
    EXPECT_EQ(render(1)[0], src[400]);
}

TEST_F(OfflineMix, OutOfRangeValuesFailAndLeaveTheValueAsItWas)
{
    auto b = load(distinctSamples(100));
    ASSERT_TRUE(b->setVolume(-1234));
    ASSERT_TRUE(b->setPan(567));
    ASSERT_TRUE(b->setFrequency(32000));
    const std::vector<std::pair<const char*, std::function<bool()>>> refused = {
        {"volume 1", [&] { return b->setVolume(1); }},
        {"volume -10001", [&] { return b->setVolume(-10001); }},
        {"pan 10001", [&] { return b->setPan(10001); }},
        {"pan -10001", [&] { return b->setPan(-10001); }},
        {"frequency 99", [&] { return b->setFrequency(99); }},
        {"frequency 100001", [&] { return b->setFrequency(100001); }},
        {"frequency -1", [&] { return b->setFrequency(-1); }},
    };
    for (const auto& [what, call] : refused) {
        EXPECT_FALSE(call()) << what;
        EXPECT_EQ(b->getVolume(), -1234) << what;
        EXPECT_EQ(b->getPan(), 567) << what;
        EXPECT_EQ(b->getFrequency(), 32000) << what;
    }
    // The ends of each range are accepted.
    EXPECT_TRUE(b->setVolume(-10000));
    EXPECT_TRUE(b->setVolume(0));
    EXPECT_TRUE(b->setPan(-10000));
    EXPECT_TRUE(b->setPan(10000));
    EXPECT_TRUE(b->setFrequency(100));
    EXPECT_TRUE(b->setFrequency(100000));
}

TEST_F(OfflineMix, VoicesAddUpAndADestroyedBufferLeavesTheMix)
{
    const auto a = distinctSamples(2000);
    const std::vector<float> c(2000, 0.125f);
    auto first = load(a);
    auto second = load(c);
    ASSERT_TRUE(first->play(DSBPLAY_LOOPING));
    ASSERT_TRUE(second->play(DSBPLAY_LOOPING));
    auto out = render(100);
    for (std::size_t i = 0; i < 100; ++i) ASSERT_FLOAT_EQ(out[2 * i], a[i] + 0.125f);
    first.reset();
    // Its sound fades out within 10 ms (441 frames); then only the other voice is heard.
    out = render(600);
    for (std::size_t i = 441; i < 600; ++i) ASSERT_EQ(out[2 * i], 0.125f);
}

TEST_F(OfflineMix, BuffersOutliveTheirDeviceSafely)
{
    auto b = load(distinctSamples(100));
    ASSERT_TRUE(b->play(DSBPLAY_LOOPING));
    device.reset();
    EXPECT_TRUE(b->setVolume(-100));
    EXPECT_TRUE(b->stop());
    b.reset();
}

TEST(LongLoops, AnHourOfLoopingKeepsItsPhase)
{
    // An hour at 8 kHz of a loop played a little fast: a phase kept in floating point would have
    // wandered by many samples by now.
    SoundCache::shared().clear();
    wavetest::TempDir dir;
    const double period = 100.0;
    wavetest::writeWave(dir / "loop.msf", Format{Encoding::Float, 32, 1, 8000}, wavetest::sine(1000, period));
    auto device = Device::createOffline(DeviceOptions{8000});
    auto b = device->createSoundBufferFromFile((dir / "loop.msf").string(), BufferDesc{});
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->setFrequency(8001));
    ASSERT_TRUE(b->play(DSBPLAY_LOOPING));
    const std::size_t hour = 8000u * 3600u;
    const std::size_t chunk = 8000;
    std::vector<float> out(chunk * 2);
    for (std::size_t done = 0; done < hour; done += chunk) device->render(out.data(), chunk);
    std::vector<float> tail(200 * 2);
    device->render(tail.data(), 200);
    for (std::size_t k = 0; k < 200; ++k) {
        const double n = static_cast<double>(hour + k);
        // n * 8001 / 8000 frames into the loop, exactly.
        const double phase = std::fmod(n + n / 8000.0, 1000.0);
        ASSERT_NEAR(tail[2 * k], 0.5 * std::sin(2.0 * M_PI * phase / period), 5e-4) << k;
    }
}

namespace {

// A sounding loop ended by each way a buffer stops: Stop, or the buffer's release.
enum class StopPath { Stop, Release };

struct StopCase {
    const char* name;
    StopPath path;
    bool streamed;
    int playHz;  // 0 = the file's own rate
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopsWithoutAClick : public ::testing::TestWithParam<StopCase> {
protected:
    void SetUp() override { SoundCache::shared().clear(); }
    void TearDown() override { SoundCache::shared().setCapacity(DeviceOptions{}.cacheBytes); }
};

}  // namespace

TEST_P(StopsWithoutAClick, ASoundingLoopEndsWithinTenMillisecondsAndNoStepLargerThanItsOwn)
{
    const StopCase c = GetParam();
    constexpr int kRate = 48000;
    wavetest::TempDir dir;
    // A stereo loop of 1 kHz (a whole number of periods), its right side at half the left's level.
    wavetest::writeWave(dir / "loop.msf", Format{Encoding::Float, 32, 2, kRate}, wavetest::sine(kRate, 48.0, 0.5, 2));
    DeviceOptions options{kRate};
    if (c.streamed) options.cacheBytes = 1024;
    auto device = Device::createOffline(options);
    auto b = device->createSoundBufferFromFile((dir / "loop.msf").string(), BufferDesc{});
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(SoundCache::shared().entries(), c.streamed ? 0u : 1u);
    if (c.playHz) {
        ASSERT_TRUE(b->setFrequency(c.playHz));
    }
    ASSERT_TRUE(b->play(DSBPLAY_LOOPING));
    // Playing: the largest change from one frame to the next, on each side. Then the stop, at a
    // point of the wave far from a zero.
    std::vector<float> before(2 * 9613);
    device->render(before.data(), 9613);
    float own[2] = {0.0f, 0.0f};
    for (std::size_t k = 4800; k < 9613; ++k)
        for (std::size_t ch = 0; ch < 2; ++ch)
            own[ch] = std::max(own[ch], std::fabs(before[2 * k + ch] - before[2 * (k - 1) + ch]));
    ASSERT_GT(own[0], 0.02f);
    ASSERT_GT(std::fabs(before[2 * 9612]), 0.05f) << "the stop must cut a sounding wave";
    if (c.path == StopPath::Stop) {
        ASSERT_TRUE(b->stop());
        EXPECT_EQ(b->getStatus().value_or(99), 0u) << "a stopped buffer reports at once that it does not play";
    } else {
        b.reset();
    }
    std::vector<float> after(2 * 2 * kRate / 100);
    device->render(after.data(), after.size() / 2);
    float last[2] = {before[2 * 9612], before[2 * 9612 + 1]};
    for (std::size_t k = 0; k < after.size() / 2; ++k) {
        for (std::size_t ch = 0; ch < 2; ++ch) {
            const float s = after[2 * k + ch];
            ASSERT_LE(std::fabs(s - last[ch]), own[ch]) << "frame " << k << " after the stop, side " << ch;
            last[ch] = s;
            if (k >= kRate / 100) {
                ASSERT_EQ(s, 0.0f) << "frame " << k << " after the stop, side " << ch;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, StopsWithoutAClick,
    ::testing::Values(StopCase{"StopInMemory", StopPath::Stop, false, 0},
                      StopCase{"StopStreamed", StopPath::Stop, true, 0},
                      StopCase{"StopInMemoryFaster", StopPath::Stop, false, 70000},
                      StopCase{"StopStreamedSlower", StopPath::Stop, true, 30011},
                      StopCase{"ReleaseInMemory", StopPath::Release, false, 0},
                      StopCase{"ReleaseStreamed", StopPath::Release, true, 0},
                      StopCase{"ReleaseInMemoryFaster", StopPath::Release, false, 70000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OfflineMix, APlayRightAfterAStopGoesOnFromTheKeptPositionWhileTheStopFades)
{
    // Low enough that the voice and the fading sound together stay within full scale.
    auto src = distinctSamples(5000);
    for (float& x : src) x *= 0.5f;
    auto b = load(src);
    ASSERT_TRUE(b->play(DSBPLAY_LOOPING));
    render(1000);
    ASSERT_TRUE(b->stop());
    ASSERT_TRUE(b->play(DSBPLAY_LOOPING));
    EXPECT_EQ(b->getStatus(), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    const auto out = render(2000);
    // The voice goes on from frame 1000; the stopped sound fades over it and is gone within 10 ms.
    EXPECT_GT(out[0], src[1000]);
    EXPECT_LE(out[0], 2.0f * src[1000]);
    for (std::size_t k = 441; k < 2000; ++k) ASSERT_EQ(out[2 * k], src[1000 + k]) << k;
}
