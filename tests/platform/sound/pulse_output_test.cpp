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

    // A loop of a constant on both sides: what the sink's monitor records is that constant.
    wavetest::writeWave(dir / "loop.msf", Format{Encoding::Float, 32, 2, 48000}, std::vector<float>(2 * 4800, 0.25f));
    auto b = device->createSoundBufferFromFile((dir / "loop.msf").string(), BufferDesc{});
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->play(DSBPLAY_LOOPING));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string raw = (dir / "monitor.raw").string();
    {
        const Child rec{start({"sh", "-c", "exec parec -d test.monitor --latency-msec=20 --raw --format=s16le --rate=48000 --channels=2 > '" + raw + "'"})};
        std::this_thread::sleep_for(std::chrono::seconds(3));
    }
    b.reset();
    device.reset();  // joins the output's thread

    const std::string bytes = readAll(raw);
    ASSERT_GT(bytes.size(), 4u * 24000u) << "at least half a second recorded";
    const auto* s = reinterpret_cast<const std::int16_t*>(bytes.data());
    const std::size_t frames = bytes.size() / 4;
    // The monitor's first moments may hold what the sink played before the recording began.
    const std::size_t from = 12000;
    std::size_t atLevel = 0, first = frames, last = 0;
    for (std::size_t n = from; n < frames; ++n) {
        if (std::abs(s[2 * n] - 8192) <= 2 && std::abs(s[2 * n + 1] - 8192) <= 2) {
            ++atLevel;
        } else {
            first = std::min(first, n);
            last = n;
        }
    }
    EXPECT_EQ(atLevel, frames - from) << "the loop, without gaps, at its level; off from frame " << first << " to " << last
                                      << " of " << frames;
}
