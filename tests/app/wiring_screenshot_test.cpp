// Pictures of the wired main window, for looking at them: the start-up on a copy of the built
// program folder, then the pages "Scenery", "Edit Environment", "Preferences" and "Browse
// Environments" as the toolbar opens them; and the real player started on each of those pages
// (the page shown last is the one it opens). Runs only when MEADOWLIGHT_SCREENSHOT_DIR names a
// folder, under a real display (QT_QPA_PLATFORM=xcb).
#include <QDirIterator>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QThread>

#include "shell/desktop/Processes.h"
#include "startup_fixture.h"

namespace {

using startup_test::StartupTest;

void Settle(int rounds = 30) {
    for (int i = 0; i < rounds; ++i) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
}

// Copies the built program folder's content (not its programs) into `to`.
void CopyProgramFolder(const QString& from, const QString& to) {
    QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString relative = QDir(from).relativeFilePath(file);
        if (relative == "Meadowlight" || relative == "MeadowlightFetch") continue;
        const QString target = to + "/" + relative;
        QDir().mkpath(QFileInfo(target).path());
        QFile::remove(target);
        ASSERT_TRUE(QFile::copy(file, target)) << relative.toStdString();
    }
}

QString ShotFolder() { return qEnvironmentVariable("MEADOWLIGHT_SCREENSHOT_DIR"); }

bool OnRealDisplay() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

TEST_F(StartupTest, WiredPagesOfTheBuiltProgramFolder) {
    const QString out = ShotFolder();
    if (out.isEmpty()) GTEST_SKIP() << "MEADOWLIGHT_SCREENSHOT_DIR is not set";
    CopyProgramFolder(QStringLiteral(MEADOWLIGHT_PROGRAM_DIR), folder);
    startup_test::SetConfKey(folder, "UpdateServer", server);
    platform::ReloadConfig();

    ASSERT_EQ(Run(), ml::startup::InitResult::Completed);
    Settle();
    const std::vector<std::pair<QString, QString>> pages = {
        {"background", "scenery"}, {"enviro", "edit-environment"}, {"preferences", "preferences"}, {"envman", "browser"}};
    for (const auto& [button, name] : pages) {
        form->DispatchToolbarButton(button);
        if (button == "background") {
            // The picture page without the slideshow running: the current environment's picture.
            ml::bSlideshowRunning = false;
            ml::services::ShowNextImage(*form, 1, 0, 0, 0);
        }
        Settle();
        EXPECT_TRUE(form->grab().save(out + "/wire-" + name + ".png")) << name.toStdString();
    }
}

// The part of `now` that differs from `before` (the screen without the player).
QImage ChangedPart(const QImage& before, const QImage& now) {
    int left = now.width(), top = now.height(), right = -1, bottom = -1;
    for (int y = 0; y < now.height(); ++y)
        for (int x = 0; x < now.width(); ++x)
            if (before.pixel(x, y) != now.pixel(x, y)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (right < 0) return {};
    return now.copy(left, top, right - left + 1, bottom - top + 1);
}

TEST_F(StartupTest, TheRealPlayerOpensEachPageItShowedLast) {
    const QString out = ShotFolder();
    if (out.isEmpty()) GTEST_SKIP() << "MEADOWLIGHT_SCREENSHOT_DIR is not set";
    if (!OnRealDisplay()) GTEST_SKIP() << "needs a real display (QT_QPA_PLATFORM=xcb)";
    const QString binary = QStringLiteral(MEADOWLIGHT_PROGRAM_DIR) + "/Meadowlight";
    if (!QFileInfo(binary).isExecutable()) GTEST_SKIP() << "the player is not built";
    if (ml::IsAnotherInstanceRunning()) GTEST_SKIP() << "another player runs for this user";

    const QString program = folder + "/program";
    CopyProgramFolder(QStringLiteral(MEADOWLIGHT_PROGRAM_DIR), program);
    ASSERT_TRUE(QFile::copy(binary, program + "/Meadowlight"));
    startup_test::SetConfKey(program, "UpdateServer", server);
    // The player's own settings: no tips window over the main window.
    const QString xdg = folder + "/xdg";
    platform::SetUserSettingsFileForTesting(xdg + "/Meadowlight/settings.ini");
    ml::registry::Save(ml::registry::kTipsAtStart, "False");
    platform::SetUserSettingsFileForTesting(folder + "/settings.ini");

    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QImage empty = screen->grabWindow(0).toImage();
    const std::vector<std::pair<std::string, QString>> pages = {{"Scenery", "scenery"},
                                                                {"Edit Environment", "edit-environment"},
                                                                {"Preferences", "preferences"},
                                                                {"Manage Environments", "browser"}};
    const std::string password = platform::LoadProgramConfig(program).databasePassword.toStdString();
    for (const auto& [page, name] : pages) {
        {
            auto conn = platform::db::Connection::open((program + "/main.mdb").toStdString(), password);
            conn->execute("update master set currenttoolbaritem = ?, startwithslideshow = 0", {page});
        }
        QProcess player;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("MEADOWLIGHT_HOME", program);
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("SDL_AUDIODRIVER", "dummy");
        env.insert("XDG_CONFIG_HOME", xdg);
        player.setProcessEnvironment(env);
        player.setProcessChannelMode(QProcess::ForwardedChannels);
        player.start(program + "/Meadowlight", {});
        ASSERT_TRUE(player.waitForStarted(10000));
        // Long enough for the start, the sampler's first environment and a few sounds.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 5000 && player.state() == QProcess::Running) {
            QApplication::processEvents();
            QThread::msleep(50);
        }
        ASSERT_EQ(player.state(), QProcess::Running) << page;
        const QImage shot = ChangedPart(empty, screen->grabWindow(0).toImage());
        EXPECT_FALSE(shot.isNull()) << page;
        EXPECT_TRUE(shot.save(out + "/wire-real-" + name + ".png")) << page;
        player.terminate();
        ASSERT_TRUE(player.waitForFinished(20000)) << page;
        EXPECT_EQ(player.exitStatus(), QProcess::NormalExit) << page;
        Settle(10);
    }
}

}  // namespace
