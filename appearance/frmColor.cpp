/*
 * Lets the user pick, slide or type a colour and stores it as one of the scheme's colours. A pick
 * on the square is entered as text in the decimal box; a text entry moves the sliders, and the
 * sliders' values set the other boxes and the preview. The flag bSyncing keeps these controls from
 * calling each other in circles. Only a click or a drag on the square saves: it takes the
 * preview's colour, writes it to master and repaints the main window, while typing and sliding
 * change just the preview. The controls must be built before the opening steps fill them.
 */
#include "appearance/frmColor.h"

#include "appearance/AppearanceSubsystem.h"

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <memory>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "controls/OleColor.h"
#include "controls/Twips.h"
#include "state/ProgramState.h"
#include "shell/ui/MsgBox.h"
#include "appearance/ColorScheme.h"
#include "appearance/mdlColor.h"

namespace ml {

namespace {

// Text colours of the number boxes: black for an accepted entry, red for a refused one. They are
// OLE colours with red in the lowest byte, so 255 is pure red.
constexpr std::int32_t kBlack = 0;
constexpr std::int32_t kRed = 255;

// The cast to 32 bits gives a negative value its two's complement form: -1 becomes FFFFFFFF. Red
// is the lowest byte, so pure red shows as FF and pure blue as FF0000.
QString HexText(std::int64_t v) { return QString::number(static_cast<quint32>(static_cast<std::uint32_t>(v)), 16).toUpper(); }

// A whole number as the number boxes accept it: blanks around it, an optional sign, digits and an
// optional fraction of zeros ("12", " -3 ", "+7", "40.0"). Anything else is no whole number.
std::optional<std::int64_t> ParseWhole(const QString& text) {
    // At most 18 digits, so toLongLong cannot overflow. A longer run of digits is refused, even
    // when it is leading zeros.
    static const QRegularExpression re(QStringLiteral("^([+-]?)([0-9]{1,18})(?:\\.0*)?$"));
    const QRegularExpressionMatch m = re.match(text.trimmed());
    if (!m.hasMatch()) return std::nullopt;
    std::int64_t v = m.captured(2).toLongLong();
    if (m.captured(1) == QLatin1String("-")) v = -v;
    return v;
}

// Hexadecimal digits without prefix, at most eight, either case (blanks around allowed).
std::optional<std::int64_t> ParseHex(const QString& text) {
    // Eight digits fit in 32 bits, so the conversion cannot overflow. The narrower limit of a
    // colour, FFFFFF, is tested by ApplyTextEntry.
    static const QRegularExpression re(QStringLiteral("^[0-9A-Fa-f]{1,8}$"));
    const QString t = text.trimmed();
    if (!re.match(t).hasMatch()) return std::nullopt;
    bool ok = false;
    const std::int64_t v = static_cast<std::int64_t>(t.toULongLong(&ok, 16));
    if (!ok) return std::nullopt;
    return v;
}

// Divides by 256 rounding down, where C++ division rounds towards zero. For -1 it gives -((1 +
// 255) / 256) = -1 instead of 0, so a negative colour stays negative after a channel is split off
// and is refused at a later one.
std::int64_t FloorDiv256(std::int64_t v) { return v >= 0 ? v / 256 : -((-v + 255) / 256); }

// Places and sizes are in twips. No handler is connected here, so setting the range and start
// value while the window is built runs none of the window's code.
QScrollBar* MakeSlider(QWidget* parent, const char* name, int min, int max, int large, double l, double t, double w,
                       double h) {
    auto* s = new QScrollBar(Qt::Horizontal, parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(min, max);
    s->setPageStep(large);
    PlaceInTwips(s, l, t, w, h);
    return s;
}

// A null name leaves the label without an object name; the captions that no member points to are
// made that way.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, double l, double t, double w, double h) {
    auto* label = new QLabel(text, parent);
    if (name) label->setObjectName(QString::fromLatin1(name));
    PlaceInTwips(label, l, t, w, h);
    return label;
}

// The main window the scheme is painted onto: the colour window's owner, else the frame's window,
// else an open frmMain.
QWidget* SchemeWindow(QWidget* owner) {
    // An owner may be a control inside a window, so its top-level window is taken.
    if (owner) return owner->window();
    if (QWidget* main = appearance::Ctx().frame().MainWindow()) return main;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("frmMain")) return w;
    // With no window found, the caller stores the colour but paints nothing.
    return nullptr;
}

}  // namespace

// ---- The square's picture box --------------------------------------------------------------------

ColorSquareBox::ColorSquareBox(double widthTwips, double heightTwips, QWidget* parent)
    : QWidget(parent), image_(TwipsToPixels(widthTwips), TwipsToPixels(heightTwips), QImage::Format_RGB32) {
    // The widget is fixed to the image's size, so a position in the box is the same pixel in the
    // image. ColorAt relies on this.
    setObjectName(QStringLiteral("pctCube"));
    setFixedSize(image_.size());
    image_.fill(background());
}

QColor ColorSquareBox::background() const { return OleToQColor(kSysWindow, palette()); }

// Reads the colour from the image and not from the screen, so the border drawn by paintEvent is
// never picked. Outside the image it returns -1, which no pixel's colour can equal.
std::int32_t ColorSquareBox::ColorAt(double xTwips, double yTwips) const {
    // Rounding down matters left of and above the box: half a pixel outside gives -1 and is
    // rejected, where a plain cast would give 0 and pick from the edge.
    const int px = static_cast<int>(std::floor(xTwips / kTwipsPerPixel));
    const int py = static_cast<int>(std::floor(yTwips / kTwipsPerPixel));
    if (px < 0 || py < 0 || px >= image_.width() || py >= image_.height()) return -1;
    return QColorToOle(QColor(image_.pixel(px, py)));
}

QPointF ColorSquareBox::ToTwips(const QPointF& pixels) const { return pixels * kTwipsPerPixel; }

void ColorSquareBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, image_);
    p.setPen(palette().color(QPalette::Mid));
    // A one-pixel pen draws the right and bottom lines just beyond the rectangle's size, so it is
    // made one pixel smaller to stay inside the box.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void ColorSquareBox::mousePressEvent(QMouseEvent* e) {
    pressedInside_ = true;
    const QPointF t = ToTwips(e->position());
    emit pressed(e->button(), e->buttons(), t.x(), t.y());
}

// Mouse tracking is off by default, so moves arrive while a button is held. Qt keeps sending them
// when the pointer leaves the box, so the positions can lie outside it.
void ColorSquareBox::mouseMoveEvent(QMouseEvent* e) {
    const QPointF t = ToTwips(e->position());
    emit moved(e->buttons(), t.x(), t.y());
}

void ColorSquareBox::mouseReleaseEvent(QMouseEvent* e) {
    const QPointF t = ToTwips(e->position());
    // A click needs a press that began in the box and a release of the left or right button inside
    // it. It is worked out before pressedInside_ is overwritten below.
    const bool click = pressedInside_ && rect().contains(e->position().toPoint()) &&
                       (e->button() == Qt::LeftButton || e->button() == Qt::RightButton);
    pressedInside_ = e->buttons() != Qt::NoButton;
    // The release goes out before the click, so EndSquarePick has ended the drag when
    // SaveTargetColor runs for the click.
    emit released(e->button(), t.x(), t.y());
    if (click) emit clicked(e->button());
}

// ---- The window -------------------------------------------------------------------------------------

frmColor::frmColor(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("frmColor"));
    setWindowTitle(QStringLiteral("Change Backgrounds"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    // Wide enough to show the axis lists, the slider sets and the number boxes beside the square,
    // so that a colour can also be typed as numbers.
    setFixedSize(TwipsToPixels(7710), TwipsToPixels(5145));
    // The order matters: OpenColorEditor uses the controls through their pointers and counts on
    // the handlers being connected.
    BuildControls();
    OpenColorEditor();
}

frmColor::~frmColor() = default;

// Creates the controls with this window as parent, which therefore deletes them, then fits them to
// the font and connects the handlers. The connections of the sliders and lists come last, so the
// starting values set on them here trigger nothing.
void frmColor::BuildControls() {
    pctCube = new ColorSquareBox(3435, 3045, this);
    pctCube->move(TwipsToPixels(180), TwipsToPixels(150));
    pctCube->setCursor(Qt::IBeamCursor);
    pctCube->setToolTip(QStringLiteral("Click and drag for realtime color change. "));

    Label12 = MakeLabel(this, "Label12", QStringLiteral("Brightness/Saturation"), 1050, 3210, 1605, 225);
    Label12->setAlignment(Qt::AlignCenter);
    Label12->setToolTip(QStringLiteral("Move while mousedown to see realtime changes. "));

    HSZ = MakeSlider(this, "HSZ", 1, 255, 50, 180, 3420, 3390, 255);
    HSZ->setValue(128);
    // Change comes when the value is committed; the thumb being dragged only scrolls.
    HSZ->setTracking(false);
    // The filter lets eventFilter see when this slider loses the keyboard focus.
    HSZ->installEventFilter(this);

    Combo1a = new QComboBox(this);
    Combo1a->setObjectName(QStringLiteral("Combo1a"));
    Combo1a->setEditable(false);
    PlaceInTwips(Combo1a, 480, 3840, 2685, 315);
    Combo1a->setToolTip(QStringLiteral(
        "Customize Meadowlight.  Change font colors, form colors, picture background colors, slider bars. "));

    Label11 = MakeLabel(this, "Label11", QStringLiteral("Will Show As:"), 510, 4290, 1095, 285);
    Label11->setToolTip(QStringLiteral("Move while mousedown to see realtime changes. "));

    // The captions are fitted to the desktop's font: Label12 stays centred over the slider,
    // Label11 ends just before the preview.
    {
        // The label grows if its text needs more room, but does not shrink. Its middle stays where
        // it was, and its bottom edge is put at 3420 twips, the top of the slider.
        const int w12 = std::max(Label12->width(), Label12->fontMetrics().horizontalAdvance(Label12->text()) + 8);
        const int h12 = std::max(Label12->height(), Label12->fontMetrics().height());
        Label12->setGeometry(Label12->geometry().center().x() - w12 / 2, TwipsToPixels(3420) - h12, w12, h12);
        const int w11 = std::max(Label11->width(), Label11->fontMetrics().horizontalAdvance(Label11->text()) + 4);
        // The right edge lies six pixels before the preview's left edge at 1620 twips; a wider
        // text therefore grows to the left.
        Label11->setGeometry(TwipsToPixels(1620) - 6 - w11, Label11->y(), w11, Label11->height());
        Label11->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }

    pctColor = new QFrame(this);
    pctColor->setObjectName(QStringLiteral("pctColor"));
    pctColor->setFrameShape(QFrame::Box);
    pctColor->setFrameShadow(QFrame::Sunken);
    pctColor->setAutoFillBackground(true);
    PlaceInTwips(pctColor, 1620, 4260, 840, 765);

    xbutton3 = new QPushButton(QStringLiteral("Close"), this);
    xbutton3->setObjectName(QStringLiteral("xbutton3"));
    xbutton3->setAutoDefault(false);
    PlaceInTwips(xbutton3, 2760, 4620, 855, 345);

    // Right of the square: the axis lists, the two slider sets and the number boxes.
    constexpr double kOff = 4200;
    // The axis lists with their captions: the component across the square and the one down it.
    Label13 = MakeLabel(this, "Label13", QStringLiteral("Across:"), kOff, 165, 900, 285);
    Label14 = MakeLabel(this, "Label14", QStringLiteral("Down:"), kOff, 570, 900, 285);
    Combo1 = new QComboBox(this);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    Combo1->addItems({QStringLiteral("Red"), QStringLiteral("Green"), QStringLiteral("Blue"), QStringLiteral("Hue"),
                      QStringLiteral("Saturation"), QStringLiteral("Luminance")});
    Combo1->setCurrentIndex(-1);
    PlaceInTwips(Combo1, kOff + 900, 150, 1800, 315);
    Combo2 = new QComboBox(this);
    Combo2->setObjectName(QStringLiteral("Combo2"));
    PlaceInTwips(Combo2, kOff + 900, 555, 1800, 315);
    Label13->setBuddy(Combo1);
    Label14->setBuddy(Combo2);

    // One line of the slider set. The double pointers name the window's own members, which the
    // loop fills with the controls it makes; field is the key by which BoxOf, SliderOf and
    // ApplyTextEntry know the line.
    struct Row {
        const char* slider;
        const char* box;
        const char* caption;
        int max;
        QScrollBar** s;
        QLineEdit** t;
        const char* field;
    };
    const Row rows[] = {
        {"HSRed", "txtRed", "Red:", 255, &HSRed, &txtRed, "R"},
        {"HSGreen", "txtGreen", "Green:", 255, &HSGreen, &txtGreen, "G"},
        {"HSBlue", "txtBlue", "Blue:", 255, &HSBlue, &txtBlue, "B"},
        {"HSHue", "txtHue", "Hue:", 239, &HSHue, &txtHue, "H"},
        {"HSSat", "txtSat", "Saturation:", 240, &HSSat, &txtSat, "S"},
        {"HSLum", "txtLum", "Luminance:", 240, &HSLum, &txtLum, "L"},
    };
    // Each line takes 360 twips: the six lines start at 960, 1320 and so on to 2760, which leaves
    // top at 3120 for the line with the decimal and hexadecimal boxes.
    double top = 960;
    std::vector<QLabel*> captions;
    for (const Row& r : rows) {
        captions.push_back(MakeLabel(this, nullptr, QString::fromLatin1(r.caption), kOff, top, 900, 285));
        *r.s = MakeSlider(this, r.slider, 0, r.max, 15, kOff + 900, top, 1800, 255);
        *r.t = new QLineEdit(this);
        (*r.t)->setObjectName(QString::fromLatin1(r.box));
        PlaceInTwips(*r.t, kOff + 2760, top, 600, 285);
        // Copied into a string that the handler captures by value, because the table of rows is
        // gone when the handler runs.
        const QString field = QString::fromLatin1(r.field);
        connect(*r.t, &QLineEdit::textChanged, this, [this, field] { ApplyTextEntry(field); });
        top += 360;
    }
    // The captions are fitted to the desktop's font ("Saturation:" and "Luminance:" are wider
    // than their place): the sliders start after the widest caption and still end before the
    // number boxes.
    {
        // The widest caption sets one width for all lines, the two axis captions included, so that
        // the sliders and lists start in one column.
        int widest = 0;
        for (QLabel* c : captions) widest = std::max(widest, c->fontMetrics().horizontalAdvance(c->text()) + 4);
        for (QLabel* c : {Label13, Label14}) widest = std::max(widest, c->fontMetrics().horizontalAdvance(c->text()) + 4);
        const int sliderEnd = TwipsToPixels(kOff + 2700);
        const int captionWidth = std::max(captions.front()->width(), widest);
        for (std::size_t i = 0; i < captions.size(); ++i) {
            QLabel* c = captions[i];
            c->resize(captionWidth, c->height());
            QScrollBar* s = *rows[i].s;
            // The left edge moves right with the caption's width while the right edge stays at
            // sliderEnd, so the slider gets shorter and does not run into its number box.
            s->setGeometry(c->x() + captionWidth + 2, s->y(), sliderEnd - (c->x() + captionWidth + 2), s->height());
        }
        // The axis lists start where the sliders start and end with them.
        for (auto [c, list] : {std::pair{Label13, Combo1}, std::pair{Label14, Combo2}}) {
            c->resize(captionWidth, c->height());
            list->setGeometry(c->x() + captionWidth + 2, list->y(), sliderEnd - (c->x() + captionWidth + 2),
                              std::max(list->height(), list->sizeHint().height()));
            // The list may have grown to the height its font needs, so the caption is centred on
            // the list's final height.
            c->move(c->x(), list->y() + (list->height() - c->height()) / 2);
        }
    }
    MakeLabel(this, nullptr, QStringLiteral("#"), kOff, top, 300, 285);
    txtColor = new QLineEdit(this);
    txtColor->setObjectName(QStringLiteral("txtColor"));
    PlaceInTwips(txtColor, kOff + 300, top, 1200, 285);
    MakeLabel(this, nullptr, QStringLiteral("Hex"), kOff + 1560, top, 450, 285);
    txtColorHEX = new QLineEdit(this);
    txtColorHEX->setObjectName(QStringLiteral("txtColorHEX"));
    PlaceInTwips(txtColorHEX, kOff + 2010, top, 1200, 285);
    // The keys C and CH stand for the decimal and the hexadecimal box. They have no slider, which
    // is how ApplyTextEntry tells them from the six channel boxes.
    connect(txtColor, &QLineEdit::textChanged, this, [this] { ApplyTextEntry(QStringLiteral("C")); });
    connect(txtColorHEX, &QLineEdit::textChanged, this, [this] { ApplyTextEntry(QStringLiteral("CH")); });

    // The lists and sliders are worked with the mouse; the number boxes take the keyboard focus
    // by click and by Tab, so a user can type a value.
    for (QWidget* w : std::initializer_list<QWidget*>{Combo1, Combo2, HSRed, HSGreen, HSBlue, HSHue, HSSat, HSLum})
        w->setFocusPolicy(Qt::NoFocus);
    for (QWidget* w : std::initializer_list<QWidget*>{txtRed, txtGreen, txtBlue, txtHue, txtSat, txtLum, txtColor,
                                                      txtColorHEX})
        w->setFocusPolicy(Qt::StrongFocus);

    // Handlers.
    connect(HSZ, &QScrollBar::valueChanged, this, [this] { ZSliderChanged(); });
    connect(HSZ, &QScrollBar::sliderMoved, this, [this] { ZSliderScrolled(); });
    // A red, green or blue slider makes the hue, saturation and luminance controls follow, and the
    // other three sliders do the reverse. Changes that a synchronisation makes itself come back
    // here too and end at once at bSyncing.
    for (QScrollBar* s : {HSRed, HSGreen, HSBlue})
        connect(s, &QScrollBar::valueChanged, this, [this] { SyncFromRGB(false); });
    for (QScrollBar* s : {HSHue, HSSat, HSLum})
        connect(s, &QScrollBar::valueChanged, this, [this] { SyncFromHSL(false); });
    // An entry chosen in an axis list runs its handler also when it is the entry the list already
    // shows (the list then reports no change of index, only the choice).
    for (auto [list, handler] : {std::pair{Combo1, &frmColor::SelectXAxis}, std::pair{Combo2, &frmColor::SelectYAxis}}) {
        // Shared by the two handlers of one list, and held on the heap because they outlive this
        // loop. It tells activated that currentIndexChanged has already dealt with the choice. A
        // change made by code brings no activated, so the timer clears the flag; otherwise the
        // next choice of the entry already shown would be skipped.
        auto changed = std::make_shared<bool>(false);
        connect(list, &QComboBox::currentIndexChanged, this, [this, handler, changed] {
            // The choice that follows in the same event names the same change.
            if (!*changed) QTimer::singleShot(0, this, [changed] { *changed = false; });
            *changed = true;
            (this->*handler)();
        });
        connect(list, &QComboBox::activated, this, [this, handler, changed] {
            if (*changed) {
                *changed = false;
                return;
            }
            (this->*handler)();
        });
    }
    connect(Combo1a, &QComboBox::currentIndexChanged, this, [this] { SelectColorTarget(); });
    connect(xbutton3, &QPushButton::clicked, this, [this] { CloseColorEditor(); });
    // The box reports positions in twips. A plain click runs the pick, the end of the drag and
    // then the save, in that order.
    connect(pctCube, &ColorSquareBox::pressed, this,
            [this](Qt::MouseButton b, Qt::MouseButtons bs, double x, double y) { PickSquareColor(b, bs, x, y); });
    connect(pctCube, &ColorSquareBox::moved, this,
            [this](Qt::MouseButtons bs, double x, double y) { DragSquareColor(bs, x, y); });
    connect(pctCube, &ColorSquareBox::released, this, [this] { EndSquarePick(); });
    connect(pctCube, &ColorSquareBox::clicked, this, [this] { SaveTargetColor(); });
}

// The window lives on the stack and exec returns when it is closed, so each opening starts afresh,
// with the failure message allowed once again.
void frmColor::ShowColorEditor(QWidget* owner) {
    frmColor window(owner);
    window.setWindowModality(Qt::ApplicationModal);
    window.exec();
}

void frmColor::UpdateColor(QWidget& mainWindow) { appearance::UpdateColor(mainWindow); }

// ---- Opening --------------------------------------------------------------------------------------

void frmColor::OpenColorEditor() {
    sSquareMode = QStringLiteral("HSL");
    iSquareZ = 120;
    HSHue->setMaximum(mdlColor::kHueRange);
    HSSat->setMaximum(mdlColor::kSatRange);
    HSLum->setMaximum(mdlColor::kLumRange);
    // Fills all boxes from the sliders, which still stand at their start. It also sets the
    // preview, so it has to come before SelectColorTarget, which replaces the preview with the
    // first target's colour.
    SyncFromRGB(false);
    Combo1a->clear();
    for (const appearance::SchemeTarget& t : appearance::SchemeTargets()) Combo1a->addItem(QString::fromLatin1(t.caption));
    Combo1a->setCurrentIndex(0);
    // Called directly because adding the first entry already made it current, so setting index 0
    // reports no change. Only the preview takes the target's colour; the sliders and boxes keep
    // their values.
    SelectColorTarget();
    ShowSquareAxes();
    HSZ->setValue(128);
    // The slider already stood at 128, so its Change did not run: the square is drawn here with
    // the slider's Z, and the window opens with a square to pick from.
    iSquareZ = static_cast<std::int16_t>(HSZ->value());
    RefreshColorSquare();
}

// ---- Z slider and the square ------------------------------------------------------------------------

void frmColor::ZSliderChanged() {
    iSquareZ = static_cast<std::int16_t>(HSZ->value());
    setCursor(Qt::WaitCursor);
    // Lets the wait cursor show before the drawing starts. Other handlers can run in here and
    // change the mode or Z; the square is then drawn from the newest values, and a repeated
    // request ends at the Tag test.
    QCoreApplication::processEvents();
    RefreshColorSquare();
    unsetCursor();
}

void frmColor::ZSliderScrolled() {
    // During a drag value() still holds the old position, because tracking is off, so the thumb's
    // own position is read. The square is not redrawn until the value is committed.
    iSquareZ = static_cast<std::int16_t>(HSZ->sliderPosition());
    xbutton3->setFocus();
}

void frmColor::ZSliderValidated() { xbutton3->setFocus(); }

bool frmColor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == HSZ && event->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // Switching to another window or opening a popup is not leaving the slider, so the focus
        // is moved on just for the other reasons. The event still goes to the base class and
        // reaches the slider.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) ZSliderValidated();
    }
    return QDialog::eventFilter(watched, event);
}

void frmColor::RefreshColorSquare() {
    // Mode and Z together name a drawn square, for example HSL128. When the box already shows that
    // one, the costly drawing is skipped; the Tag is set only after the drawing is done.
    const QString key = sSquareMode + QString::number(iSquareZ);
    if (pctCube->Tag == key) return;
    mdlColor::DrawColorSquare(pctCube->image(), pctCube->background(), sSquareMode, iSquareZ);
    pctCube->Tag = key;
    pctCube->update();
}

void frmColor::ShowSquareAxes() {
    // The lists show the mode's first two components: its X across and its Y down, with the Y
    // list holding the X's model's other two. Set without their handlers, so the slider keeps
    // its range and value.
    static const std::pair<QChar, QString> kNames[] = {
        {QLatin1Char('R'), QStringLiteral("Red")},  {QLatin1Char('G'), QStringLiteral("Green")},
        {QLatin1Char('B'), QStringLiteral("Blue")}, {QLatin1Char('H'), QStringLiteral("Hue")},
        {QLatin1Char('S'), QStringLiteral("Saturation")}, {QLatin1Char('L'), QStringLiteral("Luminance")}};
    // An unknown letter gives an empty name, which findText does not find, so the list shows no
    // choice.
    const auto nameOf = [](QChar letter) {
        for (const auto& [l, name] : kNames)
            if (l == letter) return name;
        return QString();
    };
    // Protects the reads of the first and second letter below.
    if (sSquareMode.size() != 3) return;
    {
        const QSignalBlocker block(Combo1);
        Combo1->setCurrentIndex(Combo1->findText(nameOf(sSquareMode.at(0))));
    }
    // Run by hand because the signals were blocked: it fills the second list, which must happen
    // before an entry can be chosen there. For HSL the first list shows Hue, the second receives
    // Saturation and Luminance, and Saturation is chosen.
    SelectXAxis();
    const QSignalBlocker block(Combo2);
    Combo2->setCurrentIndex(Combo2->findText(nameOf(sSquareMode.at(1))));
}

// Offers the two other components of the same colour model for the second axis. Without a choice
// in the first list the second one becomes empty.
void frmColor::SelectXAxis() {
    const QString x = Combo1->currentText();
    QStringList others;
    if (x == QLatin1String("Red")) others = {QStringLiteral("Green"), QStringLiteral("Blue")};
    else if (x == QLatin1String("Green")) others = {QStringLiteral("Red"), QStringLiteral("Blue")};
    else if (x == QLatin1String("Blue")) others = {QStringLiteral("Red"), QStringLiteral("Green")};
    else if (x == QLatin1String("Hue")) others = {QStringLiteral("Saturation"), QStringLiteral("Luminance")};
    else if (x == QLatin1String("Saturation")) others = {QStringLiteral("Hue"), QStringLiteral("Luminance")};
    else if (x == QLatin1String("Luminance")) others = {QStringLiteral("Hue"), QStringLiteral("Saturation")};
    // Filling an empty list makes its first entry current, which would run SelectYAxis and change
    // the square. The signals are blocked and the choice is cleared, so the old square stays until
    // the user picks the second axis.
    const QSignalBlocker block(Combo2);
    Combo2->clear();
    Combo2->addItems(others);
    Combo2->setCurrentIndex(-1);
}

void frmColor::SelectYAxis() {
    if (Combo1->currentIndex() < 0 || Combo2->currentIndex() < 0) return;
    // The six names begin with different letters, so the first letter is enough to identify a
    // component.
    const QChar xl = Combo1->currentText().at(0);
    const QChar yl = Combo2->currentText().at(0);
    const QString model = QString(QStringLiteral("RGB")).contains(xl) ? QStringLiteral("RGB") : QStringLiteral("HSL");
    QChar zl;
    // The model's remaining letter goes to the slider. Blue across and Red down leave G, which
    // makes the mode BRG.
    for (QChar c : model)
        if (c != xl && c != yl) zl = c;
    sSquareMode = QString(xl) + yl + zl;
    const int zMax = mdlColor::ModeZRange(sSquareMode);
    // If the slider stands above the new maximum, Qt lowers its value and ZSliderChanged runs at
    // once. The mode must therefore be set before this line.
    HSZ->setMaximum(zMax);
    // A half is rounded to the even number: a range of 255 gives 127.5 and so 128, and 239 gives
    // 119.5 and so 120.
    const int half = static_cast<int>(std::nearbyint(zMax / 2.0));
    if (HSZ->value() == half)
        ZSliderChanged();  // the same Z in a new mode still needs the new square
    else
        HSZ->setValue(half);
}

// ---- Synchronisation of the current colour -------------------------------------------------------------

void frmColor::SyncFromRGB(bool bSkipText) {
    if (bSyncing) return;
    // Every setText and setValue below signals a change; the flag makes those handlers return at
    // once. It must be cleared at the end, or the window would stop reacting.
    bSyncing = true;
    const int r = HSRed->value(), g = HSGreen->value(), b = HSBlue->value();
    if (!bSkipText) {
        txtRed->setText(QString::number(r));
        txtGreen->setText(QString::number(g));
        txtBlue->setText(QString::number(b));
        for (QLineEdit* t : {txtRed, txtGreen, txtBlue}) SetBoxTextColor(t, kBlack);
    }
    const std::int32_t color = mdlColor::RGBColor(r, g, b);
    SetPreviewColor(color);
    if (!bSkipText) {
        txtColor->setText(QString::number(color));
        txtColorHEX->setText(HexText(color));
        SetBoxTextColor(txtColor, kBlack);
        SetBoxTextColor(txtColorHEX, kBlack);
    }
    const mdlColor::HSLTriple hsl = mdlColor::RGBToHSL(r, g, b);
    HSHue->setValue(hsl.hue);
    HSSat->setValue(hsl.saturation);
    HSLum->setValue(hsl.luminance);
    if (!bSkipText) {
        txtHue->setText(QString::number(hsl.hue));
        txtSat->setText(QString::number(hsl.saturation));
        txtLum->setText(QString::number(hsl.luminance));
        for (QLineEdit* t : {txtHue, txtSat, txtLum}) SetBoxTextColor(t, kBlack);
    }
    bSyncing = false;
}

// The counterpart of SyncFromRGB, with the hue, saturation and luminance sliders as the truth.
// They are read and never set here, and the flag stops the moved RGB sliders from calculating them
// anew, so they stay where the user put them.
void frmColor::SyncFromHSL(bool bSkipText) {
    if (bSyncing) return;
    bSyncing = true;
    if (!bSkipText) {
        txtHue->setText(QString::number(HSHue->value()));
        txtSat->setText(QString::number(HSSat->value()));
        txtLum->setText(QString::number(HSLum->value()));
        for (QLineEdit* t : {txtHue, txtSat, txtLum}) SetBoxTextColor(t, kBlack);
    }
    const mdlColor::RGBTriple rgb = mdlColor::HSLToRGB(HSHue->value(), HSSat->value(), HSLum->value());
    HSRed->setValue(rgb.red);
    HSGreen->setValue(rgb.green);
    HSBlue->setValue(rgb.blue);
    if (!bSkipText) {
        // The boxes and the colour are read back from the sliders, which hold their values within
        // their range, so all of them agree.
        txtRed->setText(QString::number(HSRed->value()));
        txtGreen->setText(QString::number(HSGreen->value()));
        txtBlue->setText(QString::number(HSBlue->value()));
        for (QLineEdit* t : {txtRed, txtGreen, txtBlue}) SetBoxTextColor(t, kBlack);
    }
    const std::int32_t color = mdlColor::RGBColor(HSRed->value(), HSGreen->value(), HSBlue->value());
    SetPreviewColor(color);
    if (!bSkipText) {
        txtColor->setText(QString::number(color));
        txtColorHEX->setText(HexText(color));
        SetBoxTextColor(txtColor, kBlack);
        SetBoxTextColor(txtColorHEX, kBlack);
    }
    bSyncing = false;
}

// Keeps the number beside the painted colour, because SaveTargetColor stores this value and does
// not read the sliders or boxes.
void frmColor::SetPreviewColor(std::int32_t color) {
    previewColor_ = color;
    QPalette p = pctColor->palette();
    p.setColor(QPalette::Window, OleToQColor(color, p));
    pctColor->setPalette(p);
}

// ---- Picking on the square ----------------------------------------------------------------------------

void frmColor::PutColorIntoDecimalBox(std::int32_t color) {
    const QString text = QString::number(color);
    // Every pick is an entry, also when the box already holds that text (after choosing another
    // target the preview shows that target's colour, and the pick must bring the colour back).
    if (txtColor->text() == text)
        ApplyTextEntry(QStringLiteral("C"));
    else
        txtColor->setText(text);
}

void frmColor::PickSquareColor(Qt::MouseButton button, Qt::MouseButtons, double x, double y) {
    if (button == Qt::LeftButton) PutColorIntoDecimalBox(pctCube->ColorAt(x, y));
    // The drag starts with whichever button was pressed, but only the left one enters the colour
    // into the boxes.
    bDragging = true;
}

// Saves at every move of a drag, which is what recolours the main window while the mouse moves.
// The boxes follow only while the left button alone is held; with another button just the preview
// takes the colour.
void frmColor::DragSquareColor(Qt::MouseButtons buttons, double x, double y) {
    if (buttons == Qt::LeftButton) PutColorIntoDecimalBox(pctCube->ColorAt(x, y));
    if (!bDragging) return;
    const std::int32_t c = pctCube->ColorAt(x, y);
    // Outside the square the colour is -1 and the preview keeps the last one picked.
    if (c > 0) SetPreviewColor(c);
    SaveTargetColor();
}

void frmColor::EndSquarePick() { bDragging = false; }

// ---- Colour value entry --------------------------------------------------------------------------------

QLineEdit* frmColor::BoxOf(const QString& field) const {
    if (field == QLatin1String("R")) return txtRed;
    if (field == QLatin1String("G")) return txtGreen;
    if (field == QLatin1String("B")) return txtBlue;
    if (field == QLatin1String("H")) return txtHue;
    if (field == QLatin1String("S")) return txtSat;
    if (field == QLatin1String("L")) return txtLum;
    if (field == QLatin1String("C")) return txtColor;
    if (field == QLatin1String("CH")) return txtColorHEX;
    return nullptr;
}

// Gives null for the two colour boxes, which have no slider; ApplyTextEntry chooses its branch by
// that.
QScrollBar* frmColor::SliderOf(const QString& field) const {
    if (field == QLatin1String("R")) return HSRed;
    if (field == QLatin1String("G")) return HSGreen;
    if (field == QLatin1String("B")) return HSBlue;
    if (field == QLatin1String("H")) return HSHue;
    if (field == QLatin1String("S")) return HSSat;
    if (field == QLatin1String("L")) return HSLum;
    return nullptr;
}

void frmColor::SetBoxTextColor(QLineEdit* box, std::int32_t color) {
    QPalette p = box->palette();
    p.setColor(QPalette::Text, OleToQColor(color, p));
    box->setPalette(p);
}

std::int32_t frmColor::BoxTextColor(const QLineEdit* box) { return QColorToOle(box->palette().color(QPalette::Text)); }

// Handles a change of text in a number box. It tests the entry, moves the sliders and fills the
// other boxes, then lets one of the two synchronisations set the preview and the other model's
// sliders. A refused entry keeps its text and turns red.
void frmColor::ApplyTextEntry(const QString& field) {
    if (bSyncing) return;  // written by the window's own code
    QLineEdit* box = BoxOf(field);
    if (!box) return;
    const bool isColor = field == QLatin1String("C");
    const bool isHex = field == QLatin1String("CH");
    // Used both before and after bSyncing is set, so it clears the flag in either case; a refusal
    // that left it set would make the window ignore all later input.
    auto refuse = [&] {
        SetBoxTextColor(box, kRed);
        bSyncing = false;
    };

    std::optional<std::int64_t> v;
    if (isColor) {
        v = ParseWhole(box->text());
        // 16777215 is FFFFFF, the largest colour of three bytes. Negative numbers pass here and
        // are refused below, when a channel comes out negative.
        if (!v || *v < INT32_MIN || *v > INT32_MAX || *v > 16777215) return refuse();
    } else if (isHex) {
        v = ParseHex(box->text());
        if (!v || *v > 0xFFFFFF) return refuse();
    }

    // From here on the code writes to sliders and boxes whose handlers would otherwise start this
    // method or a synchronisation again.
    bSyncing = true;
    if (QScrollBar* slider = SliderOf(field)) {
        const std::optional<std::int64_t> n = ParseWhole(box->text());
        if (!n || *n < INT16_MIN || *n > INT16_MAX) return refuse();
        // The slider would quietly limit the value to its range. Testing first means that 256 for
        // red is refused and not taken as 255.
        if (*n < slider->minimum() || *n > slider->maximum()) return refuse();
        slider->setValue(static_cast<int>(*n));
        std::int32_t color = 0;
        // The colour is built from the model the changed slider belongs to; the other model's
        // sliders still hold the old colour at this point.
        if (slider == HSRed || slider == HSGreen || slider == HSBlue)
            color = mdlColor::RGBColor(HSRed->value(), HSGreen->value(), HSBlue->value());
        else
            color = mdlColor::HSLToColor(HSHue->value(), HSSat->value(), HSLum->value());
        txtColor->setText(QString::number(color));
        txtColorHEX->setText(HexText(color));
    } else {
        // A box without a slider is one of the two colour boxes, and their value was tested above,
        // so v holds a number.
        std::int64_t c = *v;
        if (isColor)
            txtColorHEX->setText(HexText(c));
        else
            txtColor->setText(QString::number(c));
        // The remainder keeps the dividend's sign: a negative value gives a channel the slider refuses.
        const std::int64_t red = c % 256;
        if (red < HSRed->minimum() || red > HSRed->maximum()) return refuse();
        HSRed->setValue(static_cast<int>(red));
        txtRed->setText(QString::number(HSRed->value()));
        // With -256 red is 0 and passes, but rounding down gives -1, so green refuses the entry.
        c = FloorDiv256(c);
        const std::int64_t green = c % 256;
        if (green < HSGreen->minimum() || green > HSGreen->maximum()) return refuse();
        HSGreen->setValue(static_cast<int>(green));
        txtGreen->setText(QString::number(HSGreen->value()));
        const std::int64_t blue = FloorDiv256(c);
        if (blue < HSBlue->minimum() || blue > HSBlue->maximum()) return refuse();
        HSBlue->setValue(static_cast<int>(blue));
        txtBlue->setText(QString::number(HSBlue->value()));
        const mdlColor::HSLTriple hsl = mdlColor::RGBToHSL(HSRed->value(), HSGreen->value(), HSBlue->value());
        HSHue->setValue(hsl.hue);
        txtHue->setText(QString::number(HSHue->value()));
        HSSat->setValue(hsl.saturation);
        txtSat->setText(QString::number(HSSat->value()));
        HSLum->setValue(hsl.luminance);
        txtLum->setText(QString::number(HSLum->value()));
    }
    SetBoxTextColor(txtColor, kBlack);
    SetBoxTextColor(txtColorHEX, kBlack);
    // The flag must be off before the synchronisation below, which would otherwise return without
    // doing anything.
    bSyncing = false;

    const bool fromHsl = field == QLatin1String("H") || field == QLatin1String("S") || field == QLatin1String("L");
    if (!fromHsl) {
        for (QLineEdit* t : {txtHue, txtSat, txtLum}) SetBoxTextColor(t, kBlack);
        // Sets the preview and moves the hue, saturation and luminance sliders, but writes no
        // text. Their boxes are then filled here with the flag set again, so that they do not
        // count as entries.
        SyncFromRGB(true);
        bSyncing = true;
        txtHue->setText(QString::number(HSHue->value()));
        txtSat->setText(QString::number(HSSat->value()));
        txtLum->setText(QString::number(HSLum->value()));
        bSyncing = false;
    } else {
        for (QLineEdit* t : {txtRed, txtGreen, txtBlue}) SetBoxTextColor(t, kBlack);
        SyncFromHSL(true);
        bSyncing = true;
        txtRed->setText(QString::number(HSRed->value()));
        txtGreen->setText(QString::number(HSGreen->value()));
        txtBlue->setText(QString::number(HSBlue->value()));
        bSyncing = false;
    }
    // The entry was accepted, so a red left from an earlier refusal in this box goes away.
    SetBoxTextColor(box, kBlack);
}

// ---- Colour scheme store -------------------------------------------------------------------------------

void frmColor::SelectColorTarget() {
    const int target = appearance::SchemeTargetIndex(Combo1a->currentText());
    if (target < 0) return;
    SetPreviewColor(*appearance::SchemeTargets()[static_cast<std::size_t>(target)].global);
}

// Stores the preview's colour for the chosen target, in the program-wide value and in master, then
// repaints. If the database refuses, the old value comes back and nothing is repainted.
void frmColor::SaveTargetColor() {
    const int target = appearance::SchemeTargetIndex(Combo1a->currentText());
    if (target < 0) return;
    const std::int32_t picked = previewColor_;
    // Grey 170, 11184810, is stored as 0 for Text, and the preview goes on showing the grey; only
    // the picture background's preview is changed to match.
    const std::int32_t c = appearance::SchemeValueFor(target, picked);
    if (target == 2 && c != picked) SetPreviewColor(c);  // the picture background's grey shows as black
    std::int32_t* global = appearance::SchemeTargets()[static_cast<std::size_t>(target)].global;
    // Kept so that the program-wide value and the column in master still agree after a failed
    // write.
    const std::int32_t previous = *global;
    *global = c;
    try {
        appearance::StoreSchemeColor(Conn(), target, c);
    } catch (const std::exception& e) {
        // The colour is not in master: the program keeps the colour it has stored, and says so
        // once per opening (a drag would otherwise ask at every move).
        *global = previous;
        if (!storeFailureShown_) {
            // Set before the message opens, because events are handled while it is shown and
            // another save failing then must not open a second one.
            storeFailureShown_ = true;
            MsgBox(QStringLiteral("The new colour could not be saved, so it has not been applied.\n\n%1")
                       .arg(QString::fromUtf8(e.what())),
                   vbExclamation);
        }
        return;
    }
    if (target == 2) QCoreApplication::processEvents();
    if (QWidget* main = SchemeWindow(parentWidget())) UpdateColor(*main);
}

// Closing ends the exec call in ShowColorEditor. Nothing is saved here, since each pick was stored
// when it was made.
void frmColor::CloseColorEditor() { close(); }

}  // namespace ml
