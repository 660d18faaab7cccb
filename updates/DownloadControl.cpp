/*
 * Starts the separate downloader program for a page and shows its progress until it ends. The two
 * sides meet in the upload table, where status 1 means a run is on and currentupload is the text
 * to show, and in a stop marker file. A start method writes the row, sets runTotal_ and
 * bImageDownloadRunning, and only then calls startRun, which launches the program and enables
 * Timer13. PollDownloadQueue reads the row at each tick and, once the status is no longer 1, stops
 * the timer and puts the page at rest.
 */
#include "updates/DownloadControl.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>

#include <algorithm>

#include "controls/Mod_LView1.h"
#include "fetch/Form1.h"
#include "platform/process/ProcessList.h"
#include "platform/settings/ProgramConfig.h"
#include "platform/settings/ProgramFolder.h"
#include "shell/desktop/Processes.h"
#include "shell/ui/MsgBox.h"
#include "state/ProgramState.h"
#include "state/ProgramTimer.h"
#include "updates/CheckedFetch.h"

namespace ml::updates {

namespace {

QString StopMarkerPath() { return platform::ProgramPath(QLatin1String(kStopMarkerName)); }

// Both values are bound, so a quote in the text cannot break the statement. There is no where
// clause: the table is used as a single row.
void WriteUpload(int status, const QString& text) {
    if (!oConn) return;
    try {
        oConn->execute("update upload set status = ?, currentupload = ?",
                       {platform::db::Value(status), platform::db::Value(text.toStdString())});
    } catch (const std::exception&) {
        // The monitor then shows what the row held; the run itself does not depend on it.
    }
}

// Only the status changes; currentupload keeps its last text, which PollDownloadQueue does not
// show at rest.
void ResetUpload() {
    if (!oConn) return;
    try {
        oConn->execute("update upload set status = 0");
    } catch (const std::exception&) {
    }
}

// A value with its blanks at both ends and every line break removed.
QString Cleaned(QString text) {
    // This clears the ends only. Breaks inside are then taken out with no blank in their place:
    // 10, a line break and 07 become 1007.
    text = text.trimmed();
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    return text;
}

// The file in Images/ the downloader would fetch for a server picture's location; empty when it
// would fetch none for it (no picture name, or a name it never fetches over).
QString PictureTarget(const std::string& location) {
    const std::string key = fetch::PictureKey(location);
    if (key.empty() || !fetch::IsPlainPictureKey(key) || fetch::IsReservedPictureKey(key)) return {};
    return platform::ProgramPath(QStringLiteral("Images/") + QString::fromStdString(key) + QStringLiteral(".jpg"));
}

// The server pictures of a table (owner 'S', with a location) that the downloader would fetch and
// that are missing from Images/.
int MissingPictures(const char* table, bool& anyServerRow) {
    // Tells the caller whether a result of 0 means that no picture is missing or that there was no
    // server row at all.
    anyServerRow = false;
    if (!oConn) return 0;
    int missing = 0;
    try {
        // A table name cannot be bound as a value, so it is joined into the text; the calls in
        // this file pass fixed names.
        auto rs = oConn->execute(std::string("select location from ") + table + " where owner = 'S'");
        for (; !rs.eof(); rs.moveNext()) {
            anyServerRow = true;
            if (rs.field("location").isNull()) continue;
            const QString target = PictureTarget(rs.field("location").toText(""));
            // Counts rows, not files: two rows with the same missing picture add 2. Of three
            // server rows, one without a location, one with its picture present and one with it
            // missing, the result is 1.
            if (!target.isEmpty() && !QFileInfo::exists(target)) ++missing;
        }
    } catch (const std::exception&) {
    }
    // After an error this is the count up to the row that failed.
    return missing;
}

void Hourglass(QWidget* window, bool on) {
    if (!window) return;
    if (on) window->setCursor(Qt::WaitCursor);
    else window->unsetCursor();
}

}  // namespace

void WriteMarkerFile(const QString& path) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(" \n");
}

bool StartDownloader(const QStringList& words) {
    const QString program = platform::ProgramPath(QLatin1String(kDownloaderName));
    // A file without the execute permission ends here too, and startRun then shows that the
    // download could not start.
    if (!QFileInfo(program).isExecutable()) return false;
    return StartProgram(program, words, nullptr, platform::ProgramFolder());
}

bool OurDownloaderRuns() {
    // The canonical path has links resolved and is empty when the file does not exist. That case
    // must leave early, since an empty text could equal the path of a process whose program is not
    // known.
    const QString ours = QFileInfo(platform::ProgramPath(QLatin1String(kDownloaderName))).canonicalFilePath();
    if (ours.isEmpty()) return false;
    for (const platform::process::ProcessInfo& p : platform::process::ListProcesses())
        if (p.exePath == ours) return true;
    return false;
}

QString StartText() {
    const QUrl server(platform::Config().updateServer);
    // A setting without a scheme parses with no host; the whole setting is shown then.
    const QString host = server.host().isEmpty() ? platform::Config().updateServer : server.host();
    return QStringLiteral("Contacting ") + host;
}

DownloadControl::DownloadControl(DownloadPage page) : page_(std::move(page)) {}

void DownloadControl::setButtons(bool enabled) {
    for (QPushButton* b : {page_.Command35, page_.lists.Command17, page_.Command24})
        if (b) b->setEnabled(enabled);
}

int DownloadControl::offeredCount() const {
    QTreeWidget* list = page_.lists.lvNewSounds;
    if (!list) return 0;
    int n = 0;
    // The tag holds the key of the sound, so a row without one offers nothing to fetch and is not
    // counted.
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (!Mod_LView1::TagText(list->topLevelItem(i)).isEmpty()) ++n;
    return n;
}

void DownloadControl::refreshLists() {
    RefreshDownloadLists(page_.lists);
    if (page_.populateSounds) page_.populateSounds();
    UpdateImageCnt();
}

// FetchProgram gets the same path as target and as installed file. As the file is absent at that
// point, the rule for a first installation applies and a version equal to this build's is
// accepted. The call lasts as long as the transfer, with events handled meanwhile.
bool DownloadControl::CheckAndGetMeadowlightFetch() {
    const QString program = platform::ProgramPath(QLatin1String(kDownloaderName));
    if (QFileInfo::exists(program)) return true;
    if (page_.lists.window) page_.lists.window->setWindowTitle(QLatin1String(kMissingDownloaderCaption));
    // Only a downloader whose signed manifest verifies is kept; FetchProgram stores nothing else.
    const FetchResult fetched = FetchProgram(QLatin1String(kDownloaderName), program, "downloader", program);
    return fetched.ok && QFileInfo::exists(program);
}

// Callers set runTotal_ and write status 1 first. A failure is dealt with completely in here, so a
// caller needs the result only for its own window title.
bool DownloadControl::startRun(const QStringList& words) {
    if (CheckAndGetMeadowlightFetch() && StartDownloader(words)) {
        if (page_.ProgressBar1) {
            page_.ProgressBar1->setRange(0, runTotal_);
            page_.ProgressBar1->setValue(0);
            page_.ProgressBar1->show();
        }
        if (page_.Timer13) {
            page_.Timer13->SetInterval(100);
            page_.Timer13->SetEnabled(true);
        }
        return true;
    }
    // Nothing will report on this run: the row goes back to rest and the page says why nothing moves.
    ResetUpload();
    if (page_.Label34) page_.Label34->hide();
    if (page_.ProgressBar1) page_.ProgressBar1->hide();
    if (page_.Label35) {
        page_.Label35->setText(QLatin1String(kDownloadCouldNotStart));
        page_.Label35->show();
    }
    setButtons(true);
    return false;
}

void DownloadControl::DownloadAllSounds() {
    setButtons(false);
    if (page_.updateColor) page_.updateColor();
    // A stop the user gave to a running downloader must keep its effect: the marker is removed only
    // when no downloader runs.
    if (OurDownloaderRuns()) {
        MsgBox(QLatin1String(kDownloadInProgress), vbOKOnly);
        return;
    }
    QFile::remove(StopMarkerPath());
    Hourglass(page_.lists.window, true);
    // Has to come before the start: with status 0 in the row, the first tick would take the run as
    // ended and stop the timer.
    WriteUpload(1, StartText());
    bImageDownloadRunning = false;
    // The number on offer before the run is the measure from which showProgress subtracts what is
    // still offered.
    runTotal_ = offeredCount();
    startRun({QStringLiteral("ALL")});
    Hourglass(page_.lists.window, false);
}

void DownloadControl::DownloadSingleSound() {
    QTreeWidget* list = page_.lists.lvNewSounds;
    if (!list) return;
    QTreeWidgetItem* row = list->currentItem();
    // A list can have a selected row without having a current one.
    if (!row && !list->selectedItems().isEmpty()) row = list->selectedItems().front();
    if (!row) return;
    const QString key = Cleaned(Mod_LView1::TagText(row));
    if (key.isEmpty()) return;
    QWidget* window = page_.lists.window;
    if (window) window->setWindowTitle(QStringLiteral("Retrieving new sound file. "));
    Hourglass(window, true);
    setButtons(false);
    WriteUpload(1, Cleaned(row->text(1)));
    bImageDownloadRunning = false;
    // A single sound gives no measure, so 0 selects the busy bar.
    runTotal_ = 0;
    const bool started = startRun({QStringLiteral("Z"), key});
    Hourglass(window, false);
    if (window && started) {
        window->setWindowTitle(QStringLiteral("Updating File List"));
        window->setWindowTitle(QStringLiteral("Starting Fetch Utility"));
    }
}

void DownloadControl::UpdateAllImages() {
    setButtons(false);
    if (page_.updateColor) page_.updateColor();
    if (OurDownloaderRuns()) {
        MsgBox(QLatin1String(kDownloadInProgress), vbOKOnly);
        return;
    }
    QFile::remove(StopMarkerPath());
    Hourglass(page_.lists.window, true);
    UpdateImageCnt();
    bool any = false;
    // The number is not shown; it only decides whether a run is started.
    const int missing = MissingPictures("imagedata", any) + MissingPictures("imagedatasounds", any);
    if (missing > 0) {
        WriteUpload(1, StartText());
        // Keeps PollDownloadQueue from reloading the sound lists during this run and at its end.
        bImageDownloadRunning = true;
        runTotal_ = 0;
        startRun({QStringLiteral("IMAGES")});
        Hourglass(page_.lists.window, false);
        return;
    }
    Hourglass(page_.lists.window, false);
    MsgBox(QLatin1String(kNoNewImages), vbOKOnly);
    setButtons(true);
}

// Leaves the marker and returns at once. The process is not ended here, and Timer13 goes on until
// the row leaves status 1.
void DownloadControl::StopDownload() {
    WriteMarkerFile(StopMarkerPath());
    setButtons(true);
    if (page_.Label35) page_.Label35->setText(QString());
}

void DownloadControl::UpdateImageCnt() {
    bool any = false;
    const int missing = MissingPictures("imagedata", any);
    // Without server rows, or without a database, Label40 keeps its text instead of showing 0.
    if (!any) return;
    if (page_.Label40) page_.Label40->setText(QString::number(missing));
    Hourglass(page_.lists.window, false);
}

void DownloadControl::showProgress() {
    QProgressBar* bar = page_.ProgressBar1;
    if (!bar) return;
    if (runTotal_ > 0) {
        bar->setRange(0, runTotal_);
        // With runTotal_ 10 and 7 sounds still on offer the bar stands at 3. If the list has grown
        // to 12, 10 - 12 = -2 is held at 0. The count comes from the list widget, so the bar moves
        // only after refreshLists.
        bar->setValue(std::clamp(runTotal_ - offeredCount(), 0, runTotal_));
    } else {
        bar->setRange(0, 0);  // no measure: the bar shows that work goes on
    }
    bar->show();
}

void DownloadControl::PollDownloadQueue() {
    // These defaults stand for a row at rest, so a missing connection or an empty table ends the
    // display below.
    int status = 0;
    QString text;
    if (oConn) {
        try {
            auto rs = oConn->execute("select status, currentupload from upload");
            if (!rs.eof()) {
                status = static_cast<int>(rs.field("status").toInt(0));
                text = QString::fromStdString(rs.field("currentupload").toText(""));
            }
        } catch (const std::exception&) {
            return;  // read again at the next tick
        }
    }
    if (status == 1) {
        // Ticks come every 100 ms; reloading only when the text changes limits that work to once
        // for each reported step.
        if (text != sLastDownloadText) {
            sLastDownloadText = text;
            if (!bImageDownloadRunning) refreshLists();
        }
        if (page_.Label35) {
            page_.Label35->setText(text);
            page_.Label35->show();
        }
        if (page_.Label34) page_.Label34->show();
        showProgress();
        // Lets the labels and the bar be painted now; user actions can run inside this call as
        // well.
        DoEvents();
    } else {
        // A last reload is needed because the end of a run shows as a changed status, not as a new
        // text.
        if (!bImageDownloadRunning) refreshLists();
        if (page_.Label34) page_.Label34->hide();
        if (page_.Label35) page_.Label35->hide();
        if (page_.ProgressBar1) page_.ProgressBar1->hide();
        if (page_.Timer13) page_.Timer13->SetEnabled(false);
        if (page_.Command35) page_.Command35->setEnabled(true);
        if (page_.lists.Command17) page_.lists.Command17->setEnabled(true);
    }
    if (page_.Timer13) page_.Timer13->SetInterval(100);
    if (page_.lists.lblFileCnt) page_.lists.lblFileCnt->setText(QString::number(offeredCount()));
}

}  // namespace ml::updates
