// The default output rests while nothing sounds and plays the next sound at once: a real
// PulseAudio server of the test's own (null sink, private socket), the real device and mixer, and
// the sink's monitor read as it plays, so that every figure is in the sink's own audio time. The
// test is skipped on a machine without a PulseAudio server.
#include "platform/sound/DirectSound.h"
#include "platform/sound/SoundFile.h"
#include "PulseServer.h"
#include "WaveBytes.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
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

// Asks pred every `stepMs` for at most `seconds`.
template <class Pred>
bool waitFor(Pred pred, int seconds = 10, int stepMs = 1)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
    }
    return pred();
}

// The sink's monitor, read while it plays: the frames so far, in the sink's own time.
class Monitor {
public:
    Monitor()
    {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = start({"parec", "-d", "test.monitor", "--latency-msec=10", "--raw", "--format=s16le", "--rate=48000",
                      "--channels=2"},
                     fds[1]);
        close(fds[1]);
        fd_ = fds[0];
        reader_ = std::thread([this] {
            std::int16_t buf[2048];
            for (;;) {
                const ssize_t n = read(fd_, buf, sizeof buf);
                if (n <= 0) break;
                std::lock_guard lock(mutex_);
                pending_.insert(pending_.end(), reinterpret_cast<char*>(buf), reinterpret_cast<char*>(buf) + n);
                const std::size_t whole = pending_.size() / 4 * 4;
                for (std::size_t k = 0; k < whole; k += 2) {
                    std::int16_t v;
                    std::memcpy(&v, pending_.data() + k, 2);
                    samples_.push_back(v);
                }
                pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(whole));
            }
        });
    }
    ~Monitor() { finish(); }
    void finish()
    {
        end(pid_);
        pid_ = 0;
        if (reader_.joinable()) reader_.join();
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    std::size_t frames()
    {
        std::lock_guard lock(mutex_);
        return samples_.size() / 2;
    }
    std::vector<std::int16_t> samples()
    {
        std::lock_guard lock(mutex_);
        return samples_;
    }

private:
    pid_t pid_ = 0;
    int fd_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::vector<char> pending_;
    std::vector<std::int16_t> samples_;
};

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
