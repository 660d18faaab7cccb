// The rotating-cube view on a real OpenGL context (Mesa's software renderer under Xvfb): what it
// draws, how it is left, what it stores and what it does when it cannot be set up.

#include <gtest/gtest.h>

#include <QImage>
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>
#include <QtTest/QTest>

#include <functional>
#include <vector>

#include "CubeViewFixture.h"
#include "engine/EngineState.h"
#include "images/CubeSettings.h"
#include "images/PictureDisplay.h"
#include "images/frmCubeIt.h"
#include "images/frmLargePictureFrame.h"
#include "state/FrameState.h"
#include "state/ProgramState.h"

namespace {

using ml::images::frmCubeIt;

using imagestest::Quarters;

bool IsPictureColour(QRgb c) {
    for (QRgb p : {imagestest::kTopLeft, imagestest::kBottomLeft, imagestest::kTopRight, imagestest::kBottomRight})
        if (std::abs(qRed(c) - qRed(p)) + std::abs(qGreen(c) - qGreen(p)) + std::abs(qBlue(c) - qBlue(p)) < 40)
            return true;
    return false;
}

class CubeView : public imagestest::CubeViewTest {
protected:
    void SetUp() override {
        CubeViewTest::SetUp();
        ShowPicture(Quarters(), "quarters.png", "cubez = -4, cubex = 0, cubey = 0, cuberotation = 0.02, cubepitch = 0.01");
        ml::lPictureBackColor = 0x00604020;  // stored as 0x00BBGGRR: red 0x20, green 0x40, blue 0x60
        ml::sngKeyboardSensitivity = 1.0f / 1000.0f;
        ml::bSlideshowRunning = true;
    }

    // What the picture subsystem asked of the frame.
    std::vector<QString>& captions = frame.captions;
    std::vector<std::string>& pages = frame.pages;
};

TEST_F(CubeView, DrawsThePictureOverTheBackgroundAndTurnsFromFrameToFrame) {
    QImage first, later;
    std::int64_t firstAt = 0;
    Run([&](frmCubeIt& view) {
        view.SetFrameReadBack(true);
        if (first.isNull() && view.FrameCount() >= 2) {
            first = view.LastFrame();
            firstAt = view.FrameCount();
        } else if (!first.isNull() && later.isNull() && view.FrameCount() >= firstAt + 20) {
            later = view.LastFrame();
            QTest::keyClick(&view, Qt::Key_Escape);
        }
    });
    ASSERT_FALSE(first.isNull()) << (captions.empty() ? "" : captions.back().toStdString());
    ASSERT_FALSE(later.isNull());
    EXPECT_TRUE(openSeen);
    EXPECT_FALSE(ml::bCubeViewOpen);
    EXPECT_EQ(frmCubeIt::Loaded(), nullptr);

    const int w = first.width(), h = first.height();
    // Around the centre the front face shows the picture's quarters.
    for (const QPoint p : {QPoint(w / 2 - 12, h / 2 - 12), QPoint(w / 2 + 12, h / 2 - 12), QPoint(w / 2 - 12, h / 2 + 12),
                           QPoint(w / 2 + 12, h / 2 + 12)})
        EXPECT_TRUE(IsPictureColour(first.pixel(p))) << std::hex << first.pixel(p);
    EXPECT_EQ(first.pixel(2, 2) & 0xFFFFFF, 0x204060u);
    EXPECT_EQ(first.pixel(w - 3, h - 3) & 0xFFFFFF, 0x204060u);
    // The cube is not stretched: its front face, seen straight on, is about as wide as it is high.
    int left = w, right = 0, top = h, bottom = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if ((first.pixel(x, y) & 0xFFFFFF) != 0x204060u) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    ASSERT_LT(left, right);
    EXPECT_NEAR(static_cast<double>(right - left) / (bottom - top), 1.0, 0.25);

    int differing = 0;
    for (int y = 0; y < h; y += 4)
        for (int x = 0; x < w; x += 4)
            if (first.pixel(x, y) != later.pixel(x, y)) ++differing;
    EXPECT_GT(differing, 50);

    // Closing stored the camera and the spin, cleared the slideshow and went to "Edit Environment".
    EXPECT_FALSE(ml::bSlideshowRunning);
    EXPECT_EQ(pages, std::vector<std::string>{"Edit Environment"});
    EXPECT_NEAR(std::stod(Scalar("select cubez from e where b = '1'")), -3.999, 1e-5);
    EXPECT_NEAR(std::stod(Scalar("select cuberotation from e where b = '1'")), 0.02, 1e-6);
    EXPECT_EQ(Scalar("select keyboardsensitivity from e where b = '1'"), "1000");
}

TEST_F(CubeView, KeysAndMouseOnTheWindowSteerTheCube) {
    bool done = false;
    int stage = 0;
    Run([&](frmCubeIt& view) {
        if (!view.model.running || done) return;
        const QPoint centre(view.width() / 2, view.height() / 2);
        switch (stage++) {
        case 0: QTest::keyPress(&view, Qt::Key_Left); break;
        case 10: QTest::keyRelease(&view, Qt::Key_Left); break;
        case 11: QTest::keyClick(&view, Qt::Key_Plus, Qt::KeypadModifier); break;
        case 12: QTest::keyClick(&view, Qt::Key_Plus); break;  // the main keyboard's plus does nothing
        case 13: QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, centre); break;
        case 20:
            done = true;
            QTest::keyClick(&view, Qt::Key_Q);  // a letter ends the view
            break;
        default: break;
        }
    });
    EXPECT_TRUE(done);
    // The spin grew while Left was held; the camera moved by a number-pad step and a click.
    EXPECT_GT(std::stod(Scalar("select cuberotation from e where b = '1'")), 0.02);
    // (The number-pad step is 0.01 per frame of 1/60 s, so a little more or less for a tap.)
    EXPECT_NEAR(std::stod(Scalar("select cubez from e where b = '1'")), -3.999 + 0.01 + 0.1, 3e-3);
}

TEST_F(CubeView, AHiddenViewDrawsNothingUntilItIsShownAgain) {
    int stage = 0;
    int hiddenTicks = 0;
    std::int64_t atHide = 0;
    bool resumed = false;
    Run([&](frmCubeIt& view) {
        if (!view.model.running) return;
        if (stage == 0 && view.FrameCount() >= 3) {
            view.hide();
            atHide = view.FrameCount();
            stage = 1;
        } else if (stage == 1) {
            EXPECT_EQ(view.FrameCount(), atHide);
            if (++hiddenTicks == 50) {
                view.showFullScreen();
                stage = 2;
            }
        } else if (stage == 2 && view.FrameCount() > atHide + 3) {
            resumed = true;
            stage = 3;
            QTest::keyClick(&view, Qt::Key_Escape);
        }
    });
    EXPECT_EQ(hiddenTicks, 50);
    EXPECT_TRUE(resumed);
}

TEST_F(CubeView, WhileOpenAPictureGoesToTheMainWindowNotToAFullScreenWindowOverTheCube) {
    ml::bFullScreen = true;
    bool shown = false;
    Run([&](frmCubeIt& view) {
        if (!view.model.running || shown) return;
        shown = true;
        ml::images::DisplayNewImage(folder + "/Images/quarters.png");
        EXPECT_FALSE(ml::images::LargePictureFrameLoaded());
        QTest::keyClick(&view, Qt::Key_Escape);
    });
    ml::bFullScreen = false;
    EXPECT_TRUE(shown);
    EXPECT_FALSE(ml::images::LargePictureFrameLoaded());
}

TEST_F(CubeView, APictureThatCannotBeLoadedSaysSoInTheCaptionAndWritesNothing) {
    ml::Conn().execute("delete from imagedata");
    ml::Conn().execute("insert into imagedata (location, environment) select ?, a from e where b = '1'",
                       {(folder + "/not-a-picture.jpg").toStdString()});
    const std::string before = Scalar("select cubez || '/' || cuberotation || '/' || keyboardsensitivity from e where b = '1'");
    ml::images::RunCubeView();
    ASSERT_EQ(captions.size(), 1u);
    EXPECT_EQ(captions[0], "Error initializing DirectX.  Retry.");
    EXPECT_EQ(Scalar("select cubez || '/' || cuberotation || '/' || keyboardsensitivity from e where b = '1'"), before);
    EXPECT_TRUE(ml::bSlideshowRunning);  // the closing did not run
    EXPECT_FALSE(ml::bCubeViewOpen);
    EXPECT_TRUE(pages.empty());
}

// Without any OpenGL (the window system's "minimal" platform, in a program of its own) the view
// cannot make its context.
TEST_F(CubeView, AnOpenGLContextThatCannotBeMadeSaysSoInTheCaptionAndWritesNothing) {
    if (!qEnvironmentVariableIsSet("ML_CUBE_WITHOUT_OPENGL")) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "minimal");
        env.insert("ML_CUBE_WITHOUT_OPENGL", "1");
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=%1.%2").arg(info->test_suite_name(), info->name())});
        ASSERT_TRUE(child.waitForFinished(120000));
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
        return;
    }
    const std::string before = Scalar("select cubez || '/' || cuberotation || '/' || keyboardsensitivity from e");
    ml::images::RunCubeView();
    ASSERT_EQ(captions.size(), 1u);
    EXPECT_EQ(captions[0], "Error initializing DirectX.  Retry.");
    EXPECT_EQ(Scalar("select cubez || '/' || cuberotation || '/' || keyboardsensitivity from e"), before);
    EXPECT_TRUE(ml::bSlideshowRunning);
    EXPECT_FALSE(ml::bCubeViewOpen);
    EXPECT_TRUE(pages.empty());
}

}  // namespace
