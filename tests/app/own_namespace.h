#pragma once
// The built player as the tests start it: in a user and pid namespace of its own with a /proc of
// its own (unshare), so that it sees no other player of this user and none can turn it away,
// whether the tests run as root or as a normal user. A shell is the namespace's first process:
// the first process of a namespace ignores every signal it has no handler for, and a tool that
// waits for a signal (xvfb-run) would then wait for ever. When the test ends the namespace, every
// process in it ends too.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include <vector>

#include "support/Pictures.h"

namespace app_test {

// Sets `process` up to run program with arguments in a namespace of its own.
inline void StartInOwnPidNamespace(QProcess& process, const QString& program, const QStringList& arguments) {
    QStringList args{QStringLiteral("--user"),       QStringLiteral("--map-root-user"), QStringLiteral("--pid"),
                     QStringLiteral("--fork"),       QStringLiteral("--mount-proc"),    QStringLiteral("--kill-child"),
                     QStringLiteral("sh"),           QStringLiteral("-c"),
                     QStringLiteral("\"$0\" \"$@\"; exit $?"), program};
    args << arguments;
    process.start(QStringLiteral("unshare"), args);
}

// The processes (as this namespace numbers them) whose environment names the program folder and
// whose program is `name`.
inline std::vector<qint64> ProcessesOfFolder(const QString& folder, const QString& name = QString()) {
    std::vector<qint64> found;
    const QByteArray needle = "MEADOWLIGHT_HOME=" + folder.toUtf8();
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok) continue;
        QFile env("/proc/" + entry + "/environ");
        if (!env.open(QIODevice::ReadOnly)) continue;
        bool match = false;
        for (const QByteArray& var : env.readAll().split('\0'))
            if (var == needle) match = true;
        if (!match) continue;
        if (!name.isEmpty() && QFileInfo(QFile::symLinkTarget("/proc/" + entry + "/exe")).fileName() != name) continue;
        found.push_back(pid);
    }
    return found;
}

// The pixel checks of the pictures of windows (tests/support/Pictures.h).
using pictures::DistinctColours;
using pictures::LargestColourShare;

}  // namespace app_test
