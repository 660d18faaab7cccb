/*
 * Builds the Networking page at fixed places and connects its buttons to the download runs. The
 * constructor creates the controls and wires the header click that sorts the new environments.
 * Lists hands out pointers to the controls a refresh fills, and AttachDownloads adds those a run
 * needs, creates the DownloadControl and connects five buttons to it. Until AttachDownloads has
 * run, Downloads holds no control made here and those buttons are not connected by this code.
 */
#include "updates/NetworkingPanel.h"

#include <QHeaderView>

#include <algorithm>

#include "controls/Twips.h"

namespace ml::pages {

namespace {

// The parent owns the new button and deletes it, so the members that point to such controls need
// no clean-up of their own.
QPushButton* Button(QWidget* parent, const char* name, const char* caption) {
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

QLabel* Label(QWidget* parent, const char* name, const char* caption) {
    auto* l = new QLabel(QString::fromUtf8(caption), parent);
    l->setObjectName(QLatin1String(name));
    return l;
}

QTreeWidget* List(QWidget* parent, const char* name, const char* toolTip) {
    auto* list = new QTreeWidget(parent);
    list->setObjectName(QLatin1String(name));
    list->setToolTip(QString::fromUtf8(toolTip));
    list->setRootIsDecorated(false);
    list->setAlternatingRowColors(true);
    list->setUniformRowHeights(true);
    list->header()->setStretchLastSection(true);
    // Until a refresh gives the list its columns it has none to title (the refresh shows the
    // headers while it lists something).
    list->setHeaderHidden(true);
    return list;
}

}  // namespace

NetworkingPanel::NetworkingPanel(QWidget* parent) : QGroupBox(QStringLiteral("Networking"), parent) {
    setObjectName(QStringLiteral("Frame21"));
    // Places are left, top, width and height in twips, relative to the parent. The list runs from
    // 120 to 7920 and the button column from 8100 to 11400, inside the frame's 11610; buttons 420
    // high at steps of 480 leave gaps of 60.
    PlaceInTwips(this, 0, 660, 11610, 7365);

    lvNewSounds = List(this, "lvNewSounds", "Files to be downloaded offered from Vendomar Software.  ");
    lvNewSounds->setSelectionMode(QAbstractItemView::SingleSelection);
    PlaceInTwips(lvNewSounds, 120, 300, 7800, 4200);
    lblFileCntCaption = Label(this, "lblFileCntCaption", "Files offered:");
    PlaceInTwips(lblFileCntCaption, 120, 4560, 1300, 285);
    lblFileCnt = Label(this, "lblFileCnt", "");
    PlaceInTwips(lblFileCnt, 1440, 4560, 900, 285);

    Command17 = Button(this, "Command17", "Download Single");
    PlaceInTwips(Command17, 8100, 300, 3300, 420);
    Command35 = Button(this, "Command35", "Download All");
    PlaceInTwips(Command35, 8100, 780, 3300, 420);
    Command21 = Button(this, "Command21", "Stop Download");
    PlaceInTwips(Command21, 8100, 1260, 3300, 420);

    Label34 = Label(this, "Label34", "Currently Downloading:");
    PlaceInTwips(Label34, 8100, 1800, 3300, 285);
    Label35 = Label(this, "Label35", "");
    // The place is 570 high, twice that of a one-line label, so a long name can wrap.
    Label35->setWordWrap(true);
    PlaceInTwips(Label35, 8100, 2100, 3300, 570);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    PlaceInTwips(ProgressBar1, 8100, 2700, 3300, 300);
    // Nothing is being downloaded yet, so the caption, the item and the bar start hidden;
    // AttachDownloads passes all three on to the DownloadControl.
    Label34->hide();
    Label35->hide();
    ProgressBar1->hide();

    Command24 = Button(this, "Command24", "Check and Update All Images");
    PlaceInTwips(Command24, 8100, 3240, 3300, 420);
    Command25 = Button(this, "Command25", "Stop All Downloading");
    PlaceInTwips(Command25, 8100, 3720, 3300, 420);
    // The count of missing server pictures shows from the start; it reads 0 until the first
    // count of a picture run. The caption wraps when the desktop's font makes it wider than its
    // place, and the count stands after its last line.
    Label39 = Label(this, "Label39", "New images to download remaining:");
    Label39->setWordWrap(true);
    PlaceInTwips(Label39, 8100, 4200, 2700, 285);
    // heightForWidth answers for a wrapping label at its final width, so this must follow
    // setWordWrap and PlaceInTwips. The larger height wins: a place 19 pixels high whose text
    // needs 32 grows to 32, while a caption that fits keeps its place.
    Label39->resize(Label39->width(), std::max(Label39->height(), Label39->heightForWidth(Label39->width())));
    Label40 = Label(this, "Label40", "0");
    PlaceInTwips(Label40, 10830, 4200, 600, 285);
    {
        const int line = std::max(Label40->height(), Label40->fontMetrics().height());
        // bottom() is the last pixel row inside the caption, hence the + 1. With a caption at 280
        // and 32 high, bottom() is 311; a count 19 high goes to 293 and also ends at 311. This
        // must come after the caption has its final height.
        Label40->setGeometry(Label40->x(), Label39->geometry().bottom() + 1 - line, Label40->width(), line);
    }

    Frame6 = new QGroupBox(QStringLiteral("New Environments"), this);
    Frame6->setObjectName(QStringLiteral("Frame6"));
    PlaceInTwips(Frame6, 120, 4920, 11370, 2325);
    lvNewEnvironments = List(Frame6, "lvNewEnvironments", "Hold Control Key (Ctrl) down to multi-select.");
    lvNewEnvironments->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The header emits sectionClicked only while its sections are clickable, so the sorting below
    // depends on this.
    lvNewEnvironments->header()->setSectionsClickable(true);
    // Qt counts sections from 0 and SortNewEnvironments from 1: sections 0 and 1 become columns 1
    // and 2, which sort, and section 2 becomes 3, which is ignored.
    connect(lvNewEnvironments->header(), &QHeaderView::sectionClicked, this,
            [this](int section) { updates::SortNewEnvironments(lvNewEnvironments, section + 1); });
    PlaceInTwips(lvNewEnvironments, 120, 300, 7680, 1900);
    Command3 = Button(Frame6, "Command3", "Download All Environments");
    PlaceInTwips(Command3, 7980, 300, 3300, 420);
    Command4 = Button(Frame6, "Command4", "Download Selected Environment");
    PlaceInTwips(Command4, 7980, 780, 3300, 420);
}

// The pointers are borrowed from the panel, so the result must not be used after the panel is
// gone. status stays empty, and a refresh then shows no status texts unless the caller sets it.
updates::NetworkingLists NetworkingPanel::Lists(QWidget* window) const {
    updates::NetworkingLists lists;
    lists.lvNewSounds = lvNewSounds;
    lists.lvNewEnvironments = lvNewEnvironments;
    lists.lblFileCnt = lblFileCnt;
    lists.Command17 = Command17;
    lists.window = window;
    return lists;
}

// Call this once per panel: another call would replace the DownloadControl that the earlier
// connections still point to, and would connect each button again.
void NetworkingPanel::AttachDownloads(QWidget* window, ProgramTimer* timer13, std::function<void()> populateSounds,
                                      std::function<void()> updateColor) {
    updates::DownloadPage page;
    page.lists = Lists(window);
    page.Command35 = Command35;
    page.Command24 = Command24;
    page.Label34 = Label34;
    page.Label35 = Label35;
    page.Label40 = Label40;
    page.ProgressBar1 = ProgressBar1;
    page.Timer13 = timer13;
    page.populateSounds = std::move(populateSounds);
    page.updateColor = std::move(updateColor);
    Downloads = std::make_unique<updates::DownloadControl>(std::move(page));
    // The handlers capture this plain pointer while Downloads keeps the ownership, so Downloads
    // must not be reset while the buttons can still be clicked.
    updates::DownloadControl* d = Downloads.get();
    connect(Command35, &QPushButton::clicked, this, [d] { d->DownloadAllSounds(); });
    connect(Command17, &QPushButton::clicked, this, [d] { d->DownloadSingleSound(); });
    connect(Command24, &QPushButton::clicked, this, [d] { d->UpdateAllImages(); });
    connect(Command21, &QPushButton::clicked, this, [d] { d->StopDownload(); });
    connect(Command25, &QPushButton::clicked, this, [d] { d->StopDownload(); });
}

}  // namespace ml::pages
