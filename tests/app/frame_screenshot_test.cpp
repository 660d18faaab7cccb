// Pictures of the main window on each page, for looking at the layout. Runs only when
// MEADOWLIGHT_SCREENSHOT_DIR names a folder (under a real display: QT_QPA_PLATFORM=xcb).
#include <gtest/gtest.h>

#include <QApplication>
#include <QPixmap>

#include "frame_fixture.h"

namespace {

using frame_test::FrameTest;

void Settle() {
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
}

TEST_F(FrameTest, ScreenshotsOfEveryPage) {
    const QString out = qEnvironmentVariable("MEADOWLIGHT_SCREENSHOT_DIR");
    if (out.isEmpty()) GTEST_SKIP() << "MEADOWLIGHT_SCREENSHOT_DIR is not set";
    SetMaster("useslideshow = 0");
    ml::sCurrentEnvKey = "1";
    ml::sCurrentEnvName = "Forest Morning";
    form->setWindowTitle("Current Environment: Forest Morning");
    form->show();
    Settle();
    const std::vector<std::pair<std::string, QString>> pages = {
        {"Edit Environment", "edit-sounds"}, {"Preferences", "preferences"}, {"Networking", "networking"},
        {"Scenery", "scenery"},              {"Manage Images", "image-manager"},
        {"Manage Environments", "browser"}};
    for (const auto& [key, name] : pages) {
        if (key == "Manage Environments")
            form->DispatchToolbarButton("envman");
        else
            form->ProcessMenuItem(key);
        Settle();
        EXPECT_TRUE(form->grab().save(out + "/frame-" + name + ".png"));
    }
}

}  // namespace
