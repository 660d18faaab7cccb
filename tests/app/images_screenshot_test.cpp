// Pictures of the picture page with an environment picture and of the Image Manager page,
// checked for what they show: the picture drawn (plain and stretched), the title over it, and the
// library's list and preview. They are also saved for looking at them when
// MEADOWLIGHT_SCREENSHOT_DIR names a folder.
#include <QApplication>
#include <QThread>

#include "frame_fixture.h"
#include "own_namespace.h"
#include "images/PictureChoice.h"

namespace {

using frame_test::FrameTest;

void Settle() {
    for (int i = 0; i < 30; ++i) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
}

TEST_F(FrameTest, PicturePagesShowThePictureTheTitleAndTheLibrary) {
    const QString out = qEnvironmentVariable("MEADOWLIGHT_SCREENSHOT_DIR");
    // The widget's area in a picture of the window, and how many colours are drawn there.
    auto colours = [&](const QImage& shot, const QWidget* w) {
        EXPECT_TRUE(w->isVisible()) << w->objectName().toStdString();
        return app_test::DistinctColours(shot, QRect(w->mapTo(form.get(), QPoint(0, 0)), w->size()));
    };
    auto save = [&](const QImage& shot, const QString& name) {
        if (!out.isEmpty()) {
            EXPECT_TRUE(shot.save(out + "/" + name + ".png"));
        }
    };
    ml::bImageListSearched = false;
    ml::sCurrentImage.clear();
    ml::sCurrentEnvKey = "1";
    ml::bShowSoundTitle = true;
    form->Frame19->Label29->setText("Spring Robin");
    form->show();
    form->ProcessMenuItem("Scenery");
    Settle();
    QImage shot = form->grab().toImage();
    EXPECT_GE(colours(shot, form->Frame19->Image1), 16);   // the environment's picture
    EXPECT_GE(colours(shot, form->Frame19->Label29), 2);   // the sound's title
    save(shot, "images-scenery");

    ml::bStretchImage = true;
    form->Context().pictures().ShowNextImage(1);
    Settle();
    shot = form->grab().toImage();
    EXPECT_GE(colours(shot, form->Frame19->Image1), 16);
    save(shot, "images-scenery-stretched");
    ml::bStretchImage = false;

    form->Context().pictures().UpdatePicLib();
    form->ProcessMenuItem("Manage Images");
    Settle();
    shot = form->grab().toImage();
    EXPECT_GE(colours(shot, form->Frame2->ListView1), 3);  // the rows of the environment pictures
    if (auto* preview = form->Frame2->findChild<QWidget*>("Picture3")) {
        EXPECT_GE(colours(shot, preview), 16);               // the selected picture
    } else {
        ADD_FAILURE() << "no preview on the Image Manager page";
    }
    save(shot, "images-manager");
    ml::bImageListSearched = false;
    ml::sCurrentImage.clear();
}

}  // namespace
