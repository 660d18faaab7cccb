// What a new user meets on the pages of the started player, driven through the real widgets after
// a real start-up over the small program folder: the channel meter and the play counters of the
// Preferences page, the sound title and the pictures of the Scenery page, the full-screen window
// of a maximised window and the "Show Image" box at start.
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <QToolButton>

#include "images/SceneryPanel.h"
#include "app/preferences/PreferencesPanel.h"
#include "app/startup/MainWindowLoad.h"
#include "engine/Engine.h"
#include "environments/EnvironmentBrowser.h"
#include "images/frmLargePictureFrame.h"
#include "startup_fixture.h"
#include "support/Pictures.h"

namespace {

using startup_test::StartupTest;

class PlayerPages : public StartupTest {
protected:
    // The count since the start is the program's own: each test is a start of its own.
    void SetUp() override {
        StartupTest::SetUp();
        ml::dblProcessedSinceStart = 0;
    }
    void TearDown() override {
        StartupTest::TearDown();
        ml::dblProcessedSinceStart = 0;
        ml::bPlayWhileMuted = false;
    }
    void Start() {
        ASSERT_EQ(Run(), ml::startup::InitResult::Completed);
        ASSERT_TRUE(form->isVisible());
        Settle();
    }
    // Lets the window's own timers (the caption and title binder, the panel refresh) run.
    void Settle(int ms = 350) {
        QTest::qWait(ms);
        QApplication::processEvents();
    }
    void ClickToolbar(const char* key) {
        QToolButton* b = form->ToolbarButton(QString::fromLatin1(key));
        ASSERT_NE(b, nullptr) << key;
        QTest::mouseClick(b, Qt::LeftButton);
        QApplication::processEvents();
    }
    ml::preferences::PreferencesPanel* Panel() {
        return form->framePreferences->findChild<ml::preferences::PreferencesPanel*>();
    }
    // The one-shot sounds of the current environment that have their file.
    std::vector<std::string> OneShots() {
        std::vector<std::string> keys;
        auto rs = ml::Conn().execute("select pk from [" + ml::sCurrentEnvKey +
                                     "] where a <> 'Sound Loops' and a <> 'Brainwaves' and loaded = 1 order by pk");
        for (; !rs.eof(); rs.moveNext()) keys.push_back(rs.field("pk").toText(""));
        return keys;
    }
    bool Play(const std::string& key) { return ml::engine::PlaySoundFromFile(key, 0, true, -1, false); }
    template <typename W>
    W* Control(const char* name) {
        return form->findChild<W*>(QString::fromLatin1(name));
    }
};

TEST_F(PlayerPages, ThePreferencesMeterCountsTheOneShotsPlayingWhileThePageShows) {
    Start();
    ClickToolbar("preferences");
    ASSERT_TRUE(Panel()->isVisible());
    const std::vector<std::string> keys = OneShots();
    ASSERT_GE(keys.size(), 2u);
    // The random schedulers rest, so that only the two sounds started here play one-shots.
    ml::engine::Timer1().SetEnabled(false);
    ml::engine::Timer2().SetEnabled(false);
    ml::bPlayWhileMuted = true;
    ASSERT_TRUE(Play(keys[0]));
    ASSERT_TRUE(Play(keys[1]));
    clock->Advance(600);  // Timer11 ticks
    // One more than the channels that play a one-shot at the tick.
    int playing = 0;
    for (std::int32_t i = 1; i <= ml::lChannelCount - 1; ++i)
        if (auto* b = ml::DX8Sound::Buffer(i); b && b->getStatus().value_or(0) == 1) ++playing;
    EXPECT_GE(playing, 2);
    // The page shows what the tick measured.
    Settle();
    EXPECT_EQ(Panel()->ProgressBar1->value(), playing + 1);
    EXPECT_EQ(Panel()->ProgressBar1->maximum(), ml::lChannelCount);
    ml::bPlayWhileMuted = false;
}

// A page that is not shown does no work for the eye: its refresh and the channel meter's timer
// rest, and what the engine wrote meanwhile is on the page the moment it shows again.
TEST_F(PlayerPages, AHiddenPageRestsAndIsUpToDateTheMomentItShowsAgain) {
    Start();
    ClickToolbar("preferences");
    ASSERT_TRUE(Panel()->isVisible());
    EXPECT_TRUE(ml::engine::Timer11().Enabled());
    ClickToolbar("enviro");
    ASSERT_TRUE(form->Frame8->isVisible());
    ASSERT_FALSE(Panel()->isVisible());
    clock->Advance(600);  // the meter's tick finds the page hidden
    EXPECT_FALSE(ml::engine::Timer11().Enabled());

    ml::engine::Host().Label23 = "4242";
    ClickToolbar("preferences");
    EXPECT_EQ(Panel()->Label23->text(), QStringLiteral("4242"));
    EXPECT_TRUE(ml::engine::Timer11().Enabled());

    ml::engine::Host().Frame14Caption = "Edit Sounds for the hidden page";
    ClickToolbar("enviro");
    EXPECT_EQ(form->Frame8->Frame14->title(), QStringLiteral("Edit Sounds for the hidden page"));
}

TEST_F(PlayerPages, AChangeOfSoundDeviceKeepsTheTotalOfPlaysEver) {
    SetMaster("totalprocessed = 40");
    Start();
    ClickToolbar("preferences");
    const std::vector<std::string> keys = OneShots();
    ASSERT_GE(keys.size(), 3u);
    ml::bPlayWhileMuted = true;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Play(keys[static_cast<std::size_t>(i)]));
    const std::int64_t counted = ml::curTotalProcessed;
    ASSERT_GE(counted, 43);
    // The machine has one output device; a second entry stands for another one.
    QComboBox* combo = Panel()->Combo4;
    Panel()->SetDeviceList({combo->itemText(0), QStringLiteral("Second Device")});
    combo->setFocus();
    ASSERT_EQ(combo->count(), 2);
    QTest::keyClick(combo, Qt::Key_Down);  // the user picks the other device
    Settle();
    ASSERT_EQ(Master("defaultdriver"), "Second Device");  // the change ran the start-up again
    // No play is lost from the stored total, and the count goes on from where it was.
    EXPECT_GE(std::stoll(Master("totalprocessed")), counted);
    EXPECT_GE(ml::curTotalProcessed, counted);
    const std::int64_t before = ml::curTotalProcessed;
    ASSERT_TRUE(Play(keys[0]));
    EXPECT_EQ(ml::curTotalProcessed, before + 1);
    Settle();
    EXPECT_EQ(Panel()->Label33->text(), QLocale().toString(static_cast<qlonglong>(ml::curTotalProcessed)));
    EXPECT_GE(Panel()->Label33->text().remove(QLocale().groupSeparator()).toLongLong(),
              Panel()->Label23->text().remove(QLocale().groupSeparator()).toLongLong());
    ml::bPlayWhileMuted = false;
}

TEST_F(PlayerPages, WithShowSoundTitleTickedTheSceneryPageShowsTheTitleOfTheSoundPlayed) {
    SetMaster("showlabel = 0");
    Start();
    ClickToolbar("manageslideshow");
    auto* check20 = Control<QCheckBox>("Check20");
    ASSERT_NE(check20, nullptr);
    ASSERT_FALSE(check20->isChecked());
    QTest::mouseClick(check20, Qt::LeftButton, {}, QPoint(8, check20->height() / 2));
    ASSERT_TRUE(check20->isChecked());
    ClickToolbar("background");
    ASSERT_TRUE(form->Frame19->isVisible());
    ml::startup::BindActivation(*form);  // the main window's Load handler binds its models so
    const std::vector<std::string> keys = OneShots();
    ASSERT_FALSE(keys.empty());
    ml::bPlayWhileMuted = true;
    ASSERT_TRUE(Play(keys[0]));
    ml::bPlayWhileMuted = false;
    Settle();
    auto rs = ml::Conn().execute("select b from [" + ml::sCurrentEnvKey + "] where pk = ?", {keys[0]});
    const QString title = QString::fromStdString(rs.field("b").toText(""));
    ASSERT_FALSE(title.trimmed().isEmpty());
    QLabel* label = form->Frame19->Label29;
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->text(), title);
}

TEST_F(PlayerPages, ShowImageAtStartIsTheStoredSlideshowSetting) {
    struct Case {
        const char* stored;
        bool ticked;
    };
    for (const Case c : {Case{"0", false}, Case{"Null", false}, Case{"1", true}}) {
        SCOPED_TRACE(c.stored);
        TearDown();
        SetUp();
        SetMaster(std::string("useslideshow = ") + c.stored);
        Start();
        auto* check27 = Control<QCheckBox>("Check27");
        ASSERT_NE(check27, nullptr);
        EXPECT_EQ(check27->isChecked(), c.ticked);
        EXPECT_EQ(ml::engine::Host().Check27.Ticked(), c.ticked);
    }
}

// The picture page's visible area below the toolbar, in window coordinates.
QRect PictureArea(ml::frmMain& f) {
    const QPoint origin = f.Frame19->mapTo(&f, QPoint(0, 0));
    return QRect(origin, f.Frame19->size()).intersected(QRect(QPoint(0, 0), f.size()));
}

QRect InWindow(ml::frmMain& f, QWidget* w) { return QRect(w->mapTo(&f, QPoint(0, 0)), w->size()); }

TEST_F(PlayerPages, AStretchedPictureFitsInsideTheAreaBelowTheToolbar) {
    SetMaster("stretchimage = 1");
    Start();
    ClickToolbar("background");
    ClickToolbar("background");  // the next picture, fitted for the window as it is now
    QLabel* image = form->Frame19->Image1;
    ASSERT_FALSE(image->pixmap().isNull());
    const QRect area = PictureArea(*form);
    const QRect shown = InWindow(*form, image);
    EXPECT_TRUE(area.adjusted(-1, -1, 1, 1).contains(shown))
        << "area " << area.x() << "," << area.y() << " " << area.width() << "x" << area.height() << "; picture "
        << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height();
}

TEST_F(PlayerPages, TheFirstPictureIsFittedForTheWindowAsItShows) {
    SetMaster("stretchimage = 1");
    Start();
    QLabel* image = form->Frame19->Image1;
    ASSERT_FALSE(image->pixmap().isNull());
    // The first picture of the start sits inside the window's picture area and in its middle.
    const QRect area = PictureArea(*form);
    const QRect first = InWindow(*form, image);
    EXPECT_TRUE(area.adjusted(-1, -1, 1, 1).contains(first));
    EXPECT_LE(std::abs(first.center().x() - area.center().x()), 2);
    EXPECT_LE(std::abs(first.center().y() - area.center().y()), 2);
}

TEST_F(PlayerPages, MaximisingOnTheSceneryPageShowsTheCurrentPictureFullScreenAtOnce) {
    SetMaster("useslideshow = 1, fullscreenmode = 0");
    Start();
    ClickToolbar("background");
    ASSERT_TRUE(form->Frame19->isVisible());
    bool filled = false;
    bool shown = false;
    // The picture page waits while the full-screen window is open; a key there leaves it.
    QTimer guard1;
    guard1.setSingleShot(true);
    QObject::connect(&guard1, &QTimer::timeout, [&] {
        ml::images::frmLargePictureFrame* large = ml::images::frmLargePictureFrame::Loaded();
        if (!large) return;
        shown = large->isVisible();
        filled = !large->Image1->pixmap().isNull() && large->Image1->isVisible() && large->Image1->width() > 0;
        QTest::keyClick(large, Qt::Key_Escape);
    });
    guard1.start(300);
    QTimer guard2;
    guard2.setSingleShot(true);
    QObject::connect(&guard2, &QTimer::timeout, [] {
        if (auto* large = ml::images::frmLargePictureFrame::Loaded()) QTest::keyClick(large, Qt::Key_Escape);
    });
    guard2.start(3000);
    form->setWindowState(Qt::WindowMaximized);
    Settle(500);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(filled);
}

}  // namespace

namespace {

// A picture of the screen while the maximised window's picture page shows full screen, checked
// for what it shows: the full-screen window over the whole screen, the environment's picture
// drawn in it (the main window's picture, scaled), the picture background around it and the
// sound's title drawn whole over it. The picture goes to the test's folder, or to
// MEADOWLIGHT_SCREENSHOT_DIR when it names one.
TEST_F(PlayerPages, TheMaximisedSceneryPageShowsThePictureAndTheTitleFullScreen) {
    SetMaster("useslideshow = 1, fullscreenmode = 0, showlabel = 1");
    Start();
    ClickToolbar("background");
    struct Seen {
        bool ready = false;
        QImage screen, window, windowWithoutTitle, picture;
        QRect screenArea, windowArea, pictureArea, titleArea;
        QColor titleColour, background;
        QSize titleInk;
        QString title;
    } seen;
    // The page waits while the full-screen window is open: the pictures are taken from a timer
    // once the window shows its picture, then a key leaves it (also when it never gets there).
    QElapsedTimer since;
    since.start();
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        ml::images::frmLargePictureFrame* large = ml::images::frmLargePictureFrame::Loaded();
        const bool ready = large && large->isVisible() && large->windowHandle() && large->windowHandle()->isExposed() &&
                           large->Image1->isVisible() && !large->Image1->pixmap().isNull();
        if (!ready && since.elapsed() < 20000) return;
        poll.stop();
        if (ready) {
            seen.ready = true;
            QApplication::processEvents();
            seen.screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            seen.screenArea = QGuiApplication::primaryScreen()->geometry();
            seen.windowArea = pictures::AreaOnScreen(large);
            seen.pictureArea = pictures::AreaOnScreen(large->Image1);
            seen.picture = form->Frame19->Image1->pixmap().toImage();  // the main window's picture
            seen.background = large->Picture1->palette().color(QPalette::Window);
            seen.window = large->grab().toImage();
            if (large->Label29->isVisible()) {
                seen.windowWithoutTitle = pictures::PictureWithout(large, large->Label29);
                seen.titleArea = pictures::AreaIn(large->Label29, large);
                seen.titleColour = large->Label29->palette().color(QPalette::WindowText);
                seen.titleInk = pictures::InkSize(large->Label29);
                seen.title = large->Label29->text();
            }
        }
        if (large) QTest::keyClick(large, Qt::Key_Escape);
    });
    poll.start();
    form->setWindowState(Qt::WindowMaximized);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !poll.isActive(); }, 30000));
    Settle();
    ASSERT_TRUE(seen.ready) << "the full-screen window did not show a picture";

    EXPECT_TRUE(pictures::Save(seen.screen, folder, "scenery_maximised"));
    EXPECT_TRUE(pictures::NotBlank(seen.screen));
    EXPECT_EQ(seen.windowArea, seen.screenArea);
    // The picture is drawn where the window places it: the environment's picture, scaled.
    EXPECT_TRUE(seen.screenArea.contains(seen.pictureArea)) << pictures::Describe(seen.pictureArea);
    EXPECT_TRUE(pictures::ShowsAPicture(seen.screen, seen.pictureArea, 256, 0.3));
    const QImage scaled = seen.picture.scaled(seen.pictureArea.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    int alike = 0, samples = 0;
    for (int i = 1; i <= 7; ++i)
        for (int j = 1; j <= 7; ++j) {
            const QPoint at(scaled.width() * i / 8, scaled.height() * j / 8);
            ++samples;
            alike += pictures::Near(seen.screen.pixel(seen.pictureArea.topLeft() + at), scaled.pixel(at), 40);
        }
    EXPECT_GE(alike, samples * 9 / 10) << alike << " of " << samples << " points show the picture";
    // Below the picture lies the picture background.
    const QRect below(QPoint(seen.screenArea.left(), seen.pictureArea.bottom() + 2), seen.screenArea.bottomRight());
    if (below.height() > 4) {
        EXPECT_GE(pictures::ShareNear(seen.screen, below, seen.background, 2), 0.95);
    }
    // The sound's title, the main window's, is drawn whole over the picture.
    ASSERT_FALSE(seen.windowWithoutTitle.isNull()) << "the title is not shown";
    EXPECT_EQ(seen.title, form->Frame19->Label29->text());
    EXPECT_FALSE(seen.title.isEmpty());
    EXPECT_TRUE(pictures::ShowsTextWholeOver(seen.window, seen.windowWithoutTitle, seen.titleArea, seen.titleColour,
                                             seen.titleInk))
        << seen.title.toStdString();
}

}  // namespace

namespace {

// The window's caption follows what the environment commands and the browser write into it.
TEST_F(PlayerPages, TheCaptionFollowsTheBrowserRenameAndRemove) {
    Start();
    ml::startup::BindActivation(*form);  // the main window's Load handler binds its caption so
    auto title = [&] {
        Settle(250);
        return form->windowTitle().toStdString();
    };
    // Each sound that plays names itself after the environment (the sampler, which the window's
    // activation arms, rests meanwhile so that it does not load an environment over it).
    form->Timer4.SetEnabled(false);
    const std::vector<std::string> keys = OneShots();
    ASSERT_FALSE(keys.empty());
    ml::bPlayWhileMuted = true;
    ASSERT_TRUE(Play(keys[0]));
    ml::bPlayWhileMuted = false;
    bool named = false;
    // The caption follows the play on the binder's own tick; a loaded machine may take a while.
    for (int i = 0; i < 200 && !named; ++i) {
        QTest::qWait(25);
        named = form->windowTitle().contains(QStringLiteral("Last Played:  "));
    }
    EXPECT_TRUE(named) << form->windowTitle().toStdString();

    ClickToolbar("envman");
    ASSERT_NE(form->Browser, nullptr);
    ASSERT_EQ(form->Browser->lblEnvCandidate(0)->text(), "Forest Night");
    QTest::mouseClick(form->Browser->imgEnvCandidate(0), Qt::LeftButton);
    EXPECT_EQ(ml::sCurrentEnvName, "Forest Night");
    EXPECT_NE(title().find("Forest Night"), std::string::npos) << title();

    QAction* rename = form->findChild<QAction*>(QStringLiteral("mnuRenameEnvironment"));
    ASSERT_NE(rename, nullptr);
    answers->type(QStringLiteral("Night Forest"));
    rename->trigger();
    EXPECT_EQ(title(), "Finished Loading New Environment Night Forest");

    QAction* remove = form->findChild<QAction*>(QStringLiteral("mnuRemoveEnvironment"));
    ASSERT_NE(remove, nullptr);
    // Taken out of the sampler first, as the command asks.
    ml::Conn().execute("delete from cd where epk in (select pk from e where b = ?)", {ml::sCurrentEnvKey});
    answers->answer(ml::vbYes);
    remove->trigger();
    EXPECT_EQ(title(), "No Environment Selected.");
}

}  // namespace
