/*
 * Shows the splash window that covers the program start and runs that start from it. RunStartup
 * tests for a sound device, paints the picture, shows the window, has the main window made and
 * loaded, then closes the splash and hands the main window over. The window's events keep
 * bSplashVisible in step with what is on screen, and Escape sets bSplashEscape; the start-up
 * routines work by these shared flags. Closing is final: once closed_ is set, a later show no
 * longer raises bSplashVisible.
 */
#include "app/startup/frmLogo.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QScreen>

#include <cmath>

#include "controls/Twips.h"
#include "app/frmMain.h"
#include "app/startup/MainWindowLoad.h"
#include "state/ProgramState.h"
#include "state/Random.h"
#include "shell/ui/MsgBox.h"
#include "platform/sound/DirectSound.h"
#include "version.h"

namespace ml {

namespace {

// The splash made last, or null; a plain pointer that owns nothing.
frmLogo* gSplash = nullptr;

// Window size, twips.
constexpr double kSplashWidth = 13380;
constexpr double kSplashHeight = 3465;

}  // namespace

frmLogo::frmLogo(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    gSplash = this;
    setObjectName(QStringLiteral("frmLogo"));
    setWindowTitle(QStringLiteral("Meadowlight"));
    setFocusPolicy(Qt::StrongFocus);
    // At 15 twips to the pixel (96 dpi) this gives 892 by 231 pixels.
    resize(TwipsToPixels(kSplashWidth), TwipsToPixels(kSplashHeight));

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->installEventFilter(this);

    Label1 = new QLabel(QStringLiteral("Starting Meadowlight"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(TwipsRect(30, 3210, 5190, 225));
    Label1->setAttribute(Qt::WA_TranslucentBackground);
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::Monospace);
    font.setPointSizeF(8.25);
    font.setBold(true);
    Label1->setFont(font);
    QPalette p = Label1->palette();
    p.setColor(QPalette::WindowText, QColor(246, 242, 220));
    Label1->setPalette(p);

    // Centred on the screen.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

frmLogo::~frmLogo() {
    MarkSplashClosed();
    // A newer splash may have registered itself meanwhile; its entry must survive the end of this
    // one.
    if (gSplash == this) gSplash = nullptr;
}

frmLogo* frmLogo::Instance() { return gSplash; }

bool frmLogo::SoundSupported() { return platform::sound::DeviceList::enumerate().count() != 0; }

// Paints from back to front, so each step covers the ones before. Positions are mostly fractions
// of the size, so the scene scales with the window. A new pixmap has undefined content, so the sky
// must fill all of it first.
QPixmap frmLogo::SplashPicture(const QSize& size) {
    QPixmap picture(size);
    const double w = size.width();
    const double h = size.height();
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);

    // Evening sky.
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0.0, QColor(34, 52, 92));
    sky.setColorAt(0.55, QColor(214, 132, 96));
    sky.setColorAt(0.75, QColor(246, 196, 120));
    p.fillRect(QRectF(0, 0, w, h), sky);

    // The low sun with its glow.
    const QPointF sun(w * 0.74, h * 0.66);
    QRadialGradient glow(sun, h * 0.9);
    glow.setColorAt(0.0, QColor(255, 236, 170, 210));
    glow.setColorAt(0.25, QColor(255, 210, 140, 90));
    // Alpha 0 at the rim lets the glow fade out with no visible edge.
    glow.setColorAt(1.0, QColor(255, 200, 140, 0));
    p.fillRect(QRectF(0, 0, w, h), glow);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 240, 196));
    p.drawEllipse(sun, h * 0.12, h * 0.12);

    // Three rolling meadows, the nearest darkest.
    const QColor hills[] = {QColor(96, 120, 74), QColor(62, 92, 52), QColor(34, 60, 36)};
    for (int layer = 0; layer < 3; ++layer) {
        QPainterPath path;
        // The base lines lie at 0.70, 0.79 and 0.88 of the height, so each nearer meadow starts
        // lower and leaves the one behind visible.
        const double base = h * (0.70 + 0.09 * layer);
        path.moveTo(0, h);
        path.lineTo(0, base);
        for (int x = 0; x <= static_cast<int>(w); x += 4) {
            // y grows downwards, so subtracting a positive sine raises the hill. The main wave
            // runs 1.5, 2 and 2.5 times across the width for the three layers, and the layer
            // offsets keep the crests from lining up.
            const double y = base - h * 0.05 * std::sin(x / w * (3.0 + layer) * 3.14159 + layer * 1.7) -
                             h * 0.025 * std::sin(x / w * 11.0 + layer);
            path.lineTo(x, y);
        }
        path.lineTo(w, h);
        path.closeSubpath();
        p.setBrush(hills[layer]);
        p.drawPath(path);
    }

    // Blades of grass along the front.
    p.setPen(QPen(QColor(24, 44, 26), 1.2));
    for (int i = 0; i < static_cast<int>(w); i += 7) {
        // Sines of the index stand in for random numbers: the blades look uneven, yet the same
        // size always gives the same picture.
        const double x = i + 3 * std::sin(i * 0.37);
        const double top = h * (0.86 + 0.04 * std::sin(i * 0.11));
        p.drawLine(QPointF(x, h), QPointF(x + 4 * std::sin(i * 0.9), top));
    }

    // Name and line.
    QFont title(QStringLiteral("Georgia"));
    title.setStyleHint(QFont::Serif);
    title.setPixelSize(static_cast<int>(h * 0.27));
    title.setItalic(true);
    p.setFont(title);
    p.setPen(QColor(0, 0, 0, 90));
    // The box is set 2 pixels right and down for the shadow; the light text is then drawn over it,
    // moved back by the same 2 pixels.
    const QRectF titleBox(w * 0.05 + 2, h * 0.12 + 2, w * 0.6, h * 0.34);
    p.drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Meadowlight"));
    p.setPen(QColor(255, 248, 226));
    p.drawText(titleBox.translated(-2, -2), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Meadowlight"));

    QFont line(QStringLiteral("Sans Serif"));
    line.setPixelSize(static_cast<int>(h * 0.075));
    line.setLetterSpacing(QFont::AbsoluteSpacing, 2.5);
    p.setFont(line);
    p.setPen(QColor(255, 236, 200, 230));
    p.drawText(QRectF(w * 0.05 + 4, h * 0.46, w * 0.6, h * 0.1), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("ACOUSTIC ENVIRONMENTS"));

    QFont small(QStringLiteral("Sans Serif"));
    small.setPixelSize(static_cast<int>(h * 0.055));
    p.setFont(small);
    p.setPen(QColor(226, 236, 214, 220));
    p.drawText(QRectF(w * 0.5, h * 0.9, w * 0.48, h * 0.09), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("Version ") + QStringLiteral(MEADOWLIGHT_VERSION_TEXT));

    // A thin frame, since the window has no border.
    p.setPen(QPen(QColor(20, 30, 24), 1));
    p.setBrush(Qt::NoBrush);
    // The half-pixel inset centres the 1-pixel pen on the outermost pixels, so the frame is sharp
    // and not cut off.
    p.drawRect(QRectF(0.5, 0.5, w - 1, h - 1));
    return picture;
}

// Blocks until the load has ended. makeMainWindow must return a window, since the result is
// dereferenced unchecked.
std::unique_ptr<frmMain> frmLogo::RunStartup(const std::function<std::unique_ptr<frmMain>()>& makeMainWindow) {
    // The device test; the start goes on (the sequence ends the program when no channel opens).
    if (!SoundSupported())
        MsgBox(QStringLiteral("Meadowlight can not find any supported sound device."), vbOKOnly, QStringLiteral("Meadowlight"));
    // A new random sequence for this run.
    Randomize();
    // The splash picture at the window's size.
    Image1->setGeometry(0, 0, width(), height());
    Image1->setPixmap(SplashPicture(size()));
    Label1->raise();
    // The splash shows before anything else starts.
    show();
    raise();
    activateWindow();
    setFocus();
    MarkSplashShown();
    // The load keeps this thread busy, so the pending paint events are handled now; otherwise the
    // splash could stay blank.
    QCoreApplication::processEvents();
    // The main window loads unseen.
    bMainFormLoading = true;
    // The main window with its Load handler (the start-up sequence).
    std::unique_ptr<frmMain> main = makeMainWindow();
    const startup::LoadResult result = startup::LoadMainWindow(*main);
    bMainFormLoading = false;
    // The splash goes.
    close();
    MarkSplashClosed();
    // For any other result the main window is destroyed on leaving, and the caller gets null.
    if (result != startup::LoadResult::Running) return nullptr;
    return main;
}

void frmLogo::MarkSplashShown() {
    if (!closed_) bSplashVisible = true;
}

// 27 is the character code of Escape. Only the flag is set: the splash stays open, and the
// sound-file check stops before its next environment.
void frmLogo::AbortValidationOnEsc(int keyAscii) {
    if (keyAscii == 27) bSplashEscape = true;
}

void frmLogo::BeginSplashDrag(double xTwips, double yTwips) {
    lDragStartX = std::lround(xTwips);
    lDragStartY = std::lround(yTwips);
}

// Moves the window by the pointer's distance from the press point. With the left edge at 3000, a
// press at 1500 and the pointer now at 1650, the new left is 3150; the pointer is then over 1500
// again, so the next move counts afresh.
void frmLogo::DragSplash(Qt::MouseButtons buttons, double xTwips, double yTwips) {
    // An exact comparison: with a second button held as well, the window stays put.
    if (buttons != Qt::LeftButton) return;
    const double left = PixelsToTwips(x()) + xTwips - lDragStartX;
    const double top = PixelsToTwips(y()) + yTwips - lDragStartY;
    move(TwipsToPixels(left), TwipsToPixels(top));
}

// Runs from closeEvent, RunStartup and the destructor; repeating it changes nothing.
void frmLogo::MarkSplashClosed() {
    closed_ = true;
    bSplashVisible = false;
}

void frmLogo::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    MarkSplashShown();
}

void frmLogo::closeEvent(QCloseEvent* event) {
    MarkSplashClosed();
    event->accept();
}

void frmLogo::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        AbortValidationOnEsc(27);
        return;
    }
    QWidget::keyPressEvent(event);
}

// Serves presses that the event filter does not take, such as those on Label1, which a plain text
// label passes on to its parent.
void frmLogo::mousePressEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    BeginSplashDrag(PixelsToTwips(at.x()), PixelsToTwips(at.y()));
}

void frmLogo::mouseMoveEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    DragSplash(event->buttons(), PixelsToTwips(at.x()), PixelsToTwips(at.y()));
}

bool frmLogo::eventFilter(QObject* watched, QEvent* event) {
    // The picture covers the window; pressing and dragging on it moves the window as well.
    if (watched == Image1 && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove)) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The drag works in window coordinates, while the event carries those of the picture.
        const QPointF at = Image1->mapTo(this, mouse->position().toPoint());
        if (event->type() == QEvent::MouseButtonPress)
            BeginSplashDrag(PixelsToTwips(at.x()), PixelsToTwips(at.y()));
        else
            DragSplash(mouse->buttons(), PixelsToTwips(at.x()), PixelsToTwips(at.y()));
        // Ends the event here; passed on, it would reach the window's own mouse handlers and be
        // handled twice.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace ml
