// A private PulseAudio server for the sound tests: child processes in process groups of their own,
// ended when the test ends; environment variables set for the test's length; the server itself
// (null sink "test", private socket in the test's folder) and the default output opened on it.
#pragma once

#include "platform/sound/DirectSound.h"
#include "WaveBytes.h"
#include "tests/support/ChildProcess.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pulsetest {

// Whether `program` is found on PATH.
inline bool onPath(const char* program)
{
    const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Starts argv in a process group of its own; its output goes to `log`, and its standard output to
// `outFd` instead when one is given.
inline pid_t start(const std::vector<std::string>& argv, int outFd = -1, const std::string& log = "/dev/null")
{
    return childproc::start(argv, {}, {}, log, outFd);
}

inline void end(pid_t pid) { childproc::endGroup(pid); }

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
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// A PulseAudio server of the test's own in `dir`: a null sink "test" at 48 kHz and a private
// socket; the clients of this process are pointed at it (and SDL at its default driver) while it
// lives. Its log is dir/server.log.
class PulseServer {
public:
    explicit PulseServer(const wavetest::TempDir& dir)
        : socket_((dir / "native").string()),
          server_("PULSE_SERVER", ("unix:" + socket_).c_str()),
          runtime_("PULSE_RUNTIME_PATH", (dir / "").c_str()),
          state_("PULSE_STATE_PATH", (dir / "").c_str()),
          home_("HOME", (dir / "").c_str()),
          driver_("SDL_AUDIODRIVER", nullptr),
          pa_{start({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                     "--disallow-exit", "--load=module-null-sink sink_name=test rate=48000",
                     "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket_},
                    -1, (dir / "server.log").string())}
    {
    }

    // The default output opened on the server, once its socket is there; null after ten seconds.
    std::unique_ptr<platform::sound::Device> openDefaultOutput() const
    {
        using platform::sound::Device;
        using platform::sound::DeviceList;
        std::unique_ptr<Device> device;
        for (int i = 0; i < 100 && !device; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (access(socket_.c_str(), F_OK) == 0)
                device = Device::create(DeviceList(std::vector<DeviceList::Entry>{{"Primary Sound Driver", ""}}), 1);
        }
        return device;
    }

private:
    std::string socket_;
    ScopedEnv server_;
    ScopedEnv runtime_;
    ScopedEnv state_;
    ScopedEnv home_;
    ScopedEnv driver_;
    Child pa_;
};

}  // namespace pulsetest
