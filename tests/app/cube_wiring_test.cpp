// The rotating-cube view as the main window opens it: "Show as Rotating Cube" ticked, the
// toolbar's picture button runs the real view, the window's timers and picture changes go on
// behind it without opening the full-screen picture window over it, and the view hands the main
// window back.
#include <QCheckBox>
#include <QTimer>
#include <QtTest/QTest>

#include "frame_fixture.h"
#include "images/PictureChoice.h"
#include "images/frmLargePictureFrame.h"

namespace {

using frame_test::FrameTest;

TEST_F(FrameTest, ThePictureButtonRunsTheCubeAndNothingOpensTheFullScreenWindowOverIt) {
    SetMaster("cubelaunchcount = 4, useslideshow = 1, usetimer = 1");
    ml::sCurrentEnvKey = "1";
    form->show();
    auto* check6 = form->findChild<QCheckBox*>("Check6");
    ASSERT_NE(check6, nullptr);
    check6->setChecked(false);
    QTest::mouseClick(check6, Qt::LeftButton, Qt::NoModifier, QPoint(8, check6->height() / 2));
    ASSERT_TRUE(ml::bWatchCube);

    ml::bFullScreen = true;
    ml::bSlideshowRunning = true;
    ml::bChangeImageByTimer = true;
    ml::lSlideCountdown = 1;
    bool ran = false;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
        ml::images::frmCubeIt* cube = ml::images::frmCubeIt::Loaded();
        if (!cube || !cube->model.running || ran) return;
        ran = true;
        // A tick of the seconds timer and a collection step while the cube is open.
        form->Context().pictures().SlideshowDuties();
        form->Context().pictures().ShowNextImage(1);
        EXPECT_FALSE(ml::images::LargePictureFrameLoaded());
        EXPECT_FALSE(ml::bLargeFrameActive);
        ml::bFullScreen = false;
        QTest::keyClick(cube, Qt::Key_Escape);
    });
    watch.start();
    form->DispatchToolbarButton("background");
    ml::bImageListSearched = false;
    ml::sCurrentImage.clear();

    EXPECT_TRUE(ran);
    EXPECT_FALSE(ml::bCubeViewOpen);
    EXPECT_EQ(ml::images::frmCubeIt::Loaded(), nullptr);
    EXPECT_FALSE(ml::images::LargePictureFrameLoaded());
    EXPECT_EQ(ml::sCurrentPageKey, "Scenery");
    EXPECT_TRUE(form->isVisible());
    // The closing stored the camera of the environment (the shipped -4, moved 0.001 off).
    auto rs = ml::Conn().execute("select cubez from e where b = '1'");
    EXPECT_NEAR(rs.field("cubez").toDouble(0), -3.999, 1e-5);
}

}  // namespace
