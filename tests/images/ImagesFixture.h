#pragma once
// A small real program folder with its database open as the player's connection, and the Image
// Manager page's controls built on a plain widget, so the picture subsystem runs without the
// main window.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QWidget>

#include <memory>
#include <string>

#include "state/FrameState.h"
#include "state/ProgramState.h"
#include "content/ContentBuilder.h"
#include "engine/EngineState.h"
#include "images/ImageLibrary.h"
#include "images/PictureChoice.h"
#include "images/PictureHost.h"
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
    images::ResetHost();
}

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
    }

    void TearDown() override {
        page.reset();
        ResetPictureGlobals();
        ml::oConn.reset();
        platform::SetProgramFolderForTesting(QString());
        platform::ReloadConfig();
    }

    // The Image Manager page's controls on a plain widget, known to the picture subsystem.
    void BuildPage() {
        page = std::make_unique<QWidget>();
        page->resize(774, 491);
        auto* l1 = new QTreeWidget(page.get());
        l1->setObjectName(QStringLiteral("ListView1"));
        auto* l3 = new QTreeWidget(page.get());
        l3->setObjectName(QStringLiteral("ListView3"));
        ml::images::BuildImageManagerPage(page.get(), l1, l3);
        ml::images::Host().imageManager = page.get();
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
    std::unique_ptr<QWidget> page;
};

}  // namespace imagestest
