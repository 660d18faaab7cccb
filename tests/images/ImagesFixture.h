#pragma once
// A small real program folder with its database open as the player's connection, the picture
// subsystem attached to a context of its own (a frame that only records captions), and the Image
// Manager page made without the main window.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "state/FrameState.h"
#include "state/ProgramState.h"
#include "content/ContentBuilder.h"
#include "engine/EngineState.h"
#include "images/ImageLibrary.h"
#include "images/PictureChoice.h"
#include "context/Context.h"
#include "images/ImageManagerPanel.h"
#include "images/PictureSubsystem.h"
#include "platform/settings/ProgramConfig.h"
#include "platform/settings/ProgramFolder.h"

namespace imagestest {

inline void ResetPictureGlobals() {
    using namespace ml;
    sCurrentEnvKey.clear();
    sCurrentImage.clear();
    bImageListSearched = false;
    sSelectedImagePath.clear();
    sSelectedImagePid.clear();
    sSelectedSoundImagePath.clear();
    sSelectedSoundImageKey.clear();
    sCurrentSoundKey.clear();
    sCurrentSoundName.clear();
    bImageNotesSetByCode = false;
    bSlideshowRunning = false;
    bFullScreen = false;
    bStretchImage = false;
    bShowSoundTitle = false;
    bStartingUp = false;
    bStartWithSlideshow = false;
    bLargeFrameActive = false;
    bChangeImageByTimer = false;
    bShowImageWithSound = false;
    lSlideInterval = 0;
    lSlideCountdown = 0;
}

// The frame as the picture subsystem sees it in these tests: no window, the captions recorded.
struct RecordingFrame : ml::context::FrameServices {
    std::vector<QString> captions;
    std::vector<std::string> pages;
    void SetCaption(const QString& caption) override { captions.push_back(caption); }
    void ProcessMenuItem(const std::string& key) override { pages.push_back(key); }
};

class ImagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        folder = dir.path();
        content::BuildOptions options;
        options.full = false;
        content::BuildProgramFolder(folder.toStdString(), options);
        platform::SetProgramFolderForTesting(folder);
        platform::ReloadConfig();
        ml::oConn = platform::db::Connection::open((folder + "/main.mdb").toStdString(),
                                                   platform::Config().databasePassword.toStdString());
        ResetPictureGlobals();
        pictures = std::make_unique<ml::images::PictureSubsystem>(ctx);
        frameInstalled = ctx.Install<ml::context::FrameServices>(frame);
    }

    void TearDown() override {
        page.reset();
        frameInstalled.Release();
        pictures.reset();
        ResetPictureGlobals();
        ml::oConn.reset();
        platform::SetProgramFolderForTesting(QString());
        platform::ReloadConfig();
    }

    // The Image Manager page, made by the factory the picture subsystem registered.
    void BuildPage() {
        page.reset(qobject_cast<ml::pages::ImageManagerPanel*>(ctx.pages().Make("Manage Images", nullptr)));
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(ml::images::ImageManager(), page.get());
    }
    template <typename W>
    W* Control(const char* name) const {
        return page->findChild<W*>(QString::fromLatin1(name));
    }

    // A picture file of w x h pixels in the folder, its full path.
    QString MakePicture(const QString& name, int w = 40, int h = 30) {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(QColor(30, 120, 200));
        const QString path = folder + "/" + name;
        EXPECT_TRUE(image.save(path));
        return path;
    }

    std::string Scalar(const std::string& sql, const std::vector<platform::db::Value>& params = {}) {
        auto rs = ml::Conn().execute(sql, params);
        return rs.eof() ? std::string("<none>") : rs.field(std::size_t{0}).toText("<null>");
    }
    int Count(const std::string& sql, const std::vector<platform::db::Value>& params = {}) {
        return static_cast<int>(ml::Conn().execute(sql, params).rowCount());
    }

    QTemporaryDir dir;
    QString folder;
    ml::context::Context ctx;
    RecordingFrame frame;
    std::unique_ptr<ml::images::PictureSubsystem> pictures;
    ml::context::Installation frameInstalled;
    std::unique_ptr<ml::pages::ImageManagerPanel> page;
};

}  // namespace imagestest
