// The downloader interrupted: a single-sound run stopped by the player's stop command during its
// transfer, and the real program killed at random moments of an ALL run over many environment
// tables, after which every sound is present in every table or in none.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fetch/Form1.h"
#include "fetch_fixture.h"
#include "platform/http/Http.h"
#include "store/schema.h"

extern char** environ;

namespace {

using fetchtest::FetchFixture;
using fetchtest::FileScriptServer;
using fetchtest::readFile;
using fetchtest::writeFile;
using ml::fetch::Form1;
using testhttp::Reply;

const char* const kSounds[] = {"1001", "1007", "1009", "1015", "1025", "1027", "1029"};

// ---- A single-sound run and the stop command --------------------------------------------------

class SingleSoundStop : public FetchFixture {
protected:
    void SetUp() override {
        FetchFixture::SetUp();
        setEverywhere("loaded = 1", {});
        old_ = readFile(path("snd/1015.msf"));
        Reply trickled;
        trickled.trickle = true;
        server_.serveKey("1015", trickled);
    }
    std::string old_;
};

// The server trickles the sound, so the transfer would run on to its deadline. A stop command given
// while it runs ends it: the old file and its flags stay as they were, and the run ends as usual.
// A marker left from a stop given before the run is no stop of this run, until the player writes
// it anew.
TEST_F(SingleSoundStop, AStopCommandDuringTheTransferEndsTheRun) {
    // Without the stop, the deadline ends the transfer after a few seconds: the test never hangs.
    platform::http::ScopedDeadlinesForTesting deadlines(6, 30);
    for (const bool staleMarker : {false, true}) {
        SCOPED_TRACE(staleMarker ? "a marker from an earlier stop was there" : "no marker before the run");
        std::filesystem::remove(path("stop.mse"));
        if (staleMarker) writeStopMarker();
        setUpload(1, "Tawny Owl");
        const std::size_t askedBefore = server_.keys().size();
        std::atomic<bool> done{false};
        std::thread player([&] {
            // The user presses "Stop Download" once the transfer is under way.
            while (!done && server_.keys().size() == askedBefore) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if (!done) writeStopMarker();
        });
        testing::internal::CaptureStderr();
        Form1 form;
        form.RunDownload({QStringLiteral("Z"), QStringLiteral("1015")});
        const std::string said = testing::internal::GetCapturedStderr();
        done = true;
        player.join();

        EXPECT_EQ(server_.keys().size(), askedBefore + 1);
        EXPECT_NE(said.find("The transfer of the sound 1015 was stopped."), std::string::npos) << said;
        EXPECT_EQ(said.find("deadline"), std::string::npos) << said;
        EXPECT_TRUE(readFile(path("snd/1015.msf")) == old_);
        EXPECT_EQ(loadedEverywhere("1015"), std::string(environmentKeys().size(), '1'));
        EXPECT_EQ(upload(), (std::pair<std::int64_t, std::string>{0, "Tawny Owl"}));
        EXPECT_FALSE(exists("stop.mse"));
    }
}

// ---- The program killed in the middle of an ALL run ---------------------------------------------

// One program folder of its own, with its own file script server, in which the downloader is
// started and killed again and again.
class KillBench {
public:
    KillBench(const std::string& folder, const std::map<std::string, std::string>& copies, unsigned seed)
        : folder_(folder), copies_(copies), rng_(seed) {
        for (const auto& [key, body] : copies_) server_.serveKey(key, body);
        // The folder names its own server.
        QSettings ini(QString::fromStdString(folder_ + "/Meadowlight.conf"), QSettings::IniFormat);
        ini.setValue(QStringLiteral("Meadowlight/UpdateServer"), QString::fromStdString(server_.base()));
        ini.sync();
        conn_ = platform::db::Connection::open(folder_ + "/main.mdb", platform::Config().databasePassword.toStdString());
        auto rs = conn_->execute("select b from e");
        for (; !rs.eof(); rs.moveNext()) tables_.push_back(rs.field("b").asText());
    }

    // Marks the sounds absent everywhere, starts an ALL run and, unless killAfter is negative, kills
    // it that long after the run has asked for its first file. Returns whether the kill hit a running
    // downloader.
    bool run(std::chrono::microseconds killAfter) {
        for (const std::string& b : tables_)
            for (const auto& [key, body] : copies_) conn_->execute("update [" + b + "] set loaded = 0 where pk = ?", {key});
        const std::size_t asked = server_.keys().size();
        const pid_t pid = start({"ALL"});
        if (pid <= 0) return false;
        bool killed = false;
        if (killAfter.count() >= 0) {
            // Until the run fetches (opening the database takes most of its start), then the delay.
            while (server_.keys().size() == asked && !ended(pid)) std::this_thread::sleep_for(std::chrono::microseconds(200));
            std::this_thread::sleep_for(killAfter);
            killed = !ended(pid) && ::kill(pid, SIGKILL) == 0;
        }
        const int status = reap(pid);
        return killed && WIFSIGNALED(status);
    }

    // How long a whole run takes from its first request to its end.
    std::chrono::microseconds measure() {
        for (const std::string& b : tables_)
            for (const auto& [key, body] : copies_) conn_->execute("update [" + b + "] set loaded = 0 where pk = ?", {key});
        const std::size_t asked = server_.keys().size();
        const pid_t pid = start({"ALL"});
        while (server_.keys().size() == asked && !ended(pid)) std::this_thread::sleep_for(std::chrono::microseconds(200));
        const auto from = std::chrono::steady_clock::now();
        reap(pid);
        return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - from);
    }

    // Each sound's loaded in every table, as "key:0000..." for every sound whose tables disagree or
    // that counts as present without its whole file; empty when all is well.
    std::string disagreements(int& present) {
        std::string out;
        for (const auto& [key, body] : copies_) {
            std::string flags;
            for (const std::string& b : tables_) {
                auto rs = conn_->execute("select loaded from [" + b + "] where pk = ?", {key});
                flags += rs.eof() ? "?" : rs.field("loaded").isNull() ? "-" : std::to_string(rs.field("loaded").asInt());
            }
            const bool all1 = flags == std::string(flags.size(), '1');
            const bool all0 = flags == std::string(flags.size(), '0');
            if (all1) ++present;
            if (!all1 && !all0) out += key + ":" + flags + " ";
            if (all1 && readFile(folder_ + "/snd/" + key + ".msf") != body) out += key + ":present-without-its-file ";
        }
        return out;
    }

    std::mt19937& rng() { return rng_; }

private:
    pid_t start(const std::vector<std::string>& words) {
        static const std::string program = MEADOWLIGHT_PROGRAM_DIR "/MeadowlightFetch";
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("MEADOWLIGHT_HOME=", 0) != 0 && entry.rfind("QT_QPA_PLATFORM=", 0) != 0) env.push_back(entry);
        }
        env.push_back("MEADOWLIGHT_HOME=" + folder_);
        env.push_back("QT_QPA_PLATFORM=offscreen");
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> args{program};
        args.insert(args.end(), words.begin(), words.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
        return pid;
    }
    // True once the process has ended (it is then reaped here).
    bool ended(pid_t pid) {
        if (exited_) return true;
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            exited_ = true;
            lastStatus_ = status;
        }
        return exited_;
    }

    // Waits for the process to end (unless ended() saw it already) and returns its wait status.
    int reap(pid_t pid) {
        int status = lastStatus_;
        if (!exited_) {
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        exited_ = false;
        lastStatus_ = 0;
        return status;
    }

    std::string folder_;
    std::map<std::string, std::string> copies_;
    FileScriptServer server_;
    std::unique_ptr<platform::db::Connection> conn_;
    std::vector<std::string> tables_;
    std::mt19937 rng_;
    bool exited_ = false;
    int lastStatus_ = 0;
};

class KilledDownloader : public FetchFixture {
protected:
    void SetUp() override {
        FetchFixture::SetUp();
        if (!QFileInfo::exists(QStringLiteral(MEADOWLIGHT_PROGRAM_DIR "/MeadowlightFetch")))
            GTEST_SKIP() << "MeadowlightFetch is not built";
        // A library of many environments, as a user who made some has: each sound has its flag in
        // every one of them.
        for (int i = 0; i < kExtraEnvironments; ++i) {
            const std::string b = std::to_string(6000 + i);
            conn_->execute("insert into e (a, b) values (?, ?)", {"Copy " + b, b});
            store::CreateEnvironmentTable(*conn_, b);
            conn_->execute("insert into [" + b + "] select * from [1]");
        }
        setEverywhere("loaded = 1", {});
        for (const char* key : kSounds) copies_[key] = readFile(path(std::string("snd/") + key + ".msf"));
        conn_.reset();
    }
    static constexpr int kExtraEnvironments = 30;
    std::map<std::string, std::string> copies_;
};

TEST_F(KilledDownloader, EverySoundIsPresentInEveryTableOrInNoneAfterAKillMidAll) {
    constexpr int kBenches = 5;
    constexpr int kRunsPerBench = 24;  // 120 kills in all
    std::vector<std::string> folders;
    for (int i = 0; i < kBenches; ++i) {
        const std::string folder = home_.path().toStdString() + "/bench" + std::to_string(i);
        ASSERT_NO_THROW(fetchtest::CopyTree(folder_.toStdString(), folder));
        folders.push_back(folder);
    }

    struct Outcome {
        int kills = 0;      // runs the kill ended
        int partial = 0;    // kills after which some sounds had arrived and some not
        std::vector<std::string> faults;
    };
    std::vector<Outcome> outcomes(kBenches);
    std::vector<std::thread> workers;
    for (int i = 0; i < kBenches; ++i) {
        workers.emplace_back([&, i] {
            Outcome& out = outcomes[static_cast<std::size_t>(i)];
            try {
                KillBench bench(folders[static_cast<std::size_t>(i)], copies_, 7919u * static_cast<unsigned>(i + 1));
                // The kill falls anywhere between the first request and the end of a whole run.
                // (The shorter of two runs: the first one may meet a machine still busy elsewhere.)
                const auto whole = std::min(bench.measure(), bench.measure());
                int present = 0;
                const std::string afterWhole = bench.disagreements(present);
                if (!afterWhole.empty() || present != static_cast<int>(copies_.size()))
                    out.faults.push_back("a whole run left " + afterWhole + " with " + std::to_string(present) + " present");
                std::uniform_int_distribution<long> delay(0, std::max<long>(1, static_cast<long>(whole.count())));
                for (int run = 0; run < kRunsPerBench; ++run) {
                    const bool killed = bench.run(std::chrono::microseconds(delay(bench.rng())));
                    present = 0;
                    const std::string wrong = bench.disagreements(present);
                    if (killed) ++out.kills;
                    if (killed && present > 0 && present < static_cast<int>(copies_.size())) ++out.partial;
                    if (!wrong.empty()) out.faults.push_back("run " + std::to_string(run) + ": " + wrong);
                }
            } catch (const std::exception& e) {
                out.faults.push_back(e.what());
            }
        });
    }
    for (std::thread& w : workers) w.join();

    int kills = 0, partial = 0;
    for (const Outcome& out : outcomes) {
        kills += out.kills;
        partial += out.partial;
        for (const std::string& fault : out.faults) ADD_FAILURE() << fault;
    }
    RecordProperty("kills", kills);
    RecordProperty("killsMidRun", partial);
    std::printf("%d of %d runs killed, %d of them with some sounds fetched and some not\n", kills,
                kBenches * kRunsPerBench, partial);
    // The kills must have fallen into the runs, or the test proved nothing. (How many do depends on
    // the machine's load; most do.)
    EXPECT_GE(kills, kBenches * kRunsPerBench / 4);
    EXPECT_GE(partial, kBenches * kRunsPerBench / 8);
}

}  // namespace
