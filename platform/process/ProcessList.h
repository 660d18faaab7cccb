#pragma once
// The running processes of this user, read from /proc, and the ending of one of them.
//
// Only processes whose real user is the user of this program are listed or ended; processes of
// other users are never touched. Zombies (ended, not yet reaped) count as not running.

#include <QString>

#include <vector>

namespace platform::process {

struct ProcessInfo {
    qint64 pid = 0;
    // The file name of the process's executable (the target of /proc/<pid>/exe without its folder);
    // the kernel's short command name when the link cannot be read.
    QString exeName;
    // The full path of the executable (empty when the link cannot be read).
    QString exePath;
    // The process's start time in clock ticks after boot (field 22 of /proc/<pid>/stat); together
    // with the pid it names one process, even after the pid has been reused.
    quint64 startTime = 0;
};

// This user's running processes, in ascending order of pid.
std::vector<ProcessInfo> ListProcesses();

// The entry of one process of this user, or false when no such process runs (ended, a zombie,
// or another user's).
bool FindProcess(qint64 pid, ProcessInfo* info);

// The pid of this program's own process.
qint64 CurrentProcessId();

// Asks the process to end (SIGTERM). True when the signal was delivered. Callers decide whether the
// process may be ended; this only refuses pids below 2 and processes of other users.
bool TerminateProcess(qint64 pid);

}  // namespace platform::process
