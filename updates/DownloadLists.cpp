#include "updates/DownloadLists.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <stdexcept>

#include "controls/Mod_LView1.h"
#include "platform/http/Http.h"
#include "platform/settings/ProgramConfig.h"
#include "platform/settings/ProgramFolder.h"
#include "shell/ui/MsgBox.h"
#include "state/ProgramState.h"
#include "store/database.h"
#include "updates/FileList.h"

namespace ml::updates {

bool bQuietListRefresh = false;

namespace {

// The refresh could not be completed: the server did not answer or the environment cannot be read.
struct RefreshFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void Pump() { QCoreApplication::processEvents(); }

void Hourglass(const NetworkingLists& page, bool on) {
    if (!page.window) return;
    if (on) page.window->setCursor(Qt::WaitCursor);
    else page.window->unsetCursor();
}

void Status(const NetworkingLists& page, const char* text) {
    if (page.status) page.status(QString::fromUtf8(text));
}

// The list file's text; the reply is decoded as UTF-8 whatever its status.
QString FetchText(const char* file) {
    const QString address = platform::Config().updateServer + QStringLiteral("/Meadowlight/") + QLatin1String(file);
    Pump();
    const platform::http::Response reply =
        platform::http::Get(address.toStdString(), platform::http::OptionsFor(platform::http::TransferKind::SmallText));
    if (!reply.ok) throw RefreshFailed(reply.error);
    return QString::fromUtf8(reply.body);
}

// Whether the current environment's sound table has a row. No connection or no chosen environment
// counts as an empty table.
bool CurrentEnvironmentHasSounds() {
    if (!oConn || sCurrentEnvKey.empty()) return false;
    try {
        return oConn->execute("SELECT TOP 1 * FROM " + store::EnvironmentTableName(sCurrentEnvKey))
                   .rowCount() > 0;
    } catch (const std::exception& e) {
        throw RefreshFailed(e.what());
    }
}

// A list shows its column headers while it lists something; an empty list has none to title.
void HeadersWhileListed(QTreeWidget* list) { list->setHeaderHidden(list->topLevelItemCount() == 0); }

void ShowStatusRow(QTreeWidget* list) {
    list->clear();
    list->setColumnCount(1);
    list->setHeaderLabels({QStringLiteral("Status")});
    list->addTopLevelItem(new QTreeWidgetItem(list, {QLatin1String(kNoNewItems)}));
    HeadersWhileListed(list);
}

void FillOffered(QTreeWidget* list, const std::vector<RemoteSoundRecord>& offered) {
    list->clear();
    list->setColumnCount(7);
    list->setHeaderLabels({QStringLiteral("Category"), QStringLiteral("Sound"), QStringLiteral("Size"),
                           QStringLiteral("URL"), QStringLiteral("Comments"), QStringLiteral("SamplingRate"),
                           QStringLiteral("ImageURL")});
    QTreeWidgetItem* last = nullptr;
    for (const RemoteSoundRecord& r : offered) {
        auto* row = new QTreeWidgetItem(
            list, {r.category, r.sound, r.size, r.url, r.comments, r.samplingRate, r.imageUrl});
        row->setData(0, Qt::UserRole, r.storedKey);
        for (int c = 0; c < 7; ++c) row->setToolTip(c, r.sound);
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        row->setCheckState(0, Qt::Checked);
        last = row;
    }
    // Each row is selected as it is added, so the last one ends selected (the list holds one
    // selection at a time).
    list->clearSelection();
    if (last) list->setCurrentItem(last);
    // Every column shows its longest value, so that no category or title is cut short.
    for (int c = 0; c < list->columnCount(); ++c) list->resizeColumnToContents(c);
    HeadersWhileListed(list);
}

void Refresh(const NetworkingLists& page) {
    const bool hasSounds = CurrentEnvironmentHasSounds();
    Pump();
    if (!bQuietListRefresh) Hourglass(page, true);

    Pump();
    Status(page, "Contacting Vendomar Server");
    const QString environments = FetchText("envlist.txt");
    if (IsBusyPage(environments)) {
        MsgBox(QLatin1String(kBusyMessage), vbOKOnly);
        Hourglass(page, false);
        return;
    }

    Pump();
    if (page.lvNewEnvironments) {
        page.lvNewEnvironments->clear();
        if (!hasSounds) ShowStatusRow(page.lvNewEnvironments);
        HeadersWhileListed(page.lvNewEnvironments);
    }

    Pump();
    Status(page, "Contacting Vendomar Server");
    const QString text = FetchText("fidlist.txt");
    const FileList list = ParseFileList(text);
    if (list.status == FileList::Status::Busy) {
        if (!bQuietListRefresh) MsgBox(QLatin1String(kBusyMessage), vbOKOnly);
        Hourglass(page, false);
        return;
    }
    if (list.status == FileList::Status::TooLarge) throw RefreshFailed("the list of offered files is too large");

    Pump();
    Status(page, "Acquiring New Files List");
    Status(page, "List Update Complete");
    const QStringList localKeys = LocalSoundKeys(platform::ProgramPath(QStringLiteral("snd")));
    Hourglass(page, false);
    Status(page, "List Acquired.  Processing...");

    const std::vector<RemoteSoundRecord> offered = OfferedSounds(list.records, localKeys);
    if (offered.empty()) {
        if (page.lvNewSounds) ShowStatusRow(page.lvNewSounds);
        if (page.Command17) page.Command17->setEnabled(false);
    } else {
        if (page.lvNewSounds) FillOffered(page.lvNewSounds, offered);
        if (page.lblFileCnt) page.lblFileCnt->setText(QString::number(offered.size()));
    }
    Hourglass(page, false);
    if (!offered.empty()) Status(page, "New Sound Files Available");
}

}  // namespace

void RefreshDownloadLists(const NetworkingLists& page) {
    try {
        Refresh(page);
    } catch (const std::exception&) {
        Hourglass(page, false);
        if (page.window) page.window->setWindowTitle(QLatin1String(kCannotConnectCaption));
    }
}

void SortNewEnvironments(QTreeWidget* lvNewEnvironments, int chColumn) {
    if (!lvNewEnvironments) return;
    if (chColumn == 1 || chColumn == 2) Mod_LView1::SortListViewByColumn(lvNewEnvironments, chColumn, QString());
}

}  // namespace ml::updates
