/*
 * Checks how running processes are found by name and which of them the program agrees to end.
 * CopiedSleep starts real processes behind the helpers' back, while StartProgram starts one
 * through them, and the difference decides whether an end by id is allowed. An end by name works
 * on a downloader in the program folder but not on one of the same name elsewhere. Since a kill
 * takes effect a little later, the tests wait for a process to vanish.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "shell/desktop/Processes.h"
#include "platform/process/ProcessList.h"
#include "tests/shell/ShellTestSupport.h"

namespace {

using Module4_killproc::KillProcessById;
using Module4_killproc::KillProcessByName;

bool Running(qint64 pid) { return platform::process::FindProcess(pid, nullptr); }

// A copy of `sleep` under another name, started by the test itself (not through the shell helpers).
struct CopiedSleep {
    // The file name becomes the process name under test, which is why sleep is copied and not
    // started with another argument.
    CopiedSleep(const QString& folder, const QString& name) : path(folder + QLatin1Char('/') + name) {
        QDir().mkpath(folder);
        // QFile::copy does not overwrite. A second object with the same folder and name therefore
        // starts the file the first one made, as the downloader test does.
        QFile::copy(QStringLiteral("/usr/bin/sleep"), path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Thirty seconds outlast the checks, yet a process left behind by a crashed test ends by
        // itself.
        process.start(path, {QStringLiteral("30")});
        // The process id is 0 until the program has started, and stays 0 if it could not start;
        // the tests check for that.
        process.waitForStarted();
    }
    // Waiting after the kill collects the ended process, so it is gone before the test removes its
    // folder.
    ~CopiedSleep() {
        process.kill();
        process.waitForFinished();
    }
    qint64 pid() const { return process.processId(); }
    QString path;
    QProcess process;
};

// An .exe ending is passed over, then the name must end with the one sought.
// OldMeadowlightFetch.exe therefore matches MeadowlightFetch, while MeadowlightFetchd and
// MeadowlightFetch.exe.bak do not. Sharing the beginning is not enough either, and an empty name
// matches nothing.
TEST(ProcessNames, TheRunningTestComparesTheEndOfTheNameWithoutCase) {
    const struct {
        const char* exe;
        const char* name;
        bool matches;
    } cases[] = {
        {"MEADOWLIGHTFETCH.EXE", "MeadowlightFetch", true},
        {"MeadowlightFetch", "MeadowlightFetch", true},
        {"OldMeadowlightFetch.exe", "MeadowlightFetch", true},
        {"MeadowlightFetch.exe.bak", "MeadowlightFetch", false},
        {"MeadowlightFetchd", "MeadowlightFetch", false},
        {"MeadowlightFetch", "Meadowlight", false},
        {"meadowlight", "Meadowlight", true},
        {"sleep", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ml::ProcessNameMatches(QString::fromLatin1(c.exe), QString::fromLatin1(c.name)), c.matches)
            << c.exe << " / " << c.name;
    }
}

class ProcessHelpers : public mltest::ProgramFolderTest {};

// Tests run side by side with other test programs, so the names they look for are their own.
QString UniqueName(const char* stem) {
    return QString::fromLatin1(stem) + QString::number(platform::process::CurrentProcessId());
}

TEST_F(ProcessHelpers, ARunningChildIsFoundByItsNameInAnyCase) {
    // Declared before the child, so the folder is removed after the child has been ended.
    QTemporaryDir dir;
    const QString name = UniqueName("ProbeFetch");
    CopiedSleep child(dir.path(), name);
    ASSERT_GT(child.pid(), 0);
    EXPECT_TRUE(ml::IsProcessRunning(name));
    EXPECT_TRUE(ml::IsProcessRunning(name.toUpper()));
    // The process name must end with the sought name, so a longer sought name finds nothing.
    EXPECT_FALSE(ml::IsProcessRunning(name + QStringLiteral("er")));
    child.process.kill();
    child.process.waitForFinished();
    EXPECT_FALSE(ml::IsProcessRunning(name));
}

TEST_F(ProcessHelpers, TheSingleInstanceTestPassesOverTheCallingProcess) {
    QTemporaryDir dir;
    const QString name = UniqueName("ProbePlayer");
    CopiedSleep first(dir.path(), name);
    ASSERT_GT(first.pid(), 0);
    // The first copy is passed as the calling process, so its own name must not count as another
    // instance.
    EXPECT_FALSE(ml::IsAnotherInstanceRunning(name, first.pid()));
    // The same name needs a second folder here, which also shows that the folder plays no part in
    // this test.
    CopiedSleep second(dir.path() + QStringLiteral("/second"), name);
    EXPECT_TRUE(ml::IsAnotherInstanceRunning(name, first.pid()));
}

TEST_F(ProcessHelpers, AProcessThisRunStartedCanBeEnded) {
    qint64 pid = 0;
    ASSERT_TRUE(ml::StartProgram(QStringLiteral("sleep"), {QStringLiteral("30")}, &pid));
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(ml::MayEndProcess(pid));
    EXPECT_TRUE(KillProcessById(pid));
    // The kill returns before the process is gone, so its end is waited for.
    EXPECT_TRUE(mltest::WaitUntil([&] { return !Running(pid); }));
}

TEST_F(ProcessHelpers, AProcessThisRunDidNotStartIsNotEnded) {
    QTemporaryDir dir;
    CopiedSleep stranger(dir.path(), QStringLiteral("sleep"));
    qint64 pid = stranger.pid();
    EXPECT_FALSE(ml::MayEndProcess(pid));
    EXPECT_FALSE(KillProcessById(pid));
    // A name match alone ends nothing either, not even one named like the downloader.
    CopiedSleep lookalike(dir.path() + QStringLiteral("/elsewhere"), QStringLiteral("MeadowlightFetch"));
    EXPECT_FALSE(KillProcessByName(QStringLiteral("MeadowlightFetch.EXE")));
    EXPECT_FALSE(KillProcessByName(QStringLiteral("sleep")));
    // Lets Qt handle a child's exit that may have come in, so that a process ended by mistake
    // would show below.
    QCoreApplication::processEvents();
    EXPECT_TRUE(Running(stranger.pid()));
    EXPECT_TRUE(Running(lookalike.pid()));

    // Id 0 names no process, and the program's own id is refused so that it cannot end itself.
    qint64 none = 0;
    EXPECT_FALSE(KillProcessById(none));
    qint64 self = platform::process::CurrentProcessId();
    EXPECT_FALSE(KillProcessById(self));
}

TEST_F(ProcessHelpers, OurDownloaderIsEndedByNameOneAtATime) {
    // Both copies lie in the program folder, unlike the lookalike of the previous test, and that
    // makes them the program's own downloader.
    CopiedSleep first(home.path(), QStringLiteral("MeadowlightFetch"));
    CopiedSleep second(home.path(), QStringLiteral("MeadowlightFetch"));
    ASSERT_GT(first.pid(), 0);
    ASSERT_GT(second.pid(), 0);
    EXPECT_TRUE(KillProcessByName(QStringLiteral("MeadowlightFetch.EXE")));
    // With ids 4001 and 4002 one call ends 4001 and leaves 4002 running. The ids are compared
    // because the process started later need not have the higher one.
    const qint64 lower = std::min(first.pid(), second.pid());
    const qint64 higher = std::max(first.pid(), second.pid());
    EXPECT_TRUE(mltest::WaitUntil([&] { return !Running(lower); }));
    EXPECT_TRUE(Running(higher));
}

}  // namespace
