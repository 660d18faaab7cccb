#include "updates/TakeOver.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWidget>

#include <optional>

#include "platform/process/ProcessList.h"
#include "platform/settings/ProgramFolder.h"
#include "state/ProgramState.h"
#include "state/ProgramTimer.h"
#include "store/database.h"
#include "updates/DownloadControl.h"

namespace ml::updates {

namespace {

// The marker's sound file can be judged: it is there and has not changed for a while (a file still
// being written would be measured short and thrown away).
bool Settled(const QFileInfo& sound) {
    return sound.exists() && sound.lastModified().msecsTo(QDateTime::currentDateTime()) >= kSettleMilliseconds;
}

}  // namespace

void ImportDownloadedSounds(const TakeOverPage& page) {
    if (page.autoUpdate && !page.autoUpdate()) return;
    if (!oConn) return;
    try {
        const std::optional<std::string> catalogue = store::CatalogueTable(*oConn);
        if (!catalogue) return;
        const std::string table = store::EnvironmentTableName(*catalogue);
        if (page.Timer7) page.Timer7->SetInterval(3000);
        if (oConn->execute("select top 1 pk from " + table + " where loaded <> 1").eof()) {
            if (page.Timer7) page.Timer7->SetEnabled(false);
            if (page.populateSounds) page.populateSounds();
            return;
        }

        const QDir tmp(platform::ProgramPath(QStringLiteral("tmp")));
        const QStringList markers = tmp.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString& name : markers) {
            const std::string key = name.toStdString();
            if (!store::IsSafeSoundKey(key)) continue;  // names no sound file of ours
            const QFileInfo sound(platform::ProgramPath(QStringLiteral("snd/") + name + QStringLiteral(".msf")));
            if (!Settled(sound)) continue;  // missing or still being written: try the others
            auto row = oConn->execute("select FileLen from " + table + " where pk = ?", {platform::db::Value(key)});
            if (row.eof()) continue;
            const auto length = row.field("FileLen");
            if (!length.isNull() && length.toInt(-1) == sound.size()) {
                auto envs = oConn->execute("select b from e");
                for (; !envs.eof(); envs.moveNext()) {
                    const std::string b = envs.field("b").toText("");
                    if (!store::IsEnvironmentKey(b)) continue;
                    oConn->execute("update " + store::EnvironmentTableName(b) + " set loaded = 1 where pk = ?",
                                   {platform::db::Value(key)});
                }
                QFile::remove(tmp.filePath(name));
            } else {
                QFile::remove(sound.filePath());  // fetched again later; the marker stays
            }
            bQuietListRefresh = true;
            RefreshDownloadLists(page.lists);
            bQuietListRefresh = false;
            if (OurDownloaderRuns() && page.lists.window)
                page.lists.window->setWindowTitle(QStringLiteral("Download in Progress..."));
            break;
        }
    } catch (const std::exception&) {
        // A table that cannot be read or written ends this tick; the next one tries again.
    }
    DoEvents();
}

}  // namespace ml::updates
