// A picture of the colour window, for looking at it. Runs only when MEADOWLIGHT_SCREENSHOT_DIR
// names a folder (under a real display: QT_QPA_PLATFORM=xcb).

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPixmap>

#include "state/ProgramState.h"
#include "controls/OleColor.h"
#include "appearance/frmColor.h"

namespace {

TEST(ColorWindow, ScreenshotOfTheWindowAfterAPick) {
    const QString out = qEnvironmentVariable("MEADOWLIGHT_SCREENSHOT_DIR");
    if (out.isEmpty()) GTEST_SKIP() << "MEADOWLIGHT_SCREENSHOT_DIR is not set";
    ml::lFormColor = 0x00C8D8E0;
    ml::frmColor w;
    w.show();
    for (int i = 0; i < 30; ++i) QApplication::processEvents();
    w.SetPreviewColor(ml::QColorToOle(QColor(w.pctCube->image().pixel(150, 120))));
    for (int i = 0; i < 30; ++i) QApplication::processEvents();
    EXPECT_TRUE(w.grab().save(out + "/color.png"));
}

}  // namespace
