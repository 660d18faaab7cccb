/*
 * Checks process listing, lookup and termination against real children of the test, with /proc as
 * the independent witness for ownership. Children run either as a `sleep` held by a QProcess,
 * which is killed and reaped on leaving the test, or as a bare fork that the test leaves unreaped
 * on purpose.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/process/ProcessList.h"

namespace {

using platform::process::FindProcess;
using platform::process::ListProcesses;
using platform::process::ProcessInfo;

// A `sleep` child of the test, ended when the test ends.
struct SleepChild {
    SleepChild() {
        process.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        // Until the start is confirmed, processId() may still be 0.
        process.waitForStarted();
    }
    ~SleepChild() {
        process.kill();
        process.waitForFinished();
    }
    qint64 pid() const { return process.processId(); }
    QProcess process;
};

TEST(ProcessList, ListsAChildWithItsExecutableAndOnlyThisUsersProcesses) {
    SleepChild child;
    ASSERT_GT(child.pid(), 0);
    const std::vector<ProcessInfo> list = ListProcesses();
    const auto it = std::find_if(list.begin(), list.end(), [&](const ProcessInfo& p) { return p.pid == child.pid(); });
    ASSERT_NE(it, list.end());
    EXPECT_EQ(it->exeName, QStringLiteral("sleep"));
    // Both sides are resolved, as /usr/bin/sleep or a folder on its path may be a symbolic link.
    EXPECT_EQ(QFileInfo(it->exePath).canonicalFilePath(), QFileInfo(QStringLiteral("/usr/bin/sleep")).canonicalFilePath());
    EXPECT_GT(it->startTime, 0u);
    for (const ProcessInfo& p : list) {
        const QFileInfo proc(QStringLiteral("/proc/%1").arg(p.pid));
        if (!proc.exists()) continue;  // ended since the list was read
        EXPECT_EQ(proc.ownerId(), getuid()) << p.pid;
    }
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end(), [](const ProcessInfo& a, const ProcessInfo& b) { return a.pid < b.pid; }));
    EXPECT_TRUE(FindProcess(platform::process::CurrentProcessId(), nullptr));
}

TEST(ProcessList, AnEndedChildNotYetReapedDoesNotCountAsRunning) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // _exit leaves the child at once, without running the test program's exit handlers or flushing
    // its buffers a second time.
    if (pid == 0) _exit(0);
    // Wait until the kernel has made it a zombie.
    for (int i = 0; i < 200; ++i) {
        siginfo_t info{};
        // WNOWAIT leaves the child unreaped, so it stays a zombie for the checks below. With
        // WNOHANG the call also returns 0 when nothing has ended yet, hence the check of si_pid.
        // The loop waits at most about 200 * 10 ms = 2 s.
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) break;
        usleep(10000);
    }
    EXPECT_FALSE(FindProcess(pid, nullptr));
    const std::vector<ProcessInfo> list = ListProcesses();
    EXPECT_TRUE(std::none_of(list.begin(), list.end(), [&](const ProcessInfo& p) { return p.pid == pid; }));
    // Reaps the zombie now that the checks are done.
    waitpid(pid, nullptr, 0);
}

TEST(ProcessList, TerminateEndsTheProcessAndRefusesPidsThatRunNothing) {
    SleepChild child;
    EXPECT_TRUE(platform::process::TerminateProcess(child.pid()));
    EXPECT_TRUE(child.process.waitForFinished(5000));
    EXPECT_EQ(child.process.exitStatus(), QProcess::CrashExit);  // ended by the signal

    // To kill(), 0 means the caller's process group and -1 every process it may signal, so these
    // must be refused before any signal is sent; 1 is the init process.
    EXPECT_FALSE(platform::process::TerminateProcess(0));
    EXPECT_FALSE(platform::process::TerminateProcess(1));
    EXPECT_FALSE(platform::process::TerminateProcess(-1));
    EXPECT_FALSE(FindProcess(0, nullptr));
}

}  // namespace
