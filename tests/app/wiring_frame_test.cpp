// The main window with the environment subsystem wired in, after a real start-up over the small
// program folder (environments "1" Spring Meadow and "2" Forest Night; collections "*No
// Collection" and the sampler, 48, which plays Spring Meadow, then Forest Night): the toolbar's
// drop-down menus, the environment browser, the one-second tick, the sampler timer and the
// keyboard map, each driven as the user or the window's timers drive them.
#include <QKeyEvent>
#include <QMenu>
#include <QTest>
#include <QToolBar>

#include <set>

#include "app/keyboard/KeyboardMap.h"
#include "environments/EnvironmentBrowser.h"
#include "environments/Menus.h"
#include "startup_fixture.h"
#include "store/schema.h"

namespace {

using startup_test::StartupTest;

std::vector<std::string> Texts(const QMenu* menu) {
    std::vector<std::string> texts;
    for (const QAction* a : menu->actions()) texts.push_back(a->text().toStdString());
    return texts;
}

// The items of a menu with this text, top to bottom.
std::vector<QAction*> Items(const QMenu* menu, const QString& text) {
    std::vector<QAction*> found;
    for (QAction* a : menu->actions())
        if (a->text() == text) found.push_back(a);
    return found;
}

// The slots whose buffer plays looped.
std::set<int> LoopingSlots() {
    std::set<int> found;
    for (std::int32_t k = 0; k <= ml::lChannelCount; ++k)
        if (auto* b = ml::DX8Sound::Buffer(k); b && (b->getStatus().value_or(0) & 4)) found.insert(k);
    return found;
}

class Wiring : public StartupTest {
protected:
    // The start-up as the player runs it, with the main window showing its first page.
    void Start() {
        ASSERT_EQ(Run(), ml::startup::InitResult::Completed);
        ASSERT_TRUE(form->isVisible());
    }

    // Chooses the item of a toolbar menu as the user does (the menu's triggered signal).
    void Choose(QMenu* menu, const QString& text, int nth = 0) {
        const std::vector<QAction*> items = Items(menu, text);
        ASSERT_GT(static_cast<int>(items.size()), nth) << text.toStdString();
        items[static_cast<std::size_t>(nth)]->trigger();
    }

    // The channels that the environment's table names as playing its loops (h = 1, channel i).
    std::set<int> MarkedLoopChannels(const std::string& envKey) {
        std::set<int> channels;
        auto rs = ml::Conn().execute("select i from [" + envKey + "] where h = 1");
        for (; !rs.eof(); rs.moveNext()) channels.insert(static_cast<int>(rs.field("i").toInt(-1)));
        return channels;
    }

    std::string Title() const { return form->windowTitle().toStdString(); }
};

TEST_F(Wiring, AfterTheStartTheToolbarMenusAndTheBrowserListWhatTheDatabaseHolds) {
    Start();
    EXPECT_EQ(Texts(form->EnvironmentMenu), (std::vector<std::string>{"Forest Night", "Spring Meadow"}));
    EXPECT_EQ(Texts(form->CollectionMenu),
              (std::vector<std::string>{"*No Collection", "Meadowlight Sampler", "(none)"}));
    ASSERT_NE(form->Browser, nullptr);
    EXPECT_EQ(form->Browser->VisibleTileCount(), 2);
    EXPECT_EQ(form->Browser->lblEnvCandidate(0)->text(), "Forest Night");
    EXPECT_EQ(form->Browser->TileEnvironmentKey(1), "1");
    // The tiles lie on the browser page the frame shows.
    EXPECT_EQ(form->Browser->imgEnvCandidate(0)->window(), form.get());

    // A tile click performs the menu's switch.
    form->Browser->SelectEnvironmentTile(0);
    EXPECT_EQ(ml::sCurrentEnvKey, "2");
    EXPECT_EQ(ml::sMainCaption, "Current Environment: Forest Night");
}

TEST_F(Wiring, ChoosingAnEnvironmentFadesTheOldLoopsOutAndPlaysTheLoopsOfTheNewOne) {
    Start();
    const std::set<int> before = LoopingSlots();
    ASSERT_FALSE(before.empty());
    // Stale marks in the new environment's table: the switch clears them before its loops start.
    ml::Conn().execute("update [2] set h = 1, i = 0");

    Choose(form->EnvironmentMenu, "Forest Night");

    EXPECT_EQ(ml::sCurrentEnvKey, "2");
    EXPECT_EQ(ml::sCurrentEnvName, "Forest Night");
    EXPECT_EQ(Title(), "Current Environment: Forest Night");
    EXPECT_EQ(ml::sMainCaption, "Current Environment: Forest Night");
    EXPECT_EQ(Master("defaultenvironment"), "2");
    EXPECT_FALSE(ml::bCollectionPlaying);
    // The loops that played are marked for fade-out...
    for (int slot : before) {
        EXPECT_EQ(ml::lChannelFadeOut[static_cast<std::size_t>(slot)], 1) << slot;
        EXPECT_TRUE(ml::bChannelFading[static_cast<std::size_t>(slot)]) << slot;
    }
    // ...and the new environment's loops play, on the channels its table names.
    const std::set<int> marked = MarkedLoopChannels("2");
    ASSERT_FALSE(marked.empty());
    const std::set<int> looping = LoopingSlots();
    for (int channel : marked) EXPECT_TRUE(looping.count(channel)) << "channel " << channel;

    // The fade engine takes the old loops away; the new ones go on.
    clock->Advance(20000);
    const std::set<int> later = LoopingSlots();
    for (int slot : before) {
        if (!marked.count(slot)) {
            EXPECT_FALSE(later.count(slot)) << "old loop on " << slot << " still plays";
        }
    }
    for (int channel : MarkedLoopChannels("2")) EXPECT_TRUE(later.count(channel)) << "channel " << channel;
}

TEST_F(Wiring, TwoEnvironmentsOfTheSameNameAreEachReachableFromTheMenu) {
    Start();
    ml::Conn().execute("insert into e (a, b, PopulationDensity, MaxChannels, keyboardsensitivity) "
                       "values ('Forest Night', '3', 5000, 32, 1000)");
    ml::Conn().execute(store::EnvironmentTableCreateStatement("3"));
    ml::Conn().execute("INSERT INTO [3] SELECT * FROM [2]");
    // Every activation rebuilds the environment menu: the new row shows after the next switch.
    Choose(form->EnvironmentMenu, "Spring Meadow");
    ASSERT_EQ(Items(form->EnvironmentMenu, "Forest Night").size(), 2u);

    for (int nth : {0, 1}) {
        const QString key = Items(form->EnvironmentMenu, "Forest Night")[static_cast<std::size_t>(nth)]->data().toString();
        Choose(form->EnvironmentMenu, "Forest Night", nth);
        EXPECT_EQ(ml::sCurrentEnvKey, key.toStdString()) << nth;
        EXPECT_EQ(ml::sCurrentEnvName, "Forest Night");
    }
    EXPECT_NE(Items(form->EnvironmentMenu, "Forest Night")[0]->data(), Items(form->EnvironmentMenu, "Forest Night")[1]->data());
}

TEST_F(Wiring, TheCollectionMenuStartsACollectionAndNoneStopsIt) {
    Start();
    Choose(form->CollectionMenu, "Meadowlight Sampler");
    EXPECT_TRUE(ml::bCollectionPlaying);
    EXPECT_EQ(ml::sCurrentCollectionId, "48");
    EXPECT_EQ(Master("currentcollection"), "48");
    EXPECT_EQ(ml::sCurrentEnvKey, "1");
    EXPECT_EQ(Title(), "Collection: Meadowlight Sampler   Environment: Spring Meadow");
    EXPECT_FALSE(LoopingSlots().empty());

    Choose(form->CollectionMenu, "(none)");
    EXPECT_FALSE(ml::bCollectionPlaying);
    EXPECT_EQ(Title(), "Collection Stopped");
    EXPECT_EQ(ml::sMainCaption, "");
    EXPECT_EQ(ml::sCurrentEnvKey, "0");
    EXPECT_TRUE(LoopingSlots().empty());
    EXPECT_EQ(Master("currentcollection"), "48");  // "(none)" leaves the stored collection
}

TEST_F(Wiring, TheOneSecondTimerStepsThePlayingCollection) {
    Start();
    // Entries of two seconds: the first moves on at the third tick.
    ml::Conn().execute("update cd set ePlayIterationValue = '2', ePlayIterationType = 0 where colid = 48");
    Choose(form->CollectionMenu, "Meadowlight Sampler");
    ASSERT_EQ(ml::sCurrentEnvKey, "1");
    ASSERT_TRUE(form->TimerSeconds.Enabled());

    clock->Advance(2000);
    EXPECT_EQ(ml::sCurrentEnvKey, "1");
    clock->Advance(1000);
    EXPECT_EQ(ml::sCurrentEnvKey, "2");
    EXPECT_EQ(Master("currentcollectionorderplace"), "1");
    EXPECT_EQ(Title(), "Collection: Meadowlight Sampler     Environment: Forest Night");
    EXPECT_FALSE(MarkedLoopChannels("2").empty());
}

TEST_F(Wiring, TheOneSecondTickBlinksTheRecordingMarkAndCountsTheSlideshowDown) {
    Start();
    // No sound plays meanwhile (each play writes its title into the caption).
    ml::engine::Timer1().SetEnabled(false);
    ml::engine::Timer2().SetEnabled(false);
    // The caption of the window model (a sound of the start may have named itself there).
    const std::string base = ml::engine::Host().caption;
    ml::bRecordingLive = true;
    clock->Advance(1000);
    EXPECT_EQ(Title(), base + "* Recording Live *");
    clock->Advance(1000);
    EXPECT_EQ(Title(), base);
    ml::bRecordingLive = false;

    // "Change Image Every" 5 seconds, one second left: the next tick shows a picture.
    ml::bSlideshowRunning = true;
    ml::bChangeImageByTimer = true;
    ml::lSlideInterval = 5;
    ml::lSlideCountdown = 1;
    ml::sCurrentImage.clear();
    clock->Advance(1000);
    EXPECT_EQ(ml::lSlideCountdown, 5);
    // The current environment's first picture (the ring starts again after sCurrentImage emptied).
    auto pictures = ml::Conn().execute(
        "select location from imagedata where environment = (select a from e where b = ?) order by location",
        {ml::sCurrentEnvKey});
    ASSERT_FALSE(pictures.eof());
    EXPECT_EQ(ml::sCurrentImage, pictures.field("location").toText(""));
}

TEST_F(Wiring, TheSamplerTimerStartsTheSamplerOnceAndPutsTheStartHelpAway) {
    SetMaster("defaultEnvironment = '2'");
    Start();
    ASSERT_EQ(ml::sCurrentEnvKey, "2");
    form->Frame19->lblTest->show();
    form->Frame19->imgHelp->show();

    ml::startup::ArmSamplerTimer(*form);
    clock->Advance(100);
    EXPECT_EQ(form->Timer4.TickCount(), 1u);
    EXPECT_FALSE(form->Timer4.Enabled());
    EXPECT_EQ(ml::registry::Read(ml::registry::kSamplerCount), "1");
    EXPECT_TRUE(ml::bCollectionPlaying);
    EXPECT_EQ(ml::sCurrentCollectionId, "48");
    EXPECT_EQ(ml::sCurrentEnvKey, "1");
    EXPECT_EQ(Title(), "Collection: Meadowlight Sampler   Environment: Spring Meadow");
    EXPECT_TRUE(form->Frame19->lblTest->isHidden());
    EXPECT_TRUE(form->Frame19->imgHelp->isHidden());
    EXPECT_FALSE(MarkedLoopChannels("1").empty());

    // A later activation in the same run only counts.
    Choose(form->EnvironmentMenu, "Forest Night");
    ml::startup::ArmSamplerTimer(*form);
    clock->Advance(1000);
    EXPECT_EQ(form->Timer4.TickCount(), 2u);
    EXPECT_EQ(ml::registry::Read(ml::registry::kSamplerCount), "2");
    EXPECT_EQ(ml::sCurrentEnvKey, "2");
    EXPECT_FALSE(ml::bCollectionPlaying);
}

TEST_F(Wiring, OnAFreshInstallActivatingTheWindowStartsTheSamplerAndTheCaptionNamesWhatPlayed) {
    // A fresh install (the fixture's settings are new: the sampler has never run); no tips window
    // covers the main window.
    ml::registry::Save(ml::registry::kTipsAtStart, "False");
    // The Load handler as the player runs it: it connects the window's activations.
    ASSERT_EQ(ml::startup::LoadMainWindow(*form), ml::startup::LoadResult::Running);
    ASSERT_TRUE(form->isVisible());

    // The window system makes the shown main window the program's active window; its activation
    // arms the sampler timer.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    EXPECT_TRUE(form->Timer4.Enabled());
    EXPECT_EQ(form->Timer4.Interval(), 100);

    clock->Advance(100);
    EXPECT_EQ(ml::registry::Read(ml::registry::kSamplerCount), "1");
    EXPECT_TRUE(ml::bCollectionPlaying);
    EXPECT_EQ(ml::sCurrentCollectionId, "48");
    EXPECT_EQ(Title(), "Collection: Meadowlight Sampler   Environment: Spring Meadow");

    // The schedulers play the environment's sounds; the caption names the one played last.
    clock->Advance(60000);
    ASSERT_NE(ml::engine::Host().caption.find("Last Played:"), std::string::npos) << ml::engine::Host().caption;
    // The window's title follows the caption within a moment (it may show an earlier sound first).
    EXPECT_TRUE(QTest::qWaitFor([&] { return Title() == ml::engine::Host().caption; }, 5000))
        << Title() << " / " << ml::engine::Host().caption;
    EXPECT_NE(Title().find("     Last Played:  "), std::string::npos) << Title();
}

TEST_F(Wiring, KeypadPlusOnTheRunningWindowSwitchesToTheNextEnvironmentOnce) {
    Start();
    ASSERT_NE(form->Keyboard, nullptr);
    ASSERT_EQ(ml::sCurrentEnvKey, "1");  // Spring Meadow, the last by name
    // One map is installed: a second one would step on to Spring Meadow again.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Plus, Qt::KeypadModifier, "+");
    QApplication::sendEvent(form.get(), &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Plus, Qt::KeypadModifier, "+");
    QApplication::sendEvent(form.get(), &release);

    EXPECT_EQ(ml::sCurrentEnvKey, "2");
    EXPECT_EQ(Title(), "Current Environment: Forest Night");
    const std::set<int> marked = MarkedLoopChannels("2");
    ASSERT_FALSE(marked.empty());
    const std::set<int> looping = LoopingSlots();
    for (int channel : marked) EXPECT_TRUE(looping.count(channel)) << "channel " << channel;
}

}  // namespace

namespace {

TEST_F(Wiring, StartedOnTheBrowserPageTheBrowserLiesBelowTheToolbarInsideTheWindow) {
    SetMaster("currenttoolbaritem = 'Manage Environments'");
    Start();
    for (int i = 0; i < 30; ++i) QApplication::processEvents();
    ASSERT_EQ(ml::sCurrentPageKey, "Manage Environments");
    const QRect page = form->Frame16->geometry();
    const QRect toolbar = form->Toolbar1->geometry();
    const QRect client = form->client()->rect();
    EXPECT_GE(page.top(), toolbar.bottom() + 1) << page.top();
    EXPECT_LE(page.bottom(), client.bottom()) << page.bottom() << " " << client.bottom();
    EXPECT_LE(page.right(), client.right());
}

}  // namespace
