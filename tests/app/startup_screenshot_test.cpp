// Pictures of the splash window while the start-up writes its progress into it, and of the main
// window's first page after the start, over the complete shipped folder, checked for what they
// show: the splash picture over the whole window with the status line's text whole in its colour;
// the toolbar's icons, the environment's picture and the played sound's title on the Scenery page.
// The pictures go to the test's folder, or to MEADOWLIGHT_SCREENSHOT_DIR when it names one.
#include <QPixmap>
#include <QTest>
#include <QToolBar>

#include "images/SceneryPanel.h"
#include "startup_fixture.h"
#include "support/Pictures.h"

namespace {

using startup_test::StartupTest;

TEST_F(StartupTest, TheSplashAndTheFirstPageShowTheirPicturesAndTexts) {
    // The shipped folder, with its full-size pictures.
    ASSERT_NO_THROW(content::BuildProgramFolder(folder.toStdString()));
    startup_test::SetConfKey(folder, "UpdateServer", server);
    platform::ReloadConfig();
    ml::registry::Save(ml::registry::kPicturePathsRebuilt, "X");

    // The splash as the start-up shows it, taken when the sequence reports the sound buffers.
    const QString status = QStringLiteral("Initializing Sound Buffers");
    QImage splashShot;
    bool splashExposed = false;
    QRect pictureArea, statusArea;
    QColor statusColour;
    QSize statusInk;
    QString statusShown;
    ml::startup::SetStatusObserver([&](const QString& text) {
        ml::frmLogo* splash = ml::frmLogo::Instance();
        if (text != status || !splash || !splashShot.isNull()) return;
        splashExposed = QTest::qWaitForWindowExposed(splash);
        splashShot = splash->grab().toImage();
        pictureArea = pictures::AreaIn(splash->Image1, splash);
        statusArea = pictures::AreaIn(splash->Label1, splash);
        statusColour = splash->Label1->palette().color(QPalette::WindowText);
        statusInk = pictures::InkSize(splash->Label1);
        statusShown = splash->Label1->text();
    });
    std::unique_ptr<ml::frmMain> started;
    {
        ml::frmLogo splash;
        started = splash.RunStartup([&] { return std::move(form); });
    }
    ml::startup::SetStatusObserver({});
    ASSERT_NE(started, nullptr);
    form = std::move(started);

    ASSERT_FALSE(splashShot.isNull()) << "the start-up did not report \"" << status.toStdString() << "\"";
    EXPECT_TRUE(pictures::Save(splashShot, folder, "startup-splash"));
    EXPECT_TRUE(splashExposed);
    EXPECT_EQ(statusShown, status);
    // The picture covers the whole window and shows the drawn evening meadow.
    EXPECT_EQ(pictureArea, splashShot.rect());
    EXPECT_TRUE(pictures::ShowsAPicture(splashShot, pictureArea, 1000, 0.2));
    // The status line is drawn whole in its light colour over the picture.
    EXPECT_TRUE(pictures::ShowsTextWhole(splashShot, statusArea, statusColour, statusInk, 24));

    // The first page after the start: "Scenery" with the current environment's picture.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    EXPECT_EQ(ml::sCurrentPageKey, "Scenery");
    auto* scenery = qobject_cast<ml::pages::SceneryPanel*>(form->Frame19);
    ASSERT_NE(scenery, nullptr);
    // The picture and the title of the sound the start played last (the page's binder writes it
    // on its tick).
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !scenery->Image1->pixmap().isNull() && scenery->Image1->isVisible() && scenery->Label29->isVisible() &&
                   !scenery->Label29->text().isEmpty();
        },
        10000));
    QApplication::processEvents();
    const QImage shot = form->grab().toImage();
    EXPECT_TRUE(pictures::Save(shot, folder, "startup-scenery"));
    EXPECT_TRUE(pictures::NotBlank(shot));
    EXPECT_GE(pictures::DistinctColours(shot, pictures::AreaIn(form->Toolbar1, form.get())), 16);
    EXPECT_TRUE(pictures::ShowsAPicture(shot, pictures::AreaIn(scenery->Image1, form.get()), 256, 0.3));
    // The picture lies inside the page, centred across it.
    const QRect page = pictures::AreaIn(scenery, form.get()).intersected(form->rect());
    const QRect picture = pictures::AreaIn(scenery->Image1, form.get());
    EXPECT_TRUE(page.adjusted(-1, -1, 1, 1).contains(picture)) << pictures::Describe(picture) << " in "
                                                               << pictures::Describe(page);
    EXPECT_LE(std::abs(picture.center().x() - page.center().x()), 2);
    // The title of the sound the start played last is drawn whole over the picture.
    EXPECT_TRUE(pictures::ShowsTextWholeOver(shot, pictures::PictureWithout(form.get(), scenery->Label29),
                                             pictures::AreaIn(scenery->Label29, form.get()),
                                             scenery->Label29->palette().color(QPalette::WindowText),
                                             pictures::InkSize(scenery->Label29)))
        << scenery->Label29->text().toStdString();
}

}  // namespace
