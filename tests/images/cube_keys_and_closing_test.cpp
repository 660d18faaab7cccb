// The rotating-cube view on a real OpenGL window: what its closing stores (the decimal values the
// view worked with) and which keys end it (a key pressed while it shows, never the repeats of a
// key held down from before it opened, such as the Enter that closed the introduction).

#include <gtest/gtest.h>

#include <QImage>
#include <QTimer>
#include <QtTest/QTest>

#include <functional>

#include "CubeViewFixture.h"
#include "engine/EngineState.h"
#include "images/CubeModel.h"
#include "images/CubeSettings.h"
#include "images/frmCubeIt.h"
#include "state/FrameState.h"
#include "state/ProgramState.h"

namespace {

using ml::images::frmCubeIt;

class CubeKeys : public imagestest::CubeViewTest {
protected:
    void SetUp() override {
        CubeViewTest::SetUp();
        QImage image(32, 32, QImage::Format_RGB32);
        image.fill(qRgb(200, 120, 40));
        ShowPicture(image, "plain.png",
                    "cubez = -4, cubex = 0.3, cubey = -0.7, cuberotation = 0.02, cubepitch = 0.01, cubespeed = 0");
        ml::sngKeyboardSensitivity = 1.0f / 700.0f;
    }
    // Runs the view; `step` is called every few milliseconds while it is open and running.
    void Run(std::function<void(frmCubeIt&)> step) { CubeViewTest::Run(std::move(step), true); }
    // A key event from the window system, as the keyboard's auto-repeat gives it when `repeat`.
    static void Key(frmCubeIt& view, QEvent::Type type, Qt::Key key, const QString& text, bool repeat) {
        qt_handleKeyEvent(&view, type, key, Qt::NoModifier, text, repeat);
    }
};

}  // namespace

TEST_F(CubeKeys, TheClosingStoresTheDecimalValuesOfTheView) {
    bool ended = false;
    Run([&](frmCubeIt& view) {
        if (view.FrameCount() < 3 || ended) return;
        ended = true;
        QTest::keyClick(&view, Qt::Key_Escape);
    });
    ASSERT_TRUE(ended);
    // The step of 0.01, the camera moved on by 0.001 and the rates are stored as those decimals.
    EXPECT_EQ(Scalar("select cubespeed from e where b = '1'"), "0.01");
    EXPECT_EQ(Scalar("select cubez from e where b = '1'"), "-3.999");
    EXPECT_EQ(Scalar("select cubex from e where b = '1'"), "0.3");
    EXPECT_EQ(Scalar("select cubey from e where b = '1'"), "-0.7");
    EXPECT_EQ(Scalar("select cuberotation from e where b = '1'"), "0.02");
    EXPECT_EQ(Scalar("select keyboardsensitivity from e where b = '1'"), "700");
    EXPECT_EQ(Scalar("select cubepitch from e where b = '1'"), "0.01");
}

TEST(CubeDecimals, AFloatIsStoredAsTheDecimalItStandsFor) {
    struct Case {
        float value;
        double decimal;
    } cases[] = {{0.01f, 0.01}, {-3.999f, -3.999}, {0.0f, 0.0}, {1e-7f, 1e-7}, {123456.7f, 123456.7}, {-0.125f, -0.125}};
    for (const Case& c : cases) EXPECT_EQ(ml::images::DecimalOf(c.value), c.decimal) << c.value;
}

TEST_F(CubeKeys, TheRepeatsOfAnEnterHeldFromBeforeTheViewDoNotEndItAFreshPressDoes) {
    int frames = 0;
    bool stillRunning = false;
    bool pressed = false;
    Run([&](frmCubeIt& view) {
        if (pressed) return;
        // The Enter that closed the introduction is still held: the keyboard repeats it, and a
        // held letter and Escape repeat as well.
        Key(view, QEvent::KeyPress, Qt::Key_Return, QStringLiteral("\r"), true);
        Key(view, QEvent::KeyPress, Qt::Key_Q, QStringLiteral("q"), true);
        Key(view, QEvent::KeyPress, Qt::Key_Escape, QStringLiteral("\x1b"), true);
        if (++frames < 40) return;
        stillRunning = view.model.running;
        // The user lets go of Enter and presses it again while the view shows.
        Key(view, QEvent::KeyRelease, Qt::Key_Return, QStringLiteral("\r"), false);
        pressed = true;
        Key(view, QEvent::KeyPress, Qt::Key_Return, QStringLiteral("\r"), false);
    });
    EXPECT_TRUE(stillRunning);
    EXPECT_TRUE(pressed);
    EXPECT_FALSE(ml::bCubeViewOpen);
}
