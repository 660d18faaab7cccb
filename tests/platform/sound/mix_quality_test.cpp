// What the mix lets through: voices at any rate from half to four times the output's keep their
// tone and add no image or alias of it, voices faster than the output rate fold nothing back into
// the audible band, and no sample of a file, however wild, pushes the output past full scale.
#include "platform/sound/DirectSound.h"
#include "platform/sound/Mixer.h"
#include "platform/sound/SoundFile.h"
#include "Spectrum.h"
#include "WaveBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <tuple>

using namespace platform::sound;
using wavetest::Encoding;
using wavetest::Format;

namespace {

using spectrum::amplitudeAt;

double rms(const std::vector<double>& x)
{
    double s = 0.0;
    for (double v : x) s += v * v;
    return std::sqrt(s / static_cast<double>(x.size()));
}

struct FastCase {
    const char* name;
    int fileRate;
    double toneHz;
    int playHz;       // 0 = the file's own rate
    bool passes;      // the tone lies below the output's half rate once played
    double outHz;     // where it comes out
};

void PrintTo(const FastCase& c, std::ostream* os) { *os << c.name; }

// A cache emptied before the test and given back its usual bound after it (a streaming test's
// device makes it too small to hold its file).
class SoundTest : public ::testing::Test {
protected:
    void SetUp() override { SoundCache::shared().clear(); }
    void TearDown() override { SoundCache::shared().setCapacity(DeviceOptions{}.cacheBytes); }
};

// Each case in memory and streamed from disk.
class FastVoices : public SoundTest, public ::testing::WithParamInterface<std::tuple<FastCase, bool>> {};
class StreamedVoices : public SoundTest {};

}  // namespace

TEST_P(FastVoices, FoldNothingBackAndKeepWhatLiesBelowTheOutputsHalfRate)
{
    const auto [c, streamed] = GetParam();
    wavetest::TempDir dir;
    const double amp = 0.5;
    const std::size_t frames = static_cast<std::size_t>(c.fileRate) * 2;
    wavetest::writeWave(dir / "tone.msf", Format{Encoding::Float, 32, 1, c.fileRate},
                        wavetest::sine(frames, c.fileRate / c.toneHz, amp));
    const int outRate = 48000;
    DeviceOptions options{outRate};
    if (streamed) options.cacheBytes = 1024;
    auto device = Device::createOffline(options);
    auto b = device->createSoundBufferFromFile((dir / "tone.msf").string(), BufferDesc{});
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(SoundCache::shared().entries(), streamed ? 0u : 1u);
    if (c.playHz) {
        ASSERT_TRUE(b->setFrequency(c.playHz));
    }
    ASSERT_TRUE(b->play(DSBPLAY_LOOPING));
    std::vector<float> out(outRate * 2);
    device->render(out.data(), outRate / 10);  // past the start
    device->render(out.data(), outRate);
    std::vector<double> left(outRate);
    for (int k = 0; k < outRate; ++k) left[static_cast<std::size_t>(k)] = out[2 * static_cast<std::size_t>(k)];
    if (c.passes) {
        EXPECT_NEAR(20.0 * std::log10(amplitudeAt(left, c.outHz, outRate) / amp), 0.0, 0.5);
        EXPECT_NEAR(rms(left), amp / std::sqrt(2.0), amp * 0.05) << "nothing but the tone";
    } else {
        // Everything in a 48 kHz mix lies below 24 kHz: the whole output is the alias.
        EXPECT_LT(20.0 * std::log10(rms(left) / (amp / std::sqrt(2.0))), -60.0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tones, FastVoices,
    ::testing::Combine(::testing::Values(FastCase{"Tone30kIn96kFileAtItsOwnRate", 96000, 30000.0, 0, false, 0.0},
                                         FastCase{"Tone10kIn96kFileAtItsOwnRate", 96000, 10000.0, 0, true, 10000.0},
                                         FastCase{"Tone15kAtTwiceItsRate", 48000, 15000.0, 96000, false, 0.0},
                                         FastCase{"Tone5kAtTwiceItsRate", 48000, 5000.0, 96000, true, 10000.0},
                                         FastCase{"Tone20kAtATenthFaster", 44100, 20000.0, 58000, false, 0.0},
                                         FastCase{"Tone8kAtATenthFaster", 44100, 8000.0, 48510, true, 8800.0},
                                         FastCase{"Tone9kAtTheHighestRate", 22050, 9000.0, 100000, false, 0.0},
                                         FastCase{"Tone1800AtTheHighestRate", 22050, 1800.0, 100000, true, 8163.27}),
                       ::testing::Bool()),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "Streamed" : "InMemory");
    });

namespace {

// The rate table: a tone of a 48 kHz file (looped, a whole number of periods) played by the mixer
// at `rate` times the 48 kHz output, in memory or streamed from disk; the output's left side over
// 16384 frames after a tenth of a second.
std::vector<double> renderTone(const wavetest::TempDir& dir, int toneHz, double rate, bool streamed)
{
    constexpr int kRate = 48000;
    const auto path = dir / ("tone" + std::to_string(toneHz) + ".msf");
    if (!std::filesystem::exists(path))
        wavetest::writeWave(path, Format{Encoding::Float, 32, 1, kRate},
                            wavetest::sine(kRate, static_cast<double>(kRate) / toneHz, 0.5));
    Mixer mixer(kRate);
    Voice* v = nullptr;
    if (streamed) {
        StreamedFile format;
        EXPECT_EQ(probeWaveFile(path.string(), kMaxStreamedFrames, format).error, DecodeError::None);
        v = mixer.addVoice(std::make_shared<const StreamedFile>(format));
    } else {
        v = mixer.addVoice(decodeWaveFile(path.string(), 1u << 24).sound);
    }
    EXPECT_NE(v, nullptr);
    if (!v) return {};
    mixer.setRate(v, static_cast<std::uint32_t>(std::lround(rate * kRate)));
    mixer.play(v, 1, true);
    std::vector<float> out(2 * 16384);
    mixer.render(out.data(), kRate / 10);
    mixer.render(out.data(), 16384);
    std::vector<double> left(16384);
    for (std::size_t k = 0; k < left.size(); ++k) left[k] = out[2 * k];
    mixer.removeVoice(v);
    return left;
}

class FastVoicesRateTable : public SoundTest, public ::testing::WithParamInterface<std::tuple<double, bool>> {};

}  // namespace

TEST_P(FastVoicesRateTable, KeepTheToneAndAddNoImageOrAliasOfIt)
{
    const auto [rate, streamed] = GetParam();
    wavetest::TempDir dir;
    for (const int tone : {100, 1000, 4000, 8000, 10000, 15000, 19000, 20000}) {
        const std::vector<double> out = renderTone(dir, tone, rate, streamed);
        ASSERT_FALSE(out.empty());
        // Heard at tone x rate: kept when within the band, every other component (and the whole
        // output, when the tone lies above the half rate) 60 dB down. Between 20 kHz and the half
        // rate lies the band's edge, where the tone's level falls.
        const double heard = tone * rate;
        const spectrum::Measure m = spectrum::measure(out, 48000.0, heard, 0.5);
        if (heard <= 20000.0) {
            EXPECT_NEAR(m.toneDb, 0.0, 0.5) << tone << " Hz heard at " << heard << " Hz";
        }
        EXPECT_LT(m.spurDb, -60.0) << tone << " Hz heard at " << heard << " Hz: " << m.spurDb << " dB at "
                                   << m.spurHz << " Hz";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rates, FastVoicesRateTable,
    ::testing::Combine(::testing::Values(0.5, 0.75, 0.93, 1.005, 1.05, 1.1, 1.19, 1.5, 2.0, 2.6, 3.3, 4.0),
                       ::testing::Bool()),
    [](const auto& info) {
        return "Rate" + std::to_string(std::lround(std::get<0>(info.param) * 1000)) +
               (std::get<1>(info.param) ? "Streamed" : "InMemory");
    });

TEST(FastVoices, ARateChangeWhilePlayingKeepsThePlaceInTheSound)
{
    // A slow ramp: its value tells where in the sound the voice is.
    SoundCache::shared().clear();
    wavetest::TempDir dir;
    std::vector<float> ramp(48000);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = -0.9f + 1.8f * static_cast<float>(i) / 48000.0f;
    wavetest::writeWave(dir / "ramp.msf", Format{Encoding::Float, 32, 1, 48000}, ramp);
    auto device = Device::createOffline(DeviceOptions{48000});
    auto b = device->createSoundBufferFromFile((dir / "ramp.msf").string(), BufferDesc{});
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->play(DSBPLAY_DEFAULT));
    std::vector<float> out(2 * 12000);
    device->render(out.data(), 12000);  // a quarter in
    ASSERT_TRUE(b->setFrequency(72000));
    device->render(out.data(), 2);
    EXPECT_NEAR(out[0], ramp[12000], 0.002);
    device->render(out.data(), 8000);  // 12000 more frames of the sound
    ASSERT_TRUE(b->setFrequency(0));
    device->render(out.data(), 2);
    EXPECT_NEAR(out[0], ramp[24002], 0.002);
}

TEST_F(StreamedVoices, ChangeLevelWithoutAGapOrAJumpAndKeepTheirPlace)
{
    // A slow rising ramp, streamed: its value tells where in the sound the voice is, silence would
    // be a gap and a step between neighbouring frames a jump.
    wavetest::TempDir dir;
    std::vector<float> ramp(96000);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = 0.1f + 0.8f * static_cast<float>(i) / 96000.0f;
    wavetest::writeWave(dir / "ramp.msf", Format{Encoding::Float, 32, 1, 48000}, ramp);
    DeviceOptions options{48000};
    options.cacheBytes = 1024;
    auto device = Device::createOffline(options);
    auto b = device->createSoundBufferFromFile((dir / "ramp.msf").string(), BufferDesc{});
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(SoundCache::shared().entries(), 0u);
    ASSERT_TRUE(b->play(DSBPLAY_DEFAULT));
    std::vector<float> left;
    auto render = [&](std::size_t frames) {
        std::vector<float> out(2 * frames);
        device->render(out.data(), frames);
        for (std::size_t k = 0; k < frames; ++k) left.push_back(out[2 * k]);
    };
    render(12000);
    // Up a level and more, back to the sound's own rate, up again and down a level: after each
    // change the voice goes through the sound at the new rate.
    for (const int hz : {72000, 0, 100000, 90000}) {
        ASSERT_TRUE(b->setFrequency(hz));
        render(10000);
        const double perFrame = 0.8 / 96000.0 * (hz ? hz : 48000) / 48000.0;
        const std::size_t n = left.size();
        EXPECT_NEAR((left[n - 1] - left[n - 2001]) / 2000.0, perFrame, perFrame * 0.01) << hz;
    }
    EXPECT_EQ(b->getStatus().value_or(0), DSBSTATUS_PLAYING);
    for (std::size_t k = 1; k < left.size(); ++k) {
        ASSERT_GT(left[k], 0.09f) << k;
        ASSERT_NEAR(left[k], left[k - 1], 2e-4) << k;
    }
}

TEST(WildSamples, HugeAndNonFiniteValuesInAFloatFileGiveABoundedOutput)
{
    SoundCache::shared().clear();
    wavetest::TempDir dir;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> wild;
    for (int i = 0; i < 500; ++i)
        for (float v : {1e30f, nan, -1e30f, 0.5f, inf, -inf, 3.0f, -7.5f}) wild.push_back(v);
    wavetest::writeWave(dir / "wild.msf", Format{Encoding::Float, 32, 2, 44100}, wild);
    auto device = Device::createOffline(DeviceOptions{48000});
    // Played slower, faster and at its own rate, several at once.
    std::vector<std::unique_ptr<SecondaryBuffer>> buffers;
    for (int hz : {0, 30000, 70000, 100000}) {
        auto b = device->createSoundBufferFromFile((dir / "wild.msf").string(), BufferDesc{});
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(b->setFrequency(hz));
        ASSERT_TRUE(b->play(DSBPLAY_LOOPING));
        buffers.push_back(std::move(b));
    }
    std::vector<float> out(2 * 48000);
    device->render(out.data(), 48000);
    for (std::size_t k = 0; k < out.size(); ++k) {
        ASSERT_TRUE(std::isfinite(out[k])) << k;
        ASSERT_LE(std::fabs(out[k]), 1.0f) << k;
    }
}

TEST(Limiter, AnOverloadedSumStaysWithinFullScaleAndQuietMaterialAfterwardsIsUntouched)
{
    SoundCache::shared().clear();
    wavetest::TempDir dir;
    wavetest::writeWave(dir / "loud.msf", Format{Encoding::Float, 32, 1, 48000}, std::vector<float>(4800, 0.9f));
    std::vector<float> quiet(96000);
    for (std::size_t i = 0; i < quiet.size(); ++i) quiet[i] = 0.3f * std::sin(2.0 * M_PI * static_cast<double>(i) / 96.0);
    wavetest::writeWave(dir / "quiet.msf", Format{Encoding::Float, 32, 1, 48000}, quiet);
    auto device = Device::createOffline(DeviceOptions{48000});
    auto q = device->createSoundBufferFromFile((dir / "quiet.msf").string(), BufferDesc{});
    ASSERT_NE(q, nullptr);
    std::vector<std::unique_ptr<SecondaryBuffer>> loud;
    for (int i = 0; i < 3; ++i) {
        loud.push_back(device->createSoundBufferFromFile((dir / "loud.msf").string(), BufferDesc{}));
        ASSERT_NE(loud.back(), nullptr);
        ASSERT_TRUE(loud.back()->play(DSBPLAY_DEFAULT));  // 2.7 times full scale for 0.1 s
    }
    ASSERT_TRUE(q->play(DSBPLAY_DEFAULT));
    std::vector<float> out(2 * 96000);
    device->render(out.data(), 96000);
    float peak = 0.0f;
    for (std::size_t k = 0; k < 2 * 4800; ++k) peak = std::max(peak, std::fabs(out[k]));
    EXPECT_LE(peak, 1.0f);
    EXPECT_GT(peak, 0.95f) << "limited, not muted";
    // Half a second after the overload the quiet sound comes through sample for sample.
    for (std::size_t k = 24000 + 4800; k < 96000; ++k) ASSERT_EQ(out[2 * k], quiet[k]) << k;
}
