// The master limiter of the mix: an overloaded sum is brought under full scale by a gain that moves
// smoothly, so a loud passage sounds softer instead of distorted (a hard clip flattens every crest
// to full scale and changes its gain abruptly twice per half-wave).
#include "platform/sound/DirectSound.h"
#include "platform/sound/SoundFile.h"
#include "WaveBytes.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace platform::sound;
using wavetest::Encoding;
using wavetest::Format;

TEST(Limiter, ASineAtTwoPointSevenTimesFullScaleComesOutWithASmoothGainAndWithoutFlatCrests)
{
    SoundCache::shared().clear();
    wavetest::TempDir dir;
    const int rate = 48000;
    const double period = 120.0;  // 400 Hz, whole periods in the file: the loop joins without a step
    wavetest::writeWave(dir / "tone.msf", Format{Encoding::Float, 32, 1, rate}, wavetest::sine(48000, period, 0.9));
    auto device = Device::createOffline(DeviceOptions{rate});
    std::vector<std::unique_ptr<SecondaryBuffer>> voices;
    for (int i = 0; i < 3; ++i) {  // three voices in phase: 2.7 times full scale
        voices.push_back(device->createSoundBufferFromFile((dir / "tone.msf").string(), BufferDesc{}));
        ASSERT_NE(voices.back(), nullptr);
    }
    for (auto& v : voices) ASSERT_TRUE(v->play(DSBPLAY_LOOPING));
    const std::size_t frames = 2 * rate;
    std::vector<float> out(2 * frames);
    device->render(out.data(), frames);

    // After the first 20 ms (the limiter has met the overload), every sample stays within full
    // scale, hardly any sits exactly on it, and the gain (output over input) moves in small steps.
    const std::size_t from = rate / 50;
    std::size_t atFullScale = 0, compared = 0;
    double largestStep = 0.0, previousGain = -1.0, lowestGain = 1.0;
    for (std::size_t k = from; k < frames; ++k) {
        const float l = out[2 * k];
        ASSERT_LE(std::fabs(l), 1.0f) << k;
        ASSERT_EQ(l, out[2 * k + 1]) << k;
        if (std::fabs(l) == 1.0f) ++atFullScale;
        ++compared;
        const double in = 2.7 * std::sin(2.0 * M_PI * static_cast<double>(k) / period);
        if (std::fabs(in) < 0.5) {
            previousGain = -1.0;
            continue;
        }
        const double gain = l / in;
        lowestGain = std::min(lowestGain, gain);
        if (previousGain >= 0.0) largestStep = std::max(largestStep, std::fabs(gain - previousGain));
        previousGain = gain;
    }
    EXPECT_LT(static_cast<double>(atFullScale), 0.01 * static_cast<double>(compared))
        << atFullScale << " of " << compared << " samples at full scale";
    EXPECT_LT(largestStep, 0.005) << "the gain jumps";
    EXPECT_GT(lowestGain, 0.3) << "limited, not muted";
}
