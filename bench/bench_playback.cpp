// The sound path as a user lives with it, through a real PulseAudio server (started here, with
// null sinks, on a socket of its own):
//  1. side by side in one run, each on a null sink of its own so that none shortens another's
//     buffer: the whole player playing the shipped default environment (on a virtual display of
//     its own), `paplay` of a 48 kHz stereo file alone on its sink, and `gst-launch-1.0` playing a
//     10 s file in a loop; their CPU shares, the player's ratio to each, the wake-ups per second of
//     each and the share of each player thread;
//  2. the same player with "Mute All" ticked (clicked on its Preferences page), against its own
//     share while playing from the first run (the aim is at most 0.2);
//  3. every core loaded (2 x cores busy processes) for as long while the mixer plays the default
//     environment's loop and one-shot after one-shot on the PulseAudio output in this process, whose
//     main thread (standing for the user-interface thread) never rests: it makes, changes and drops
//     buffers without a pause. The null sink's monitor is recorded and searched for gaps (runs of
//     digital silence of 5 ms or more).
// The shipped default collection steps to its next environment every two minutes, whether muted or
// not; the playing and the muted runs each last that long by default, so that each holds one step
// and the two are compared over the same work.
// Options: --seconds N (default 120) for every run, --no-load to skip the third, --program DIR for
// another build's program folder.
#include "platform/sound/DirectSound.h"
#include "BenchProcess.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace benchproc;

namespace {

// Time on a CPU in nanoseconds from a /proc schedstat file.
std::uint64_t runNanoseconds(const std::string& schedstatPath)
{
    std::istringstream in(readFile(schedstatPath));
    std::uint64_t ns = 0;
    in >> ns;
    return ns;
}

std::uint64_t contextSwitches(const std::string& statusPath)
{
    std::istringstream in(readFile(statusPath));
    std::string line;
    std::uint64_t n = 0;
    while (std::getline(in, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
            n += std::stoull(line.substr(line.find(':') + 1));
    return n;
}

std::string trim(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

struct ThreadSample {
    std::string name;
    std::uint64_t ns = 0;
    std::uint64_t switches = 0;
};

std::map<int, ThreadSample> threads(pid_t pid)
{
    std::map<int, ThreadSample> out;
    const std::string base = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(base, ec)) {
        const int tid = std::atoi(e.path().filename().c_str());
        ThreadSample t;
        t.name = trim(readFile(e.path() / "comm"));
        t.ns = runNanoseconds(e.path() / "schedstat");
        t.switches = contextSwitches(e.path() / "status");
        out[tid] = t;
    }
    return out;
}

bool isAudioThread(const std::string& name)
{
    return name.rfind("SDLAudio", 0) == 0 || name == "ml-audio";
}

void writeWave(const std::string& path, int rate, int seconds)
{
    const std::uint32_t frames = static_cast<std::uint32_t>(rate * seconds);
    const std::uint32_t dataBytes = frames * 4;
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(2);
    u32(static_cast<std::uint32_t>(rate));
    u32(static_cast<std::uint32_t>(rate) * 4);
    u16(4);
    u16(16);
    out.write("data", 4);
    u32(dataBytes);
    std::uint64_t noise = 12345;
    std::vector<std::int16_t> block;
    for (std::uint32_t n = 0; n < frames; ++n) {
        noise = noise * 6364136223846793005ULL + 1442695040888963407ULL;
        const double tone = 0.2 * std::sin(2.0 * M_PI * 220.0 * n / rate);
        const double v = tone + 0.05 * (static_cast<double>(noise >> 40) / 16777216.0 - 0.5);
        const auto s = static_cast<std::int16_t>(std::lround(v * 32767.0));
        block.push_back(s);
        block.push_back(s);
        if (block.size() >= 8192) {
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 2));
            block.clear();
        }
    }
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 2));
}

struct Server {
    fs::path dir;
    pid_t pid = 0;
    std::vector<std::pair<std::string, std::string>> clientEnv;

    explicit Server(const fs::path& work)
    {
        dir = work / "pulse";
        fs::create_directories(dir);
        const std::string socket = (dir / "native").string();
        clientEnv = {{"PULSE_SERVER", "unix:" + socket}, {"PULSE_RUNTIME_PATH", dir.string()},
                     {"PULSE_STATE_PATH", dir.string()}, {"PULSE_COOKIE", (dir / "cookie").string()}};
        std::vector<std::pair<std::string, std::string>> env = clientEnv;
        env.push_back({"HOME", dir.string()});
        pid = spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                     "--disallow-exit", "--load=module-null-sink sink_name=bench rate=48000",
                     "--load=module-null-sink sink_name=lone rate=48000",
                     "--load=module-null-sink sink_name=gst rate=48000",
                     "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket},
                    env, dir.string(), (dir / "server.log").string());
        for (int i = 0; i < 100; ++i) {
            if (run({"pactl", "info"}, clientEnv) == 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        fail("the PulseAudio server did not start (see " + (dir / "server.log").string() + ")");
    }
    ~Server() { stop(pid); }
};

struct Player {
    pid_t launcher = 0;
    pid_t pid = 0;

    Player(const fs::path& folder, const Server& server, const std::string& display, const fs::path& log)
    {
        std::vector<std::pair<std::string, std::string>> env = server.clientEnv;
        env.push_back({"MEADOWLIGHT_HOME", folder.string()});
        env.push_back({"SDL_AUDIODRIVER", "pulseaudio"});
        env.push_back({"QT_QPA_PLATFORM", "xcb"});
        env.push_back({"DISPLAY", display});
        env.push_back({"XDG_CONFIG_HOME", (folder / "xdg-config").string()});
        const LaunchedPlayer p = launchPlayer(folder, env, log);
        launcher = p.launcher;
        pid = p.pid;
    }
    ~Player() { stop(launcher); }

    // Waits until the player's sound stream exists.
    bool waitForAudioThread(int seconds) const
    {
        for (int i = 0; i < seconds * 10; ++i) {
            for (const auto& [tid, t] : threads(pid))
                if (isAudioThread(t.name)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
};

// The output of a command run with the server's client environment.
std::string capture(const std::string& command, const std::vector<std::pair<std::string, std::string>>& env)
{
    std::string line;
    for (const auto& [k, v] : env) line += k + "='" + v + "' ";
    line += command;
    std::string out;
    if (FILE* p = popen(line.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// The server's view of the player's stream: its buffer and the sink's latency, in ms.
std::string streamLatency(const std::vector<std::pair<std::string, std::string>>& env)
{
    std::istringstream in(capture("pactl list sink-inputs", env));
    std::string line, buffer, sink;
    bool player = false;
    while (std::getline(in, line)) {
        if (line.rfind("Sink Input #", 0) == 0) {
            player = false;
            buffer.clear();
            sink.clear();
        }
        if (line.find("application.name = \"Meadowlight\"") != std::string::npos) player = true;
        const auto trimmed = line.substr(line.find_first_not_of(" \t") == std::string::npos ? 0 : line.find_first_not_of(" \t"));
        if (trimmed.rfind("Buffer Latency:", 0) == 0) buffer = trimmed;
        if (trimmed.rfind("Sink Latency:", 0) == 0) sink = trimmed;
        if (player && !buffer.empty() && !sink.empty()) return buffer + ", " + sink;
    }
    return "(not reported)";
}

// The server's word on whether the player's stream is corked ("yes", "no"; "" when not listed).
std::string streamCorked(const std::vector<std::pair<std::string, std::string>>& env)
{
    std::istringstream in(capture("pactl list sink-inputs", env));
    std::string line, corked;
    bool player = false;
    while (std::getline(in, line)) {
        if (line.rfind("Sink Input #", 0) == 0) {
            if (player) return corked;
            corked.clear();
        }
        if (line.find("application.name = \"Meadowlight\"") != std::string::npos) player = true;
        const auto at = line.find("Corked: ");
        if (at != std::string::npos) corked = trim(line.substr(at + 8));
    }
    return player ? corked : "";
}

double share(std::uint64_t ns, double seconds) { return 100.0 * static_cast<double>(ns) / 1e9 / seconds; }

// CPU share (% of one core) and wake-ups per second of a process over a measurement.
struct Cost {
    double share = 0.0;
    double wakes = 0.0;
};

// A process measured from here to done(): the threads that ran through the whole of it.
struct Meter {
    pid_t pid;
    std::map<int, ThreadSample> first;
    std::map<int, ThreadSample> last;
    explicit Meter(pid_t p) : pid(p), first(threads(p)) {}
    Cost done(double seconds)
    {
        last = threads(pid);
        Cost c;
        for (const auto& [tid, t1] : last)
            if (const auto it = first.find(tid); it != first.end()) {
                c.share += share(t1.ns - it->second.ns, seconds);
                c.wakes += static_cast<double>(t1.switches - it->second.switches) / seconds;
            }
        return c;
    }
    void printThreads(double seconds) const
    {
        for (const auto& [tid, t1] : last) {
            const auto it = first.find(tid);
            if (it == first.end()) continue;
            const double cpu = share(t1.ns - it->second.ns, seconds);
            const double wakes = static_cast<double>(t1.switches - it->second.switches) / seconds;
            if (cpu < 0.005 && wakes < 0.5) continue;
            std::printf("    %-16s %6.3f %%  %7.1f /s%s\n", t1.name.c_str(), cpu, wakes,
                        isAudioThread(t1.name) ? "   <- audio thread" : "");
        }
    }
};

// Writes `seconds` of a 220 Hz tone with a little noise, 48 kHz stereo 16-bit, headerless.
void writeRaw(const std::string& path, int seconds)
{
    const fs::path wave = path + ".wav";
    writeWave(wave.string(), 48000, seconds);
    const std::string bytes = readFile(wave.string());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data() + 44, static_cast<std::streamsize>(bytes.size() - 44));
    fs::remove(wave);
}

// A process's threads' time on a CPU (ns) and their wake-ups, summed.
std::pair<std::uint64_t, std::uint64_t> processTotals(const std::map<int, ThreadSample>& t)
{
    std::uint64_t ns = 0, sw = 0;
    for (const auto& [tid, s] : t) {
        ns += s.ns;
        sw += s.switches;
    }
    return {ns, sw};
}

// Records the null sink's monitor for `seconds`, then finds the longest run of silent frames in
// the part after `skip` seconds.
struct Recording {
    pid_t pid = 0;
    fs::path file;
    Recording(const Server& server, const fs::path& f) : file(f)
    {
        pid = spawn({"sh", "-c", "exec parec -d bench.monitor --raw --format=s16le --rate=48000 --channels=2 > '" + f.string() + "'"},
                    server.clientEnv, "", "");
    }
    void finish() { stop(pid); pid = 0; }
    ~Recording() { stop(pid); }
    // The level of the recording after `skip` seconds, dB below full scale (RMS).
    double level(double skip) const
    {
        const std::string bytes = readFile(file.string());
        const std::size_t frames = bytes.size() / 4;
        const auto* p = reinterpret_cast<const std::int16_t*>(bytes.data());
        double sum = 0.0;
        std::size_t n0 = static_cast<std::size_t>(skip * 48000), count = 0;
        for (std::size_t n = n0; n < frames; ++n, ++count)
            sum += (static_cast<double>(p[2 * n]) * p[2 * n] + static_cast<double>(p[2 * n + 1]) * p[2 * n + 1]) / 2.0;
        return count ? 10.0 * std::log10(sum / static_cast<double>(count) / (32768.0 * 32768.0) + 1e-30) : -300.0;
    }
    // Returns (gaps of 5 ms or more, longest silent run in ms).
    std::pair<int, double> gaps(double skip) const
    {
        std::string bytes = readFile(file.string());
        const std::size_t frames = bytes.size() / 4;
        const auto* p = reinterpret_cast<const std::int16_t*>(bytes.data());
        std::size_t run = 0, longest = 0;
        int count = 0;
        for (std::size_t n = static_cast<std::size_t>(skip * 48000); n < frames; ++n) {
            if (p[2 * n] == 0 && p[2 * n + 1] == 0) {
                ++run;
                if (run == 240) ++count;
            } else {
                run = 0;
            }
            longest = std::max(longest, run);
        }
        return {count, 1000.0 * static_cast<double>(longest) / 48000.0};
    }
};

}  // namespace

int main(int argc, char** argv)
{
    int seconds = 120;
    bool withLoad = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc) seconds = std::max(5, std::atoi(argv[++i]));
        if (a == "--no-load") withLoad = false;
    }
    const auto [work, folder] = copyProgramFolder(argc, argv, MEADOWLIGHT_PROGRAM_DIR, "ml-bench-playback");
    writeWave((work / "paplay.wav").string(), 48000, seconds + 30);

    Server server(work);
    std::printf("PulseAudio server with null sinks at %s\n", server.dir.c_str());
    // The player's display, where its "Mute All" box is clicked.
    const std::string display = ":" + std::to_string(300 + getpid() % 300);
    const pid_t xvfb = spawn({"Xvfb", display, "-screen", "0", "1600x1200x24", "-nolisten", "tcp"}, {}, "",
                             (work / "x.log").string());
    std::vector<std::pair<std::string, std::string>> xEnv = server.clientEnv;
    xEnv.push_back({"DISPLAY", display});
    writeRaw((work / "loop.raw").string(), 10);

    {
        Player player(folder, server, display, work / "player.log");
        if (!player.waitForAudioThread(30)) fail("the player opened no sound stream (see " + (work / "player.log").string() + ")");
        // Past the start-up and past the first-run sampler, which a new user's player runs for its
        // first 30 s (a tick every 100 ms) and then never again: the day-long steady state.
        std::this_thread::sleep_for(std::chrono::seconds(35));
        const pid_t paplay = spawn({"paplay", "-d", "lone", (work / "paplay.wav").string()}, server.clientEnv, "", "");
        const pid_t gst = spawn({"gst-launch-1.0", "-q", "multifilesrc", "location=" + (work / "loop.raw").string(), "loop=true",
                                 "!", "rawaudioparse", "format=pcm", "pcm-format=s16le", "sample-rate=48000", "num-channels=2",
                                 "!", "audioconvert", "!", "pulsesink", "device=gst"},
                                server.clientEnv, "", (work / "gst.log").string());
        std::this_thread::sleep_for(std::chrono::seconds(3));

        // The player, a lone paplay and a looped gst-launch measured over the same seconds.
        auto t0 = std::chrono::steady_clock::now();
        Meter playerMeter(player.pid), paplayMeter(paplay), gstMeter(gst);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const Cost playing = playerMeter.done(elapsed), lone = paplayMeter.done(elapsed), looped = gstMeter.done(elapsed);
        const std::string latency = streamLatency(server.clientEnv);
        stop(paplay);
        stop(gst);

        std::printf("\n%d s side by side, each on a null sink of its own\n", seconds);
        std::printf("  player, the shipped default environment  %6.3f %% of one core, %6.1f wake-ups per second\n",
                    playing.share, playing.wakes);
        std::printf("  paplay alone, 48 kHz stereo file         %6.3f %% of one core, %6.1f wake-ups per second\n",
                    lone.share, lone.wakes);
        std::printf("  gst-launch-1.0, a 10 s file in a loop    %6.3f %% of one core, %6.1f wake-ups per second\n",
                    looped.share, looped.wakes);
        std::printf("  ratio player / lone paplay    %6.2f\n", lone.share > 0 ? playing.share / lone.share : 0.0);
        std::printf("  ratio player / looped gst     %6.2f\n", looped.share > 0 ? playing.share / looped.share : 0.0);
        std::printf("  the player's stream as the server sees it: %s\n", latency.c_str());
        std::printf("  player threads (%% of one core, wake-ups per second):\n");
        playerMeter.printThreads(elapsed);

        // The muted player: the tips window closed by its Close button (without a window manager it
        // lies over the main window), the Preferences page opened by its toolbar button, its
        // "Mute All" box ticked, then the picture page again.
        auto windowNamed = [&](const std::string& name) {
            std::istringstream ids(capture("xdotool search --onlyvisible --name " + name, xEnv));
            std::string id;
            ids >> id;
            return id;
        };
        if (const std::string tips = windowNamed("Introduction"); !tips.empty()) {
            capture("xdotool mousemove --window " + tips + " 524 398 click 1", xEnv);
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        const std::string window = windowNamed("Environment");
        if (window.empty()) fail("the player's main window is not on its display");
        for (const char* at : {"211 40", "23 528", "77 40"}) {
            capture("xdotool mousemove --window " + window + " " + at + " click 1", xEnv);
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const std::string corked = streamCorked(server.clientEnv);
        t0 = std::chrono::steady_clock::now();
        Meter mutedMeter(player.pid);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const Cost muted = mutedMeter.done(elapsed);
        std::printf("\n%d s of the same player with \"Mute All\" ticked (its stream corked: %s)\n", seconds,
                    corked.c_str());
        std::printf("  muted player   %6.3f %% of one core, %6.1f wake-ups per second\n", muted.share, muted.wakes);
        std::printf("  ratio muted / playing   %6.2f   (aim: at most 0.2)\n",
                    playing.share > 0 ? muted.share / playing.share : 0.0);
        std::printf("  player threads (%% of one core, wake-ups per second):\n");
        mutedMeter.printThreads(elapsed);
    }
    stop(xvfb);

    // Every core loaded, and a user-interface thread that never rests.
    if (withLoad) {
        for (const auto& [k, v] : server.clientEnv) setenv(k.c_str(), v.c_str(), 1);
        setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
        using namespace platform::sound;
        const DeviceList list = DeviceList::enumerate();
        auto device = Device::create(list, 1);
        if (!device) fail("no sound output on the PulseAudio server");
        const std::string snd = (folder / "snd").string() + "/";
        auto loop = device->createSoundBufferFromFile(snd + "1025.msf", BufferDesc{});
        if (!loop) fail("the default environment's loop is missing");
        loop->setVolume(-600);
        loop->play(DSBPLAY_LOOPING);
        std::this_thread::sleep_for(std::chrono::seconds(2));

        const unsigned busy = 2 * std::max(1u, std::thread::hardware_concurrency());
        std::vector<pid_t> burners;
        for (unsigned i = 0; i < busy; ++i) burners.push_back(spawn({"sh", "-c", "while :; do :; done"}, {}, "", ""));
        Recording rec(server, work / "monitor.raw");
        std::vector<std::unique_ptr<SecondaryBuffer>> shots;
        std::uint64_t plays = 0, changes = 0;
        std::uint32_t rnd = 1;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            rnd = rnd * 1664525u + 1013904223u;
            // As the play routine does: the placeholder first, then the sound, on a channel whose
            // previous sound is cut off.
            const std::string file = snd + std::to_string(1001 + (rnd >> 8) % 22) + ".msf";
            if (shots.size() >= 24) shots.erase(shots.begin());
            shots.push_back(device->createSoundBufferFromFile(snd + "buffer.msf", BufferDesc{}));
            shots.back() = device->createSoundBufferFromFile(file, BufferDesc{});
            if (shots.back()) {
                shots.back()->setVolume(-1500 - static_cast<std::int32_t>((rnd >> 4) % 1500));
                shots.back()->setPan(static_cast<std::int32_t>((rnd >> 12) % 4000) - 2000);
                shots.back()->setFrequency(38000 + static_cast<std::int32_t>((rnd >> 16) % 14000));
                shots.back()->play(DSBPLAY_DEFAULT);
                ++plays;
            }
            for (int k = 0; k < 200; ++k, ++changes) loop->setVolume(-600 - (k % 2));
        }
        rec.finish();
        for (pid_t b : burners) stop(b);
        shots.clear();
        loop.reset();
        device.reset();
        const auto [gaps, longest] = rec.gaps(0.5);
        std::printf("\n%d s with %u busy processes on %u cores and a main thread that never rests\n", seconds, busy,
                    std::thread::hardware_concurrency());
        std::printf("  %.0f plays and %.0f volume changes per second from the main thread\n",
                    static_cast<double>(plays) / seconds, static_cast<double>(changes) / seconds);
        std::printf("  the output recorded from the sink: %.0f s at %.1f dBFS\n", seconds - 0.5, rec.level(0.5));
        std::printf("  gaps of 5 ms or more in the output  %d   (longest silent run %.1f ms)\n", gaps, longest);
    }
    std::error_code ec;
    fs::remove_all(work, ec);
    return 0;
}
