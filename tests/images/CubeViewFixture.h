#pragma once
// The rotating-cube view opened on a real OpenGL window over the images fixture: one picture in
// environment 1, the camera placed by that environment's cube columns, and the view run with a
// step called every few milliseconds while it is open.

#include <gtest/gtest.h>

#include <QImage>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <string>

#include "ImagesFixture.h"
#include "engine/EngineState.h"
#include "images/frmCubeIt.h"
#include "state/FrameState.h"
#include "state/ProgramState.h"

namespace imagestest {

// The colours of the four quarters of Quarters(): a mirrored or upside-down face puts them elsewhere.
inline const QRgb kTopLeft = qRgb(220, 30, 30), kTopRight = qRgb(30, 30, 220), kBottomLeft = qRgb(30, 200, 30),
                  kBottomRight = qRgb(230, 230, 30);

// A picture of four coloured quarters, so that a turn of the cube changes what the screen shows.
inline QImage Quarters() {
    QImage image(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            image.setPixel(x, y, x < 32 ? (y < 32 ? kTopLeft : kBottomLeft) : (y < 32 ? kTopRight : kBottomRight));
    return image;
}

class CubeViewTest : public ImagesTest {
protected:
    void SetUp() override {
        ImagesTest::SetUp();
        BuildPage();
    }
    void TearDown() override {
        ml::lPictureBackColor = 0;
        ml::sngKeyboardSensitivity = 1.0f;
        ml::bSlideshowRunning = false;
        ml::bCubeViewOpen = false;
        ImagesTest::TearDown();
    }

    // Makes `image`, saved as Images/<fileName>, environment 1's only picture, sets that
    // environment's cube columns (`cubeColumns`, an SQL assignment list) and makes it current, the
    // random zoom off.
    void ShowPicture(const QImage& image, const QString& fileName, const std::string& cubeColumns) {
        ml::Conn().execute("delete from imagedata");
        const QString picture = folder + "/Images/" + fileName;
        ASSERT_TRUE(image.save(picture));
        ml::Conn().execute("insert into imagedata (location, environment) select ?, a from e where b = '1'",
                           {picture.toStdString()});
        ml::Conn().execute("update e set " + cubeColumns + " where b = '1'");
        ml::sCurrentEnvKey = "1";
        ml::bRandomZoom = false;
    }

    // Runs the view; `step` is called every few milliseconds while it runs, with the open view
    // (with `onlyWhileRunning`, only while its model runs). openSeen tells whether the view was
    // flagged open while it showed.
    void Run(std::function<void(ml::images::frmCubeIt&)> step, bool onlyWhileRunning = false) {
        QTimer timer;
        timer.setInterval(2);
        QObject::connect(&timer, &QTimer::timeout, &timer, [&] {
            if (ml::images::frmCubeIt* view = ml::images::frmCubeIt::Loaded()) {
                openSeen = openSeen || ml::bCubeViewOpen;
                if (!onlyWhileRunning || view->model.running) step(*view);
            }
        });
        timer.start();
        ml::images::RunCubeView();
    }

    bool openSeen = false;
};

}  // namespace imagestest
