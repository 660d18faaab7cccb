// The test sink's monitor read while it plays (the frames so far, in the sink's own time), and a
// wait for a condition with a deadline.
#pragma once

#include "PulseServer.h"

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace pulsetest {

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

}  // namespace pulsetest
