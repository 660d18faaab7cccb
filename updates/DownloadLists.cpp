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

// The offered set as a query result: Category, Sound, Size, URL, Comments, SamplingRate, ImageURL
// and the stored key last, filled as every list is filled (Mod_LView1): the category is the row's
// text, the other six its columns, the key hidden in its tag, the title its tooltip.
void FillOffered(QTreeWidget* list, const std::vector<RemoteSoundRecord>& offered) {
    using platform::db::Value;
    std::vector<std::vector<Value>> rows;
    auto text = [](const QString& s) { return Value(s.toStdString()); };
    for (const RemoteSoundRecord& r : offered)
        rows.push_back({text(r.category), text(r.sound), text(r.size), text(r.url), text(r.comments),
                        text(r.samplingRate), text(r.imageUrl), text(r.storedKey)});
    platform::db::Recordset rs({"Category", "Sound", "Size", "URL", "Comments", "SamplingRate", "ImageURL", "PK"},
                               std::move(rows));
    Mod_LView1::FillListViewFromRecordset(list, rs, false, true, true, 1);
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
