#include "platform/process/ProcessList.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace platform::process {
namespace {

QByteArray ReadProcFile(const QString& path, qint64 max = 8192) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.read(max);
}

// The real user id of the process (the first number of the "Uid:" line of its status file).
bool RealUid(const QString& dir, uid_t* uid) {
    const QByteArray status = ReadProcFile(dir + QStringLiteral("/status"));
    for (const QByteArray& line : status.split('\n')) {
        if (!line.startsWith("Uid:")) continue;
        const QList<QByteArray> parts = line.mid(4).simplified().split(' ');
        if (parts.isEmpty()) return false;
        bool ok = false;
        const qulonglong value = parts.first().toULongLong(&ok);
        if (!ok) return false;
        *uid = static_cast<uid_t>(value);
        return true;
    }
    return false;
}

// Reads state and start time from /proc/<pid>/stat. The command name (field 2) is in parentheses
// and may itself hold blanks and parentheses, so the fields are counted after the last ')'.
bool ReadStat(const QString& dir, char* state, quint64* startTime, QString* comm) {
    const QByteArray stat = ReadProcFile(dir + QStringLiteral("/stat"));
    const int open = stat.indexOf('(');
    const int close = stat.lastIndexOf(')');
    if (open < 0 || close < open) return false;
    *comm = QString::fromLocal8Bit(stat.mid(open + 1, close - open - 1));
    const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
    // fields[0] is field 3 (state); field 22 (start time) is fields[19].
    if (fields.size() < 20 || fields[0].isEmpty()) return false;
    *state = fields[0].at(0);
    bool ok = false;
    *startTime = fields[19].toULongLong(&ok);
    return ok;
}

bool ReadEntry(qint64 pid, ProcessInfo* info) {
    const QString dir = QStringLiteral("/proc/%1").arg(pid);
    uid_t uid = 0;
    if (!RealUid(dir, &uid) || uid != getuid()) return false;
    char state = 0;
    quint64 start = 0;
    QString comm;
    if (!ReadStat(dir, &state, &start, &comm)) return false;
    if (state == 'Z' || state == 'X' || state == 'x') return false;
    ProcessInfo entry;
    entry.pid = pid;
    entry.startTime = start;
    QString exe = QFileInfo(dir + QStringLiteral("/exe")).symLinkTarget();
    // An executable replaced or removed while it runs reads as "<path> (deleted)".
    if (exe.endsWith(QStringLiteral(" (deleted)"))) exe.chop(10);
    entry.exePath = exe;
    entry.exeName = exe.isEmpty() ? comm : QFileInfo(exe).fileName();
    *info = entry;
    return true;
}

}  // namespace

std::vector<ProcessInfo> ListProcesses() {
    std::vector<ProcessInfo> result;
    std::vector<qint64> pids;
    const QStringList names = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        bool ok = false;
        const qint64 pid = name.toLongLong(&ok);
        if (ok && pid > 0) pids.push_back(pid);
    }
    std::sort(pids.begin(), pids.end());
    for (qint64 pid : pids) {
        ProcessInfo info;
        if (ReadEntry(pid, &info)) result.push_back(info);
    }
    return result;
}

bool FindProcess(qint64 pid, ProcessInfo* info) {
    if (pid <= 0) return false;
    ProcessInfo entry;
    if (!ReadEntry(pid, &entry)) return false;
    if (info) *info = entry;
    return true;
}

qint64 CurrentProcessId() { return static_cast<qint64>(getpid()); }

bool TerminateProcess(qint64 pid) {
    if (pid < 2 || !FindProcess(pid, nullptr)) return false;
    return ::kill(static_cast<pid_t>(pid), SIGTERM) == 0;
}

}  // namespace platform::process
