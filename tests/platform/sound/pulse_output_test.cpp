// The default output through a real PulseAudio server: a server of the test's own (null sink,
// private socket) is started when the machine has one installed; the test is skipped otherwise.
#include "platform/sound/DirectSound.h"
#include "platform/sound/SoundFile.h"
#include "WaveBytes.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace platform::sound;
using wavetest::Encoding;
using wavetest::Format;

namespace {

bool onPath(const char* program)
{
    const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

pid_t start(const std::vector<std::string>& argv, const std::string& out = "/dev/null")
{
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        if (FILE* f = std::fopen(out.c_str(), "w")) {
            dup2(fileno(f), 1);
            dup2(fileno(f), 2);
        }
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}

void end(pid_t pid)
{
    if (pid <= 0) return;
    kill(-pid, SIGTERM);
    for (int i = 0; i < 50; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A child process ended when the test ends, whatever way it ends.
struct Child {
    pid_t pid;
    ~Child() { end(pid); }
};

// An environment variable set for the test's length and put back afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace

TEST(PulseAudioOutput, TheDefaultOutputPlaysALoopThroughTheServerWithoutAGap)
{
    if (!onPath("pulseaudio") || !onPath("parec")) GTEST_SKIP() << "no PulseAudio server on this machine";
    SoundCache::shared().clear();
    wavetest::TempDir dir;
    const std::string socket = (dir / "native").string();
    ScopedEnv server("PULSE_SERVER", ("unix:" + socket).c_str());
    ScopedEnv runtime("PULSE_RUNTIME_PATH", (dir / "").c_str());
    ScopedEnv state("PULSE_STATE_PATH", (dir / "").c_str());
    ScopedEnv home("HOME", (dir / "").c_str());
    ScopedEnv driver("SDL_AUDIODRIVER", nullptr);
    const Child pa{start({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                            "--disallow-exit", "--load=module-null-sink sink_name=test rate=48000",
                            "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket},
                           (dir / "server.log").string())};
    std::unique_ptr<Device> device;
    for (int i = 0; i < 100 && !device; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (access(socket.c_str(), F_OK) == 0) device = Device::create(DeviceList(std::vector<DeviceList::Entry>{{"Primary Sound Driver", ""}}), 1);
    }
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
