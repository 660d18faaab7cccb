/*
 * Resolves the program folder anew on every call from three sources in falling priority (the
 * process-wide override, MEADOWLIGHT_HOME, the executable's own folder), and builds paths inside
 * it by plain joining.
 */
#include "platform/settings/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace platform {
namespace {
QString& overrideFolder() {
    static QString folder;
    return folder;
}

// Without an application object the link /proc/self/exe is resolved instead, and the current
// directory serves when that gives nothing.
QString executableFolder() {
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    return exe.canonicalFilePath().isEmpty() ? QDir::currentPath() : QFileInfo(exe.canonicalFilePath()).absolutePath();
}
}  // namespace

QString ProgramFolder() {
    if (!overrideFolder().isEmpty()) return overrideFolder();
    const QByteArray home = qgetenv("MEADOWLIGHT_HOME");
    QString folder = home.isEmpty() ? executableFolder() : QString::fromLocal8Bit(home);
    folder = QDir::cleanPath(QDir(folder).absolutePath());
    return folder;
}

void SetProgramFolderForTesting(const QString& folder) { overrideFolder() = folder; }

QString ProgramPath(const QString& relative) { return ProgramFolder() + QLatin1Char('/') + relative; }

}  // namespace platform
