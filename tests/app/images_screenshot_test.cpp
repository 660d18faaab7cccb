// Pictures of the picture page with an environment picture and of the Image Manager page, for
// looking at them. Runs only when MEADOWLIGHT_SCREENSHOT_DIR names a folder.
#include <QApplication>
#include <QThread>

#include "frame_fixture.h"
#include "images/PictureChoice.h"
#include "images/PictureHost.h"

namespace {

using frame_test::FrameTest;

void Settle() {
    for (int i = 0; i < 30; ++i) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
}

TEST_F(FrameTest, PicturePagesForLookingAtThem) {
    const QString out = qEnvironmentVariable("MEADOWLIGHT_SCREENSHOT_DIR");
    if (out.isEmpty()) GTEST_SKIP() << "MEADOWLIGHT_SCREENSHOT_DIR is not set";
    ml::bImageListSearched = false;
    ml::sCurrentImage.clear();
    ml::sCurrentEnvKey = "1";
    ml::bShowSoundTitle = true;
    form->Frame19->Label29->setText("Spring Robin");
    form->show();
    form->ProcessMenuItem("Scenery");
    Settle();
    EXPECT_TRUE(form->grab().save(out + "/images-scenery.png"));

    ml::bStretchImage = true;
    ml::services::ShowNextImage(*form, 1, 0, 0, 0);
    Settle();
    EXPECT_TRUE(form->grab().save(out + "/images-scenery-stretched.png"));
    ml::bStretchImage = false;

    ml::services::UpdatePicLib(*form);
    form->ProcessMenuItem("Manage Images");
    Settle();
    EXPECT_TRUE(form->grab().save(out + "/images-manager.png"));
    ml::bImageListSearched = false;
    ml::sCurrentImage.clear();
    ml::images::ResetHost();
}

}  // namespace
