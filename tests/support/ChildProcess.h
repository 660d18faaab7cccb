// Child processes for the tests and benchmarks that run other programs (a sound server, a recorder,
// the player): each in a process group of its own, ended politely and then by force.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace childproc {

using Env = std::vector<std::pair<std::string, std::string>>;

// Starts argv in a process group of its own with extra environment variables, in `cwd` when one is
// given. Its output goes to `log` (with none, where the caller's goes), its standard output to
// `outFd` instead when one is given. -1 when no process could be made.
inline pid_t start(const std::vector<std::string>& argv, const Env& env = {}, const std::string& cwd = {},
                   const std::string& log = {}, int outFd = -1)
{
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
        if (!log.empty()) {
            if (FILE* f = std::fopen(log.c_str(), "w")) {
                dup2(fileno(f), 1);
                dup2(fileno(f), 2);
            }
        }
        if (outFd >= 0) dup2(outFd, 1);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}

// Ends the process group of `pid`: politely first, by force after five seconds.
inline void endGroup(pid_t pid)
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

}  // namespace childproc
