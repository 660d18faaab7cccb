#pragma once
// The player's view of running programs: whether a program of a given name runs (the downloader
// busy, a second player), starting programs, and ending the downloader.
//
// A process is ended only when this run started it (StartProgram) or when its executable is the
// downloader of our program folder, and only when it belongs to this user; a name alone never ends
// a process.

#include <QString>
#include <QStringList>

namespace ml {

// The name rule of the running test: the executable's file name, in lower case, ends with name in
// lower case, or with name in lower case followed by ".exe".
bool ProcessNameMatches(const QString& exeName, const QString& name);

// True when one of this user's processes matches name (rule above).
bool IsProcessRunning(const QString& name);

// The single-instance test: another process of the player ("Meadowlight") runs for this user;
// the calling process itself is passed over.
bool IsAnotherInstanceRunning(const QString& name = QStringLiteral("Meadowlight"));
// The same test for the process `self` (the calling process in the form above).
bool IsAnotherInstanceRunning(const QString& name, qint64 self);

// Starts program with its arguments, without a shell, not waiting for it; the process is
// remembered as started by this run. False when it could not be started.
bool StartProgram(const QString& program, const QStringList& arguments, qint64* pid = nullptr,
                  const QString& workingFolder = QString());

// The downloader's executable in the program folder.
QString DownloaderPath();

// Whether this run may end the process: it belongs to this user and was started by StartProgram in
// this run, or its executable is DownloaderPath().
bool MayEndProcess(qint64 pid);

}  // namespace ml

namespace Module4_killproc {

// Ends the first of this user's processes (in pid order) whose executable name contains name
// (without regard to case; a trailing ".exe" of name is not part of our executables' names) and
// that MayEndProcess allows. At most one process is ended. True when one was ended.
bool KillProcessByName(const QString& name);

// Ends the process pid when MayEndProcess allows it. windowHandle is accepted for the callers' sake
// and has no meaning here (0). True only when the process was asked to end.
bool KillProcessById(qint64& pid, quintptr windowHandle = 0);

}  // namespace Module4_killproc
