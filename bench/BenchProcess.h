// Child processes and /proc readings for the benchmarks that run the whole player: programs started
// in process groups of their own with extra environment variables, ended politely then by force,
// files read whole, and the player found inside the pid namespace it is launched in.
#pragma once

#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace benchproc {

using Env = childproc::Env;

// Says what went wrong, after the benchmark's own name, and ends the benchmark.
[[noreturn]] inline void fail(const std::string& what)
{
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what.c_str());
    std::exit(1);
}

// Starts argv in a process group of its own with extra environment variables, in `cwd` when one is
// given, its output into logFile (or, with none, where the benchmark's own output goes).
inline pid_t spawn(const std::vector<std::string>& argv, const Env& env, const std::string& cwd, const std::string& logFile)
{
    const pid_t pid = childproc::start(argv, env, cwd, logFile);
    if (pid < 0) fail("fork failed");
    return pid;
}

// Ends the process group of `pid`: politely first, by force after five seconds.
inline void stop(pid_t pid) { childproc::endGroup(pid); }

// Runs argv to its end, its output discarded; its exit status, or -1 when it did not exit.
inline int run(const std::vector<std::string>& argv, const Env& env)
{
    const pid_t pid = spawn(argv, env, "", "/dev/null");
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The first child of `pid`, 0 when it has none.
inline pid_t childOf(pid_t pid)
{
    std::istringstream in(readFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
    pid_t child = 0;
    in >> child;
    return child;
}

// The player of the program folder, started with env in a pid namespace of its own (so that
// another running player never trips its single-instance check), its output into `log`.
struct LaunchedPlayer {
    pid_t launcher = 0;  // the namespace's launcher, whose process group holds the player
    pid_t pid = 0;       // the player itself
};

inline LaunchedPlayer launchPlayer(const std::filesystem::path& folder, const Env& env, const std::filesystem::path& log)
{
    LaunchedPlayer p;
    p.launcher = spawn({"unshare", "--pid", "--fork", "--mount-proc", "--kill-child", (folder / "Meadowlight").string()},
                       env, folder.string(), log.string());
    for (int i = 0; i < 100 && p.pid == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        p.pid = childOf(p.launcher);
    }
    if (p.pid == 0) fail("the player did not start (see " + log.string() + ")");
    return p;
}

// The benchmark's work folder, a new /tmp/<prefix>-XXXXXX, and in its "program" folder a copy of
// the program folder: `builtProgram`, or the one after --program on the command line.
struct WorkFolder {
    std::filesystem::path work;
    std::filesystem::path folder;
};

inline WorkFolder copyProgramFolder(int argc, char** argv, const std::filesystem::path& builtProgram, const std::string& prefix)
{
    namespace fs = std::filesystem;
    fs::path program = builtProgram;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--program") program = argv[i + 1];
    if (!fs::exists(program / "Meadowlight") || !fs::exists(program / "main.mdb"))
        fail("no program folder at " + program.string() + " (build the program_folder target first)");

    std::string tmpl = "/tmp/" + prefix + "-XXXXXX";
    if (!mkdtemp(tmpl.data())) fail("cannot make a work folder");
    WorkFolder w{tmpl, fs::path(tmpl) / "program"};
    fs::copy(program, w.folder, fs::copy_options::recursive);
    return w;
}

}  // namespace benchproc
