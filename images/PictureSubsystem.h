#pragma once
// The picture subsystem's place in the player. Handed the frame's context once, it registers its
// pages ("Scenery": Frame19, "Manage Images": Frame2) and offers its services
// (context/PictureServices.h); destroying it takes both back. The subsystem's functions reach the
// frame and their neighbours through Ctx(), and their own pages through Scenery() and
// ImageManager().

#include <vector>

#include "context/Context.h"

namespace ml {

namespace pages {
class SceneryPanel;
class ImageManagerPanel;
}  // namespace pages

namespace images {

class PictureSubsystem : public context::PictureServices {
public:
    explicit PictureSubsystem(context::Context& ctx);
    ~PictureSubsystem() override;
    PictureSubsystem(const PictureSubsystem&) = delete;
    PictureSubsystem& operator=(const PictureSubsystem&) = delete;

    QString GetNewImageName(bool bLastImage) override;
    void DisplayNewImage(const QString& path, bool btemp) override;
    void RefitMainPicture() override;
    void AssociateImage() override;
    QString SelectedImageEnvironment() override;
    void ShowSoundTitle(const std::string& title) override;
    void ShowTitleOverSlideshow(const std::string& title) override;
    void LoadThumbnail(const QString& path, QWidget* box, QLabel* label) override;
    void ShowNextImage(int button) override;
    void UpdatePicLib() override;
    void UpdatePicPerSoundLib() override;
    void SelectEnvironmentImage(QTreeWidgetItem* item) override;
    void RepaintImageList() override;
    void StartSlideshow() override;
    void StopSlideshow() override;
    void SlideshowDuties() override;
    void ShowManageImages() override;
    bool LargePictureFrameLoaded() override;
    void ShowLargePictureFrame() override;
    void HideLargePictureFrame() override;
    void SetLargeFrameTitleTop(double twips) override;
    void RunCubeView() override;

private:
    std::vector<context::Installation> installed_;
};

// The context handed to the picture subsystem (least forms while none is attached).
context::Context& Ctx();

// The picture subsystem's pages: each is the one made last (nullptr before, and once it is gone).
pages::SceneryPanel* Scenery();
pages::ImageManagerPanel* ImageManager();
// Called by the pages' constructors.
void SetScenery(pages::SceneryPanel* page);
void SetImageManager(pages::ImageManagerPanel* page);

}  // namespace images
}  // namespace ml
