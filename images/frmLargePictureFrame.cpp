/*
 * Shows pictures over a whole screen, turning mouse presses into picture changes and typed
 * characters into a return to the main window. Load creates the window on demand and keeps it in
 * Instance(), through which the free functions at the end reach it. Presses on the child widgets
 * arrive through eventFilter; keys arrive through keyPressEvent, which leads to LeaveFullScreen
 * and then Unload. The shared flag bLargeFrameActive follows this life: construction normally sets
 * it, a press sets it again and Unload clears it.
 */
#include "images/frmLargePictureFrame.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFont>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>

#include "controls/OleColor.h"
#include "controls/Twips.h"
#include "state/FrameState.h"
#include "state/ProgramState.h"
#include "images/ImageLibrary.h"
#include "images/PictureChoice.h"
#include "images/PictureDisplay.h"
#include "images/ImageManagerPanel.h"
#include "images/PictureSubsystem.h"
#include "images/SceneryPanel.h"
#include "images/Slideshow.h"

namespace ml::images {

namespace {

// A QPointer turns null when its object is deleted, so the window's owner may destroy it without
// leaving a dangling pointer here.
QPointer<frmLargePictureFrame>& Instance() {
    static QPointer<frmLargePictureFrame> instance;
    return instance;
}

// Picture1 must exist before this runs. The text colour contrasts with the background: lightness
// 127 gives white text, 128 gives black.
void ApplyBackColor(frmLargePictureFrame* w) {
    for (QWidget* target : {static_cast<QWidget*>(w), static_cast<QWidget*>(w->Picture1)}) {
        QPalette p = target->palette();
        const QColor back = OleToQColor(lPictureBackColor, p);
        p.setColor(QPalette::Window, back);
        p.setColor(QPalette::WindowText, back.lightness() < 128 ? Qt::white : Qt::black);
        target->setPalette(p);
    }
}

int ButtonOf(const QMouseEvent* e) {
    switch (e->button()) {
        case Qt::LeftButton: return 1;
        case Qt::RightButton: return 2;
        default: return 4;
    }
}

// The picture page's shown picture and sound title (nullptr without the page).
QLabel* SceneryImage() { return Scenery() ? Scenery()->Image1 : nullptr; }
QLabel* SceneryTitle() { return Scenery() ? Scenery()->Label29 : nullptr; }

}  // namespace

frmLargePictureFrame::frmLargePictureFrame(QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::Tool | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("frmLargePictureFrame"));
    // Closing only hides the window; deletion goes through Unload or the owner.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAutoFillBackground(true);

    Picture1 = new QFrame(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setFrameShape(QFrame::NoFrame);
    Picture1->setAutoFillBackground(true);

    Image1 = new QLabel(Picture1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setScaledContents(true);
    Image1->hide();

    Label29 = new QLabel(Picture1);
    Label29->setObjectName(QStringLiteral("Label29"));
    Label29->setAlignment(Qt::AlignCenter);
    QFont font(QStringLiteral("Times New Roman"));
    font.setPointSizeF(26.25);
    font.setBold(true);
    font.setItalic(true);
    Label29->setFont(font);
    Label29->setToolTip(QStringLiteral(
        "Leave this window open and learn the names of each bird (group) as the are played.   Application caption "
        "shows the specific sound. "));
    // The title lies over Picture1, so presses on it must fall through to change the picture.
    Label29->setAttribute(Qt::WA_TransparentForMouseEvents);
    Label29->hide();

    Picture1->installEventFilter(this);
    Image1->installEventFilter(this);
    ApplyBackColor(this);
    // The load.
    if (!bRecolouringLargeFrame) bLargeFrameActive = true;
}

frmLargePictureFrame::~frmLargePictureFrame() = default;

frmLargePictureFrame* frmLargePictureFrame::Loaded() { return Instance().data(); }

frmLargePictureFrame* frmLargePictureFrame::Load() {
    if (!Instance()) {
        Instance() = new frmLargePictureFrame(Ctx().frame().MainWindow());
        Instance()->setGeometry(Instance()->screen() ? Instance()->screen()->geometry() : QRect(0, 0, 1280, 800));
    }
    return Instance().data();
}

void frmLargePictureFrame::Unload(bool showMainWindow) {
    frmLargePictureFrame* w = Instance().data();
    if (!w) return;
    // Cleared first, so that from here on Loaded() reports no window and a new Load builds a fresh
    // one while this one awaits deletion.
    Instance() = nullptr;
    w->hide();
    bLargeFrameActive = false;
    if (QLabel* image = SceneryImage()) image->show();
    if (QWidget* main = showMainWindow ? Ctx().frame().MainWindow() : nullptr) {
        // The attribute is set only around show() and then put back, so later shows of the main
        // window activate it as before.
        const bool noActivate = main->testAttribute(Qt::WA_ShowWithoutActivating);
        main->setAttribute(Qt::WA_ShowWithoutActivating, true);
        main->show();
        main->setAttribute(Qt::WA_ShowWithoutActivating, noActivate);
    }
    // Deletion is deferred because the call can come from the window's own key handler, which
    // still has to return through this object.
    w->deleteLater();
}

double frmLargePictureFrame::WidthTwips() const { return PixelsToTwips(width()); }
double frmLargePictureFrame::HeightTwips() const { return PixelsToTwips(height()); }

// Button 1 passes false and button 2 passes true to GetNewImageName; button 4 only sets the flag.
void frmLargePictureFrame::Image1_MouseDown(int Button, int, double, double) {
    bLargeFrameActive = true;
    if (Button == 1 || Button == 2) DisplayNewImage(GetNewImageName(Button == 2), false);
}

void frmLargePictureFrame::Picture1_MouseDown(int Button) { Image1_MouseDown(Button); }

void frmLargePictureFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Picture1->setGeometry(0, 0, width(), height());
    QLabel* mainTitle = SceneryTitle();
    Label29->setVisible(bShowSoundTitle);
    if (mainTitle) {
        mainTitle->setVisible(bShowSoundTitle);
        Label29->setText(mainTitle->text());
    }
    // The title is at least 600 twips high, which is 40 pixels at 96 dpi, and grows when its font
    // needs more.
    Label29->setGeometry(0, TwipsToPixels(100), width(), std::max(Label29->sizeHint().height(), TwipsToPixels(600)));
}

void frmLargePictureFrame::keyPressEvent(QKeyEvent* event) {
    const QString text = event->text();
    // A letter has text and leaves; F5 or an arrow has none and goes to the base class. Escape,
    // Return and Enter count even when their text is empty.
    const bool typesCharacter = (!text.isEmpty() && text.at(0).unicode() > 0) || event->key() == Qt::Key_Escape ||
                                event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!typesCharacter) {
        QWidget::keyPressEvent(event);
        return;
    }
    Guarded([this] { LeaveFullScreen(); });
}

void frmLargePictureFrame::LeaveFullScreen() {
    hide();
    // Unticking "Show Full Screen" stores fullscreenmode = 0 and clears bFullScreen.
    QCheckBox* check24 = ImageManager() ? ImageManager()->Check24 : nullptr;
    // A ticked box is unticked, an unticked one needs nothing, and without the panel the mode is
    // switched off directly.
    if (check24 && check24->isChecked())
        check24->setChecked(false);
    else if (!check24)
        ToggleFullScreen(false);
    bSlideshowRunning = false;
    Ctx().frame().ResetFormSize();
    Ctx().frame().ProcessMenuItem("Edit Environment");
    if (QWidget* main = Ctx().frame().MainWindow()) main->show();
    if (pages::SceneryPanel* page = Scenery()) page->Picture1->show();
    if (QLabel* image = SceneryImage()) image->show();
    // Does nothing if an earlier step has already unloaded the window.
    Unload();
}

bool frmLargePictureFrame::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        const int button = ButtonOf(static_cast<QMouseEvent*>(event));
        Guarded([&] {
            if (watched == Image1)
                Image1_MouseDown(button);
            else
                Picture1_MouseDown(button);
        });
        // Consumes the press. Otherwise one on Image1 could travel on to its parent Picture1,
        // whose filter would change the picture a second time.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// The window is filled before it is shown, and activated last so that it receives the keys that
// close it.
void ShowLargePictureFrame() {
    frmLargePictureFrame* w = frmLargePictureFrame::Load();
    // Opened by the picture page of a maximised window, it shows the current picture at once.
    FillLargePictureFrame();
    w->showMaximized();
    w->raise();
    w->activateWindow();
}

void HideLargePictureFrame() {
    // A hidden window can be neither seen nor left with a key: it is unloaded, so that the
    // picture page, which waits while the window is active, does not wait for ever.
    frmLargePictureFrame::Unload(false);
}

bool LargePictureFrameLoaded() { return frmLargePictureFrame::Loaded() != nullptr; }

// Moves the title only vertically. The position lasts until the next resize, which puts the top
// back at 100 twips.
void SetLargeFrameTitleTop(double twips) {
    if (frmLargePictureFrame* w = frmLargePictureFrame::Loaded()) w->Label29->move(w->Label29->x(), TwipsToPixels(twips));
}

}  // namespace ml::images
