#include "images/PictureDisplay.h"

#include <algorithm>

#include <QEvent>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

#include "controls/Twips.h"
#include "state/FrameState.h"
#include "state/ProgramState.h"
#include "engine/EngineState.h"
#include "images/Fitting.h"
#include "images/ImageLibrary.h"
#include "images/PictureChoice.h"
#include "images/PictureSubsystem.h"
#include "images/SceneryPanel.h"
#include "images/frmLargePictureFrame.h"
#include "platform/settings/ProgramFolder.h"

namespace ml::images {

namespace {

// The picture page's shown picture and sound title (nullptr without the page).
QLabel* SceneryImage() { return Scenery() ? Scenery()->Image1 : nullptr; }
QLabel* SceneryTitle() { return Scenery() ? Scenery()->Label29 : nullptr; }

double MainWidth() { return Ctx().frame().WindowWidth(); }
double MainHeight() { return Ctx().frame().WindowHeight(); }
double ToolbarHeight() { return Ctx().frame().ToolbarHeight(); }
bool MainMaximized() { return Ctx().frame().IsMaximized(); }

// The main window's hidden picture box: the file it loaded last.
QPixmap& MainPicture2() {
    static QPixmap picture;
    return picture;
}

void Place(QWidget* w, const PictureBox& b) {
    w->setGeometry(TwipsToPixels(b.left), TwipsToPixels(b.top), std::max(0, TwipsToPixels(b.width)),
                   std::max(0, TwipsToPixels(b.height)));
}

// LoadAnImage: the hidden box takes the file (the empty path an empty picture, a file that cannot
// be loaded leaves what it held), then the first size of the picture (twips).
PictureSize LoadAnImage(const QString& path, QPixmap& picBoxHidden, QLabel* imageBoxDisplay) {
    if (path.isEmpty()) {
        picBoxHidden = QPixmap();
    } else {
        const QPixmap loaded = ReadPicture(ResolvePicturePath(path));
        if (!loaded.isNull()) picBoxHidden = loaded;
    }
    if (imageBoxDisplay) imageBoxDisplay->hide();
    const double W0 = PixelsToTwips(picBoxHidden.width());
    const double H0 = PixelsToTwips(picBoxHidden.height());
    if (imageBoxDisplay) {
        imageBoxDisplay->setScaledContents(true);
        imageBoxDisplay->setPixmap(picBoxHidden);
    }
    return FirstSize(W0, H0, bStretchImage, MainWidth(), MainHeight(), ToolbarHeight());
}

class PictureClicks : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::MouseButtonPress) return false;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const int button = mouse->button() == Qt::LeftButton ? 1 : mouse->button() == Qt::RightButton ? 2 : 4;
        Guarded([button] { ShowNextImage(button); });
        return true;
    }
};

}  // namespace

QString ResolvePicturePath(const QString& stored) {
    if (stored.isEmpty() || QFileInfo(stored).isFile()) return stored;
    const qsizetype cut = std::max(stored.lastIndexOf(QLatin1Char('\\')), stored.lastIndexOf(QLatin1Char('/')));
    const QString name = stored.mid(cut + 1);
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral("..")) return stored;
    const QString inImages = platform::ProgramFolder() + QStringLiteral("/Images/") + name;
    return QFileInfo(inImages).isFile() ? inImages : stored;
}

QPixmap ReadPicture(const QString& path) {
    if (path.isEmpty() || !QFileInfo(path).isFile()) return {};
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    const QImage image = reader.read();
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

namespace {

// A stretched picture stays inside the part of the picture page that the window shows below the
// toolbar: it is brought down to that area in proportion where it is larger and centred on it.
PictureBox InsideVisibleArea(PictureBox box) {
    QWidget* page = Scenery();
    QWidget* window = Ctx().frame().MainWindow();
    if (!page || !window) return box;
    const QPoint origin = page->mapTo(window, QPoint(0, 0));
    const double areaW = PixelsToTwips(std::min(page->width(), window->width() - origin.x()));
    const double areaH = PixelsToTwips(std::min(page->height(), window->height() - origin.y()));
    if (areaW <= 0 || areaH <= 0 || box.width <= 0 || box.height <= 0) return box;
    const double scale = std::min({1.0, areaW / box.width, areaH / box.height});
    box.width *= scale;
    box.height *= scale;
    box.left = areaW / 2 - box.width / 2;
    box.top = areaH / 2 - box.height / 2;
    return box;
}

// The main window's picture, fitted to the window's present size.
PictureBox MainWindowBox(PictureSize first) {
    PictureBox box = FitMainWindow(first, MainWidth(), MainHeight(), ToolbarHeight());
    return bStretchImage ? InsideVisibleArea(box) : box;
}

}  // namespace

void RefitMainPicture() {
    QLabel* mainImage = SceneryImage();
    const QPixmap& picture = MainPicture2();
    if (!mainImage || picture.isNull()) return;
    const PictureSize first = FirstSize(PixelsToTwips(picture.width()), PixelsToTwips(picture.height()), bStretchImage,
                                        MainWidth(), MainHeight(), ToolbarHeight());
    Place(mainImage, MainWindowBox(first));
}

void DisplayNewImage(const QString& strTempName, bool) {
    sLayoutPage = "Scenery";
    const double W = MainWidth();
    frmLargePictureFrame* large = frmLargePictureFrame::Loaded();
    if (MainMaximized() && large) large->Picture1->setGeometry(0, 0, large->width(), large->height());

    // Sound title.
    QLabel* title = SceneryTitle();
    if (title) {
        title->setVisible(bShowSoundTitle);
        title->setGeometry(0, TwipsToPixels(100), std::max(1, TwipsToPixels(W)), title->height());
    }
    if (large) large->Label29->setVisible(bShowSoundTitle);

    // While the cube view is open a picture (a sound's, a collection step's) goes to the main
    // window behind it, never to a full-screen window over the cube.
    const bool toMain = !bFullScreen || (bStartingUp && !bStartWithSlideshow) || bCubeViewOpen;
    QLabel* mainImage = SceneryImage();
    if (toMain) {
        if (!mainImage) return;
        const PictureSize first = LoadAnImage(strTempName, MainPicture2(), mainImage);
        Place(mainImage, MainWindowBox(first));
        mainImage->show();
    } else {
        ShowLargePictureFrame();
        large = frmLargePictureFrame::Loaded();
        if (!large) return;
        large->Image1->hide();
        const PictureSize first = LoadAnImage(strTempName, large->Picture2, large->Image1);
        Place(large->Image1,
              FitFullScreen(first, large->WidthTwips(), large->HeightTwips(), MainMaximized()));
        large->Image1->show();
    }
    if (mainImage) mainImage->show();
}

void FillLargePictureFrame() {
    frmLargePictureFrame* large = frmLargePictureFrame::Loaded();
    if (!large || !large->Image1->pixmap().isNull() || MainPicture2().isNull()) return;
    // The picture the main window loaded last, measured as a newly loaded file is.
    large->Picture2 = MainPicture2();
    large->Image1->hide();
    large->Image1->setScaledContents(true);
    large->Image1->setPixmap(large->Picture2);
    const PictureSize first = FirstSize(PixelsToTwips(large->Picture2.width()), PixelsToTwips(large->Picture2.height()),
                                        bStretchImage, MainWidth(), MainHeight(), ToolbarHeight());
    Place(large->Image1, FitFullScreen(first, large->WidthTwips(), large->HeightTwips(), MainMaximized()));
    large->Image1->show();
}

void ShowNextImage(int Button, int, double, double) {
    if (Button != 1 && Button != 2) return;
    DisplayNewImage(GetNewImageName(Button == 2), false);
    if (QWidget* main = Ctx().frame().MainWindow()) main->update();
    if (frmLargePictureFrame* large = frmLargePictureFrame::Loaded()) large->update();
}

void InstallPictureClicks(pages::SceneryPanel* scenery) {
    if (!scenery || scenery->property("mlPictureClicks").toBool()) return;
    scenery->setProperty("mlPictureClicks", true);
    auto* clicks = new PictureClicks(scenery);
    for (QWidget* w : {static_cast<QWidget*>(scenery->Picture1), static_cast<QWidget*>(scenery->Image1),
                       static_cast<QWidget*>(scenery->lblTest)})
        if (w) w->installEventFilter(clicks);
}

}  // namespace ml::images
