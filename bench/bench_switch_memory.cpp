// The player's memory over a long day of environment switches, as a user makes them: the whole
// player from the shipped program folder on a virtual display of its own (Xvfb) and a PulseAudio
// server of its own (null sink), the environment switched by the keypad's "+" key (xdotool) at a
// fixed interval. After a warm-up of switches (every environment loaded and heard a while), the
// resident size and its anonymous part are sampled after every switch; the report gives both at
// the start and the end of the measured switches and their growth.
// Options: --switches N (default 360: an hour at 10 s), --interval S (seconds, default 10),
// --warmup N (switches before the measurement, default 60), --program DIR for another build's
// program folder, --often (every one-shot sound of the copied database made the most frequent, so
// that the warm-up has decoded every sound file once and the decoded-file cache holds all of them:
// what remains is growth that is not the cache filling).
// The decoded-file cache takes an environment's one-shots when it loads, so once the warm-up has
// loaded every environment, what the resident size still gains is not the cache filling; --often
// shows the same with every one-shot heard within the warm-up.
#include "BenchProcess.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

namespace fs = std::filesystem;
using namespace benchproc;

namespace {

// The output of argv run with env (no shell).
std::string output(const std::vector<std::string>& argv, const Env& env)
{
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        dup2(fds[1], 1);
        close(fds[0]);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return out;
}

// kB of a field of /proc/<pid>/status ("VmRSS", "RssAnon").
long statusKb(pid_t pid, const std::string& field)
{
    std::istringstream in(readFile("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
    return -1;
}

}  // namespace

int main(int argc, char** argv)
{
    int switches = 360, warmup = 60;
    double interval = 10.0;
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--switches") switches = std::max(1, std::atoi(argv[++i]));
        else if (a == "--interval") interval = std::max(0.5, std::atof(argv[++i]));
        else if (a == "--warmup") warmup = std::max(0, std::atoi(argv[++i]));
    }
    bool often = false;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--often") often = true;
    const auto [work, folder] = copyProgramFolder(argc, argv, MEADOWLIGHT_PROGRAM_DIR, "ml-bench-memory");
    if (often) {
        // The database's key is the program folder's password setting.
        std::string password;
        std::istringstream conf(readFile((folder / "Meadowlight.conf").string()));
        for (std::string line; std::getline(conf, line);)
            if (line.rfind("DatabasePassword=", 0) == 0) password = line.substr(17);
        const std::string key = "PRAGMA key = '" + password + "';";
        const std::string db = (folder / "main.mdb").string();
        std::istringstream envs(output({"sqlcipher", "-cmd", key, db, "select b from e;"}, {}));
        int tables = 0;
        for (std::string b; std::getline(envs, b);) {
            if (b.empty() || b.find_first_not_of("0123456789") != std::string::npos) continue;
            run({"sqlcipher", "-cmd", key, db,
                 "update \"" + b + "\" set c = 1 where c > 0 and a <> 'Sound Loops' and a <> 'Brainwaves';"},
                {});
            ++tables;
        }
        if (tables == 0) fail("no environment table in the copied database");
    }

    // A display and a sound server of the benchmark's own.
    const std::string display = ":" + std::to_string(200 + getpid() % 300);
    const pid_t xvfb = spawn({"Xvfb", display, "-screen", "0", "1600x1200x24", "-nolisten", "tcp"}, {}, "", (work / "x.log").string());
    const fs::path pulse = work / "pulse";
    fs::create_directories(pulse);
    const std::string socket = (pulse / "native").string();
    Env env = {{"PULSE_SERVER", "unix:" + socket}, {"PULSE_RUNTIME_PATH", pulse.string()},
               {"PULSE_STATE_PATH", pulse.string()}, {"PULSE_COOKIE", (pulse / "cookie").string()},
               {"DISPLAY", display}};
    Env serverEnv = env;
    serverEnv.push_back({"HOME", pulse.string()});
    const pid_t server = spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                                "--disallow-exit", "--load=module-null-sink sink_name=bench rate=48000",
                                "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket},
                               serverEnv, pulse.string(), (pulse / "server.log").string());
    bool up = false;
    for (int i = 0; i < 100 && !up; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        up = run({"pactl", "info"}, env) == 0;
    }
    if (!up) fail("the PulseAudio server did not start");

    Env playerEnv = env;
    playerEnv.push_back({"MEADOWLIGHT_HOME", folder.string()});
    playerEnv.push_back({"SDL_AUDIODRIVER", "pulseaudio"});
    playerEnv.push_back({"QT_QPA_PLATFORM", "xcb"});
    playerEnv.push_back({"XDG_CONFIG_HOME", (folder / "xdg-config").string()});
    const auto [launcher, player] = launchPlayer(folder, playerEnv, work / "player.log");

    // The main window: its caption names the environment.
    std::string window;
    for (int i = 0; i < 300 && window.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::istringstream ids(output({"xdotool", "search", "--onlyvisible", "--name", "Environment"}, env));
        ids >> window;
    }
    if (window.empty()) fail("the player's window did not show");
    // Past the start-up and the first-run sampler.
    std::this_thread::sleep_for(std::chrono::seconds(35));

    auto press = [&] {
        run({"xdotool", "windowfocus", "--sync", window}, env);
        run({"xdotool", "key", "KP_Add"}, env);
    };
    const auto wait = std::chrono::duration<double>(interval);
    for (int i = 0; i < warmup; ++i) {
        press();
        std::this_thread::sleep_for(wait);
    }
    const long rss0 = statusKb(player, "VmRSS"), anon0 = statusKb(player, "RssAnon");
    const std::string caption0 = output({"xdotool", "getwindowname", window}, env);
    long rssMax = rss0;
    std::printf("environment switches by the keypad's + key, every %.1f s, after %d switches of warm-up%s\n", interval,
                warmup, often ? " (every one-shot sound at the most frequent)" : "");
    std::printf("  switches  resident MB  anonymous MB\n");
    std::printf("  %8d  %11.1f  %12.1f\n", 0, rss0 / 1024.0, anon0 / 1024.0);
    for (int i = 0; i < switches; ++i) {
        press();
        std::this_thread::sleep_for(wait);
        rssMax = std::max(rssMax, statusKb(player, "VmRSS"));
        if ((i + 1) % std::max(1, switches / 10) == 0 && i + 1 < switches)
            std::printf("  %8d  %11.1f  %12.1f\n", i + 1, statusKb(player, "VmRSS") / 1024.0,
                        statusKb(player, "RssAnon") / 1024.0);
        std::fflush(stdout);
    }
    const long rss1 = statusKb(player, "VmRSS"), anon1 = statusKb(player, "RssAnon");
    const std::string caption1 = output({"xdotool", "getwindowname", window}, env);

    std::printf("  %8d  %11.1f  %12.1f\n", switches, rss1 / 1024.0, anon1 / 1024.0);
    std::printf("  caption before: %s", caption0.c_str());
    std::printf("  caption after:  %s", caption1.c_str());
    std::printf("  resident size   %8.1f MB -> %8.1f MB after %d switches (highest %.1f MB)\n", rss0 / 1024.0,
                rss1 / 1024.0, switches, rssMax / 1024.0);
    std::printf("  anonymous       %8.1f MB -> %8.1f MB\n", anon0 / 1024.0, anon1 / 1024.0);
    std::printf("  growth          %+8.2f MB resident, %+.1f kB per switch   (aim: under 2 MB)\n",
                (rss1 - rss0) / 1024.0, static_cast<double>(rss1 - rss0) / switches);

    stop(launcher);
    stop(server);
    stop(xvfb);
    std::error_code ec;
    fs::remove_all(work, ec);
    return 0;
}
