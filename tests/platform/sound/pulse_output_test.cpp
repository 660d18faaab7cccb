// The default output through a real PulseAudio server: a server of the test's own (null sink,
// private socket) is started when the machine has one installed; the test is skipped otherwise.
#include "platform/sound/DirectSound.h"
#include "platform/sound/SoundFile.h"
#include "PulseServer.h"
#include "WaveBytes.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace platform::sound;
using wavetest::Encoding;
using wavetest::Format;
using namespace pulsetest;

namespace {

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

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
    // monitor records from before the play: a null sink left without a running stream sleeps up to
    // its longest latency, and a recording that connects later may find the loop's start still
    // waiting for the sink's next wake-up.
    wavetest::writeWave(dir / "loop.msf", Format{Encoding::Float, 32, 2, 48000}, std::vector<float>(2 * 4800, 0.25f));
    const std::string raw = (dir / "monitor.raw").string();
    std::unique_ptr<SecondaryBuffer> b;
    {
        const Child rec{start({"sh", "-c", "exec parec -d test.monitor --latency-msec=20 --raw --format=s16le --rate=48000 --channels=2 > '" + raw + "'"})};
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        b = device->createSoundBufferFromFile((dir / "loop.msf").string(), BufferDesc{});
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(b->play(DSBPLAY_LOOPING));
        std::this_thread::sleep_for(std::chrono::seconds(3));
    }
    b.reset();
    device.reset();  // joins the output's thread

    const std::string bytes = readAll(raw);
    ASSERT_GT(bytes.size(), 4u * 48000u) << "at least a second recorded";
    const auto* s = reinterpret_cast<const std::int16_t*>(bytes.data());
    const std::size_t frames = bytes.size() / 4;
    const auto atLevel = [&](std::size_t n) { return std::abs(s[2 * n] - 8192) <= 2 && std::abs(s[2 * n + 1] - 8192) <= 2; };
    std::size_t onset = 0;
    while (onset < frames && !atLevel(onset)) ++onset;
    ASSERT_LT(onset + 48000, frames) << "the loop sounded for at least its last second of the recording";
    std::size_t off = 0, first = frames, last = 0;
    for (std::size_t n = onset; n < frames; ++n) {
        if (atLevel(n)) continue;
        ++off;
        first = std::min(first, n);
        last = n;
    }
    EXPECT_EQ(off, 0u) << "the loop, without gaps, at its level from frame " << onset << "; off from frame " << first
                       << " to " << last << " of " << frames;
}
