#pragma once
// What the picture subsystem (images/) offers the frame and its neighbours: the picture page, the
// image library, the slideshow, the full-screen window and the cube view. This base class is the
// least form (nothing shown, no picture).

#include <QString>

#include <string>

class QLabel;
class QTreeWidgetItem;
class QWidget;

namespace ml::context {

class PictureServices {
public:
    virtual ~PictureServices() = default;

    // The next (false) or previous (true) picture of the current environment; "" with none.
    virtual QString GetNewImageName(bool /*bLastImage*/) { return {}; }
    // Shows the picture fitted into the picture page or the full-screen window.
    virtual void DisplayNewImage(const QString& /*path*/, bool /*btemp*/) {}
    // Fits the picture on show again for the window's present size.
    virtual void RefitMainPicture() {}
    // "Associate Image" of the Edit Sounds page: ties a picture to the current sound.
    virtual void AssociateImage() {}
    // The environment of the picture selected in the image manager's list ("" when none).
    virtual QString SelectedImageEnvironment() { return {}; }
    // A sound's title over the picture page and over the full-screen window: shown or hidden as
    // "Show sound title" says, centred, and `title` written into the picture page's label.
    virtual void ShowSoundTitle(const std::string& /*title*/) {}
    // The title over the full-screen slideshow while it runs.
    virtual void ShowTitleOverSlideshow(const std::string& /*title*/) {}
    // Loads the picture file into `box`/`label` fitted as the sound editor's thumbnail.
    virtual void LoadThumbnail(const QString& /*path*/, QWidget* /*box*/, QLabel* /*label*/) {}
    // Button 1: next picture, 2: previous; other buttons nothing.
    virtual void ShowNextImage(int /*button*/) {}
    // The Image Manager's lists of environment pictures and of sound pictures.
    virtual void UpdatePicLib() {}
    virtual void UpdatePicPerSoundLib() {}
    virtual void SelectEnvironmentImage(QTreeWidgetItem*) {}
    // Repaints the list of environment pictures (ListView1).
    virtual void RepaintImageList() {}
    virtual void StartSlideshow() {}
    virtual void StopSlideshow() {}
    // The slideshow's share of the one-second tick (full-screen window, countdown).
    virtual void SlideshowDuties() {}
    // ResetFormSize, then the page "Manage Images".
    virtual void ShowManageImages() {}
    // The full-screen picture window.
    virtual bool LargePictureFrameLoaded() { return false; }
    virtual void ShowLargePictureFrame() {}
    virtual void HideLargePictureFrame() {}
    virtual void SetLargeFrameTitleTop(double /*twips*/) {}
    // The cube view: closes an open one, then runs the view (returns when it is left).
    virtual void RunCubeView() {}
};

}  // namespace ml::context
