// The default output rests while nothing sounds and plays the next sound at once: a real
// PulseAudio server of the test's own (null sink, private socket), the real device and mixer, and
// the sink's monitor read as it plays, so that every figure is in the sink's own audio time. The
// test is skipped on a machine without a PulseAudio server.
#include "platform/sound/DirectSound.h"
#include "platform/sound/PulseOutput.h"
#include "platform/sound/SoundFile.h"
#include "PulseServer.h"
#include "SinkMonitor.h"
#include "WaveBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace platform::sound;
using wavetest::Encoding;
using wavetest::Format;
using namespace pulsetest;

namespace {

// What the server says of the player's stream: "yes" or "no" after "Corked:", "" when not listed.
std::string corked()
{
    std::string out;
    if (FILE* p = popen("pactl list sink-inputs 2>/dev/null", "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    const auto at = out.find("Corked: ");
    if (at == std::string::npos) return "";
    return out.substr(at + 8, out.find('\n', at) - at - 8);
}

}  // namespace

TEST(RestingOutput, WhileNothingSoundsTheStreamRestsAndTheNextSoundStartsWithinAQuarterSecond)
{
    if (!onPath("pulseaudio") || !onPath("parec") || !onPath("pactl"))
        GTEST_SKIP() << "no PulseAudio server on this machine";
    SoundCache::shared().clear();
    wavetest::TempDir dir;
    const PulseServer pa(dir);
    std::unique_ptr<Device> device = pa.openDefaultOutput();
    ASSERT_NE(device, nullptr) << "no output on the test's server";

    // A one-shot of two constants, a quarter second each, and a loop of a third.
    constexpr std::size_t kShotFrames = 24000;
    std::vector<float> shotSamples(2 * kShotFrames, 0.25f);
    std::fill(shotSamples.begin(), shotSamples.begin() + kShotFrames, 0.375f);
    wavetest::writeWave(dir / "shot.msf", Format{Encoding::Float, 32, 2, 48000}, shotSamples);
    wavetest::writeWave(dir / "loop.msf", Format{Encoding::Float, 32, 2, 48000}, std::vector<float>(2 * 4800, 0.125f));
    auto shot = device->createSoundBufferFromFile((dir / "shot.msf").string(), BufferDesc{});
    auto loop = device->createSoundBufferFromFile((dir / "loop.msf").string(), BufferDesc{});
    ASSERT_NE(shot, nullptr);
    ASSERT_NE(loop, nullptr);

    // Each way into silence: nothing played yet; a one-shot played to its end; a loop stopped.
    // Each time the stream rests, corked on the server, and the one-shot played next begins
    // within 250 ms of the sink's time after the play, whole and at its level.
    for (const char* before : {"nothing played yet", "a one-shot played to its end", "a loop stopped"}) {
        SCOPED_TRACE(before);
        if (std::string(before) == "a loop stopped") {
            ASSERT_TRUE(loop->play(DSBPLAY_LOOPING));
            ASSERT_TRUE(waitFor([&] { return !device->isResting(); }));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ASSERT_TRUE(loop->stop());
        }
        ASSERT_TRUE(waitFor([&] { return device->isResting(); })) << "the stream rests while nothing sounds";
        EXPECT_TRUE(waitFor([] { return corked() == "yes"; }, 10, 50)) << "the server holds the stream corked";

        Monitor monitor;
        ASSERT_TRUE(waitFor([&] { return monitor.frames() >= 14400; })) << "the sink's monitor records";
        // The play comes right after a block of the monitor arrived, so that the frames read so
        // far are where the sink is.
        const std::size_t last = monitor.frames();
        ASSERT_TRUE(waitFor([&] { return monitor.frames() != last; }));
        const std::size_t atPlay = monitor.frames();
        ASSERT_TRUE(shot->play(DSBPLAY_DEFAULT));
        EXPECT_TRUE(waitFor([&] { return !device->isResting(); }, 2)) << "the play ends the rest";
        EXPECT_EQ(corked(), "no");
        ASSERT_TRUE(waitFor([&] { return monitor.frames() >= atPlay + kShotFrames + 24000; }));
        monitor.finish();

        // The one-shot's second half, found whole, places the one-shot in the sink's time: a sink
        // that takes back what it has rendered ahead to play the sound at once shows its monitor
        // only the part after the point taken back, so the first half may look shorter.
        const std::vector<std::int16_t> s = monitor.samples();
        const std::size_t frames = s.size() / 2;
        auto at = [&](std::size_t n, int level) { return std::abs(s[2 * n] - level) <= 2 && std::abs(s[2 * n + 1] - level) <= 2; };
        std::size_t second = atPlay > 12000 ? atPlay - 12000 : 0;
        while (second < frames && !at(second, 8192)) ++second;
        ASSERT_LT(second, frames) << "the one-shot was heard";
        std::size_t secondEnd = second;
        while (secondEnd < frames && at(secondEnd, 8192)) ++secondEnd;
        EXPECT_EQ(secondEnd - second, kShotFrames / 2) << "the second half whole";
        EXPECT_TRUE(second > 0 && at(second - 1, 12288)) << "the first half before it";
        const double began = (static_cast<double>(second) - static_cast<double>(kShotFrames / 2) -
                              static_cast<double>(atPlay)) / 48000.0;
        EXPECT_LE(began, 0.250) << "the one-shot began " << began * 1000.0 << " ms after the play";
        ASSERT_TRUE(waitFor([&] { return shot->getStatus() == 0u; })) << "the one-shot ends";
    }
    shot.reset();
    loop.reset();
    device.reset();
}

// A command that comes while the output's thread still looks at the one before it must not be
// slept through, or the stream stays corked until some later command. The quiet callback below
// answers the first wake "quiet" and lets a sound arrive, with its own wake, at that very moment:
// the instant a command of another thread lands right after the thread has looked.
TEST(RestingOutput, AWakeThatComesWhileTheThreadStillHandlesTheLastIsNotLost)
{
    if (!onPath("pulseaudio")) GTEST_SKIP() << "no PulseAudio server on this machine";
    wavetest::TempDir dir;
    const PulseServer pa(dir);
    std::atomic<bool> sounding{false};
    std::atomic<bool> armed{false};
    std::atomic<PulseOutput*> output{nullptr};
    const auto mix = [&](float* out, std::size_t frames) {
        std::fill(out, out + 2 * frames, sounding.load() ? 0.25f : 0.0f);
    };
    const auto quiet = [&] {
        if (armed.exchange(false)) {
            sounding = true;
            output.load()->wake();
            return true;  // the sound came after this answer
        }
        return !sounding.load();
    };
    std::unique_ptr<PulseOutput> owner;
    ASSERT_TRUE(waitFor([&] { return (owner = PulseOutput::open(48000, 1024, 3, mix, quiet)) != nullptr; }, 10, 100))
        << "no output on the test's server";
    output = owner.get();

    ASSERT_TRUE(waitFor([&] { return owner->resting(); })) << "the stream rests while nothing sounds";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // requests sent before the cork are served
    armed = true;
    owner->wake();
    ASSERT_TRUE(waitFor([&] { return !armed.load(); }, 2)) << "the first wake was looked at";
    EXPECT_TRUE(waitFor([&] { return !owner->resting(); }, 2)) << "the second wake ends the rest";
    owner.reset();
}
