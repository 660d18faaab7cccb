// The default output through a real PulseAudio server: a server of the test's own (null sink,
// private socket) is started when the machine has one installed; the test is skipped otherwise.
#include "platform/sound/DirectSound.h"
#include "platform/sound/SoundFile.h"
#include "PulseServer.h"
#include "SinkMonitor.h"
#include "WaveBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace platform::sound;
using wavetest::Encoding;
using wavetest::Format;
using namespace pulsetest;

TEST(PulseAudioOutput, TheDefaultOutputPlaysALoopThroughTheServerWithoutAGap)
{
    if (!onPath("pulseaudio") || !onPath("parec")) GTEST_SKIP() << "no PulseAudio server on this machine";
    SoundCache::shared().clear();
    wavetest::TempDir dir;
    const PulseServer pa(dir);
    std::unique_ptr<Device> device = pa.openDefaultOutput();
    ASSERT_NE(device, nullptr) << "no output on the test's server";
    EXPECT_FALSE(device->isOffline());
    EXPECT_EQ(device->outputRate(), 48000);

    // A loop of a constant on both sides: what the sink's monitor records is that constant. The
    // monitor is read while it plays, and the test waits in the sink's own time: a null sink left
    // without a running stream sleeps up to its longest latency, and on a busy machine its monitor
    // may deliver the loop's start seconds after the play. Once the loop is heard, two seconds of
    // it are recorded and must hold its level without a gap.
    wavetest::writeWave(dir / "loop.msf", Format{Encoding::Float, 32, 2, 48000}, std::vector<float>(2 * 4800, 0.25f));
    Monitor monitor;
    ASSERT_TRUE(waitFor([&] { return monitor.frames() > 0; }, 20, 10)) << "the sink's monitor records";
    std::unique_ptr<SecondaryBuffer> b = device->createSoundBufferFromFile((dir / "loop.msf").string(), BufferDesc{});
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->play(DSBPLAY_LOOPING));

    const auto atLevel = [](const std::vector<std::int16_t>& s, std::size_t n) {
        return std::abs(s[2 * n] - 8192) <= 2 && std::abs(s[2 * n + 1] - 8192) <= 2;
    };
    std::size_t onset = 0;
    const bool heard = waitFor(
        [&] {
            const std::vector<std::int16_t> s = monitor.samples();
            const std::size_t frames = s.size() / 2;
            while (onset < frames && !atLevel(s, onset)) ++onset;
            return onset < frames;
        },
        30, 20);
    ASSERT_TRUE(heard) << "the loop was heard within 30 s of the play; the sink recorded " << monitor.frames()
                       << " frames, the output " << (device->isResting() ? "rests" : "runs");
    ASSERT_TRUE(waitFor([&] { return monitor.frames() >= onset + 2 * 48000; }, 30, 20))
        << "two seconds of the sink after the loop's start";
    monitor.finish();
    b.reset();
    device.reset();  // joins the output's thread

    const std::vector<std::int16_t> s = monitor.samples();
    const std::size_t frames = s.size() / 2;
    std::size_t off = 0, first = frames, last = 0;
    for (std::size_t n = onset; n < frames; ++n) {
        if (atLevel(s, n)) continue;
        ++off;
        first = std::min(first, n);
        last = n;
    }
    EXPECT_EQ(off, 0u) << "the loop, without gaps, at its level from frame " << onset << "; off from frame " << first
                       << " to " << last << " of " << frames;
}
