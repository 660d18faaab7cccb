// The program's download routine with the HTTP layer's own limits, as every download of the
// program uses them: how many redirects it follows, how large a body each kind of file takes,
// and that a server which stops sending is given up rather than waited on for ever.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "platform/http/LocalServer.h"
#include "updates/Module1.h"

using ml::Module1::DownloadError;
using ml::Module1::DownloadFile;
using testhttp::LocalServer;
using testhttp::Reply;

namespace {

class DownloadLimits : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString address(const std::string& path) const { return QString::fromStdString(server->url(path)); }
    // A chain of n redirects from /r<n> down to /r0, which holds the file.
    void Chain(int n) {
        server->serve("/r0", "the file");
        for (int k = 1; k <= n; ++k) {
            Reply r;
            r.status = 302;
            r.location = server->url("/r" + std::to_string(k - 1));
            server->serve("/r" + std::to_string(k), r);
        }
    }
    // Runs the download; true when it stored the file, false when it failed.
    bool Fetch(const std::string& path, const QString& target) {
        QFile::remove(target);
        try {
            DownloadFile(address(path), target);
        } catch (const DownloadError&) {
            return false;
        }
        return QFile::exists(target);
    }

    QTemporaryDir dir;
    std::unique_ptr<LocalServer> server = std::make_unique<LocalServer>();
};

}  // namespace

TEST_F(DownloadLimits, FollowsFiveRedirectsButNotSix) {
    Chain(6);
    const QString target = dir.filePath("_CurrentVersion.txt");
    const std::pair<const char*, bool> cases[] = {{"/r0", true}, {"/r1", true}, {"/r5", true}, {"/r6", false}};
    for (auto [path, stored] : cases) EXPECT_EQ(Fetch(path, target), stored) << path;
}

// The version file is a small text (at most 1 MiB); the database and the programs may be large
// (at most 512 MiB). A reply that announces more than its kind takes is refused before its body.
TEST_F(DownloadLimits, EachKindOfFileTakesUpToItsOwnSize) {
    struct Case {
        const char* path;
        std::uint64_t size;   // a real body of this size, or
        std::uint64_t announced;  // a reply that only announces this size
        bool stored;
    };
    const Case cases[] = {
        {"/CurrentVersion.txt", 1u << 20, 0, true},
        {"/Large.txt", (1u << 20) + 1, 0, false},
        {"/_Meadowlight.exe", 24u << 20, 0, true},
        {"/main.wav", 0, (512ull << 20) + 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Reply r;
        if (c.announced > 0) {
            r.announcedLength = c.announced;
        } else {
            r.body.assign(static_cast<std::size_t>(c.size), '\0');
            for (std::size_t i = 0; i < r.body.size(); i += 4096) r.body[i] = static_cast<char>(i / 4096 + 1);
        }
        server->serve(c.path, r);
        const QString target = dir.filePath("target");
        EXPECT_EQ(Fetch(c.path, target), c.stored);
        if (c.stored) {
            EXPECT_EQ(QFile(target).size(), static_cast<qint64>(c.size));
        }
    }
}

TEST_F(DownloadLimits, AServerThatStopsSendingIsGivenUp) {
    Reply stall;
    stall.stall = true;
    server->serve("/stall/CurrentVersion.txt", stall);
    const QString target = dir.filePath("_CurrentVersion.txt");
    // The download runs apart so that a routine which waited for ever shows as a failure here.
    auto done = std::make_shared<std::promise<bool>>();
    std::future<bool> result = done->get_future();
    const QString url = address("/stall/CurrentVersion.txt");
    std::thread([done, url, target] {
        bool stored = false;
        try {
            DownloadFile(url, target);
            stored = QFile::exists(target);
        } catch (const DownloadError&) {
        }
        done->set_value(stored);
    }).detach();
    const auto status = result.wait_for(std::chrono::seconds(120));
    ASSERT_EQ(status, std::future_status::ready) << "the download still waits on a silent server";
    EXPECT_FALSE(result.get());
}
