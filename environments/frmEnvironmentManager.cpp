/*
 * Builds the window that edits collections of environments and, as the user works, writes changes
 * straight to the database. Three lists drive it: choosing a collection loads its notes, its
 * repeat setting and its entries; choosing an entry loads its playback rule; highlighting a
 * candidate loads that environment's notes. The chosen keys are kept in lSelectedCollectionId,
 * lChosenEntryPk and lChosenCandidatePk, and the commands act on these rather than on the
 * highlights. Filling a control fires the same signals as a user's edit, so the flags
 * bWindowLoading, bShowingEntry, bSettingRepeat, fillingNotes_ and fillingDates_ must be raised
 * around such fills to stop them from being stored. Handlers run through Guarded, which turns an
 * exception into a message.
 */
#include "environments/frmEnvironmentManager.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "controls/Mod_LView1.h"
#include "controls/Twips.h"
#include "state/ProgramState.h"
#include "state/ProgramTimer.h"
#include "shell/ui/MsgBox.h"
#include "engine/PlayRules.h"
#include "environments/Collections.h"
#include "environments/Menus.h"
#include "environments/Scheduler.h"

namespace ml::environments {
namespace {

using platform::db::Value;

// Width of the visible column. MakeList, FillList and the lists' minimum width share it, so a
// change here reaches the whole layout.
constexpr int kFirstColumnTwips = 2800;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Strips spaces only; tabs and line breaks stay. "  Rain  " gives "Rain", and a text of nothing
// but spaces gives an empty string through the early return, which keeps npos out of substr.
std::string Trim(const std::string& s) {
    const auto first = s.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// An amount the entry can hold: a finite number, blanks around it allowed.
bool IsNumber(const QString& text) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(v);
}

bool EnvironmentExists(std::int64_t pk) {
    // A key of 0 or less is refused without a query. SelectCandidateEnvironment stores 0 when it
    // finds no environment, so that case ends here.
    if (pk <= 0) return false;
    return !Conn().execute("select pk from e where pk = ?", {Value(pk)}).eof();
}

QGroupBox* MakeFrame(QWidget* parent, const char* name, const QString& caption, const QString& tip = {}) {
    auto* frame = new QGroupBox(caption, parent);
    frame->setObjectName(QString::fromLatin1(name));
    if (!tip.isEmpty()) frame->setToolTip(tip);
    return frame;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, const QString& tip = {}) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    // Push buttons in a QDialog are auto-default unless told otherwise; Enter typed in the amount
    // box would then press one of them, possibly a command that changes a collection.
    button->setAutoDefault(false);
    if (!tip.isEmpty()) button->setToolTip(tip);
    return button;
}

// A list that reports the item the user moves its highlight to with the keys (the arrows, Home,
// End, the page keys, a typed letter), as a click reports the item clicked. Highlights set by
// the window itself are not reported.
class KeyChoiceList : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;
    // Empty until OnKeyChoice sets it; keyPressEvent tests it before the call.
    std::function<void(QTreeWidgetItem*)> chosenByKey;

protected:
    // Compares the highlight before and after the base class has handled the key. Calls to
    // setCurrentItem from the window do not pass through here, which is why a refresh does not
    // count as a choice. A key that leaves the highlight where it was, such as Up on the first
    // row, reports nothing.
    void keyPressEvent(QKeyEvent* event) override {
        QTreeWidgetItem* before = currentItem();
        QTreeWidget::keyPressEvent(event);
        QTreeWidgetItem* now = currentItem();
        if (now && now != before && chosenByKey) chosenByKey(now);
    }
};

// Runs `choose` with each item the user highlights in the list with the keys.
void OnKeyChoice(QTreeWidget* list, std::function<void(QTreeWidgetItem*)> choose) {
    // The list must have come from MakeList; for another kind of QTreeWidget the cast gives null
    // and the callback is dropped without notice.
    if (auto* keyed = dynamic_cast<KeyChoiceList*>(list)) keyed->chosenByKey = std::move(choose);
}

// A list of one visible column and a hidden key column.
QTreeWidget* MakeList(QWidget* parent, const char* name, const QString& heading, const QString& keyHeading) {
    auto* list = new KeyChoiceList(parent);
    list->setObjectName(QString::fromLatin1(name));
    list->setColumnCount(2);
    list->setHeaderLabels({heading, keyHeading});
    // Column 1 carries the row's key. It has to exist even though it is hidden, because names
    // alone do not tell two environments apart.
    list->setColumnHidden(1, true);
    list->setColumnWidth(0, TwipsToPixels(kFirstColumnTwips));
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setAllColumnsShowFocus(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    return list;
}

// Fills a list as every list of the program is filled (Mod_LView1): the first field is the row's
// text, the last its hidden key, which is also its tooltip; the headers are the field names.
void FillList(QTreeWidget* list, platform::db::Recordset& rows) {
    // The order of the fields matters: the text to show must come first and the key last, so
    // queries and hand-made recordsets passed in here have to keep to it.
    Mod_LView1::FillListViewFromRecordset(list, rows, false, true, true, 1);
    list->setColumnWidth(0, TwipsToPixels(kFirstColumnTwips));
}

// The hidden key of a row.
QString KeyOf(const QTreeWidgetItem* item) { return Mod_LView1::TagText(item); }

}  // namespace

frmEnvironmentManager::frmEnvironmentManager(QWidget* owner, std::function<void()> refreshMenuCollections)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      refreshMenuCollections_(std::move(refreshMenuCollections)) {
    setObjectName(QStringLiteral("frmEnvironmentManager"));
    setWindowTitle(QStringLiteral("Manage Collections of Environments"));
    // Closing the window also deletes it, so it must be created with new, and a pointer kept by
    // the caller is no longer valid after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    // The controls must exist before the size is taken, since minimumSizeHint is worked out from
    // their layouts, and before OpenCollectionEditor fills them. The handlers are already
    // connected by then, so the fill relies on the loading flags.
    BuildControls();
    // The designed size, widened where this desktop's font needs more room.
    setFixedSize(minimumSizeHint().expandedTo(QSize(TwipsToPixels(10620), TwipsToPixels(8505))));
    // A database that cannot be read ends the making of the window; the caller reports it.
    OpenCollectionEditor();
}

frmEnvironmentManager::~frmEnvironmentManager() = default;

// Creates the frames from the outside in and connects the handlers at the very end. Starting
// values set on the way, such as the checked Option3, the amount "1" and today's dates, therefore
// reach no handler and write nothing. Keep new initial values above the connections for the same
// reason.
void frmEnvironmentManager::BuildControls() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 8);
    outer->setSpacing(6);

    Frame1 = MakeFrame(this, "Frame1", QStringLiteral("Playlist Editor"));
    outer->addWidget(Frame1, 1);
    auto* main = new QHBoxLayout(Frame1);
    main->setSpacing(8);

    // Left column: the collections.
    Frame4 = MakeFrame(Frame1, "Frame4", QStringLiteral("Collections of Environments"),
                       QStringLiteral("Environment Collections.  Play a Collection for a special occasion, or for "
                                      "standard acoustic ambience. "));
    auto* left = new QVBoxLayout(Frame4);
    ListView3 = MakeList(Frame4, "ListView3", QStringLiteral("Collection Name"), QStringLiteral("ColID"));
    left->addWidget(ListView3, 1);
    auto* collectionButtons = new QHBoxLayout;
    Command1 = MakeButton(Frame4, "Command1", QStringLiteral("Create New"));
    Command3 = MakeButton(Frame4, "Command3", QStringLiteral("Rename"));
    Command2 = MakeButton(Frame4, "Command2", QStringLiteral("Remove"));
    collectionButtons->addWidget(Command1);
    collectionButtons->addWidget(Command3);
    collectionButtons->addWidget(Command2);
    left->addLayout(collectionButtons);
    Command6 = MakeButton(Frame4, "Command6", QStringLiteral("Update / Download "));
    Command6->hide();
    left->addWidget(Command6);
    main->addWidget(Frame4);

    // Right part: the selected collection.
    Frame3 = MakeFrame(Frame1, "Frame3", QStringLiteral("Configure Selected Collection"),
                       QStringLiteral("Order of play for all Environments in a Collection"));
    main->addWidget(Frame3, 1);
    auto* right = new QVBoxLayout(Frame3);

    Frame6 = MakeFrame(Frame3, "Frame6", QStringLiteral("Environment Details"));
    right->addWidget(Frame6, 3);
    auto* details = new QGridLayout(Frame6);

    Frame9 = MakeFrame(Frame6, "Frame9", QStringLiteral("Environments of Selected Collection"),
                       QStringLiteral("Environments that belong to a specific Collection."));
    auto* entries = new QGridLayout(Frame9);
    ListView1 = MakeList(Frame9, "ListView1", QStringLiteral("Environment Name"), QStringLiteral("pk"));
    UpDown1 = new QToolButton(Frame9);
    UpDown1->setObjectName(QStringLiteral("UpDown1"));
    UpDown1->setArrowType(Qt::UpArrow);
    UpDown1->setToolTip(QStringLiteral("Change a position of an Environment for Collection playback."));
    UpDown2 = new QToolButton(Frame9);
    UpDown2->setObjectName(QStringLiteral("UpDown2"));
    UpDown2->setArrowType(Qt::DownArrow);
    UpDown2->setToolTip(QStringLiteral("Change a position for playback of an Environment in a Collection"));
    Command5 = MakeButton(Frame9, "Command5", QStringLiteral("Remove Environment from Collection"),
                          QStringLiteral("Remove an existing Environment from a Collection."));
    entries->addWidget(ListView1, 0, 0, 3, 1);
    entries->addWidget(UpDown1, 0, 1);
    entries->addWidget(UpDown2, 1, 1);
    entries->setRowStretch(2, 1);
    entries->addWidget(Command5, 3, 0, 1, 2);
    details->addWidget(Frame9, 0, 0);

    Frame10 = MakeFrame(Frame6, "Frame10", QStringLiteral("Environment Notes"));
    auto* envNotes = new QVBoxLayout(Frame10);
    Text3 = new QPlainTextEdit(Frame10);
    Text3->setObjectName(QStringLiteral("Text3"));
    Text3->setToolTip(QStringLiteral("At length description of a given environment."));
    Text3->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab moves the focus on; it is never typed into the description.
    Text3->setTabChangesFocus(true);
    envNotes->addWidget(Text3);
    details->addWidget(Frame10, 1, 0);

    Frame2 = MakeFrame(Frame6, "Frame2", QStringLiteral("Candidate Environments"),
                       QStringLiteral("Add any of these environments to your collection."));
    auto* candidates = new QVBoxLayout(Frame2);
    ListView2 = MakeList(Frame2, "ListView2", QStringLiteral("Environment Name"), QStringLiteral("b"));
    Command4 = MakeButton(Frame2, "Command4", QStringLiteral("Add Environment to Collection"),
                          QStringLiteral("Add selected Environment candidate to a Collection."));
    candidates->addWidget(ListView2, 1);
    candidates->addWidget(Command4);
    // Spans both rows, so the candidates stand beside the entries and the environment notes
    // together.
    details->addWidget(Frame2, 0, 1, 2, 1);
    details->setRowStretch(0, 3);
    details->setRowStretch(1, 2);
    details->setColumnStretch(0, 1);
    details->setColumnStretch(1, 1);

    // Lower part: the rule of the chosen entry beside the collection's notes.
    auto* lower = new QHBoxLayout;
    right->addLayout(lower, 2);
    Frame5 = MakeFrame(Frame3, "Frame5", QStringLiteral("Playback Rules for Selected Environment"),
                       QStringLiteral("Select an Environment to apply rules to from Environments Collection list. "
                                      "Changes are applied instantly."));
    auto* rules = new QVBoxLayout(Frame5);
    Frame7 = MakeFrame(Frame5, "Frame7", QStringLiteral("Repeat"),
                       QStringLiteral("Alternative means to apply temporal conditions to playback for a given "
                                      "Environment."));
    rules->addWidget(Frame7);
    auto* rule = new QGridLayout(Frame7);
    Option3 = new QRadioButton(QStringLiteral("Play for"), Frame7);
    Option3->setObjectName(QStringLiteral("Option3"));
    // Set before the toggled signal is connected, so no entry mode is written. The two radio
    // buttons share the parent Frame7, which makes them exclude each other.
    Option3->setChecked(true);
    Text1 = new QLineEdit(QStringLiteral("1"), Frame7);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setToolTip(QStringLiteral("10080 is equal to 7 days exact"));
    Text1->setMaximumWidth(TwipsToPixels(900));
    Combo1 = new QComboBox(Frame7);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    Option5 = new QRadioButton(QStringLiteral("Play using Start and Stop Date(s)."), Frame7);
    Option5->setObjectName(QStringLiteral("Option5"));
    Label1 = new QLabel(QStringLiteral("Starting"), Frame7);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAutoFillBackground(true);
    Label2 = new QLabel(QStringLiteral("Ending"), Frame7);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setAutoFillBackground(true);
    const QDate today = QDate::currentDate();
    DTPicker1 = new QDateEdit(today, Frame7);
    DTPicker1->setObjectName(QStringLiteral("DTPicker1"));
    DTPicker1->setCalendarPopup(true);
    DTPicker1->setDateRange(QDate(1900, 1, 1), QDate(9999, 12, 31));
    DTPicker2 = new QDateEdit(today, Frame7);
    DTPicker2->setObjectName(QStringLiteral("DTPicker2"));
    DTPicker2->setCalendarPopup(true);
    DTPicker2->setDateRange(QDate(1900, 1, 1), QDate(9999, 12, 31));
    Check1 = new QCheckBox(QStringLiteral("Repeat Forever"), Frame7);
    Check1->setObjectName(QStringLiteral("Check1"));
    Check1->setToolTip(QStringLiteral("This checkbox states this Environment is to loop forever.  Can be used to end a "
                                      "collection, e.g. end bedtime with ocean waves until alarm of insane laughter."));
    Command8 = MakeButton(Frame7, "Command8", QStringLiteral("Apply"));
    rule->addWidget(Option3, 0, 0);
    rule->addWidget(Text1, 0, 1);
    rule->addWidget(Combo1, 0, 2);
    rule->addWidget(Option5, 1, 0, 1, 3);
    rule->addWidget(Label1, 2, 0, Qt::AlignRight);
    rule->addWidget(DTPicker1, 2, 1, 1, 2);
    rule->addWidget(Label2, 3, 0, Qt::AlignRight);
    rule->addWidget(DTPicker2, 3, 1, 1, 2);
    rule->addWidget(Check1, 4, 0);
    rule->addWidget(Command8, 4, 1, 1, 2);
    lower->addWidget(Frame5, 3);

    Frame8 = MakeFrame(Frame3, "Frame8", QStringLiteral("Collection Notes"));
    auto* colNotes = new QVBoxLayout(Frame8);
    Text2 = new QPlainTextEdit(Frame8);
    Text2->setObjectName(QStringLiteral("Text2"));
    Text2->setTabChangesFocus(true);  // as in the environment notes
    colNotes->addWidget(Text2);
    lower->addWidget(Frame8, 2);

    // These minimums feed minimumSizeHint, from which the constructor takes the fixed window size.
    // Raising them can widen the window; lowering them cannot take it below the designed size.
    for (QTreeWidget* list : {ListView1, ListView2, ListView3}) list->setMinimumWidth(TwipsToPixels(kFirstColumnTwips) + 16);
    ListView1->setMinimumHeight(TwipsToPixels(1900));
    ListView2->setMinimumHeight(TwipsToPixels(2400));
    Text3->setMinimumHeight(TwipsToPixels(1000));
    // The search also reaches nested layouts, so one loop gives them equal margins. The outer
    // layout keeps its own, and the bottom row is created after the loop and is not touched by it.
    for (QLayout* layout : findChildren<QLayout*>()) {
        if (layout == outer) continue;
        layout->setContentsMargins(6, 4, 6, 6);
        layout->setSpacing(5);
    }

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    Command7 = MakeButton(this, "Command7", QStringLiteral("Close"));
    Command7->setMinimumWidth(TwipsToPixels(1300));
    bottom->addWidget(Command7);
    outer->addLayout(bottom);

    // Handlers; a refused statement ends only the handler it happens in.
    auto guard = [this](void (frmEnvironmentManager::*handler)()) {
        // The returned function takes no arguments, so it can be connected to signals that carry a
        // bool, an index or a date; Qt drops what the receiver does not take.
        return [this, handler] { Guarded([this, handler] { (this->*handler)(); }); };
    };
    // A collection or an entry chosen with the keys is chosen as a click chooses it.
    connect(ListView3, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { Guarded([&] { SelectCollection(item); }); });
    // The click and key routes are used here instead of currentItemChanged because
    // RefreshCollectionList moves the highlight itself, and that must not reload a collection.
    // ListView1 is wired the same way for RefreshEnviroInclude.
    OnKeyChoice(ListView3, [this](QTreeWidgetItem* item) { Guarded([&] { SelectCollection(item); }); });
    // The chosen candidate is the highlighted one, however it was highlighted (a click, the arrow
    // keys, a typed letter): its notes are the ones shown, typed into and added.
    connect(ListView2, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // The current item becomes null when the list loses its highlight, for example while it is
        // cleared; the notes then stay as they are.
        if (item) Guarded([&] { SelectCandidateEnvironment(item); });
    });
    connect(ListView1, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { Guarded([&] { SelectCollectionEntry(item); }); });
    OnKeyChoice(ListView1, [this](QTreeWidgetItem* item) { Guarded([&] { SelectCollectionEntry(item); }); });
    connect(Command1, &QPushButton::clicked, this, guard(&frmEnvironmentManager::CreateCollection));
    connect(Command3, &QPushButton::clicked, this, guard(&frmEnvironmentManager::RenameCollection));
    connect(Command2, &QPushButton::clicked, this, guard(&frmEnvironmentManager::RemoveCollection));
    connect(Command4, &QPushButton::clicked, this, guard(&frmEnvironmentManager::AddEnvironmentToCollection));
    connect(Command5, &QPushButton::clicked, this, guard(&frmEnvironmentManager::RemoveEnvironmentFromCollection));
    connect(UpDown1, &QToolButton::clicked, this, guard(&frmEnvironmentManager::MoveEntryUp));
    connect(UpDown2, &QToolButton::clicked, this, guard(&frmEnvironmentManager::MoveEntryDown));
    // Switching the mode fires toggled on both buttons, off for one and on for the other. Passing
    // on just the "on" signal runs one handler per switch, so the mode is not written twice.
    connect(Option3, &QRadioButton::toggled, this, [g = guard(&frmEnvironmentManager::SetModePlayFor)](bool on) {
        if (on) g();
    });
    connect(Option5, &QRadioButton::toggled, this, [g = guard(&frmEnvironmentManager::SetModeDates)](bool on) {
        if (on) g();
    });
    connect(Combo1, &QComboBox::currentIndexChanged, this, guard(&frmEnvironmentManager::SelectIterationUnit));
    connect(Command8, &QPushButton::clicked, this, guard(&frmEnvironmentManager::ApplyPlaybackRules));
    connect(DTPicker2, &QDateEdit::dateChanged, this, guard(&frmEnvironmentManager::SaveEndDate));
    connect(Check1, &QCheckBox::toggled, this, guard(&frmEnvironmentManager::ToggleRepeatForever));
    connect(Text2, &QPlainTextEdit::textChanged, this, guard(&frmEnvironmentManager::SaveCollectionNotes));
    connect(Text3, &QPlainTextEdit::textChanged, this, guard(&frmEnvironmentManager::SaveEnvironmentNotes));
    connect(Command7, &QPushButton::clicked, this, &frmEnvironmentManager::CloseCollectionEditor);
}

void frmEnvironmentManager::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centres the window over its owner on the first show and leaves it alone afterwards, so a
    // position the user chose survives hiding and showing again.
    if (centred_) return;
    centred_ = true;
    if (QWidget* owner = parentWidget()) {
        const QRect area = owner->window()->frameGeometry();
        // The window's top left corner lies half its size away from the owner's centre: with the
        // centre at (800, 500) and a window of 700 by 560 it goes to (450, 220).
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

// Exceptions must not travel out of a slot into Qt's event loop, so they end here with a message.
// Nothing is rolled back: statements the step completed before the failure, and control values it
// changed, stay as they are. Direct calls, such as the one from the constructor, do not pass
// through here and let the exception reach the caller.
void frmEnvironmentManager::Guarded(const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception& e) {
        MsgBox(QStringLiteral("The change could not be stored.\n\n") + QString::fromUtf8(e.what()), vbExclamation);
    }
}

// Positions count from 1 to match Highlight. Without a highlighted row the answer is 1, so a
// refresh then lands on the first row.
int frmEnvironmentManager::HighlightedPosition(const QTreeWidget* list) {
    const QTreeWidgetItem* item = list->currentItem();
    const int index = item ? list->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(item)) : -1;
    return index < 0 ? 1 : index + 1;
}

void frmEnvironmentManager::Highlight(QTreeWidget* list, int position) {
    const int count = list->topLevelItemCount();
    // Must come before the clamp, whose upper bound would otherwise be 0 and lie below the lower
    // bound of 1.
    if (count == 0) return;
    // Keeps a remembered position usable after rows have gone: position 5 in a list that now has 4
    // rows gives clamp(5, 1, 4) - 1 = 3, the last row.
    const int index = std::clamp(position, 1, count) - 1;
    list->setCurrentItem(list->topLevelItem(index));
}

// Covers the frames that edit a collection or an environment. The collection list in Frame4 is
// left out, so the user can still choose another collection while the rest is disabled.
void frmEnvironmentManager::SetEditingFramesEnabled(bool enabled) {
    for (QGroupBox* frame : {Frame2, Frame5, Frame8, Frame9, Frame10}) frame->setEnabled(enabled);
}

// Selects a mode and makes sure its handler runs exactly once. A radio button emits toggled only
// when its state changes, so an already checked one needs the direct call, while the other case
// reaches the handler through the signal.
void frmEnvironmentManager::ChooseOption(QRadioButton* option) {
    if (option->isChecked()) {
        // Already chosen: no toggle, but the choice still runs its handler.
        if (option == Option3) SetModePlayFor();
        else SetModeDates();
        return;
    }
    option->setChecked(true);
}

void frmEnvironmentManager::SetDateFromText(QDateEdit* picker, const std::string& text) {
    // Text that is empty or does not parse as a date leaves the picker showing its former date.
    if (const std::optional<QDate> date = engine::ParseShortDate(Q(Trim(text))); date && date->isValid()) {
        // setDate emits dateChanged at once; without the flag SaveEndDate would write the date
        // just read back to the chosen entry, which may not be the one the date came from.
        fillingDates_ = true;
        picker->setDate(*date);
        fillingDates_ = false;
    }
}

std::string frmEnvironmentManager::DateText(const QDateEdit* picker) {
    return engine::FormatShortDate(picker->date()).toStdString();
}

// ---- Filling the lists --------------------------------------------------------------------------

void frmEnvironmentManager::UpdateEnvironmentLib() {
    platform::db::Recordset rs = Conn().execute("select a as [Environment Name], b  from e order by a asc");
    FillList(ListView2, rs);
    if (QTreeWidgetItem* first = ListView2->topLevelItem(0)) {
        ListView2->setCurrentItem(first);
        // Called directly as well, because currentItemChanged does not fire when the first row is
        // already current. A failure here also reaches the caller instead of ending in a message
        // box.
        SelectCandidateEnvironment(first);
    }
    RefreshCollectionList();
}

// Refills the collection list and puts the highlight back by position. No collection is loaded by
// this, since Highlight does not run SelectCollection; a caller that needs the details reloaded
// must call it. Without rows the method returns and leaves the list as it stands.
void frmEnvironmentManager::RefreshCollectionList() {
    const std::vector<store::CollectionRecord> rows = CollectionsByName(Conn());
    if (rows.empty()) return;
    const int position = HighlightedPosition(ListView3);
    std::vector<std::vector<Value>> values;
    for (const store::CollectionRecord& row : rows) values.push_back({Value(row.colname), Value(row.colid)});
    platform::db::Recordset rs({"Collection Name", "ColID"}, std::move(values));
    FillList(ListView3, rs);
    Highlight(ListView3, position);
}

// Rebuilds the entry list of lSelectedCollectionId. The position has to be read before clear(),
// which drops the highlight. lChosenEntryPk is not changed, so the highlighted row and the chosen
// entry can differ until the user chooses a row again.
void frmEnvironmentManager::RefreshEnviroInclude() {
    const int position = HighlightedPosition(ListView1);
    const std::vector<NamedEntry> rows = CollectionEntryNames(Conn(), lSelectedCollectionId);
    ListView1->clear();
    if (rows.empty()) {
        // Without entries there is nothing a playback rule could apply to.
        Frame5->setEnabled(false);
        return;
    }
    Frame5->setEnabled(true);
    std::vector<std::vector<Value>> values;
    for (const NamedEntry& row : rows) values.push_back({Value(row.name), Value(row.epk)});
    platform::db::Recordset rs({"Environment Name", "pk"}, std::move(values));
    FillList(ListView1, rs);
    Highlight(ListView1, position);
}

// ---- Opening and selecting ------------------------------------------------------------------

void frmEnvironmentManager::OpenCollectionEditor() {
    // While this is set, SetModeDates, SelectIterationUnit and SaveEndDate return without writing.
    // The lists must be filled first, since the selection below takes the first collection from
    // ListView3.
    bWindowLoading = true;
    UpdateEnvironmentLib();
    Combo1->clear();
    Combo1->addItems({QStringLiteral("Seconds"), QStringLiteral("Minutes"), QStringLiteral("Hours"), QStringLiteral("Days")});
    bSettingRepeat = true;
    // Index 1 is Minutes. The index itself is the unit stored with an entry, from 0 for Seconds to
    // 3 for Days, so the order of the items must not change.
    Combo1->setCurrentIndex(1);
    bSettingRepeat = false;
    if (QTreeWidgetItem* first = ListView3->topLevelItem(0)) {
        ListView3->setCurrentItem(first);
        SelectCollection(first);
    }
    // Selecting the first collection has just enabled the frames. They are disabled again here,
    // after that call, so that editing starts once the user has chosen a collection.
    SetEditingFramesEnabled(false);
    bWindowLoading = false;
    Highlight(ListView3, 1);
}

// Loads a collection in stages: its name, its record and notes, then the head entry, whose values
// supply the repeat box and the amount, and finally the entry list. For the placeholder only the
// name is taken over: lSelectedCollectionId keeps its former value, and the controls that write to
// that collection sit in the frames disabled here.
void frmEnvironmentManager::SelectCollection(QTreeWidgetItem* item) {
    if (!item) return;
    const std::string name = Trim(item->text(0).toStdString());
    sCurrentCollectionName = name;
    if (IsPlaceholderCollection(name)) {
        SetEditingFramesEnabled(false);
        return;
    }
    SetEditingFramesEnabled(true);
    const std::optional<store::CollectionRecord> collection = FindCollectionByName(Conn(), name);
    if (!collection) return;  // removed meanwhile
    lSelectedCollectionId = collection->colid;
    // setPlainText emits textChanged before it returns, so the flag must surround it; otherwise
    // SaveCollectionNotes would store the text that was just read.
    fillingNotes_ = true;
    Text2->setPlainText(Q(collection->colnotes));
    fillingNotes_ = false;

    const std::optional<store::CollectionEntry> head = CollectionHead(Conn(), lSelectedCollectionId);
    if (!head) {
        RefreshEnviroInclude();
        StopCollectionAdvancing();
        return;
    }
    // Keeps ToggleRepeatForever from writing the setting back while the box is being filled from
    // the head entry.
    bSettingRepeat = true;
    Check1->setChecked(HeadRepeats(*head));
    bSettingRepeat = false;
    Text1->setText(Q(head->ePlayIterationValue));
    lEntryAmount = EntryAmount(Text1->text().toStdString());
    lEntryUnit = static_cast<std::int32_t>(head->ePlayIterationType);
    if (head->ePlayIterationType == 1) {
        SetDateFromText(DTPicker1, head->ePlayStartDate);
        SetDateFromText(DTPicker2, head->ePlayEndDate);
    }
    RefreshEnviroInclude();
}

void frmEnvironmentManager::SelectCandidateEnvironment(QTreeWidgetItem* item) {
    if (!item) return;
    // The hidden key tells environments of the same name apart.
    const std::optional<store::EnvironmentRecord> env =
        FindEnvironment(KeyOf(item).toStdString(), Trim(item->text(0).toStdString()));
    // A key of 0 marks "no candidate"; EnvironmentExists refuses it, so pressing Add then does
    // nothing.
    lChosenCandidatePk = env ? env->pk : 0;
    fillingNotes_ = true;
    Text3->setPlainText(env ? Q(EnvironmentDescriptionText(Conn(), env->pk)) : QString());
    fillingNotes_ = false;
}

void frmEnvironmentManager::SelectCollectionEntry(QTreeWidgetItem* item) {
    if (!item) return;
    // The controls return to Minutes and "Play for" while lChosenEntryPk still names the previous
    // entry. Without the flag the two handlers would write these defaults into that entry.
    bShowingEntry = true;
    Combo1->setCurrentIndex(1);
    ChooseOption(Option3);
    bShowingEntry = false;
    sChosenEntryName = item->text(0).toStdString();
    // Must be set before PrepareEnvironmentSettings, which looks the entry up by this key and
    // whose control changes are stored under it.
    lChosenEntryPk = KeyOf(item).toLongLong();
    PrepareEnvironmentSettings();
}

void frmEnvironmentManager::PrepareEnvironmentSettings() {
    DoEvents();
    const std::optional<store::CollectionEntry> entry = FindEntry(Conn(), lSelectedCollectionId, lChosenEntryPk);
    // If the entry is gone, the window beeps and the controls keep the defaults that
    // SelectCollectionEntry has just set.
    if (!entry) {
        QApplication::beep();
        return;
    }
    const int unit = static_cast<int>(entry->ePlayIterationType);
    switch (entry->ePlayMode) {
        case 0:
            // bShowingEntry is down here, so SetModePlayFor runs in full and stores mode 0 again,
            // the value the entry already has.
            ChooseOption(Option3);
            Text1->setText(Q(entry->ePlayIterationValue));
            // A unit outside the list leaves the box alone. With a stored unit of 2 the box moves
            // from 1 to 2, and SelectIterationUnit writes 2 back and sets lEntryUnit; with a
            // stored unit of 1 nothing changes and no signal fires.
            if (unit >= 0 && unit < Combo1->count()) Combo1->setCurrentIndex(unit);
            break;
        case 1:
            // Runs SetModeDates, which also makes dates the mode for entries added next. The dates
            // follow under fillingDates_, so they are shown without being stored.
            ChooseOption(Option5);
            SetDateFromText(DTPicker1, entry->ePlayStartDate);
            SetDateFromText(DTPicker2, entry->ePlayEndDate);
            break;
        default:
            // A mode the window has no control for: its amount and unit are shown, nothing is written.
            bShowingEntry = true;
            Text1->setText(Q(entry->ePlayIterationValue));
            if (unit >= 0 && unit < Combo1->count()) Combo1->setCurrentIndex(unit);
            bShowingEntry = false;
            break;
    }
}

// ---- Collection commands -------------------------------------------------------------------

void frmEnvironmentManager::CreateCollection() {
    // The name is put into its stored form first, so that the empty and duplicate checks below
    // judge the same text that would be saved.
    const std::string name =
        CollectionNameAsStored(InputBox(QStringLiteral("Please enter a name for this new collection")).toStdString());
    if (name.empty()) return;
    // Names must stay unique because SelectCollection, RenameCollection and RemoveCollection find
    // a collection by its name.
    if (FindCollectionByName(Conn(), name)) {
        MsgBox(QStringLiteral("Name exists.  Please choose a different name."), vbOKOnly);
        return;
    }
    // The namespace is needed: inside the class the plain name means this method, which hides the
    // database function.
    environments::CreateCollection(Conn(), name);
    RefreshCollectionList();
    if (refreshMenuCollections_) refreshMenuCollections_();
}

void frmEnvironmentManager::RenameCollection() {
    const std::string current = Trim(sCurrentCollectionName);
    if (current.empty() || IsPlaceholderCollection(current)) return;
    const int position = HighlightedPosition(ListView3);
    const std::string name = CollectionNameAsStored(
        InputBox(QStringLiteral("Please enter a new name for this Collection"), QString(), Q(sCurrentCollectionName))
            .toStdString());
    if (name.empty()) return;
    if (FindCollectionByName(Conn(), name)) {
        MsgBox(QStringLiteral("A collection with this name already exists."), vbOKOnly);
        return;
    }
    // The collection is looked up again after the input box has closed; if it no longer exists,
    // nothing is renamed but the lists are still refreshed.
    if (const auto collection = FindCollectionByName(Conn(), current))
        environments::RenameCollection(Conn(), collection->colid, name);
    RefreshCollectionList();
    Highlight(ListView3, position);
    // Takes sCurrentCollectionName from the highlighted row. If the old name were kept, the next
    // Rename or Remove would search for a name that is gone.
    SelectCollection(ListView3->currentItem());
    if (refreshMenuCollections_) refreshMenuCollections_();
}

void frmEnvironmentManager::RemoveCollection() {
    const std::string current = Trim(sCurrentCollectionName);
    if (current.empty() || IsPlaceholderCollection(current)) return;
    if (MsgBox(QStringLiteral("Delete Collection named ") + Q(sCurrentCollectionName), vbYesNo) != vbYes) return;
    const auto collection = FindCollectionByName(Conn(), current);
    // Reached when the remembered name has no collection any more, for example after an earlier
    // removal with no new row chosen since.
    if (!collection) return;
    environments::RemoveCollection(Conn(), collection->colid);
    RefreshCollectionList();
    // The entry list still shows the removed collection, so it is rebuilt too.
    RefreshEnviroInclude();
    if (refreshMenuCollections_) refreshMenuCollections_();
}

// ---- Entry commands -------------------------------------------------------------------------

void frmEnvironmentManager::AddEnvironmentToCollection() {
    // Only into a collection that still exists and is not the placeholder, and only an
    // environment that still exists (the candidate list is not refilled while the window is open).
    const auto collection = FindCollectionById(Conn(), lSelectedCollectionId);
    if (!collection || IsPlaceholderCollection(collection->colname)) return;
    if (!EnvironmentExists(lChosenCandidatePk)) return;
    const QString amount = Text1->text();
    // An empty or blank amount is allowed; other text must be a number, or nothing is added. "30"
    // passes and "abc" is refused without a message.
    if (!amount.trimmed().isEmpty() && !IsNumber(amount)) return;
    EntrySettings settings;
    // The new entry takes its rule from the controls as they stand: mode 0 with the amount "30"
    // and unit 1 means 30 minutes. Both dates are handed over in either mode.
    settings.mode = lNewEntryMode;
    settings.startDate = DateText(DTPicker1);
    settings.endDate = DateText(DTPicker2);
    settings.amount = amount.toStdString();
    // The box reports -1 when no item is chosen; the maximum turns that into 0, the first unit.
    settings.unit = std::max(0, Combo1->currentIndex());
    AddEntry(Conn(), lSelectedCollectionId, lChosenCandidatePk, settings);
    RefreshEnviroInclude();
}

void frmEnvironmentManager::RemoveEnvironmentFromCollection() {
    // Works on the entry last chosen with a click or a key. When nothing was removed the list
    // needs no refresh.
    if (!RemoveEntry(Conn(), lSelectedCollectionId, lChosenEntryPk)) return;
    RefreshEnviroInclude();
}

namespace {
// Highlights the entry of the environment (its hidden key).
void HighlightEntry(QTreeWidget* list, std::int64_t pk) {
    // Searches by key because a row's position changes with a move. Without a match the highlight
    // stays where it is.
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (KeyOf(list->topLevelItem(i)).toLongLong() == pk) {
            list->setCurrentItem(list->topLevelItem(i));
            return;
        }
}
}  // namespace

void frmEnvironmentManager::MoveEntryUp() {
    if (!MoveEntry(Conn(), lSelectedCollectionId, lChosenEntryPk, -1)) return;
    RefreshEnviroInclude();
    // RefreshEnviroInclude restores the highlight by position, which now belongs to the neighbour:
    // an entry moved from row 3 to row 2 would leave row 3 highlighted. Finding it by key keeps
    // the highlight on the moved entry, and as lChosenEntryPk is unchanged, repeated presses go on
    // moving it.
    HighlightEntry(ListView1, lChosenEntryPk);
}

void frmEnvironmentManager::MoveEntryDown() {
    if (!MoveEntry(Conn(), lSelectedCollectionId, lChosenEntryPk, +1)) return;
    RefreshEnviroInclude();
    // Follows the moved entry by its key, as in MoveEntryUp.
    HighlightEntry(ListView1, lChosenEntryPk);
}

// ---- Rule controls --------------------------------------------------------------------------

void frmEnvironmentManager::SetModePlayFor() {
    Frame8->setEnabled(false);
    // Set ahead of the bShowingEntry test on purpose: entries added later take the mode shown by
    // the buttons even when the switch itself is not to be stored.
    lNewEntryMode = 0;
    if (bShowingEntry) return;
    SetEntryMode(Conn(), lSelectedCollectionId, lChosenEntryPk, 0);
}

void frmEnvironmentManager::SetModeDates() {
    if (bWindowLoading) return;
    Frame8->setEnabled(true);
    lNewEntryMode = 1;
    SetEntryMode(Conn(), lSelectedCollectionId, lChosenEntryPk, 1);
}

void frmEnvironmentManager::SelectIterationUnit() {
    // Each flag marks a change made by the window: showing an entry, opening the editor, or
    // setting the starting unit. Storing those would overwrite the unit of the chosen entry.
    if (bShowingEntry || bWindowLoading || bSettingRepeat) return;
    const int unit = Combo1->currentIndex();
    // Clearing the box reports index -1, which is not a unit.
    if (unit < 0) return;
    SetEntryUnit(Conn(), lSelectedCollectionId, lChosenEntryPk, unit);
    lEntryUnit = unit;
}

void frmEnvironmentManager::SaveEndDate() {
    // The end date is stored as soon as the user changes it. The start date has no such handler
    // and reaches an existing entry through ApplyPlaybackRules.
    if (bWindowLoading || fillingDates_) return;
    SetEntryEndDate(Conn(), lSelectedCollectionId, lChosenEntryPk, DateText(DTPicker2));
}

void frmEnvironmentManager::ApplyPlaybackRules() {
    // Both dates are stored before the amount is checked, so a bad amount does not hold them back.
    // After Apply with "30", a second Apply with "abc" stores the dates, puts "30" back into the
    // box and leaves the stored amount alone.
    SetEntryEndDate(Conn(), lSelectedCollectionId, lChosenEntryPk, DateText(DTPicker2));
    SetEntryStartDate(Conn(), lSelectedCollectionId, lChosenEntryPk, DateText(DTPicker1));
    if (!IsNumber(Text1->text())) {
        Text1->setText(Q(sLastValidAmount));
        return;
    }
    sLastValidAmount = Text1->text().toStdString();
    SetEntryAmount(Conn(), lSelectedCollectionId, lChosenEntryPk, sLastValidAmount);
}

void frmEnvironmentManager::ToggleRepeatForever() {
    if (bSettingRepeat) return;
    // The setting belongs to the collection and not to the chosen entry; SelectCollection reads it
    // back through the head entry.
    SetCollectionRepeat(Conn(), lSelectedCollectionId, Check1->isChecked());
}

// ---- Notes ----------------------------------------------------------------------------------

void frmEnvironmentManager::SaveCollectionNotes() {
    if (fillingNotes_) return;  // the window shows the stored text; nothing to store
    // Runs on each change of the text, so the whole note is written again with every keystroke,
    // and closing the window has nothing left to save here.
    SetCollectionNotes(Conn(), lSelectedCollectionId, Text2->toPlainText().toStdString());
}

void frmEnvironmentManager::SaveEnvironmentNotes() {
    if (fillingNotes_) return;
    const QTreeWidgetItem* item = ListView2->currentItem();
    if (!item) return;
    // The highlighted environment is looked up anew for each change, so text typed for one that
    // has since been removed is not written.
    const std::optional<store::EnvironmentRecord> env =
        FindEnvironment(KeyOf(item).toStdString(), Trim(item->text(0).toStdString()));
    if (!env) return;
    SetEnvironmentDescription(Conn(), env->pk, Text3->toPlainText().toStdString());
}

// Closing also deletes the window. An amount or start date changed without Apply is dropped.
void frmEnvironmentManager::CloseCollectionEditor() { close(); }

}  // namespace ml::environments
