// Pictures of the splash window and of the main window after the start-up, for looking at them.
// Runs only when MEADOWLIGHT_SCREENSHOT_DIR names a folder (under a real display:
// QT_QPA_PLATFORM=xcb).
#include <QPixmap>
#include <QScreen>

#include "startup_fixture.h"

namespace {

using startup_test::StartupTest;

void Settle() {
    for (int i = 0; i < 30; ++i) QApplication::processEvents();
}

TEST_F(StartupTest, ScreenshotsOfTheSplashAndTheFirstPage) {
    const QString out = qEnvironmentVariable("MEADOWLIGHT_SCREENSHOT_DIR");
    if (out.isEmpty()) GTEST_SKIP() << "MEADOWLIGHT_SCREENSHOT_DIR is not set";
    // The shipped folder, with its full-size pictures.
    ASSERT_NO_THROW(content::BuildProgramFolder(folder.toStdString()));
    startup_test::SetConfKey(folder, "UpdateServer", server);
    platform::ReloadConfig();
    ml::registry::Save(ml::registry::kPicturePathsRebuilt, "X");

    ml::frmLogo splash;
    splash.Image1->setGeometry(0, 0, splash.width(), splash.height());
    splash.Image1->setPixmap(ml::frmLogo::SplashPicture(splash.size()));
    splash.Label1->raise();
    splash.show();
    splash.MarkSplashShown();
    ml::Module1::SetSplashStatus("Initializing Sound Buffers");
    Settle();
    EXPECT_TRUE(splash.grab().save(out + "/startup-splash.png"));
    splash.close();

    ASSERT_EQ(Run(), ml::startup::InitResult::Completed);
    Settle();
    ml::services::ShowNextImage(*form, 1, 1, 0, 0);
    Settle();
    EXPECT_EQ(ml::sCurrentPageKey, "Scenery");
    EXPECT_TRUE(form->grab().save(out + "/startup-scenery.png"));
}

}  // namespace
