#include "updates/ProgramUpdate.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QWidget>

#include "platform/crypto/SignedFile.h"
#include "platform/settings/ProgramFolder.h"
#include "shell/ui/MsgBox.h"
#include "state/FrameState.h"
#include "updates/CheckedFetch.h"
#include "updates/DownloadControl.h"
#include "updates/Module1.h"
#include "version.h"

namespace ml::updates {

namespace {

void DoEvents() { QCoreApplication::processEvents(); }

QString InProgramFolder(const char* name) { return platform::ProgramPath(QLatin1String(name)); }

bool IsBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

// The version file is one short line; more than this is never read.
constexpr qint64 kMaxVersionFileBytes = 4096;

QString ReadVersionFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QString();
    return VersionField(file.read(kMaxVersionFileBytes));
}

// Removes the new player and its manifest; a file left by an earlier attempt is never handed on.
void RemoveNewProgram(const QString& path) {
    QFile::remove(path);
    QFile::remove(path + QStringLiteral(".sig"));
}

}  // namespace

QString RunningVersionText() {
    return QStringLiteral("%1.%2.%3")
        .arg(MEADOWLIGHT_VERSION_MAJOR)
        .arg(MEADOWLIGHT_VERSION_MINOR)
        .arg(MEADOWLIGHT_VERSION_PATCH);
}

QString VersionField(const QByteArray& content) {
    QString line = QString::fromUtf8(content);
    const qsizetype end = line.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
    if (end >= 0) line.truncate(end);
    const qsizetype comma = line.indexOf(QLatin1Char(','));
    if (comma >= 0) line.truncate(comma);
    qsizetype first = 0;
    qsizetype last = line.size();
    while (first < last && IsBlank(line.at(first))) ++first;
    while (last > first && IsBlank(line.at(last - 1))) --last;
    return line.mid(first, last - first);
}

bool IsRunningVersion(const QString& serverVersion, const QString& runningVersion) {
    return serverVersion == runningVersion;
}

void GetLatestVersion(const ProgramUpdateWindow& main) {
    // The downloads keep the windows answering; a second click meanwhile starts nothing.
    static bool running = false;
    if (running) return;
    running = true;
    struct Done {
        ~Done() { running = false; }
    } done;

    bAppUpdateRunning = true;

    // The server's version file takes the place of the installed one.
    const QString versionFile = InProgramFolder(kVersionFileName);
    const QString downloadedVersionFile = InProgramFolder(kDownloadedVersionFileName);
    QFile::remove(versionFile);
    DoEvents();
    try {
        Module1::DownloadFile(ServerAddress(QLatin1String(kVersionFileName)), downloadedVersionFile);
    } catch (const Module1::DownloadError&) {
        // Without an answer from the server nothing is downloaded or started.
        MsgBox(QLatin1String(kCannotConnect), vbOKOnly + vbExclamation);
        return;
    }
    DoEvents();
    QFile::remove(versionFile);
    DoEvents();
    QFile::rename(downloadedVersionFile, versionFile);

    // A missing, empty or unreadable file gives an empty text, which counts as a new version.
    const QString offered = ReadVersionFile(versionFile);
    const QString runningVersion = RunningVersionText();
    if (IsRunningVersion(offered, runningVersion)) {
        MsgBox(QLatin1String(kMostCurrentVersion) + runningVersion, vbOKOnly);
        return;
    }

    QWidget* window = main.window;
    const QString caption = window ? window->windowTitle() : QString();
    if (window) {
        window->setWindowTitle(QLatin1String(kDownloadingNewVersion) + offered);
        window->repaint();
    }
    DoEvents();

    const QString newProgram = InProgramFolder(kNewProgramName);
    RemoveNewProgram(newProgram);
    DoEvents();

    const auto giveUp = [&](const QString& why) {
        RemoveNewProgram(newProgram);
        if (window) window->setWindowTitle(caption);
        MsgBox(QLatin1String(kNotInstalled) + why, vbOKOnly + vbExclamation);
    };

    // Only a player whose manifest verifies, names the player role and is newer than the installed
    // player is stored; nothing else reaches the folder.
    const FetchResult fetched = FetchProgram(QLatin1String(kNewProgramName), newProgram, platform::crypto::kRolePlayer,
                                             InProgramFolder(kProgramName));
    if (!fetched.ok || !QFile::exists(newProgram)) {
        giveUp(fetched.message.isEmpty() ? QStringLiteral("The update server sent no new program.") : fetched.message);
        return;
    }

    // The downloader replaces the player once it has ended, and starts the new one. When it cannot
    // be started the player stays: ending it would leave nothing to start it again.
    if (!StartDownloader({QStringLiteral("APPLICATION")})) {
        giveUp(QStringLiteral("The downloader %1 could not be started.").arg(QLatin1String(kDownloaderName)));
        return;
    }

    // The ordinary unload, as the close button gives it: the current environment is stored as the
    // default, the downloader is left running, and the program ends.
    if (main.unload) main.unload();
}

}  // namespace ml::updates
