// The HTTP layer against a real server on 127.0.0.1: replies, failures, the size cap, redirects,
// the low-speed time-out, query encoding and the checked download into a file.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/http/Http.h"
#include "platform/http/LocalServer.h"

using platform::http::DownloadToFile;
using platform::http::FileResult;
using platform::http::Get;
using platform::http::Options;
using testhttp::LocalServer;
using testhttp::RefusingPort;
using testhttp::Reply;
using testhttp::readFile;
using testhttp::writeFile;

namespace {

// Runs the HTTP functions against a local server that serves replies set per path, and checks the
// result object and, for downloads, what lies on disk afterwards. A download goes to a temporary
// file, then to a check that may refuse it, and only then takes the place of the target. The
// download tests therefore start with an old file at the target and compare both its content and
// the folder listing at the end. Bodies come from a fixed byte pattern, so a lost or altered byte
// shows up in a comparison.
std::string binaryBody(std::size_t n) {
    std::string s(n, '\0');
    // 131 is odd, so 256 bytes in a row contain each byte value once, zeros and line ends
    // included. The pattern starts 7, 138, 13, the last being 269 reduced to one byte.
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + 7) & 0xff);
    return s;
}

// The names in the folder, sorted and joined by blanks.
std::string entries(const QTemporaryDir& dir) {
    // Hidden is needed for names that begin with a dot to be listed; without it a leftover of that
    // kind would go unnoticed.
    return QDir(dir.path())
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)
        .join(' ')
        .toStdString();
}

}  // namespace

TEST(HttpGet, ReturnsStatusAndBodyBytesOfEveryReply) {
    LocalServer server;
    struct Case {
        const char* path;
        int status;
        std::string body;
    } cases[] = {
        {"/ok.bin", 200, binaryBody(100000)},
        {"/empty", 200, ""},
        {"/missing.txt", 404, "<html>not here</html>"},
        {"/broken", 500, "server trouble"},
    };
    for (const auto& c : cases) server.serve(c.path, c.body, c.status);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto r = Get(server.url(c.path));
        // ok means that a whole reply arrived, whatever its status: 404 and 500 count as ok too,
        // and callers have to look at status themselves.
        EXPECT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.body);
        EXPECT_TRUE(r.error.empty());
    }
}

TEST(HttpGet, ReportsAConnectionRefusedAsAnError) {
    // Holds its port until the end of the test, so the connection is refused for certain.
    RefusingPort port;
    const auto r = Get(port.base() + "/file.txt");
    EXPECT_FALSE(r.ok);
    // Without a reply there is no status, and 0 stands for that.
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.body.empty());
    EXPECT_FALSE(r.error.empty());
}

TEST(HttpGet, RefusesAddressesThatAreNotHttp) {
    // Other schemes, an empty address and one without a scheme must all fail with a message.
    for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "", "127.0.0.1/x", "gopher://a/b"}) {
        SCOPED_TRACE(url);
        const auto r = Get(url);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.error.empty());
    }
}

TEST(HttpGet, RefusesABodyOverTheCapWithOrWithoutALength) {
    LocalServer server;
    server.serve("/exact", binaryBody(5000));
    server.serve("/big", binaryBody(5001));
    Reply chunked;
    chunked.body = binaryBody(20000);
    // Sent without a Content-Length, so the size shows only as the bytes arrive. The server writes
    // pieces of 4096 bytes, and the second one passes the cap of 5000.
    chunked.chunked = true;
    server.serve("/chunked", chunked);
    Options o;
    o.maxBodyBytes = 5000;

    // The cap is inclusive: 5000 bytes pass and 5001 do not.
    const auto exact = Get(server.url("/exact"), o);
    EXPECT_TRUE(exact.ok) << exact.error;
    EXPECT_EQ(exact.body.size(), 5000u);

    for (const char* path : {"/big", "/chunked"}) {
        SCOPED_TRACE(path);
        const auto r = Get(server.url(path), o);
        EXPECT_FALSE(r.ok);
        // The part received before the cap was hit is not handed out.
        EXPECT_TRUE(r.body.empty());
        EXPECT_NE(r.error.find("larger than 5000"), std::string::npos) << r.error;
    }
}

TEST(HttpGet, FollowsRedirectsOnlyUpToTheLimit) {
    LocalServer server;
    auto redirect = [&](const char* from, const std::string& to) {
        Reply r;
        r.status = 302;
        r.location = to;
        server.serve(from, r);
    };
    // /a reaches /final in two hops, so the default limit lets it through and a limit of 1 stops
    // it at /b. /loop points to itself and is ended only by the limit.
    redirect("/a", server.url("/b"));
    redirect("/b", server.url("/final"));
    redirect("/loop", server.url("/loop"));
    server.serve("/final", "arrived");

    const auto followed = Get(server.url("/a"));
    EXPECT_TRUE(followed.ok) << followed.error;
    EXPECT_EQ(followed.status, 200);
    EXPECT_EQ(followed.body, "arrived");

    Options one;
    one.maxRedirects = 1;
    EXPECT_FALSE(Get(server.url("/a"), one).ok);
    EXPECT_FALSE(Get(server.url("/loop")).ok);
}

TEST(HttpGet, GivesUpOnAStalledReply) {
    LocalServer server;
    Reply stall;
    stall.stall = true;
    server.serve("/stall", stall);
    Options o;
    // The server sends three bytes and then nothing, which stays below 1000 bytes per second for
    // the one second allowed.
    o.lowSpeedBytesPerSecond = 1000;
    o.lowSpeedSeconds = 1;
    const auto r = Get(server.url("/stall"), o);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
}

TEST(HttpQuery, EncodesEveryByteOutsideTheUnreservedSet) {
    // The bytes of a character are encoded one by one, so é becomes %C3%A9. The text with a zero
    // byte is built with its length, because otherwise it would end at the zero. A blank becomes
    // %20 and not a plus sign.
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"abcXYZ019-._~", "abcXYZ019-._~"},
        {"a b", "a%20b"},
        {"x&y=z", "x%26y%3Dz"},
        {"../etc/passwd", "..%2Fetc%2Fpasswd"},
        {"100%", "100%25"},
        {"#?+", "%23%3F%2B"},
        {"\xc3\xa9", "%C3%A9"},
        {std::string("a\0b", 3), "a%00b"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::http::QueryValue(c.in), c.out) << c.in;
}

TEST(HttpQuery, KeyArrivesAtTheServerAsWritten) {
    LocalServer server;
    server.serve("/1/getfile.asp", "ok");
    // Unencoded, the & would begin a second parameter, the # would cut off the rest and the +
    // could be read as a blank.
    const std::string key = "20040101 12:00&sf=other#x/../y+z";
    const auto r = Get(platform::http::WithQuery(server.url("/1/getfile.asp"), "sf", key));
    ASSERT_TRUE(r.ok) << r.error;
    const auto params = server.lastParams();
    ASSERT_EQ(params.count("sf"), 1u);
    EXPECT_EQ(params.find("sf")->second, key);

    // An address that already has a query gets an &, while one that ends in a question mark gets
    // no further separator.
    EXPECT_EQ(platform::http::WithQuery("http://h/p?a=1", "b", "2"), "http://h/p?a=1&b=2");
    EXPECT_EQ(platform::http::WithQuery("http://h/p?", "b", "2"), "http://h/p?b=2");
}

class HttpDownloadToFile : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test works without its
        // folder.
        ASSERT_TRUE(dir.isValid());
        target = dir.filePath("file.bin").toStdString();
        writeFile(target, "old content");
        server.serve("/new.bin", body);
    }
    QTemporaryDir dir;
    LocalServer server;
    std::string target;
    const std::string body = binaryBody(300000);
};

TEST_F(HttpDownloadToFile, StoresTheBodyOnlyAfterTheCheckAcceptsIt) {
    std::string seenTemp;
    long seenStatus = 0;
    // The check receives the path of the temporary file and the HTTP status. An empty string
    // accepts the body; any other text refuses it and becomes the error.
    const auto r = DownloadToFile(server.url("/new.bin"), target, [&](const std::string& temp, long status) {
        seenTemp = temp;
        seenStatus = status;
        // While the check runs the body lies beside the target, which still holds the old file.
        EXPECT_EQ(readFile(temp), body);
        EXPECT_EQ(readFile(target), "old content");
        return std::string();
    });
    EXPECT_TRUE(r.stored()) << r.error;
    EXPECT_EQ(seenStatus, 200);
    // No temporary folder was given in the options, so the file lies in the folder of the target.
    EXPECT_EQ(QFileInfo(QString::fromStdString(seenTemp)).absolutePath(), dir.path());
    EXPECT_EQ(readFile(target), body);
    EXPECT_EQ(entries(dir), "file.bin");
}

TEST_F(HttpDownloadToFile, LeavesTheTargetAloneWhenTheCheckRefuses) {
    const auto r = DownloadToFile(server.url("/new.bin"), target,
                                  [](const std::string&, long) { return std::string("not wanted"); });
    EXPECT_EQ(r.outcome, FileResult::Outcome::Refused);
    EXPECT_EQ(r.error, "not wanted");
    EXPECT_EQ(readFile(target), "old content");
    EXPECT_EQ(entries(dir), "file.bin");
}

TEST_F(HttpDownloadToFile, LeavesTheTargetAloneWhenTheRequestFails) {
    RefusingPort port;
    bool checked = false;
    const auto refused = DownloadToFile(port.base() + "/new.bin", target, [&](const std::string&, long) {
        checked = true;
        return std::string();
    });
    EXPECT_EQ(refused.outcome, FileResult::Outcome::RequestFailed);
    Options small;
    small.maxBodyBytes = 1000;
    // The body of 300000 bytes exceeds the cap of 1000. nullptr means that no check is made, so
    // the flag tested below speaks for the refused connection alone.
    const auto tooBig = DownloadToFile(server.url("/new.bin"), target, nullptr, small);
    EXPECT_EQ(tooBig.outcome, FileResult::Outcome::RequestFailed);
    EXPECT_FALSE(checked);
    EXPECT_EQ(readFile(target), "old content");
    EXPECT_EQ(entries(dir), "file.bin");
}

TEST_F(HttpDownloadToFile, ReportsAMissingFolderAsAFileFailure) {
    // The server would deliver this body; what fails is creating a file in a folder that does not
    // exist, and the folder is not created on the way.
    const auto r = DownloadToFile(server.url("/new.bin"), dir.filePath("no/such/folder/x.bin").toStdString(), nullptr);
    EXPECT_EQ(r.outcome, FileResult::Outcome::FileFailed);
    EXPECT_FALSE(r.error.empty());
    EXPECT_EQ(entries(dir), "file.bin");
}

TEST_F(HttpDownloadToFile, GivesTheStoredFileTheRequestedMode) {
    ASSERT_TRUE(DownloadToFile(server.url("/new.bin"), target, nullptr, {}, 0600).stored());
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask drops the file type bits from st_mode and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(HttpDownloadToFile, EndsEveryEndlessKindOfReplyByItsDeadlineOrAStopRequest) {
    Reply trickled;
    trickled.trickle = true;
    Reply endless;
    endless.endless = true;
    server.serve("/trickle", trickled);
    server.serve("/endless", endless);
    // A separate folder for temporary files, so the listing at the end shows "partial" and its
    // emptiness can be checked by itself.
    const std::string temps = dir.filePath("partial").toStdString();
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(temps)));
    struct Case {
        const char* what;
        const char* path;
        bool stopAfterHalfASecond;
        FileResult::Outcome outcome;
        const char* reason;
    } cases[] = {
        {"a body trickled above the low-speed limit", "/trickle", false, FileResult::Outcome::RequestFailed, "deadline"},
        {"a body that never ends", "/endless", false, FileResult::Outcome::RequestFailed, "deadline"},
        {"a stop request during a trickle", "/trickle", true, FileResult::Outcome::Stopped, "stopped"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Options options;
        options.totalTimeoutSeconds = 2;
        // The low-speed window is longer than the deadline, so the deadline is what ends these
        // transfers even when a loaded machine slows the trickling server below the low-speed limit.
        options.lowSpeedSeconds = 10;
        options.tempFolder = temps;
        const auto start = std::chrono::steady_clock::now();
        // Moves the deadline far away, so that in this case the stop request after half a second
        // is what ends the transfer.
        if (c.stopAfterHalfASecond) options.totalTimeoutSeconds = 30;
        // A watchdog ends the transfer a few seconds after the moment it must have ended by, and
        // fails the test, so that a transfer nothing ends cannot hang the test program.
        std::atomic<bool> watchdogFired{false};
        // Atomic because this thread sets it while the transfer reads it through stopRequested.
        options.stopRequested = [&, start] {
            return watchdogFired.load() ||
                   (c.stopAfterHalfASecond && std::chrono::steady_clock::now() - start > std::chrono::milliseconds(500));
        };
        // The deadline cases get 2 + 4 = 6 seconds and the stop case 1 + 4 = 5, although its own
        // deadline is 30.
        const auto mustEndBy = std::chrono::seconds(c.stopAfterHalfASecond ? 1 : options.totalTimeoutSeconds) +
                               std::chrono::seconds(4);
        bool sawTempFile = false;
        FileResult r;
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
        std::thread transfer([&] {
            FileResult result = DownloadToFile(server.url(c.path), target, [&](const std::string&, long) {
                sawTempFile = true;
                return std::string();
            }, options);
            // r and done change together under the mutex, so a waiter that sees done also sees the
            // result.
            std::lock_guard<std::mutex> lock(mutex);
            r = std::move(result);
            done = true;
            ended.notify_all();
        });
        {
            std::unique_lock<std::mutex> lock(mutex);
            // The wait gives up the mutex while it sleeps, and the predicate also covers a
            // transfer that ended before the wait began.
            if (!ended.wait_for(lock, mustEndBy, [&] { return done; })) {
                ADD_FAILURE() << "the transfer was still running " << mustEndBy.count() << " s after it began";
                watchdogFired = true;
            }
        }
        // Stands outside the block that holds the lock: joining with the mutex held would block
        // forever, as the transfer thread needs it to store its result. After the join r and
        // sawTempFile can be read without a lock.
        transfer.join();
        const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_NE(r.error.find(c.reason), std::string::npos) << r.error;
        EXPECT_LT(seconds, c.stopAfterHalfASecond ? 2.5 : 6.0);
        // The check would have set this, so an incomplete body was never offered to it.
        EXPECT_FALSE(sawTempFile);
        EXPECT_EQ(readFile(target), "old content");
        EXPECT_EQ(entries(dir), "file.bin partial");
        // The partial file is removed whether the deadline or a stop request ended the transfer.
        EXPECT_TRUE(QDir(QString::fromStdString(temps)).isEmpty());
    }
}

TEST(HttpTemporaryFiles, LeftoversGoAndAFileStillBeingWrittenStays) {
    QTemporaryDir dir;
    const std::string folder = platform::http::TemporaryFolderIn(dir.path().toStdString());
    ASSERT_EQ(folder, dir.path().toStdString() + "/.partial");
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // Only the owner may enter the folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    writeFile(folder + "/.a.msf.123456", "left by a killed transfer");
    std::string inUse, error;
    // While this descriptor is open the file counts as being written, unlike the one above, which
    // writeFile has closed.
    const int fd = platform::http::CreateTempFile(dir.filePath("b.msf").toStdString(), folder, inUse, error);
    ASSERT_GE(fd, 0) << error;
    // A database under its check has its log beside it: the log stays while the database does.
    writeFile(inUse + "-wal", "log of the database being checked");
    // Just the abandoned file is removed.
    EXPECT_EQ(platform::http::RemoveLeftoverTemporaryFiles(folder), 1);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(inUse)));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(inUse + "-wal")));
    ::close(fd);
    // The database and its log (the log in the same pass or the next one, as the listing orders them).
    const int first = platform::http::RemoveLeftoverTemporaryFiles(folder);
    EXPECT_EQ(first + platform::http::RemoveLeftoverTemporaryFiles(folder), 2);
    EXPECT_TRUE(QDir(QString::fromStdString(folder)).isEmpty());
    // The deadlines of the kinds grow with the size of what they fetch.
    using platform::http::OptionsFor;
    using platform::http::TransferKind;
    // Strict comparisons from the largest kind to the smallest, so two kinds with the same
    // deadline would fail.
    EXPECT_GT(OptionsFor(TransferKind::DatabaseOrProgram).totalTimeoutSeconds, OptionsFor(TransferKind::Sound).totalTimeoutSeconds);
    EXPECT_GT(OptionsFor(TransferKind::Sound).totalTimeoutSeconds, OptionsFor(TransferKind::Picture).totalTimeoutSeconds);
    EXPECT_GT(OptionsFor(TransferKind::Picture).totalTimeoutSeconds, OptionsFor(TransferKind::SmallText).totalTimeoutSeconds);
}
