// The rotating-cube view's mesh and camera keys on a real OpenGL context (Mesa's software renderer
// under Xvfb): every face, turned towards the camera, shows the picture the right way round (read
// back from the frames drawn), and of the minus keys only the number pad's moves the camera.

#include <gtest/gtest.h>

#include <QImage>
#include <QMatrix4x4>
#include <QTimer>
#include <QtTest/QTest>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "CubeViewFixture.h"
#include "engine/EngineState.h"
#include "images/CubeModel.h"
#include "images/frmCubeIt.h"
#include "state/FrameState.h"
#include "state/ProgramState.h"

namespace {

using ml::images::frmCubeIt;

using imagestest::kBottomLeft;
using imagestest::kBottomRight;
using imagestest::kTopLeft;
using imagestest::kTopRight;
using imagestest::Quarters;

bool Near(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) < 40;
}

std::string Name(QRgb c) {
    if (Near(c, kTopLeft)) return "top left (red)";
    if (Near(c, kTopRight)) return "top right (blue)";
    if (Near(c, kBottomLeft)) return "bottom left (green)";
    if (Near(c, kBottomRight)) return "bottom right (yellow)";
    return "no quarter of the picture";
}

class CubeMesh : public imagestest::CubeViewTest {
protected:
    void SetUp() override {
        CubeViewTest::SetUp();
        // The camera straight in front of the cube, which stands still.
        ShowPicture(Quarters(), "quarters.png",
                    "cubez = -4, cubex = 0, cubey = 0, cuberotation = 0, cubepitch = 0, pitch = 0");
        ml::lPictureBackColor = 0x00604020;
        ml::sngKeyboardSensitivity = 1.0f / 1000.0f;
    }
};

// The turn of the cube that brings a face to the camera (which looks along +z from the front), the
// picture's top upwards: the side faces as the cube spins about its upright axis, the top and the
// bottom face as it tips over forwards or backwards.
struct Face {
    const char* name;
    QMatrix4x4 turn;  // row by row
};

const Face kFaces[] = {
    {"front (z = -1)", QMatrix4x4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)},
    {"back (z = 1)", QMatrix4x4(-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1)},
    {"left (x = -1)", QMatrix4x4(0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1)},
    {"right (x = 1)", QMatrix4x4(0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1)},
    {"top (y = 1)", QMatrix4x4(1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1)},
    {"bottom (y = -1)", QMatrix4x4(1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1)},
};

}  // namespace

TEST_F(CubeMesh, EveryFaceTurnedToTheCameraShowsThePictureTheRightWayRound) {
    std::vector<QImage> frames;
    std::size_t face = 0;
    std::int64_t shownAt = -1;
    Run([&](frmCubeIt& view) {
        // Frames drawn after the last face was read (while the Escape takes effect) are left alone.
        if (!view.model.running || face >= std::size(kFaces)) return;
        view.SetFrameReadBack(true);
        if (shownAt < 0) {
            view.model.spinRate = 0;
            view.model.pitchRate = 0;
            view.model.world = kFaces[face].turn;
            shownAt = view.FrameCount();
        } else if (view.FrameCount() >= shownAt + 2) {
            frames.push_back(view.LastFrame());
            shownAt = -1;
            if (++face == std::size(kFaces)) QTest::keyClick(&view, Qt::Key_Escape);
        }
    });
    ASSERT_EQ(frames.size(), std::size(kFaces)) << (frame.captions.empty() ? "" : frame.captions.back().toStdString());
    for (std::size_t f = 0; f < frames.size(); ++f) {
        SCOPED_TRACE(kFaces[f].name);
        const QImage& image = frames[f];
        // The face is the square of picture colours around the centre.
        int left = image.width(), right = 0, top = image.height(), bottom = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if ((image.pixel(x, y) & 0xFFFFFF) != 0x204060u) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
        ASSERT_LT(left + 40, right);
        ASSERT_LT(top + 40, bottom);
        const int x1 = left + (right - left) / 5, x2 = right - (right - left) / 5;
        const int y1 = top + (bottom - top) / 5, y2 = bottom - (bottom - top) / 5;
        EXPECT_EQ(Name(image.pixel(x1, y1)), Name(kTopLeft));
        EXPECT_EQ(Name(image.pixel(x2, y1)), Name(kTopRight));
        EXPECT_EQ(Name(image.pixel(x1, y2)), Name(kBottomLeft));
        EXPECT_EQ(Name(image.pixel(x2, y2)), Name(kBottomRight));
    }
}

TEST_F(CubeMesh, OnlyTheNumberPadsMinusMovesTheCameraAway) {
    // One tap every few frames, so that no two fall into one frame's reading; the camera's z before
    // each tap and at the end.
    std::vector<float> z;
    std::int64_t lastAt = -100;
    bool done = false;
    Run([&](frmCubeIt& view) {
        if (!view.model.running || done || view.FrameCount() < lastAt + 4) return;
        lastAt = view.FrameCount();
        z.push_back(view.ZFactor());
        switch (z.size()) {
        case 1:
        case 2: QTest::keyClick(&view, Qt::Key_Minus, Qt::KeypadModifier); break;
        case 3:
        case 4: QTest::keyClick(&view, Qt::Key_Minus); break;
        default:
            done = true;
            QTest::keyClick(&view, Qt::Key_Escape);
            break;
        }
    });
    ASSERT_TRUE(done);
    ASSERT_EQ(z.size(), 5u);
    // A tap of the number pad's minus is one step of 0.01 per frame of 1/60 s it is seen in.
    for (int tap : {0, 1}) {
        EXPECT_LT(z[tap + 1], z[tap] - 0.002f) << "number pad minus, tap " << tap;
        EXPECT_GT(z[tap + 1], z[tap] - 0.05f) << "number pad minus, tap " << tap;
    }
    // The main keyboard's minus does nothing.
    EXPECT_EQ(z[3], z[2]);
    EXPECT_EQ(z[4], z[2]);
    EXPECT_NEAR(std::stod(Scalar("select cubez from e where b = '1'")), z[4], 1e-5);
}
