/*
 * Fills and serves the two picture lists of the Image Manager page, one from imagedata for
 * environments and one from imagedatasounds for sounds. Selecting a row records its path and key
 * in shared variables, shows its notes and address and previews the picture; the remove and save
 * handlers then work on what those variables hold. Handlers that remove rows refill their list,
 * which selects a row again where it can. BuildImageManagerPage registers the page first, because
 * the handlers look up its controls through ImageManager(), and it runs nearly every handler
 * inside Guarded.
 */
#include "images/ImageLibrary.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <optional>
#include <vector>

#include "controls/Mod_LView1.h"
#include "controls/OleColor.h"
#include "controls/Twips.h"
#include "shell/desktop/FileDialog.h"
#include "state/ProgramState.h"
#include "shell/ui/MsgBox.h"
#include "images/Fitting.h"
#include "images/PictureDisplay.h"
#include "images/ImageManagerPanel.h"
#include "images/PictureSubsystem.h"
#include "images/Slideshow.h"
#include "platform/settings/ProgramFolder.h"

namespace ml {

// Location and pid of the environment picture selected last. Notes and address are saved by
// location, a single removal goes by pid, and an empty path means that nothing has been selected
// yet, which both remove handlers test.
std::string sSelectedImagePath;
std::string sSelectedImagePid;
// The same pair for the sound picture selected last. The key is the pk in imagedatasounds and also
// the pk of that sound in the digit-named sound tables, so RemoveSoundImage uses it for both.
std::string sSelectedSoundImagePath;
std::string sSelectedSoundImageKey;
// True while ShowNotes fills the boxes. Their change handlers then return at once, so showing a
// row does not store it again.
bool bImageNotesSetByCode = false;

namespace images {

namespace {

using platform::db::Recordset;
using platform::db::Value;

// The boxes show a sound picture: what is typed into them then belongs to no environment picture.
bool bNotesShowSoundPicture = false;

// Both lookups give nullptr while no page is registered, so the refill functions test the result
// before they use it.
QTreeWidget* ListView1() { return ImageManager() ? ImageManager()->ListView1 : nullptr; }
QTreeWidget* ListView3() { return ImageManager() ? ImageManager()->ListView3 : nullptr; }


// Position of the selected row counted from 1, so that 0 can mean none: the third row has index 2
// and gives 3. A current row that is not selected counts as none.
int SelectedPosition(QTreeWidget* list) {
    QTreeWidgetItem* current = list->currentItem();
    if (!current || !current->isSelected()) return 0;
    return list->indexOfTopLevelItem(current) + 1;
}

// A click on the header of the first or second column sorts the list by that column as text,
// each click reversing the order.
void SortByColumn(QTreeWidget* list, int column) {
    // The header numbers its columns from 0 and the sort is given one more, so a click on the
    // second column passes 2. Clicks on other columns do nothing.
    if (column < 0 || column > 1) return;
    Mod_LView1::SortListViewByColumn(list, column + 1, QString());
}

// Puts the comments and url of the recordset's current row into the two boxes; both tables use
// these column names, so one function serves both lists. The setters emit their change signals
// before they return, which is why the flag has to be up before the first and down only after the
// second.
void ShowNotes(const Recordset& rs) {
    pages::ImageManagerPanel* page = ImageManager();
    QPlainTextEdit* text1 = page ? page->Text1 : nullptr;
    QLineEdit* text6 = page ? page->Text6 : nullptr;
    bImageNotesSetByCode = true;
    if (text1) text1->setPlainText(QString::fromStdString(rs.field("comments").toText("")));
    if (text6) text6->setText(QString::fromStdString(rs.field("url").toText("")));
    bImageNotesSetByCode = false;
}

// No offset is asked for, because Image6 is a child of Picture3 and its position already counts
// from that frame's corner.
void Preview(const QString& path) {
    pages::ImageManagerPanel* page = ImageManager();
    if (page && page->Picture3 && page->Image6) LoadImage(path, page->Picture3, page->Image6, false);
}

// The names of the environment sound tables (keys that are digit strings only).
std::vector<std::string> SoundTables() {
    std::vector<std::string> tables;
    for (Recordset rs = Conn().execute("select b from e"); !rs.eof(); rs.moveNext()) {
        // A table name cannot be a bound parameter, so the callers join it into the statement
        // text. Only digits pass, which keeps brackets, blanks and words out of that text: "12" is
        // taken, "12a" and an empty key are skipped.
        const std::string b = rs.field("b").toText("");
        if (!b.empty() && b.find_first_not_of("0123456789") == std::string::npos) tables.push_back(b);
    }
    return tables;
}

void Try(const std::function<void()>& step);

}  // namespace

// Qt does not support exceptions that leave a slot, so the connected handlers run through here.
// Steps of the handler after the failing one are not run, and what it stored before stays stored.
void Guarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        // A failure of a handler run by the window system ends the handler and is shown.
        MsgBox(QString::fromUtf8(e.what()), vbExclamation);
    }
}

namespace {

// Unlike Guarded, this drops the failure without a message, so it suits steps whose loss must not
// stop those after them. AssociateImageFile nests it to keep one table's failure from skipping the
// other tables.
void Try(const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception&) {
        // This handler goes on with its next step.
    }
}

QString FileNameOf(const QString& path) {
    // lastIndexOf gives -1 for a missing separator, so a bare file name has cut + 1 = 0 and comes
    // back whole. In C:\a\b.jpg the last separator is at 4, and the text from 5 on is b.jpg.
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return path.mid(cut + 1);
}

}  // namespace

// Shows the picture scaled into oPicMain and returns 0, or returns 53 when the path leads to no
// file and 481 when the file cannot be read as a picture. The label is hidden before anything can
// fail, so after a failure it stays hidden and cleared instead of showing the picture before.
int LoadImage(const QString& FilePath, QWidget* oPicMain, QLabel* oImgMain, bool bOffset) {
    oImgMain->setScaledContents(true);
    oImgMain->hide();
    const QString path = ResolvePicturePath(FilePath);
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        oImgMain->clear();
        return 53;
    }
    const QPixmap picture = ReadPicture(path);
    if (picture.isNull()) {
        oImgMain->clear();
        return 481;
    }
    // The fit works in twips, so the pixel sizes are converted here and PlaceInTwips converts
    // back. The box's own position is added only for a label that stands beside the box rather
    // than inside it. The pixmap keeps its full size; the label's scaled contents draw it into the
    // fitted rectangle.
    const PictureBox fit =
        FitIntoBox(PixelsToTwips(picture.width()), PixelsToTwips(picture.height()), PixelsToTwips(oPicMain->width()),
                   PixelsToTwips(oPicMain->height()), bOffset ? PixelsToTwips(oPicMain->x()) : 0,
                   bOffset ? PixelsToTwips(oPicMain->y()) : 0);
    PlaceInTwips(oImgMain, fit.left, fit.top, fit.width, fit.height);
    oImgMain->setPixmap(picture);
    oImgMain->show();
    return 0;
}

// Folder part of a dialog result, with its closing separator. Several files come as the folder and
// the names with NUL characters between them, so the text before the first NUL is the folder and
// gets a slash. A single path is cut after its last separator: C:\Pics\a.jpg gives C:\Pics\, and a
// name without a separator gives an empty text.
QString DefaultDirectory(const QString& result) {
    const qsizetype nul = result.indexOf(QChar(0));
    if (nul >= 0) return result.left(nul) + QLatin1Char('/');
    const qsizetype cut = std::max(result.lastIndexOf(QLatin1Char('\\')), result.lastIndexOf(QLatin1Char('/')));
    return result.left(cut + 1);
}

// ---- Environment pictures ------------------------------------------------------------------

void UpdatePicLib() {
    QTreeWidget* list = ListView1();
    if (!list) return;
    // Taken before the refill, so that the same place in the list can be selected again
    // afterwards.
    int pos = SelectedPosition(list);
    Recordset rs = Conn().execute(
        "select environment as [Environment], location as [Image Path], pid from imagedata order by environment");
    Mod_LView1::FillListViewFromRecordset(list, rs, true, true, true, 1);
    const int n = list->topLevelItemCount();
    if (n == 0) return;
    list->setColumnWidth(0, TwipsToPixels(3000));
    if (pos == 0) pos = 1;
    // Removing the last of 5 rows leaves pos 5 and n 4, so the new last row is selected. When the
    // list shrank by more, as after removing a whole environment, one step back may still lie past
    // the end, and the next test then leaves without selecting.
    if (pos > n) pos -= 1;
    if (pos < 1 || pos > n) return;
    QTreeWidgetItem* item = list->topLevelItem(pos - 1);
    // The row has to be current before the call, because SelectEnvironmentImage takes the pid from
    // the list's current row and not from the item it is given.
    list->setCurrentItem(item);
    SelectEnvironmentImage(item);
    list->setCurrentItem(item);
    list->scrollToItem(item);
}

// Makes a row the target of the later remove and save handlers. The path comes from the item, the
// pid from the list's current row, or from the item itself when there is none, so a caller must
// make the item current first.
void SelectEnvironmentImage(QTreeWidgetItem* item) {
    if (!item) return;
    sSelectedImagePath = item->text(1).toStdString();
    QTreeWidgetItem* selected = item->treeWidget() ? item->treeWidget()->currentItem() : item;
    sSelectedImagePid = Mod_LView1::TagText(selected ? selected : item).toStdString();
    bNotesShowSoundPicture = false;
    // Looked up by location, not by pid: where several rows hold the same path the first one's
    // notes are shown, and saving writes to all of them.
    Recordset rs = Conn().execute("select comments, url from imagedata where location = ?", {sSelectedImagePath});
    if (!rs.eof()) ShowNotes(rs);
    Preview(QString::fromStdString(sSelectedImagePath));
}

// "Add New": the chosen picture files go to the environment chosen in the re-assign dialog; the
// list is refilled afterwards.
void AddEnvironmentImages() {
    const QString result = FileIO::ShowOpenDialog(QStringLiteral("Open files..."), false);
    if (result.isEmpty()) return;
    Ctx().sounds().AssignPictures(2, result);
    UpdatePicLib();
}

void RemoveEnvironmentImage() {
    if (sSelectedImagePath.empty()) {
        MsgBox(QStringLiteral("Please select an image to remove first."));
        return;
    }
    if (MsgBox(QStringLiteral("Remove reference to image file ") + QString::fromStdString(sSelectedImagePath), vbYesNo) !=
        vbYes)
        return;
    // The prompt names the path but the delete goes by pid, so other rows with the same path stay.
    // The picture file on disk is not touched.
    Conn().execute("delete from imagedata where pid = ?", {Value(sSelectedImagePid)});
    QCoreApplication::processEvents();
    UpdatePicLib();
    Ctx().frame().ProcessMenuItem("Manage Images");
}

void RemoveAllEnvironmentImages() {
    if (sSelectedImagePath.empty()) {
        MsgBox(QStringLiteral("Please select an image to remove first."));
        return;
    }
    // The environment's name is read from the row selected last, by its pid, since only path and
    // pid are kept from the selection. This has to come before the delete, which removes that row
    // too.
    Recordset rs = Conn().execute("select environment from imagedata where pid = ?", {Value(sSelectedImagePid)});
    if (rs.eof()) {
        // The row selected last has gone: there is no environment to empty.
        MsgBox(QStringLiteral("Please select an image to remove first."));
        return;
    }
    const std::string environment = rs.field("environment").toText("");
    if (MsgBox(QStringLiteral("Remove all images assigned to Environment ") + QString::fromStdString(environment),
               vbYesNo) != vbYes)
        return;
    Conn().execute("delete from imagedata where environment = ?", {environment});
    UpdatePicLib();
}

// "Re-Assign All in Category": every picture of the environment selected in the list goes to the
// environment chosen in the re-assign dialog, which refills the list.
void ReassignAllInCategory() { Ctx().sounds().AssignPictures(3, {}); }

// Notes and address typed while a sound's picture is shown go to that sound's row (by its key);
// otherwise to the rows of the environment picture selected last.
void SaveImageNotes(const QString& text) {
    if (bImageNotesSetByCode) return;
    // Runs on every change of the text, so the message appears as soon as the limit is reached:
    // 254 characters are stored, 255 are not. A refused text stays in the box while the row keeps
    // what was stored last.
    if (text.size() >= 255) {
        MsgBox(QStringLiteral("Comments must be under 255 characters in length."));
        return;
    }
    if (bNotesShowSoundPicture)
        Conn().execute("update imagedatasounds set comments = ? where pk = ?", {text.toStdString(), sSelectedSoundImageKey});
    else
        Conn().execute("update imagedata set comments = ? where location = ?", {text.toStdString(), sSelectedImagePath});
}

void SaveImageUrl(const QString& text) {
    if (bImageNotesSetByCode) return;
    // The limit applies to the trimmed text. An address of 254 characters with 3 blanks after it
    // is 257 long: it passes here and is stored trimmed, while with a single blank (255) it is
    // stored as typed.
    if (text.trimmed().size() >= 255) {
        MsgBox(QStringLiteral("UR: must be under 255 characters in length."));
        return;
    }
    // The blanks at the ends do not count; an address that fits only without them is stored without them.
    const QString stored = text.size() > 255 ? text.trimmed() : text;
    if (bNotesShowSoundPicture)
        Conn().execute("update imagedatasounds set url = ? where pk = ?", {stored.toStdString(), sSelectedSoundImageKey});
    else
        Conn().execute("update imagedata set url = ? where location = ?", {stored.toStdString(), sSelectedImagePath});
}

// ---- Sound pictures --------------------------------------------------------------------------

void UpdatePicPerSoundLib() {
    QTreeWidget* list = ListView3();
    if (!list) return;
    int pos = SelectedPosition(list);
    Recordset rs = Conn().execute(
        "select sound as [Sound Name], location as [Image Path], pk from imagedatasounds order by sound");
    Mod_LView1::FillListViewFromRecordset(list, rs, false, true, true, 1);
    // Selecting the row also reads the database and the picture. A failure there must not reach
    // the caller, for whom the refill itself has already succeeded.
    try {
        list->setColumnWidth(0, TwipsToPixels(3000));
        if (pos == 0) pos = 1;
        // Covers the empty list as well, where pos is 1 and the count 0. There is no step back as
        // in UpdatePicLib: with pos 5 and 4 rows left, nothing is selected.
        if (pos > list->topLevelItemCount()) return;
        QTreeWidgetItem* item = list->topLevelItem(pos - 1);
        list->setCurrentItem(item);
        SelectSoundImage(item);
    } catch (const std::exception&) {
        // The list stays as filled.
    }
}

void SelectSoundImage(QTreeWidgetItem* item) {
    if (!item) return;
    sSelectedSoundImagePath = item->text(1).toStdString();
    // As with the environment list, the key is that of the current row, so the item must be made
    // current before this runs.
    QTreeWidgetItem* selected = item->treeWidget() ? item->treeWidget()->currentItem() : item;
    sSelectedSoundImageKey = Mod_LView1::TagText(selected ? selected : item).toStdString();
    // From here on the boxes belong to this sound's picture, also when its row cannot be read:
    // what is typed into them never reaches an environment picture's row.
    bNotesShowSoundPicture = true;
    Recordset rs =
        Conn().execute("select comments, url from imagedatasounds where pk = ?", {sSelectedSoundImageKey});
    if (!rs.eof()) ShowNotes(rs);
    // The frame got its colour when the page was built; setting it again at each selection picks
    // up a value of lPictureBackColor changed since then.
    if (QWidget* picture3 = ImageManager() ? ImageManager()->Picture3 : nullptr) {
        QPalette p = picture3->palette();
        p.setColor(QPalette::Window, OleToQColor(lPictureBackColor, p));
        picture3->setPalette(p);
    }
    Preview(QString::fromStdString(sSelectedSoundImagePath));
}

void RemoveSoundImage() {
    if (sSelectedSoundImagePath.empty()) {
        MsgBox(QStringLiteral("Please select an image to remove first."));
        return;
    }
    if (MsgBox(QStringLiteral("Remove reference to image file ") + QString::fromStdString(sSelectedSoundImagePath),
               vbYesNo) != vbYes)
        return;
    // A sound can stand in several environment tables, so its link is cleared in each of them. The
    // row in imagedatasounds goes last: if an update throws, the row is still listed and the
    // removal can be tried again.
    for (const std::string& b : SoundTables())
        Conn().execute("update [" + b + "] set ImageLink = Null where pk = ?", {sSelectedSoundImageKey});
    Conn().execute("delete from imagedatasounds where pk = ?", {sSelectedSoundImageKey});
    UpdatePicPerSoundLib();
}

void AssociateImage() {
    QString chosen = FileIO::ShowOpenDialog(QString(), false);
    if (chosen.isEmpty()) return;
    // One picture per sound: of several files the first counts.
    const QStringList parts = chosen.split(QChar(0));
    // The first part is the folder and the second the first file name. A single file gives one
    // part and is used as it is.
    if (parts.size() >= 2) chosen = DefaultDirectory(chosen) + parts.at(1);
    AssociateImageFile(chosen);
}

// Gives the sound being edited (sCurrentSoundKey, not the one selected in the list) a picture, and
// returns the path stored or an empty text when the choice is refused. The path is settled first,
// by the copy question and the format test, because the tables and the sound editor all receive
// it.
QString AssociateImageFile(const QString& chosen) {
    if (chosen.isEmpty()) return {};
    const QString title = FileNameOf(chosen);
    QString path = chosen;
    const QString imagesFolder = platform::ProgramFolder() + QStringLiteral("/Images/");
    const QString copy = imagesFolder + title;
    // When the Images folder already holds a file of that name, which includes choosing a file
    // from that folder, nothing is asked and the chosen path is kept.
    if (!title.isEmpty() && !QFileInfo::exists(copy)) {
        if (MsgBox(QStringLiteral("Make copy of file to Meadowlight/Images folder ?"), vbYesNo) == vbYes) {
            QDir().mkpath(imagesFolder);
            if (!QFileInfo::exists(copy)) QFile::copy(chosen, copy);
            path = copy;
        }
    }
    const QString upper = path.toUpper();
    const QString last3 = upper.right(3);
    // Only the ending decides, in either case of letters; the stored path keeps its own spelling.
    // JPEG needs a test of four letters because its last three are PEG.
    const bool supported = last3 == QStringLiteral("JPG") || last3 == QStringLiteral("BMP") ||
                           last3 == QStringLiteral("GIF") || last3 == QStringLiteral("WMF") ||
                           last3 == QStringLiteral("EMF") || upper.right(4) == QStringLiteral("JPEG");
    if (!supported) {
        MsgBox(QStringLiteral("This file format is not supported for viewing."));
        return {};
    }
    const std::string location = path.toStdString();
    // The outer Try covers reading the list of tables, the inner one each table. In a table
    // without this sound the update matches no row and changes nothing.
    Try([&] {
        for (const std::string& b : SoundTables())
            Try([&] { Conn().execute("update [" + b + "] set ImageLink = ? where pk = ?", {location, sCurrentSoundKey}); });
    });
    // Keeps one row per sound: the lookup by pk decides between insert and update, so choosing
    // another picture replaces the old one. It runs even when the links above could not be
    // written.
    Try([&] {
        Recordset rs = Conn().execute("select pk from imagedatasounds where pk = ?", {sCurrentSoundKey});
        if (rs.eof())
            Conn().execute("insert into imagedatasounds (location, pk, sound) values (?, ?, ?)",
                           {location, sCurrentSoundKey, sCurrentSoundName});
        else
            Conn().execute("update imagedatasounds set location = ?, sound = ? where pk = ?",
                           {location, sCurrentSoundName, sCurrentSoundKey});
    });
    // The sound editor shows the sound's new picture and its title.
    Ctx().sounds().ShowSoundPicture(path, title, chosen);
    Try([] { Ctx().sounds().LoadSoundTable(); });
    return path;
}

// ---- The page ----------------------------------------------------------------------------------

void BuildImageManagerPage(pages::ImageManagerPanel& panel) {
    // The handlers of the page's controls find them on the page built last.
    SetImageManager(&panel);
    QWidget* page = &panel;
    QTreeWidget* listView1 = panel.ListView1;
    QTreeWidget* listView3 = panel.ListView3;
    // Makes a button that its parent owns and returns it, so that the caller can connect it in the
    // same statement. Positions are twips inside the parent, and all these buttons are 360 high.
    auto button = [](QWidget* parent, const char* name, const char* caption, double left, double top, double width,
                     const char* tip = nullptr) {
        auto* b = new QPushButton(QString::fromLatin1(caption), parent);
        b->setObjectName(QString::fromLatin1(name));
        if (tip) b->setToolTip(QString::fromLatin1(tip));
        PlaceInTwips(b, left, top, width, 360);
        return b;
    };
    auto* frame9 = new QGroupBox(QStringLiteral("Images Assigned to Environments"), page);
    frame9->setObjectName(QStringLiteral("Frame9"));
    PlaceInTwips(frame9, 120, 240, 5610, 3240);
    // The list already exists on the panel and only moves into the frame. Qt hides a widget whose
    // parent changes and resets its position, so placing and showing it must follow.
    listView1->setParent(frame9);
    PlaceInTwips(listView1, 120, 300, 5370, 2340);
    listView1->show();
    QObject::connect(button(frame9, "Command8", "Add New", 120, 2760, 900), &QPushButton::clicked, frame9,
                     [] { Guarded([] { AddEnvironmentImages(); }); });
    QObject::connect(button(frame9, "Command9", "Remove", 1060, 2760, 900), &QPushButton::clicked, frame9,
                     [] { Guarded([] { RemoveEnvironmentImage(); }); });
    QObject::connect(button(frame9, "Command6", "Remove All", 2000, 2760, 1050,
                            "Removes all images assigned to selected Image Item's environment. "),
                     &QPushButton::clicked, frame9, [] { Guarded([] { RemoveAllEnvironmentImages(); }); });
    QObject::connect(button(frame9, "Command11", "Re-Assign All in Category", 3090, 2760, 2400,
                            "Reassigns all images grouped with selected item to a new category/Environment"),
                     &QPushButton::clicked, frame9, [] { Guarded([] { ReassignAllInCategory(); }); });

    auto* frame12 = new QGroupBox(QStringLiteral("Images Assigned to Sounds "), page);
    frame12->setObjectName(QStringLiteral("Frame12"));
    PlaceInTwips(frame12, 5880, 240, 5610, 3240);
    listView3->setParent(frame12);
    PlaceInTwips(listView3, 120, 300, 5370, 2340);
    listView3->show();
    QObject::connect(button(frame12, "Command23", "Remove", 120, 2760, 900), &QPushButton::clicked, frame12,
                     [] { Guarded([] { RemoveSoundImage(); }); });
    button(frame12, "Command18", "Re-Assign", 1060, 2760, 1000);

    for (QTreeWidget* list : {listView1, listView3}) {
        // The header emits sectionClicked only while its sections are clickable; without this the
        // sort would never run.
        list->header()->setSectionsClickable(true);
        QObject::connect(list->header(), &QHeaderView::sectionClicked, list,
                         [list](int column) { SortByColumn(list, column); });
    }
    QObject::connect(listView1, &QTreeWidget::itemClicked, listView1,
                     [](QTreeWidgetItem* item) { Guarded([item] { SelectEnvironmentImage(item); }); });
    QObject::connect(listView3, &QTreeWidget::itemClicked, listView3,
                     [](QTreeWidgetItem* item) { Guarded([item] { SelectSoundImage(item); }); });
    // A row reached with the keyboard (arrows, Home, End, typing) is selected as a click selects
    // it. A mouse press also moves the current row; its click runs the selection then.
    QObject::connect(listView1, &QTreeWidget::currentItemChanged, listView1, [listView1](QTreeWidgetItem* item) {
        // The item is null when the list loses its current row, for instance on being emptied. The
        // focus test leaves out rows made current by code while another control has the focus, as
        // a refill does; the refill runs the selection itself.
        if (item && listView1->hasFocus() && QApplication::mouseButtons() == Qt::NoButton)
            Guarded([item] { SelectEnvironmentImage(item); });
    });
    QObject::connect(listView3, &QTreeWidget::currentItemChanged, listView3, [listView3](QTreeWidgetItem* item) {
        if (item && listView3->hasFocus() && QApplication::mouseButtons() == Qt::NoButton)
            Guarded([item] { SelectSoundImage(item); });
    });

    auto* picture3 = panel.Picture3 = new QFrame(page);
    picture3->setObjectName(QStringLiteral("Picture3"));
    picture3->setFrameShape(QFrame::StyledPanel);
    // A child widget does not paint its palette's Window colour by default, so the background
    // colour set below would not show without this.
    picture3->setAutoFillBackground(true);
    PlaceInTwips(picture3, 120, 3560, 4710, 3660);
    {
        QPalette p = picture3->palette();
        p.setColor(QPalette::Window, OleToQColor(lPictureBackColor, p));
        picture3->setPalette(p);
    }
    // A child of Picture3, which Preview relies on when it asks for no offset. It stays hidden
    // until LoadImage has a picture to show.
    auto* image6 = panel.Image6 = new QLabel(picture3);
    image6->setObjectName(QStringLiteral("Image6"));
    image6->setScaledContents(true);
    image6->hide();

    auto* urlLabel = new QLabel(QStringLiteral("URL:"), page);
    PlaceInTwips(urlLabel, 4980, 3600, 540, 285);
    auto* text6 = panel.Text6 = new QLineEdit(page);
    text6->setObjectName(QStringLiteral("Text6"));
    PlaceInTwips(text6, 5520, 3560, 5970, 330);
    auto* notesLabel = new QLabel(QStringLiteral("Notes:"), page);
    notesLabel->setObjectName(QStringLiteral("Label3"));
    PlaceInTwips(notesLabel, 4980, 3930, 900, 285);
    auto* text1 = panel.Text1 = new QPlainTextEdit(page);
    text1->setObjectName(QStringLiteral("Text1"));
    text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    PlaceInTwips(text1, 4980, 4190, 6510, 600);
    // Each change is stored at once. Capturing t by reference is enough because Guarded runs the
    // handler before the signal returns.
    QObject::connect(text6, &QLineEdit::textChanged, text6, [](const QString& t) { Guarded([&t] { SaveImageUrl(t); }); });
    // This signal carries no text, unlike that of the line edit, so the handler reads the box
    // itself.
    QObject::connect(text1, &QPlainTextEdit::textChanged, text1, [text1] { Guarded([text1] { SaveImageNotes(text1->toPlainText()); }); });

    auto* frame5 = new QGroupBox(QStringLiteral("Slideshow Options"), page);
    frame5->setObjectName(QStringLiteral("Frame5"));
    PlaceInTwips(frame5, 4980, 4850, 6510, 2370);
    BuildSlideshowOptions(panel, frame5);
}


}  // namespace images
}  // namespace ml
