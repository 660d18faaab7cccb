// Pictures of the wired main window, checked for what they show: the start-up on a copy of the
// built program folder, then the pages "Scenery", "Edit Environment", "Preferences" and "Browse
// Environments" as the toolbar opens them, each with its key widgets drawn; and the real player
// started on each of those pages (the page shown last is the one it opens) on a display and in a
// pid namespace of its own, each page's picture drawn and different from the others. The
// pictures are also saved when MEADOWLIGHT_SCREENSHOT_DIR names a folder.
#include <QDirIterator>
#include <QToolBar>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QThread>

#include "environments/EnvironmentBrowser.h"
#include "own_namespace.h"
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

void SaveShot(const QImage& shot, const QString& name) {
    const QString out = ShotFolder();
    if (!out.isEmpty()) {
        EXPECT_TRUE(shot.save(out + "/" + name + ".png")) << name.toStdString();
    }
}

// The area of `w` in a picture of `top`.
QRect AreaIn(const QWidget* w, const QWidget* top) { return QRect(w->mapTo(top, QPoint(0, 0)), w->size()); }

TEST_F(StartupTest, WiredPagesOfTheBuiltProgramFolderShowTheirKeyWidgets) {
    CopyProgramFolder(QStringLiteral(MEADOWLIGHT_PROGRAM_DIR), folder);
    startup_test::SetConfKey(folder, "UpdateServer", server);
    platform::ReloadConfig();

    ASSERT_EQ(Run(), ml::startup::InitResult::Completed);
    Settle();
    struct Page {
        QString button;
        QString name;
        std::vector<std::pair<const char*, int>> widgets;  // object name, least number of colours drawn
    };
    const std::vector<Page> pages = {
        {"background", "scenery", {{"Frame19", 2}, {"Image1", 16}}},
        {"enviro", "edit-environment", {{"Frame8", 3}, {"Frame14", 3}}},
        {"preferences", "preferences", {{"framePreferences", 3}, {"Slider4", 3}, {"Check12", 3}}},
        {"envman", "browser", {{"Frame16", 3}, {"Picture4", 3}}},
    };
    for (const Page& page : pages) {
        SCOPED_TRACE(page.name.toStdString());
        form->DispatchToolbarButton(page.button);
        if (page.button == "background") {
            // The picture page without the slideshow running: the current environment's picture.
            ml::bSlideshowRunning = false;
            form->Context().pictures().ShowNextImage(1);
        }
        Settle();
        const QImage shot = form->grab().toImage();
        ASSERT_FALSE(shot.isNull());
        // The toolbar's icons are drawn on every page.
        EXPECT_GE(app_test::DistinctColours(shot, AreaIn(form->Toolbar1, form.get())), 16);
        for (const auto& [name, colours] : page.widgets) {
            SCOPED_TRACE(name);
            const QWidget* w = form->findChild<QWidget*>(QString::fromLatin1(name));
            ASSERT_NE(w, nullptr);
            EXPECT_TRUE(w->isVisible());
            EXPECT_GE(app_test::DistinctColours(shot, AreaIn(w, form.get())), colours);
        }
        if (page.button == "envman") {
            // The browser's first tile shows its environment's picture.
            ASSERT_NE(form->Browser, nullptr);
            const QWidget* tile = form->Browser->imgEnvCandidate(0);
            ASSERT_NE(tile, nullptr);
            EXPECT_TRUE(tile->isVisible());
            EXPECT_GE(app_test::DistinctColours(shot, AreaIn(tile, form.get())), 16);
        }
        SaveShot(shot, "wire-" + page.name);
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

constexpr const char* kRealPlayerChild = "MEADOWLIGHT_REAL_PLAYER_CHILD";

// The real player on each page, as this test program runs it a second time on a display of its
// own (xvfb-run) in a pid namespace of its own, where only this run's players live.
TEST_F(StartupTest, TheRealPlayerOpensEachPageItShowedLast) {
    const QString binary = QStringLiteral(MEADOWLIGHT_PROGRAM_DIR) + "/Meadowlight";
    ASSERT_TRUE(QFileInfo(binary).isExecutable()) << "the player is not built: " << binary.toStdString();
    if (qEnvironmentVariableIsEmpty(kRealPlayerChild)) {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kRealPlayerChild, "1");
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.remove("DISPLAY");
        run.setProcessEnvironment(env);
        run.setProcessChannelMode(QProcess::MergedChannels);
        app_test::StartInOwnPidNamespace(
            run, QStringLiteral("xvfb-run"),
            {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1280x1024x24"),
             QCoreApplication::applicationFilePath(),
             QStringLiteral("--gtest_filter=%1.%2").arg(QString::fromLatin1(info->test_suite_name()),
                                                         QString::fromLatin1(info->name()))});
        ASSERT_TRUE(run.waitForStarted(10000));
        const bool finished = run.waitForFinished(240000);
        const std::string output = run.readAll().toStdString();
        ASSERT_TRUE(finished) << output;
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << output;
        EXPECT_EQ(run.exitCode(), 0) << output;
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
        return;
    }

    // The second run: a real display, and no other player in this namespace.
    ASSERT_EQ(QGuiApplication::platformName(), QLatin1String("xcb"));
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
    std::vector<QImage> shots;
    for (const auto& [page, name] : pages) {
        SCOPED_TRACE(page);
        {
            auto conn = platform::db::Connection::open((program + "/main.mdb").toStdString(), password);
            conn->execute("update master set currenttoolbaritem = ?, startwithslideshow = 0", {page});
        }
        QProcess player;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("MEADOWLIGHT_HOME", program);
        env.insert("SDL_AUDIODRIVER", "dummy");
        env.insert("XDG_CONFIG_HOME", xdg);
        env.remove(kRealPlayerChild);
        player.setProcessEnvironment(env);
        player.setProcessChannelMode(QProcess::ForwardedChannels);
        player.start(program + "/Meadowlight", {});
        ASSERT_TRUE(player.waitForStarted(10000));
        // Long enough for the start, the sampler's first environment and a few sounds.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 6000 && player.state() == QProcess::Running) {
            QApplication::processEvents();
            QThread::msleep(50);
        }
        ASSERT_EQ(player.state(), QProcess::Running);
        const QImage shot = ChangedPart(empty, screen->grabWindow(0).toImage());
        ASSERT_FALSE(shot.isNull()) << "nothing of the player is on the screen";
        SaveShot(shot, "wire-real-" + name);
        // The main window is on the screen at about its design size, drawn, not one plain area.
        EXPECT_GE(shot.width(), 600);
        EXPECT_GE(shot.height(), 400);
        EXPECT_GE(app_test::DistinctColours(shot, shot.rect()), 64);
        EXPECT_LT(app_test::LargestColourShare(shot, shot.rect()), 0.9);
        // Below the toolbar the page itself is drawn.
        const QRect below(0, 60, shot.width(), shot.height() - 60);
        EXPECT_GE(app_test::DistinctColours(shot, below), 16);
        shots.push_back(shot);
        player.terminate();
        ASSERT_TRUE(player.waitForFinished(20000));
        EXPECT_EQ(player.exitStatus(), QProcess::NormalExit);
        Settle(10);
    }
    // Each start opened its own page: no two pictures are the same.
    for (std::size_t i = 0; i < shots.size(); ++i)
        for (std::size_t j = i + 1; j < shots.size(); ++j) {
            EXPECT_TRUE(shots[i] != shots[j]) << pages[i].first << " / " << pages[j].first;
        }
}

}  // namespace
