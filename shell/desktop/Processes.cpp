/*
 * Finds running programs by name, starts programs and ends a few of them. StartProgram records
 * what it starts in a set kept for the whole run, and MayEndProcess consults that set before it
 * compares executables. Both ways of ending a process pass through MayEndProcess, so a matching
 * name just picks candidates.
 */
#include "shell/desktop/Processes.h"

#include <QFileInfo>
#include <QProcess>

#include <set>
#include <utility>

#include "platform/process/ProcessList.h"
#include "platform/settings/ProgramFolder.h"

namespace ml {
namespace {

// Processes started by this run: pid and start time, so that a reused pid is not mistaken for ours.
std::set<std::pair<qint64, quint64>>& StartedProcesses() {
    static std::set<std::pair<qint64, quint64>> started;
    return started;
}

QString Canonical(const QString& path) {
    // canonicalFilePath is empty for a file that does not exist; the path as given then stands in
    // for it.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

}  // namespace

bool ProcessNameMatches(const QString& exeName, const QString& name) {
    if (name.isEmpty()) return false;
    const QString exe = exeName.toLower();
    const QString wanted = name.toLower();
    // The rule compares endings: "light" matches "Meadowlight", but "meadow" does not.
    return exe.endsWith(wanted) || exe.endsWith(wanted + QStringLiteral(".exe"));
}

bool IsProcessRunning(const QString& name) {
    for (const platform::process::ProcessInfo& p : platform::process::ListProcesses()) {
        if (ProcessNameMatches(p.exeName, name)) return true;
    }
    return false;
}

bool IsAnotherInstanceRunning(const QString& name) {
    return IsAnotherInstanceRunning(name, platform::process::CurrentProcessId());
}

bool IsAnotherInstanceRunning(const QString& name, qint64 self) {
    for (const platform::process::ProcessInfo& p : platform::process::ListProcesses()) {
        if (p.pid != self && ProcessNameMatches(p.exeName, name)) return true;
    }
    return false;
}

bool StartProgram(const QString& program, const QStringList& arguments, qint64* pid, const QString& workingFolder) {
    qint64 started = 0;
    if (!QProcess::startDetached(program, arguments, workingFolder, &started) || started <= 0) return false;
    platform::process::ProcessInfo info;
    // A program that has already finished cannot be looked up; it is not recorded, yet the start
    // still counts as a success.
    if (platform::process::FindProcess(started, &info)) StartedProcesses().insert({info.pid, info.startTime});
    if (pid) *pid = started;
    return true;
}

QString DownloaderPath() { return platform::ProgramPath(QStringLiteral("MeadowlightFetch")); }

bool MayEndProcess(qint64 pid) {
    platform::process::ProcessInfo info;
    if (pid == platform::process::CurrentProcessId()) return false;
    if (!platform::process::FindProcess(pid, &info)) return false;  // not running, or another user's
    if (StartedProcesses().count({info.pid, info.startTime})) return true;
    if (info.exePath.isEmpty()) return false;
    // Both paths are resolved, so a downloader reached through a symbolic link still compares
    // equal.
    const QString downloader = Canonical(DownloaderPath());
    return QFileInfo::exists(downloader) && Canonical(info.exePath) == downloader;
}

}  // namespace ml

namespace Module4_killproc {

bool KillProcessByName(const QString& name) {
    QString wanted = name.toUpper();
    // "fetch.exe" becomes "FETCH", which is contained in "MEADOWLIGHTFETCH". A name of ".exe"
    // alone becomes empty and is refused below, since an empty text is contained in every name.
    if (wanted.endsWith(QStringLiteral(".EXE"))) wanted.chop(4);
    if (wanted.isEmpty()) return false;
    for (const platform::process::ProcessInfo& p : platform::process::ListProcesses()) {
        if (!p.exeName.toUpper().contains(wanted)) continue;
        if (!ml::MayEndProcess(p.pid)) continue;
        qint64 pid = p.pid;
        // When ending one match fails, the search goes on to the next.
        if (KillProcessById(pid)) return true;
    }
    return false;
}

bool KillProcessById(qint64& pid, quintptr /*windowHandle*/) {
    if (pid <= 0 || !ml::MayEndProcess(pid)) return false;
    return platform::process::TerminateProcess(pid);
}

}  // namespace Module4_killproc
