// The downloader against an update server that misbehaves on purpose, a stop marker written
// during a transfer, catalogue keys that name the program's own files, a kill in the middle of a
// transfer, and a player that changes the tables while an ALL run writes its flags.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "fetch/Form1.h"
#include "fetch_fixture.h"
#include "platform/http/Http.h"
#include "store/schema.h"

namespace {

using fetchtest::FetchFixture;
using fetchtest::readFile;
using fetchtest::writeFile;
using ml::fetch::Form1;
using testhttp::Reply;

constexpr long kDeadlineSeconds = 3;

QStringList Words(std::initializer_list<const char*> words) {
    QStringList out;
    for (const char* w : words) out << QString::fromUtf8(w);
    return out;
}

class DownloaderTrust : public FetchFixture {
protected:
    void SetUp() override {
        FetchFixture::SetUp();
        setEverywhere("loaded = 1", {});
        for (const char* key : {"1001", "1007", "1009", "1015", "1025"}) serverCopy_[key] = readFile(soundPath(key));
    }
    std::string soundPath(const std::string& key) const { return path("snd/" + key + ".msf"); }
    std::string leftovers() const {
        std::string out;
        if (!exists(".partial")) return out;
        for (const auto& entry : std::filesystem::directory_iterator(path(".partial")))
            out += entry.path().filename().string() + " ";
        return out;
    }
    // Hidden files beside the sounds and pictures (where an older downloader left its temporary files).
    std::string hiddenBesideTargets() const {
        std::string out;
        for (const char* folder : {"snd", "Images"})
            for (const auto& entry : std::filesystem::directory_iterator(path(folder)))
                if (entry.path().filename().string().front() == '.') out += entry.path().string() + " ";
        return out;
    }
    std::map<std::string, std::string> serverCopy_;
};

// Each misbehaviour, in an ALL run, for a sound whose old file is intact: the file and its flags
// stay as they were, the run ends by the deadline, and why is said on standard error.
TEST_F(DownloaderTrust, AMisbehavingServerLeavesTheOldSoundAndItsFlagsAndSaysWhy) {
    platform::http::ScopedDeadlinesForTesting deadlines(kDeadlineSeconds, 2);
    Reply trickled;
    trickled.trickle = true;
    Reply endless;
    endless.endless = true;
    Reply html;
    html.body = "<!DOCTYPE html><html><body><p>Welcome to our server</p></body></html>";
    Reply loop;
    loop.status = 302;
    loop.location = "/meadowlight/0/getfile.asp?sf=1007";
    const struct {
        const char* what;
        Reply reply;
        const char* reason;
    } cases[] = {
        {"a body trickled below the deadline", trickled, "deadline"},
        {"a body that never ends", endless, "deadline"},
        {"an HTML page with status 200", html, "recorded length"},
        {"a redirect loop", loop, "redirected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The catalogue table lists the sound as missing; the other table has it present.
        conn_->execute("update [1] set loaded = 0 where pk = ?", {"1007"});
        server_.serveKey("1007", c.reply);
        testing::internal::CaptureStderr();
        QElapsedTimer clock;
        clock.start();
        Form1 form;
        form.RunDownload(Words({"ALL"}));
        const qint64 ms = clock.elapsed();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_LT(ms, (kDeadlineSeconds + 4) * 1000);
        EXPECT_TRUE(readFile(soundPath("1007")) == serverCopy_["1007"]);
        EXPECT_EQ(loadedEverywhere("1007"), "01");
        EXPECT_NE(said.find("1007"), std::string::npos) << said;
        EXPECT_NE(said.find(c.reason), std::string::npos) << said;
        EXPECT_EQ(upload().first, 0);
        EXPECT_EQ(leftovers(), "");
        EXPECT_EQ(hiddenBesideTargets(), "");
    }
}

TEST_F(DownloaderTrust, ARefusedCopyKeepsTheFlagsOfAnIntactOldFileAndClearsThemWithoutOne) {
    server_.serveKey("1009", serverCopy_["1009"].substr(0, 100));
    for (const bool oldFileIntact : {true, false}) {
        SCOPED_TRACE(oldFileIntact ? "old file intact" : "old file cut short");
        if (!oldFileIntact) writeFile(soundPath("1009"), serverCopy_["1009"].substr(0, 50));
        setEverywhere("loaded = 1 where pk = ?", {"1009"});
        Form1 form;
        form.RunDownload(Words({"Z", "1009"}));
        EXPECT_EQ(loadedEverywhere("1009"), oldFileIntact ? "11" : "00");
        if (oldFileIntact) {
            EXPECT_TRUE(readFile(soundPath("1009")) == serverCopy_["1009"]);
        }
    }
}

TEST_F(DownloaderTrust, KeysThatNameTheProgramsOwnFilesAreNeverFetchedOverThem) {
    const std::string placeholder = readFile(path("snd/buffer.msf"));
    const std::string wave = serverCopy_["1001"];
    // Catalogue rows whose keys name the placeholder (in any spelling) or a hidden file.
    for (const char* key : {"buffer", "Buffer ", ".partial"}) {
        for (const std::string& b : environmentKeys())
            conn_->execute("insert into [" + b + "] (pk, a, b, loaded, FileLen) values (?, 'X', 'Y', 0, ?)",
                           {key, static_cast<std::int64_t>(wave.size())});
        server_.serveKey(key, wave);
    }
    Form1 all;
    all.RunDownload(Words({"ALL"}));
    Form1 one;
    one.RunDownload(Words({"Z", "buffer"}));
    EXPECT_TRUE(server_.keys().empty());
    EXPECT_TRUE(readFile(path("snd/buffer.msf")) == placeholder);
    EXPECT_EQ(loadedEverywhere("buffer"), "00");

    // The shipped default picture, listed as a server picture and missing, is not fetched either.
    std::filesystem::remove(path("Images/default.jpg"));
    conn_->execute("insert into imagedata (location, environment, owner) values (?, ?, 'S')",
                   {"C:\\Pictures\\default.jpg", "Spring Meadow"});
    server_.serveKey("default", "<html>not a picture</html>");
    Form1 images;
    images.RunDownload(Words({"IMAGES"}));
    for (const std::string& key : server_.keys()) EXPECT_NE(key, "default");
    EXPECT_FALSE(exists("Images/default.jpg"));
}

TEST_F(DownloaderTrust, TheStopMarkerEndsARunWithinASecondDuringATransfer) {
    for (const char* key : {"1001", "1007"}) {
        std::filesystem::remove(soundPath(key));
        setEverywhere("loaded = 0 where pk = ?", {key});
    }
    Reply trickled;
    trickled.trickle = true;
    server_.serveKey("1001", trickled);
    server_.serveKey("1007", trickled);
    std::atomic<bool> done{false};
    QElapsedTimer sinceMarker;
    std::thread player([&] {
        // The player writes the marker once the first transfer is under way.
        while (!done && server_.keys().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sinceMarker.start();
        writeStopMarker();
    });
    Form1 form;
    form.RunDownload(Words({"ALL"}));
    const qint64 ms = sinceMarker.isValid() ? sinceMarker.elapsed() : -1;
    done = true;
    player.join();
    EXPECT_GE(ms, 0);
    EXPECT_LT(ms, 1500);  // asked every 100 ms; a second is the promise
    EXPECT_EQ(server_.keys().size(), 1u);
    EXPECT_FALSE(exists("snd/1001.msf"));
    EXPECT_FALSE(exists("snd/1007.msf"));
    EXPECT_EQ(loadedEverywhere("1001"), "00");
    EXPECT_EQ(upload().first, 0);
    EXPECT_FALSE(exists("stop.mse"));
    EXPECT_EQ(leftovers(), "");
}

// ---- The program itself --------------------------------------------------------------------------

class DownloaderProgram : public DownloaderTrust {
protected:
    void SetUp() override {
        DownloaderTrust::SetUp();
        if (!QFileInfo::exists(program_)) GTEST_SKIP() << "MeadowlightFetch is not built";
    }
    void start(QProcess& process, const QStringList& arguments) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MEADOWLIGHT_HOME"), folder_);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.start(program_, arguments);
        ASSERT_TRUE(process.waitForStarted(10000));
    }
    const QString program_ = QStringLiteral(MEADOWLIGHT_PROGRAM_DIR "/MeadowlightFetch");
};

TEST_F(DownloaderProgram, AKillMidTransferLeavesTheOldFileAndTheNextStartClearsTheLeftover) {
    // The server sends a new copy of 1015 so slowly that the downloader is still receiving it.
    Reply trickled;
    trickled.trickle = true;
    server_.serveKey("1015", trickled);
    const std::string old = serverCopy_["1015"];
    QProcess process;
    start(process, {QStringLiteral("Z"), QStringLiteral("1015")});
    // Wait until the body has started to arrive in the folder of downloads.
    bool receiving = false;
    for (int i = 0; i < 500 && !receiving; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (exists(".partial"))
            for (const auto& entry : std::filesystem::directory_iterator(path(".partial")))
                receiving = receiving || entry.file_size() > 0;
    }
    ASSERT_TRUE(receiving);
    ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
    EXPECT_NE(leftovers(), "");  // what the killed run left
    EXPECT_TRUE(readFile(soundPath("1015")) == old);

    // The next start (the server now down) clears it and leaves the old file as it was.
    server_.serveKey("1015", "gone", 404);
    QProcess next;
    start(next, {QStringLiteral("Z"), QStringLiteral("1015")});
    ASSERT_TRUE(next.waitForFinished(60000));
    EXPECT_EQ(next.exitCode(), 0);
    EXPECT_EQ(leftovers(), "");
    EXPECT_EQ(hiddenBesideTargets(), "");
    EXPECT_TRUE(readFile(soundPath("1015")) == old);
    EXPECT_EQ(loadedEverywhere("1015"), "11");
}

// The player creates and drops environment tables as fast as it can while an ALL run fetches
// every sound: each file kept is marked present everywhere, and every failure is said.
TEST_F(DownloaderProgram, AnAllRunBesideAPlayerThatChangesTablesLosesNoFlagAndHidesNoError) {
    std::vector<std::string> keys;
    for (const auto& [key, copy] : serverCopy_) {
        keys.push_back(key);
        server_.serveKey(key, copy);
        std::filesystem::remove(soundPath(key));
        setEverywhere("loaded = 0 where pk = ?", {key});
    }
    // A little time per file, so that the changes of the tables fall into the run.
    server_.afterEachReply([](const std::string&) { std::this_thread::sleep_for(std::chrono::milliseconds(150)); });

    std::atomic<bool> stop{false};
    std::atomic<int> changes{0};
    std::thread player([&] {
        auto conn = platform::db::Connection::open(path("main.mdb"), platform::Config().databasePassword.toStdString());
        for (int i = 0; !stop; ++i) {
            const std::string b = std::to_string(5000 + i % 50);
            try {
                conn->execute("insert into e (pk, a, b) values (?, ?, ?)", {5000 + i % 50, "Churn", b});
                store::CreateEnvironmentTable(*conn, b);
                conn->execute("insert into [" + b + "] (pk, a, b, loaded) values ('1001', 'X', 'Y', 0)");
                conn->execute("drop table [" + b + "]");
                conn->execute("delete from e where pk = ?", {5000 + i % 50});
                ++changes;
            } catch (const platform::db::DbError&) {
                // The downloader held the file; the player goes on.
            }
        }
    });
    QProcess process;
    start(process, {QStringLiteral("ALL")});
    const bool finished = process.waitForFinished(120000);
    stop = true;
    player.join();
    ASSERT_TRUE(finished);
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_GT(changes.load(), 10);
    const std::string said = QString::fromLocal8Bit(process.readAllStandardError()).toStdString();

    conn_->execute("delete from e where a = 'Churn'");
    for (const std::string& key : keys) {
        SCOPED_TRACE(key);
        if (exists("snd/" + key + ".msf")) {
            EXPECT_TRUE(readFile(soundPath(key)) == serverCopy_[key]);
            // Kept: marked present in every table, unless a failure to store the flag was said.
            if (loadedEverywhere(key) != "11") {
                EXPECT_NE(said.find(key), std::string::npos) << said;
            }
        } else {
            EXPECT_NE(said.find(key), std::string::npos) << said;
        }
    }
    // Nothing went wrong silently, and here nothing needed to: every sound arrived and was marked.
    for (const std::string& key : keys) EXPECT_EQ(loadedEverywhere(key), "11") << key << "\n" << said;
    EXPECT_EQ(upload().first, 0);
    EXPECT_EQ(leftovers(), "");
}

}  // namespace
