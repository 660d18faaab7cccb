/*
 * Joins the picture functions to the rest of the player. The constructor attaches the context,
 * offers this object as the picture services and registers a factory for each of the two pages.
 * Many services just forward to the function of the same name in ml::images, while the sound title
 * is placed here. A page reports itself when it is built and is held by a QPointer, which turns
 * null when the page is destroyed, so callers test Scenery() and ImageManager() before use.
 */
#include "images/PictureSubsystem.h"

#include <QLabel>
#include <QPointer>

#include <algorithm>

#include "controls/Twips.h"
#include "state/FrameState.h"
#include "state/ProgramState.h"

#include "images/ImageLibrary.h"
#include "images/ImageManagerPanel.h"
#include "images/PictureChoice.h"
#include "images/PictureDisplay.h"
#include "images/SceneryPanel.h"
#include "images/frmCubeIt.h"
#include "images/Slideshow.h"
#include "images/frmLargePictureFrame.h"

namespace ml::images {

namespace {

QPointer<pages::SceneryPanel>& SceneryPage() {
    static QPointer<pages::SceneryPanel> page;
    return page;
}

QPointer<pages::ImageManagerPanel>& ImageManagerPage() {
    static QPointer<pages::ImageManagerPanel> page;
    return page;
}

}  // namespace

context::Context& Ctx() { return context::HandedTo<PictureSubsystem>()(); }

pages::SceneryPanel* Scenery() { return SceneryPage().data(); }
pages::ImageManagerPanel* ImageManager() { return ImageManagerPage().data(); }
// A page made later takes the earlier one's place here. The pointer does not own the page, so
// replacing it deletes nothing.
void SetScenery(pages::SceneryPanel* page) { SceneryPage() = page; }
void SetImageManager(pages::ImageManagerPanel* page) { ImageManagerPage() = page; }

// The context goes in first, so that a call arriving through the services or a page factory
// already finds it through Ctx().
PictureSubsystem::PictureSubsystem(context::Context& ctx) {
    installed_.push_back(context::HandedTo<PictureSubsystem>().Attach(ctx));
    installed_.push_back(ctx.Install<context::PictureServices>(*this));
    installed_.push_back(ctx.pages().Register("Scenery", [](QWidget* parent) { return new pages::SceneryPanel(parent); }));
    installed_.push_back(
        ctx.pages().Register("Manage Images", [](QWidget* parent) { return new pages::ImageManagerPanel(parent); }));
}

// Emptied by hand because a vector does not promise the order in which it destroys its elements.
// The context thus stays attached until the pages and services are withdrawn.
PictureSubsystem::~PictureSubsystem() {
    // Taken back in the reverse order of installation.
    while (!installed_.empty()) installed_.pop_back();
}

QString PictureSubsystem::GetNewImageName(bool bLastImage) { return images::GetNewImageName(bLastImage); }
void PictureSubsystem::DisplayNewImage(const QString& path, bool btemp) { images::DisplayNewImage(path, btemp); }
// Reads the current row, which Qt keeps apart from the selection. Without a page, a list or a
// current row the result is an empty string.
QString PictureSubsystem::SelectedImageEnvironment() {
    pages::ImageManagerPanel* page = ImageManager();
    QTreeWidgetItem* selected = page && page->ListView1 ? page->ListView1->currentItem() : nullptr;
    return selected ? selected->text(0) : QString();
}
void PictureSubsystem::RefitMainPicture() { images::RefitMainPicture(); }
void PictureSubsystem::AssociateImage() {
    Guarded([] { images::AssociateImage(); });
}
namespace {
double Wd(const QWidget* w) { return PixelsToTwips(w->width()); }
void SetL(QWidget* w, double twips) { w->move(TwipsToPixels(twips), w->y()); }
void SetT(QWidget* w, double twips) { w->move(w->x(), TwipsToPixels(twips)); }
// A negative width is raised to 0 before the resize.
void SetW(QWidget* w, double twips) { w->resize(std::max(0, TwipsToPixels(twips)), w->height()); }
}  // namespace

// Centres each title only while its window is visible. The left edge is half the window width less
// half the label width: 11710 and 9900 twips give 5855 - 4950 = 905. The full-screen label gets
// only its visibility and place here; ShowTitleOverSlideshow writes its text.
void PictureSubsystem::ShowSoundTitle(const std::string& title) {
    QWidget* main = Ctx().frame().MainWindow();
    QLabel* label29 = Scenery() ? Scenery()->Label29 : nullptr;
    frmLargePictureFrame* large = frmLargePictureFrame::Loaded();
    if (bShowSoundTitle) {
        if (label29 && main && main->isVisible()) SetL(label29, PixelsToTwips(main->width()) / 2 - Wd(label29) / 2);
        if (label29) label29->setVisible(true);
        if (large) {
            large->Label29->setVisible(true);
            if (large->isVisible()) SetL(large->Label29, Wd(large) / 2 - Wd(large->Label29) / 2);
        }
    } else {
        if (label29) label29->setVisible(false);
        if (large) large->Label29->setVisible(false);
    }
    // Done even while titles are switched off, so that ToggleShowSoundTitle can later show the
    // label with the latest title already in it.
    if (label29) {
        label29->setText(QString::fromStdString(title));
        SetT(label29, 150);
    }
}

void PictureSubsystem::ShowTitleOverSlideshow(const std::string& title) {
    frmLargePictureFrame* large = frmLargePictureFrame::Loaded();
    if (!bSlideshowRunning || !bFullScreen || !large) return;
    large->Label29->setText(QString::fromStdString(title));
    // The width must be set before the left edge, which is worked out from it. With the label as
    // wide as the window, the two halves cancel out and the left edge is 0.
    SetW(large->Label29, Wd(large));
    SetL(large->Label29, Wd(large) / 2 - Wd(large->Label29) / 2);
    SetT(large->Label29, 100);
}

void PictureSubsystem::LoadThumbnail(const QString& path, QWidget* box, QLabel* label) {
    images::LoadImage(path, box, label, true);
}

void PictureSubsystem::ShowNextImage(int button) { images::ShowNextImage(button, 0, 0, 0); }
void PictureSubsystem::UpdatePicLib() { images::UpdatePicLib(); }
void PictureSubsystem::UpdatePicPerSoundLib() { images::UpdatePicPerSoundLib(); }
void PictureSubsystem::SelectEnvironmentImage(QTreeWidgetItem* item) { images::SelectEnvironmentImage(item); }

// An item view paints its rows on the viewport, so that is the widget to update. The repaint is
// queued, not done at once.
void PictureSubsystem::RepaintImageList() {
    if (pages::ImageManagerPanel* page = ImageManager()) page->ListView1->viewport()->update();
}

void PictureSubsystem::StartSlideshow() { images::StartSlideshow(); }
void PictureSubsystem::StopSlideshow() { images::StopSlideshow(); }

void PictureSubsystem::SlideshowDuties() { images::SlideshowDuties(); }

void PictureSubsystem::ShowManageImages() { images::ShowManageImages(); }
bool PictureSubsystem::LargePictureFrameLoaded() { return images::LargePictureFrameLoaded(); }
void PictureSubsystem::ShowLargePictureFrame() { images::ShowLargePictureFrame(); }
void PictureSubsystem::HideLargePictureFrame() { images::HideLargePictureFrame(); }
void PictureSubsystem::RunCubeView() { images::RunCubeView(); }
void PictureSubsystem::SetLargeFrameTitleTop(double twips) { images::SetLargeFrameTitleTop(twips); }

}  // namespace ml::images
