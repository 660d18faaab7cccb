/*
 * Builds the sound editing page in code and ties its controls to the engine's control models in
 * EngineHost. Changes run both ways: what the user does goes into the model, and the model's
 * callback redraws the widget and then runs the panel's handler. The counter syncing_ keeps such a
 * redraw from being taken for a user's change. Visibility and enabled states are fetched by a
 * timer while the page shows. The controls must exist before BindHost runs, and UnbindHost must
 * give the host its former callbacks back before the panel goes.
 */
#include "library/EditSoundsPanel.h"

#include "library/SoundNotes.h"
#include "library/frmDate.h"
#include "library/frmGeo.h"
#include "engine/EngineState.h"
#include "engine/SoundMatrix.h"

#include <QCheckBox>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <exception>

#include "controls/ModelView.h"
#include "controls/Twips.h"
#include "controls/ctlCustomSlider.h"
#include "controls/Mod_LView1.h"
#include "library/Randomize.h"
#include "shell/ui/MsgBox.h"
#include "state/ProgramState.h"

namespace ml {

// eventFilter tests this when the sound list loses the focus, because the release of a key still
// held then goes to another control and never reaches the list.
bool bSoundListKeyDown = false;
bool bRandomShiftSetByCode = false;

namespace library {
namespace {

constexpr std::int32_t kYellow = 65535;
// The panel built last, or null; the constructor sets it and the destructor clears it.
EditSoundsPanel* gPanel = nullptr;

// The Make helpers share one pattern: the widget gets a parent, which owns and deletes it, an
// object name where one is given, and a place in twips relative to that parent.
QGroupBox* MakeFrame(QWidget* parent, const char* name, const QString& caption, double l, double t, double w,
                     double h) {
    auto* f = new QGroupBox(caption, parent);
    f->setObjectName(QString::fromLatin1(name));
    PlaceInTwips(f, l, t, w, h);
    return f;
}

QLabel* MakeLabel(QWidget* parent, const QString& text, double l, double t, double w, double h,
                  Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter, const char* name = nullptr) {
    auto* label = new QLabel(text, parent);
    if (name) label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(align);
    PlaceInTwips(label, l, t, w, h);
    return label;
}

QCheckBox* MakeCheck(QWidget* parent, const char* name, const QString& caption, double l, double t, double w,
                     const QString& tip = QString(), double h = 240) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(QString::fromLatin1(name));
    if (!tip.isEmpty()) box->setToolTip(tip);
    PlaceInTwips(box, l, t, w, h);
    return box;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, double l, double t, double w,
                        double h, const QString& tip = QString()) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    if (!tip.isEmpty()) b->setToolTip(tip);
    PlaceInTwips(b, l, t, w, h);
    return b;
}

// Range and start value go in through the design before BindSlider connects to Changed, so
// building a slider sends nothing to the engine's models.
ctlCustomSlider* MakeSlider(QWidget* parent, const char* name, int min, int max, int value, double l, double t,
                            double w, double h = 255) {
    SliderDesign d;
    d.min = min;
    d.max = max;
    d.value = value;
    d.sliderColor = kYellow;
    auto* s = new ctlCustomSlider(d, parent);
    s->setObjectName(QString::fromLatin1(name));
    s->PlaceInTwips(l, t, w, h);
    return s;
}

const QString kRealtime = QStringLiteral("All values are applied realtime");
const QString kApplyAllTip = QStringLiteral(
    "Apply this setting to all sounds of this Category in only selected Category and only this selected Environment.");
const QString kRandomTip =
    QStringLiteral("Randomly shift this value at rate selected from Master Random Change Rate in Preferences.");

}  // namespace

// Null while no panel exists, so callers have to test the result.
EditSoundsPanel* CurrentPanel() { return gPanel; }

// ---- Construction ---------------------------------------------------------------------------------

EditSoundsPanel::EditSoundsPanel(QWidget* parent, engine::EngineHost& host)
    : QGroupBox(QStringLiteral("Edit Sounds"), parent), host_(host) {
    setObjectName(QStringLiteral("Frame8"));
    // Frames as the window draws them: the caption sits on the border line.
    // A dense page: its captions use the small size of the editor's controls.
    setStyleSheet(QStringLiteral(
        "QWidget { font-size: 8pt; }"
        "QGroupBox { border: 1px solid palette(mid); border-radius: 3px; margin-top: 7px; }"
        "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 8px; padding: 0 3px; }"));
    // The order matters from here: BindHost connects and fills the widgets that BuildControls
    // creates.
    PlaceInTwips(this, 0, 660, kPanelWidth, kPanelHeight);
    BuildControls();
    BindHost();
    gPanel = this;
    refresh_ = new QTimer(this);
    // Four refreshes a second, which is the longest delay with which a state without a callback,
    // such as an enabled flag, appears on the page.
    refresh_->setInterval(250);
    connect(refresh_, &QTimer::timeout, this, [this] { RefreshFromHost(); });
    // The refresh runs while the page shows (showEvent starts it).
}

EditSoundsPanel::~EditSoundsPanel() {
    EndSoundListKey();
    // The callbacks placed in the host capture this panel; left there, the engine would call into
    // a destroyed object.
    UnbindHost();
    // Another panel may have been built since and registered itself; its entry must not be
    // cleared.
    if (gPanel == this) gPanel = nullptr;
}

void EditSoundsPanel::showEvent(QShowEvent* event) {
    QGroupBox::showEvent(event);
    // The timer stands still while the page is hidden, so the page is brought up to date at once
    // instead of after the first interval. With the timer already running there is nothing to
    // catch up on.
    if (!refresh_->isActive()) {
        RefreshFromHost();
        refresh_->start();
    }
}

void EditSoundsPanel::hideEvent(QHideEvent* event) {
    QGroupBox::hideEvent(event);
    refresh_->stop();
}

void EditSoundsPanel::BuildControls() {
    Frame14 = MakeFrame(this, "Frame14", QStringLiteral("Edit Sounds for current Environment"), 120, 240, 11370, 6615);

    // The sound list.
    ListView2 = new QTreeWidget(Frame14);
    ListView2->setObjectName(QStringLiteral("ListView2"));
    ListView2->setRootIsDecorated(false);
    ListView2->setUniformRowHeights(true);
    ListView2->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView2->setAllColumnsShowFocus(true);
    ListView2->setColumnCount(2);
    ListView2->setHeaderLabels({QStringLiteral("Sound Name"), QStringLiteral("Category")});
    ListView2->header()->setSectionsClickable(true);
    ListView2->header()->setStretchLastSection(true);
    ListView2->setColumnWidth(0, TwipsToPixels(2150));
    PlaceInTwips(ListView2, 90, 270, 4485, 5220);
    // The filter sees the list's keys and its loss of focus before the list does; mouse clicks
    // come through itemClicked below.
    ListView2->installEventFilter(this);
    connect(ListView2, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item, int) { RunUserChange([&] { SelectSound(item); }); });
    // Qt counts header sections from 0 and SortSoundList is given columns from 1: a click on
    // "Category", section 1, passes 2.
    connect(ListView2->header(), &QHeaderView::sectionClicked, this,
            [this](int section) { RunUserChange([&] { SortSoundList(section + 1); }); });

    // The upper frame: never-play, category scope, date rules, the commands of the selected
    // sound and its picture.
    const double x = 4650;
    const double w = 6645;
    Frame6 = MakeFrame(Frame14, "Frame6", QString(), x, 180, w, 1380);
    Check4 = MakeCheck(Frame6, "Check4", QStringLiteral("Never play this sound"), 120, 150, 2900,
                       QStringLiteral("Sound is ignored for playback candidacy.  Use keyboard 'X' key as shortcut to "
                                      "toggle this value when a sound is selected."));
    Check30 = MakeCheck(Frame6, "Check30", QStringLiteral("Apply to All in Category"), 120, 420, 2900,
                        QStringLiteral("Apply Volume Change to all sounds of this Category and only this selected "
                                       "Environment."));
    Check14 = MakeCheck(Frame6, "Check14", QStringLiteral("Restrict Date/Time"), 120, 690, 2000);
    Command22 = MakeButton(Frame6, "Command22", QStringLiteral("Change"), 2160, 660, 900, 300);
    Command22->hide();
    Command5 = MakeButton(Frame6, "Command5", QStringLiteral("Test Play"), 120, 990, 1350, 330);
    Command2 = MakeButton(Frame6, "Command2", QStringLiteral("Associate Image"), 1560, 990, 1500, 330);
    Command1 = MakeButton(Frame6, "Command1", QStringLiteral("edit wav"), 20000, 0, 900, 300);
    Command1->hide();
    MakeLabel(Frame6, QStringLiteral("Current Image Set:"), 3180, 150, 1650, 240);
    Label16 = MakeLabel(Frame6, QStringLiteral("None"), 3180, 420, 1650, 480, Qt::AlignLeft | Qt::AlignTop, "Label16");
    Label16->setWordWrap(true);
    // picMain and imgx take the same place in the frame, and both start hidden.
    picMain = new QWidget(Frame6);
    picMain->setObjectName(QStringLiteral("picMain"));
    PlaceInTwips(picMain, 4995, 225, 1485, 975);
    picMain->hide();
    imgx = new QLabel(Frame6);
    imgx->setObjectName(QStringLiteral("imgx"));
    imgx->setScaledContents(true);
    imgx->setToolTip(QStringLiteral("Click to preview image."));
    PlaceInTwips(imgx, 4995, 225, 1485, 975);
    imgx->hide();
    imgx->installEventFilter(this);

    // The four parameter frames.
    Frame3 = MakeFrame(Frame14, "Frame3", QStringLiteral("Probability of Occurrence"), x, 1605, w, 750);
    Frame3->setToolTip(kRealtime);
    Check3 = MakeCheck(Frame3, "Check3", QStringLiteral("Apply to All"), 60, 210, 1650, kApplyAllTip);
    Check22 = MakeCheck(Frame3, "Check22", QStringLiteral("Randomly Shift"), 60, 450, 1650, kRandomTip);
    Slider1 = MakeSlider(Frame3, "Slider1", 0, 1000, 0, 1740, 270, 4815);
    // Lies exactly over Slider1. RefreshFromHost decides which of the two shows, and the other
    // three pairs of slider and DummyBar work alike.
    DummyBar1 = MakeSlider(Frame3, "DummyBar1", 0, 1000, 0, 1740, 270, 4815);
    DummyBar1->hide();
    Label5 = MakeLabel(Frame3, QStringLiteral("Often"), 1740, 510, 1500, 210, Qt::AlignLeft | Qt::AlignVCenter, "Label5");
    Label4 = MakeLabel(Frame3, QStringLiteral("Rare"), 5055, 510, 1500, 210, Qt::AlignRight | Qt::AlignVCenter, "Label4");

    Frame1 = MakeFrame(Frame14, "Frame1", QStringLiteral("Volume"), x, 2400, w, 750);
    Frame1->setToolTip(kRealtime);
    Check2 = MakeCheck(Frame1, "Check2", QStringLiteral("Apply to All"), 60, 210, 1650,
                       QStringLiteral("Apply Volume Change to all sounds of this Category and only this selected "
                                      "Environment."));
    Check25 = MakeCheck(Frame1, "Check25", QStringLiteral("Randomly Shift"), 60, 450, 1650, kRandomTip);
    Slider2 = MakeSlider(Frame1, "Slider2", 0, 100, 50, 1740, 270, 4815);
    DummyBar2 = MakeSlider(Frame1, "DummyBar2", 0, 1000, 0, 1740, 270, 4815);
    DummyBar2->hide();
    MakeLabel(Frame1, QStringLiteral("Soft"), 1740, 510, 1500, 210);
    MakeLabel(Frame1, QStringLiteral("Loud"), 5055, 510, 1500, 210, Qt::AlignRight | Qt::AlignVCenter);

    Frame4 = MakeFrame(Frame14, "Frame4", QStringLiteral("Pan"), x, 3195, w, 750);
    Frame4->setToolTip(kRealtime);
    Check1 = MakeCheck(Frame4, "Check1", QStringLiteral("Apply to All"), 60, 210, 1650, kApplyAllTip);
    Check21 = MakeCheck(Frame4, "Check21", QStringLiteral("Randomly Shift"), 60, 450, 1650, kRandomTip);
    Slider3 = MakeSlider(Frame4, "Slider3", 2, 100, 50, 1740, 270, 4815);
    DummyBar3 = MakeSlider(Frame4, "DummyBar3", 0, 100, 0, 1740, 270, 4815);
    DummyBar3->hide();
    MakeLabel(Frame4, QStringLiteral("Left"), 1740, 510, 1500, 210);
    MakeLabel(Frame4, QStringLiteral("Right"), 5055, 510, 1500, 210, Qt::AlignRight | Qt::AlignVCenter);

    // Location and notes.
    Frame24 = MakeFrame(this, "Frame24", QStringLiteral("Location Data Notes:"), 120 + x, 240 + 3990, 2715, 1500);
    MakeLabel(Frame24, QStringLiteral("Lat:"), 90, 255, 420, 285);
    TextLat = new QLineEdit(QStringLiteral("82.112321311"), Frame24);
    TextLat->setObjectName(QStringLiteral("TextLat"));
    TextLat->setToolTip(QStringLiteral("Latitude Sound was recorded"));
    PlaceInTwips(TextLat, 510, 240, 2115, 285);
    MakeLabel(Frame24, QStringLiteral("Lon:"), 90, 555, 420, 285);
    Textlon = new QLineEdit(QStringLiteral("82.112321311"), Frame24);
    Textlon->setObjectName(QStringLiteral("Textlon"));
    Textlon->setToolTip(QStringLiteral("Longitude Sound was recorded"));
    PlaceInTwips(Textlon, 510, 540, 2115, 285);
    Text5 = new QPlainTextEdit(Frame24);
    Text5->setObjectName(QStringLiteral("Text5"));
    PlaceInTwips(Text5, 90, 870, 2535, 540);
    Command26 = MakeButton(Frame24, "Command26", QStringLiteral("Show Map"), 1560, 1110, 1000, 300);
    Command26->hide();

    // The notes frame fills what the location frame leaves of the column: that one is 2715 wide, a
    // gap of 60 follows, and 6645 - 2775 = 3870 remain. Frame24 is a child of the panel while
    // Frame7 is a child of Frame14, so Frame24 has Frame14's offsets of 120 and 240 added to its
    // place to stand level with Frame7.
    const double notesW = w - 2775;
    Frame7 = MakeFrame(Frame14, "Frame7", QStringLiteral("Notes / Comments / Licensing:"), x + 2775, 3990, notesW, 1500);
    Text4 = new QPlainTextEdit(Frame7);
    Text4->setObjectName(QStringLiteral("Text4"));
    PlaceInTwips(Text4, 90, 240, notesW - 180, 930);
    Check5 = MakeCheck(Frame7, "Check5", QStringLiteral("Apply text changes to all Environments"), 90, 1200,
                       notesW - 180);

    // Frequency.
    Frame13 = MakeFrame(Frame14, "Frame13", QStringLiteral("Alter Frequency (Hz)/Time"), 90, 5535, 11205, 1005);
    Frame13->setToolTip(kRealtime);
    Check10 = MakeCheck(Frame13, "Check10", QStringLiteral("Apply to All"), 60, 240, 1650, kApplyAllTip);
    Check8 = MakeCheck(Frame13, "Check8", QStringLiteral("Randomly Shift"), 60, 540, 1650, kRandomTip);
    Slider20 = MakeSlider(Frame13, "Slider20", 100, 99999, 100, 1740, 270, 9375);
    DummyBar20 = MakeSlider(Frame13, "DummyBar20", 0, 100, 50, 1740, 270, 9375);
    DummyBar20->hide();
    MakeLabel(Frame13, QStringLiteral("100 Hz"), 1740, 555, 1200, 300);
    MakeLabel(Frame13, QStringLiteral("<100K"), 9915, 555, 1200, 300, Qt::AlignRight | Qt::AlignVCenter);
    MakeLabel(Frame13, QStringLiteral("Custom Hz"), 3900, 555, 1020, 300, Qt::AlignRight | Qt::AlignVCenter);
    txtFrequency = new QLineEdit(QStringLiteral("1000"), Frame13);
    txtFrequency->setObjectName(QStringLiteral("txtFrequency"));
    txtFrequency->setToolTip(QStringLiteral("Warning - Increasing this value can consume serious system resources if "
                                            "master population density is set to heavy.  "));
    PlaceInTwips(txtFrequency, 5010, 540, 1020, 330);
    txtFrequency->installEventFilter(this);
    // Takes the same place as txtFrequency; RefreshFromHost shows it only while the host has
    // txtFrequency hidden.
    Text3 = new QLineEdit(Frame13);
    Text3->setObjectName(QStringLiteral("Text3"));
    PlaceInTwips(Text3, 5010, 540, 1020, 330);
    Text3->hide();
    VScroll1 = new QScrollBar(Qt::Vertical, Frame13);
    VScroll1->setObjectName(QStringLiteral("VScroll1"));
    // Three values with the rest position in the middle give one step each way: 2 means up and 0
    // means down. The value is set before valueChanged is connected, so building the page steps
    // nothing.
    VScroll1->setRange(0, 2);
    VScroll1->setValue(1);
    VScroll1->setPageStep(1);
    VScroll1->setInvertedAppearance(true);  // the upper arrow steps up
    VScroll1->setInvertedControls(true);
    PlaceInTwips(VScroll1, 6030, 540, 255, 330);
    Command101 = MakeButton(Frame13, "Command101", QStringLiteral("Apply"), 6375, 540, 1230, 330,
                            QStringLiteral("Apply Custom Frequency"));

    // The command buttons under the editor.
    struct Btn {
        // Points at the panel's member for the button, so that the loop below can store each new
        // button where the rest of the class expects it.
        QPushButton** slot;
        const char* name;
        const char* caption;
        const char* tip;
        double width;
    };
    const Btn buttons[] = {
        {&Command16, "Command16", "Import / Add", "Add a new sound to Hushwillow", 1350},
        {&Command15, "Command15", "Clone / Copy", "Make a clone of a specific Sound already imported into Hushwillow",
         1350},
        {&Command14, "Command14", "Remove", "Remove a Sound from Hushwillow", 1350},
        {&Command13, "Command13", "Rename", "Rename a Sound", 1350},
        {&Command12, "Command12", "Re-Assign", "Re-Assign a sound to a new Category. ", 1350},
        {&Command10, "Command10", "Randomize with Loops",
         "This will randomize all parameters for all looped sounds for selected Environment.", 2010},
        {&Command7, "Command7", "Randomize w/o Loops",
         "This will randomize all parameters for all non-looped sounds for selected Environment.", 2010},
    };
    // Each button starts 75 twips after the end of the one before: 120, then 120 + 1350 + 75 =
    // 1545, and so on to 9330 for the last, which ends at 11340.
    double bx = 120;
    for (const Btn& b : buttons) {
        *b.slot = MakeButton(this, b.name, QString::fromLatin1(b.caption), bx, 6915, b.width, 375,
                             QString::fromLatin1(b.tip));
        bx += b.width + 75;
    }

    // The enlarged picture preview covers the editor while it is open.
    Image9 = new QLabel(this);
    // Being created after the panel's frames and buttons, this label lies above them in Qt's
    // stacking order and hides them once it is shown.
    Image9->setObjectName(QStringLiteral("Image9"));
    Image9->setAlignment(Qt::AlignCenter);
    Image9->setScaledContents(false);
    PlaceInTwips(Image9, 120, 300, 11370, 6945);
    Image9->hide();
    Image9->installEventFilter(this);

    // For these two boxes the filter handles Tab and Shift+Tab itself.
    Text4->installEventFilter(this);
    Text5->installEventFilter(this);
    SetTabOrder();

    // Handlers of the panel's own controls.
    connect(Check4, &QCheckBox::stateChanged, this, [this](int) { RunUserChange([this] { ToggleNeverPlay(); }); });
    // stateChanged also fires when code ticks or unticks the box, not only for the user;
    // RestrictionCleared below has to allow for that.
    connect(Check14, &QCheckBox::stateChanged, this,
            [this](int) { RunUserChange([this] { ToggleDateTimeRestriction(); }); });
    connect(Command22, &QPushButton::clicked, this, [this] {
        // The hook is tested when the button is pressed, as it may be empty then; ShowDateEditor
        // itself is assigned only further down.
        RunUserChange([this] {
            if (ShowDateEditor) ShowDateEditor();
        });
    });
    connect(Command5, &QPushButton::clicked, this, [this] { RunUserChange([this] { TestPlaySound(); }); });
    connect(Command2, &QPushButton::clicked, this, [this] {
        RunUserChange([this] {
            if (AssociateImage) AssociateImage();
        });
    });
    connect(Command1, &QPushButton::clicked, this, [this] { RunUserChange([this] { EditWave(); }); });
    connect(Command26, &QPushButton::clicked, this, [this] {
        RunUserChange([this] {
            if (ShowSoundMap) ShowSoundMap();
        });
    });
    connect(Command101, &QPushButton::clicked, this, [this] { RunUserChange([this] { ApplyCustomFrequency(); }); });
    connect(VScroll1, &QScrollBar::valueChanged, this, [this](int) { RunUserChange([this] { SpinFrequency(); }); });
    // Takes the address of the hook, not the function in it, so a hook that is assigned or
    // replaced after construction is the one that runs. A button whose hook is empty does nothing.
    // The hooks must live as long as the buttons.
    auto command = [this](QPushButton* b, std::function<void()>* hook) {
        connect(b, &QPushButton::clicked, this, [this, hook] {
            RunUserChange([hook] {
                if (*hook) (*hook)();
            });
        });
    };
    command(Command16, &ImportSounds);
    command(Command15, &CloneSound);
    command(Command14, &RemoveSound);
    command(Command13, &RenameSound);
    command(Command12, &ReassignSound);
    connect(Command10, &QPushButton::clicked, this, [this] { RunUserChange([] { RandomizeWithLoops(); }); });
    connect(Command7, &QPushButton::clicked, this, [this] { RunUserChange([] { RandomizeWithoutLoops(); }); });

    // The notes, the place and the coordinates are stored as the user types them.
    connect(Text4, &QPlainTextEdit::textChanged, this, [this] { RunUserChange([this] { SaveSoundNote(*Text4); }); });
    connect(Text5, &QPlainTextEdit::textChanged, this,
            [this] { RunUserChange([this] { SaveSoundLocation(*Text5); }); });
    connect(TextLat, &QLineEdit::textChanged, this,
            [this](const QString& t) { RunUserChange([t] { SaveSoundLatitude(t); }); });
    connect(Textlon, &QLineEdit::textChanged, this,
            [this](const QString& t) { RunUserChange([this, t] { SaveSoundLongitude(t, TextLat->text()); }); });
    connect(Check5, &QCheckBox::toggled, this, [](bool on) { bApplyTextToAll = on; });

    // The time and date rule editor, modal; when both rules end up off, "Restrict Date/Time" is
    // unticked and "Change" hidden.
    ShowDateEditor = [this] {
        // The editor gets at the page only through these callbacks. They are evaluated when
        // called, so a change of Check30 is seen even after the editor has been made.
        frmDate::Services s;
        s.ApplyToAllInCategory = [this] { return Check30->isChecked(); };
        s.LoadSoundTable = [] { modX::LoadSoundTable(); };
        s.RestrictionCleared = [this](bool quietly) {
            // Unticking Check14 emits stateChanged and so runs ToggleDateTimeRestriction. The flag
            // is raised meanwhile if the editor asks for quiet; the "or" with its present value
            // keeps a flag that an outer caller has raised from being lowered.
            ScopedFlag quiet(bLoadingSelectedSound, quietly || bLoadingSelectedSound);
            Check14->setChecked(false);
            Command22->hide();
        };
        frmDate editor(s, MainWindow ? MainWindow() : window());
        // Returns only when the dialog closes. Events go on being handled meanwhile, so the
        // refresh timer can still update the page behind it.
        editor.exec();
    };
    // The map of where the sound was recorded, modal.
    ShowSoundMap = [this] {
        // The map starts from the two texts as they stand in the boxes at this moment.
        frmGeo map(TextLat->text(), Textlon->text(), MainWindow ? MainWindow() : window());
        map.exec();
    };
}

// The keyboard reaches every control in the order of the page's layout: the list, the upper frame,
// the three parameter frames from top to bottom, the place and the notes, the frequency frame, and
// the command buttons from left to right. Each look-alike follows the control it stands in for.
// The multi-line boxes pass a Tab on; the spinner's steps are the typed frequency's Up and Down.
void EditSoundsPanel::SetTabOrder() {
    Text4->setTabChangesFocus(true);
    Text5->setTabChangesFocus(true);
    VScroll1->setFocusPolicy(Qt::NoFocus);
    imgx->setFocusPolicy(Qt::NoFocus);
    // Hidden controls keep their place in the list. Qt passes over them while they are hidden, so
    // the order need not be rebuilt when RefreshFromHost swaps a slider for its look-alike. A new
    // control of the page has to be entered here at its place.
    QWidget* const order[] = {ListView2, Check4,    Check30,   Check14,   Command22, Command5,  Command2,
                              Check3,    Check22,   Slider1,   DummyBar1, Check2,    Check25,   Slider2,
                              DummyBar2, Check1,    Check21,   Slider3,   DummyBar3, TextLat,   Textlon,
                              Text5,     Command26, Text4,     Check5,    Check10,   Check8,    Slider20,
                              DummyBar20, txtFrequency, Text3, Command101, Command16, Command15, Command14,
                              Command13, Command12, Command10, Command7};
    // Each call links just one pair, so the pairs must be made from first to last for the chain to
    // come out in the order of the array.
    for (std::size_t i = 1; i < std::size(order); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

// ---- Binding to the engine's models ---------------------------------------------------------------

void EditSoundsPanel::BindHost() {
    engine::EngineHost& h = host_;
    // Keeps the host's former callbacks before the first one is replaced. The values are matched
    // to the members of Saved by position, so a new callback has to be added at the same place in
    // both, and in UnbindHost as well.
    saved_ = Saved{h.Slider1.changed,   h.Slider2.changed,   h.Slider3.changed,   h.Slider20.changed,
                   h.DummyBar1.changed, h.DummyBar2.changed, h.DummyBar3.changed, h.DummyBar20.changed,
                   h.Check2.click,      h.Check3.click,      h.Check1.click,      h.Check10.click,
                   h.Check25.click,     h.Check22.click,     h.Check21.click,     h.Check8.click,
                   h.txtFrequency.change, h.Text3.change,
                   h.PopulateSounds,    h.RefreshListViewItemColor, h.ProbabilitySliderChanged};
    BindSlider(Slider1, h.Slider1, [this] { ProbabilitySliderChanged(); });
    BindSlider(Slider2, h.Slider2, [this] { VolumeSliderChanged(); });
    BindSlider(Slider3, h.Slider3, [this] { PanSliderChanged(); });
    BindSlider(Slider20, h.Slider20, [this] { FrequencySliderChanged(); });
    // The look-alikes get no handler: they only mirror their model, and the panel does no further
    // work when one changes.
    BindSlider(DummyBar1, h.DummyBar1, {});
    BindSlider(DummyBar2, h.DummyBar2, {});
    BindSlider(DummyBar3, h.DummyBar3, {});
    BindSlider(DummyBar20, h.DummyBar20, {});
    BindCheck(Check2, h.Check2, [this] { ToggleVolumeApplyAll(); });
    BindCheck(Check3, h.Check3, [this] { ToggleProbabilityApplyAll(); });
    BindCheck(Check1, h.Check1, [this] { TogglePanApplyAll(); });
    BindCheck(Check10, h.Check10, [this] { ToggleFrequencyApplyAll(); });
    BindCheck(Check25, h.Check25, [this] { ToggleVolumeRandomShift(); });
    BindCheck(Check22, h.Check22, [this] { ToggleProbabilityRandomShift(); });
    BindCheck(Check21, h.Check21, [this] { TogglePanRandomShift(); });
    BindCheck(Check8, h.Check8, [this] { ToggleFrequencyRandomShift(); });
    // Both models lead to the same function, which copies both texts, so it does not matter which
    // of the two has changed.
    h.txtFrequency.change = [this] { SyncFrequencyText(); };
    h.Text3.change = [this] { SyncFrequencyText(); };
    // What the user types goes to the host's model. If that answers with its change callback,
    // SyncFrequencyText finds the same text in the box and leaves it alone.
    connect(txtFrequency, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (syncing_) return;
        host_.txtFrequency.SetText(t.toStdString());
    });
    // Through these three the engine can ask for work on the page without knowing the panel's
    // class.
    h.PopulateSounds = [this] { PopulateSounds(); };
    h.RefreshListViewItemColor = [this] { RefreshListViewItemColor(); };
    h.ProbabilitySliderChanged = [this] { ProbabilitySliderChanged(); };
    SyncFrequencyText();
    // The Bind calls have already copied values; this adds visibility, enabled states and the
    // caption, so the page is right before the timer first runs.
    RefreshFromHost();
}

// The counterpart of BindHost: each callback replaced there must be given back here. Connections
// from the panel's own widgets need no such step, since Qt drops them with the panel.
void EditSoundsPanel::UnbindHost() {
    engine::EngineHost& h = host_;
    h.Slider1.changed = saved_.Slider1;
    h.Slider2.changed = saved_.Slider2;
    h.Slider3.changed = saved_.Slider3;
    h.Slider20.changed = saved_.Slider20;
    h.DummyBar1.changed = saved_.DummyBar1;
    h.DummyBar2.changed = saved_.DummyBar2;
    h.DummyBar3.changed = saved_.DummyBar3;
    h.DummyBar20.changed = saved_.DummyBar20;
    h.Check2.click = saved_.Check2;
    h.Check3.click = saved_.Check3;
    h.Check1.click = saved_.Check1;
    h.Check10.click = saved_.Check10;
    h.Check25.click = saved_.Check25;
    h.Check22.click = saved_.Check22;
    h.Check21.click = saved_.Check21;
    h.Check8.click = saved_.Check8;
    h.txtFrequency.change = saved_.txtFrequency;
    h.Text3.change = saved_.Text3;
    h.PopulateSounds = saved_.PopulateSounds;
    h.RefreshListViewItemColor = saved_.RefreshListViewItemColor;
    h.ProbabilitySliderChanged = saved_.ProbabilitySliderChanged;
}

void EditSoundsPanel::BindSlider(ctlCustomSlider* w, engine::CustomSlider& m, std::function<void()> handler) {
    // The widget is redrawn before the handler runs, so the handler finds widget and model in
    // agreement. The callback stays in the host after this function returns: the handler is
    // therefore held by copy, while w and m must stay alive until UnbindHost.
    m.changed = [this, w, &m, handler] {
        SyncSlider(w, m);
        if (handler) handler();
    };
    connect(w, &ctlCustomSlider::Changed, this, [this, w, &m] {
        // SyncSlider moves the widget too, and that can emit Changed. Without this test the value
        // would go back to the model as a user's change and clear bSlidersSetByCode.
        if (syncing_) return;
        // A change the user made with the mouse (a press on the track or a drag of the thumb):
        // what the slider now shows is the user's value, not one that code has put there.
        bSlidersSetByCode = false;
        // Only the model is set here. The panel's handler is not called directly but through the
        // model's changed callback, so it is the same path for a change by the user and one by the
        // engine.
        RunUserChange([w, &m] { m.SetValue(w->Value()); });
    });
    SyncSlider(w, m);
}

void EditSoundsPanel::BindCheck(QCheckBox* w, engine::CheckBox& m, std::function<void()> handler) {
    // Same two-way scheme as BindSlider: redraw first, then the handler.
    m.click = [this, w, &m, handler] {
        SyncCheck(w, m);
        if (handler) handler();
    };
    connect(w, &QCheckBox::stateChanged, this, [this, w, &m](int) {
        // stateChanged fires for ticks set by SyncCheck as well; those come from the model and
        // must not be written back to it.
        if (syncing_) return;
        RunUserChange([w, &m] { m.SetValue(CheckBoxValue(w)); });
    });
    SyncCheck(w, m);
}

void EditSoundsPanel::SyncSlider(ctlCustomSlider* w, const engine::CustomSlider& m) {
    // A counter and not a flag, so that a sync started inside another one is harmless: it goes 1,
    // 2, 1, 0, and the end of the inner one does not lift the guard of the outer.
    ++syncing_;
    ShowSliderModel(w, m);
    --syncing_;
}

void EditSoundsPanel::SyncCheck(QCheckBox* w, const engine::CheckBox& m) {
    ++syncing_;
    ShowCheckModel(w, m);
    --syncing_;
}

void EditSoundsPanel::SyncFrequencyText() {
    ++syncing_;
    {
        // The blocker silences txtFrequency only; Text3 needs none, as nothing is connected to its
        // textChanged signal here.
        QSignalBlocker block(txtFrequency);
        const QString t = QString::fromStdString(host_.txtFrequency.text);
        // setText puts the cursor at the end of the box. Since this runs at each refresh, an
        // unchanged text must be left alone or the user could not edit in the middle of a number.
        if (txtFrequency->text() != t) txtFrequency->setText(t);
        const QString t3 = QString::fromStdString(host_.Text3.text);
        if (Text3->text() != t3) Text3->setText(t3);
    }
    --syncing_;
}

void EditSoundsPanel::RefreshFromHost() {
    // The look-alikes stand in for their sliders while looped sounds start.
    const std::pair<ctlCustomSlider*, engine::CustomSlider*> sliders[] = {
        {Slider1, &host_.Slider1}, {Slider2, &host_.Slider2}, {Slider3, &host_.Slider3}, {Slider20, &host_.Slider20}};
    // Must stay in the order of the array above, because the loop pairs slider and look-alike by
    // index.
    const std::pair<ctlCustomSlider*, engine::CustomSlider*> dummies[] = {{DummyBar1, &host_.DummyBar1},
                                                                          {DummyBar2, &host_.DummyBar2},
                                                                          {DummyBar3, &host_.DummyBar3},
                                                                          {DummyBar20, &host_.DummyBar20}};
    for (int i = 0; i < 4; ++i) {
        SyncSlider(sliders[i].first, *sliders[i].second);
        SyncSlider(dummies[i].first, *dummies[i].second);
        // The model's visibility decides: a visible slider wins over its look-alike, a hidden one
        // gives way to it, and if the look-alike's model is hidden too, neither shows.
        const bool standIn = !sliders[i].second->visible;
        sliders[i].first->setVisible(!standIn);
        dummies[i].first->setVisible(standIn && dummies[i].second->visible);
    }
    SyncFrequencyText();
    txtFrequency->setVisible(host_.txtFrequency.visible);
    Text3->setVisible(!host_.txtFrequency.visible && host_.Text3.visible);
    // Enabled states are plain values in the host for which BindHost sets no callback, so they are
    // fetched here each time.
    Command5->setEnabled(host_.Command5Enabled);
    ListView2->setEnabled(host_.ListView2Enabled);
    // Until the host supplies a caption, the one from BuildControls stays. The title is set only
    // when it differs, which avoids needless redrawing four times a second.
    if (!host_.Frame14Caption.empty()) {
        const QString caption = QString::fromStdString(host_.Frame14Caption);
        if (Frame14->title() != caption) Frame14->setTitle(caption);
    }
}

// Handlers started by signals or by the event filter run through here, because an exception must
// not pass through Qt's event handling. The user sees the message and the program goes on;
// whatever f had changed before it threw stays changed.
void EditSoundsPanel::RunUserChange(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        MsgBox(QString::fromUtf8(e.what()), vbCritical, QStringLiteral("Meadowlight"));
    } catch (...) {
        MsgBox(QStringLiteral("An unexpected error occurred."), vbCritical, QStringLiteral("Meadowlight"));
    }
}

QWidget* EditSoundsPanel::Main() const {
    // The hook may be empty or may return null; in both cases the top-level window that holds the
    // panel is used instead.
    if (MainWindow) {
        if (QWidget* w = MainWindow()) return w;
    }
    return window();
}

// ---- Events of the list, the frequency box and the pictures -----------------------------------------

bool EditSoundsPanel::eventFilter(QObject* watched, QEvent* event) {
    // In this function true means that the event is used up and the watched control never sees it,
    // while false lets the control handle it as usual.
    const QEvent::Type type = event->type();
    // The flag limits this to a key still held down; a loss of focus at other times takes the
    // normal path at the end.
    if (watched == ListView2 && type == QEvent::FocusOut && bSoundListKeyDown) {
        SoundListKeyLost();
        return false;
    }
    if (watched == ListView2 && (type == QEvent::KeyPress || type == QEvent::KeyRelease)) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (type == QEvent::KeyPress) {
            // The key is noted before the test below, so a printable one is registered even though
            // the list never gets it.
            NoteSoundListKey(key->key());
            // Typed characters neither select nor search.
            const QString text = key->text();
            // A letter would otherwise start the list's own search and move the selection. Arrow
            // keys carry no text and Enter's is not printable, so they still reach the list.
            if (!text.isEmpty() && text.at(0).isPrint()) return true;
            return false;
        }
        // The window system repeats a held key as release and press pairs: only the real
        // release loads the row under the caret.
        if (key->isAutoRepeat()) return false;
        // Holding Down across twenty rows thus calls this once, when the key is let go, and not
        // for each row passed.
        RunUserChange([this] { SelectSoundByKeyboard(); });
        return false;
    }
    // The multi-line boxes pass a Tab on (with Shift back, with Ctrl as well), as every form does:
    // no tab character is typed into a note or a place.
    if ((watched == Text4 || watched == Text5) && type == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            // Shift+Tab can arrive as Backtab or as Tab with the Shift modifier, so both are
            // tested.
            const bool back = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
            QWidget* from = static_cast<QWidget*>(watched);
            QWidget* to = back ? from->previousInFocusChain() : from->nextInFocusChain();
            // Goes round the focus chain, past controls that are hidden, disabled or not reachable
            // by Tab. The chain is a ring, so coming back to the starting box ends the search; the
            // focus then stays where it is.
            while (to && to != from && !(to->isVisible() && to->isEnabled() && (to->focusPolicy() & Qt::TabFocus)))
                to = back ? to->previousInFocusChain() : to->nextInFocusChain();
            if (to && to != from) to->setFocus(back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
            return true;
        }
    }
    // Up and Down in the typed frequency step it, as the spinner beside it does.
    if (watched == txtFrequency && type == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            // Moving the bar emits valueChanged, which runs SpinFrequency, so key and mouse share
            // one path. Qt emits the signal only for a real change: a second Up steps again only
            // if the bar has left 2 in the meantime.
            VScroll1->setValue(key->key() == Qt::Key_Up ? 2 : 0);
            return true;
        }
    }
    if (watched == txtFrequency && type == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        // Keys without text, such as Left and Home, type nothing and go straight to the box.
        if (text.isEmpty()) return false;
        // Backspace is given the fixed code 8 whatever text the event carries.
        const int ascii = key->key() == Qt::Key_Backspace ? 8 : text.at(0).unicode();
        // Delete is recognised by its key, since its character code can be 127 and would pass for
        // a typed one. Other control characters, for example 3 for Ctrl+C or 13 for Enter, also
        // skip the filter; Backspace, code 8, does not.
        if (key->key() == Qt::Key_Delete || (ascii < 32 && ascii != 8)) return false;
        // The filter's answer decides: true swallows the character, false lets it into the box.
        return FilterFrequencyKey(ascii);
    }
    if (watched == imgx) {
        if (type == QEvent::MouseButtonPress) {
            RunUserChange([this] { BeginSoundImagePreview(); });
            return true;
        }
        // Qt sends the release to the widget that took the press, so it arrives here even if the
        // enlarged picture now covers the small one.
        if (type == QEvent::MouseButtonRelease) {
            RunUserChange([this] { EndSoundImagePreview(); });
            return true;
        }
    }
    // A click on the enlarged picture closes it, on letting the button go.
    if (watched == Image9 && type == QEvent::MouseButtonRelease) {
        RunUserChange([this] { HideSoundImagePreview(); });
        return true;
    }
    return QGroupBox::eventFilter(watched, event);
}

void EditSoundsPanel::ConfigureSounds() {
    // The list is filled before the page is brought up, so the page does not appear with an old
    // one. The two hooks are optional, and without ShowPage the list is still filled.
    if (ResetFormSize) ResetFormSize();
    PopulateSounds();
    if (ShowPage) ShowPage("Edit Environment");
}

}  // namespace library
}  // namespace ml
