/*
 * Tests drive the main window through ProcessMenuItem with a page key and then compare the panels
 * shown, the ml:: state variables and the row of the master table. The panel is switched only once
 * the key has been stored, so a failed store throws and leaves the old panel up. Settings a page
 * reads, such as the slideshow columns for Scenery, have to be in the row before the call. The
 * ml:: variables are global, so several tests first give them a value that the expected result
 * differs from.
 */
#include <gtest/gtest.h>

#include <QTreeWidgetItem>

#include "frame_fixture.h"
#include "support/TestNames.h"

namespace {

using frame_test::FrameTest;

struct PageCase {
    const char* key;
    const char* panel;  // the one panel shown
};

class PageSwitcher : public FrameTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(PageSwitcher, ShowsThePanelOfThePageBelowTheToolbarAndStoresTheKey) {
    const PageCase c = GetParam();
    form->ProcessMenuItem(c.key);
    // The whole list is compared, so a panel left over from the page before fails the case as
    // surely as a missing one.
    EXPECT_EQ(ShownPanels(), std::vector<std::string>{c.panel});
    EXPECT_EQ(ml::sCurrentPageKey, c.key);
    EXPECT_EQ(ml::sLayoutPage, c.key);
    EXPECT_EQ(Master("currenttoolbaritem"), c.key);
    QWidget* panel = form->client()->findChild<QWidget*>(c.panel);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->x(), 0);
    EXPECT_EQ(panel->y(), form->Toolbar1->height());
}

// gtest accepts only letters, digits and underscores in case names and wants them unique within
// the suite. The keys contain spaces, so they go through CaseName first.
INSTANTIATE_TEST_SUITE_P(EveryPage, PageSwitcher,
                         ::testing::Values(PageCase{"Edit Environment", "Frame8"}, PageCase{"Preferences", "framePreferences"},
                                           PageCase{"Networking", "Frame21"}, PageCase{"Scenery", "Frame19"},
                                           PageCase{"Manage Images", "Frame2"},
                                           PageCase{"Manage Environments", "Frame16"}),
                         [](const auto& info) { return ml_test::CaseName(info.param.key); });

TEST_F(FrameTest, NetworkingEndsWithItsOwnCaption) {
    form->ProcessMenuItem("Networking");
    EXPECT_EQ(form->Frame21->title(), "Networking");
}

// The stored value and the layout page are separate fields because they can differ: "exit" becomes
// the layout page but leaves the column at "Preferences".
struct NoPageCase {
    const char* key;
    const char* stored;        // currenttoolbaritem afterwards
    const char* layoutPage;    // sLayoutPage afterwards
};

class KeysWithoutAPage : public FrameTest, public ::testing::WithParamInterface<NoPageCase> {};

TEST_P(KeysWithoutAPage, ChangeNoPanelAndAreRememberedByTheirRules) {
    const NoPageCase c = GetParam();
    // Puts a known panel and a known stored key in place. A case that expects "Preferences" in the
    // column therefore shows that its own key was not written there.
    form->ProcessMenuItem("Preferences");
    ml::sLayoutPage = "Preferences";
    form->ProcessMenuItem(c.key);
    EXPECT_EQ(ShownPanels(), std::vector<std::string>{"framePreferences"});
    EXPECT_EQ(ml::sCurrentPageKey, c.key);
    EXPECT_EQ(ml::sLayoutPage, c.layoutPage);
    EXPECT_EQ(Master("currenttoolbaritem"), c.stored);
}

// Matching uses the key as passed, while storing trims it. " Scenery" puts "Scenery" in the
// column, yet sLayoutPage keeps the leading space and framePreferences stays up, because the
// untrimmed key matches no page.
INSTANTIATE_TEST_SUITE_P(
    EdgeKeys, KeysWithoutAPage,
    ::testing::Values(NoPageCase{"preferences", "preferences", "preferences"},  // letter case counts
                      NoPageCase{"exit", "Preferences", "exit"},                  // never stored
                      NoPageCase{" Scenery", "Scenery", " Scenery"},              // stored trimmed, no match
                      NoPageCase{"Help", "Preferences", "Preferences"},           // not stored: see below
                      NoPageCase{"record", "record", "record"}),
    [](const auto& info) { return ml_test::CaseName(info.param.key); });

TEST_F(FrameTest, HelpOpensTheHelpPageInTheBrowserAndIsNotTheStartPageOfTheNextRun) {
    SetMaster("currenttoolbaritem = 'Manage Images'");
    form->ProcessMenuItem("Help");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "\"" + folder + "/help_files/tb_help.htm\"");
    EXPECT_EQ(Master("currenttoolbaritem"), "Manage Images");
}

TEST_F(FrameTest, AKeyWithQuotesIsStoredAsItIs) {
    form->ProcessMenuItem("  it's 'quoted'  ");
    EXPECT_EQ(Master("currenttoolbaritem"), "it's 'quoted'");
    // The quotes must reach the column as data and not end the SQL text early; the count shows
    // that the table still has its single row.
    EXPECT_EQ(ml::Conn().execute("select count(*) as n from master").field("n").toInt(0), 1);
}

TEST_F(FrameTest, AKeyThatCannotBeStoredChangesNoPanelAndReachesTheCaller) {
    form->ProcessMenuItem("Preferences");
    const std::string tooLong(60, 'x');  // the column holds 50 characters
    // 60 characters against a column of 50 makes the store itself fail. The error has to pass
    // through ProcessMenuItem, and the panel of the last good key has to stay.
    EXPECT_THROW(form->ProcessMenuItem(tooLong), platform::db::DbError);
    EXPECT_EQ(ShownPanels(), std::vector<std::string>{"framePreferences"});
    // Without a connection even a valid page key fails, so the rule does not depend on what is
    // wrong with the key.
    ml::oConn.reset();
    EXPECT_THROW(form->ProcessMenuItem("Networking"), platform::db::DbError);
    EXPECT_EQ(ShownPanels(), std::vector<std::string>{"framePreferences"});
}

TEST_F(FrameTest, ManageEnvironmentsGivesTheBrowserItsWidthAndTheHeightOfEditSounds) {
    // Both sizes are set away from the expected result: the width must change from 300 to
    // Px(11620), and the height must be taken from Frame8, not kept at 100.
    form->Frame16->resize(300, 100);
    form->Frame8->resize(form->Frame8->width(), Px(7000));
    form->ProcessMenuItem("Manage Environments");
    EXPECT_EQ(form->Frame16->width(), Px(11620));
    EXPECT_EQ(form->Frame16->height(), form->Frame8->height());
    EXPECT_EQ(form->Frame16->HScroll1->y(), Px(6840));
    EXPECT_EQ(form->Frame16->HScroll1->x(), form->Frame16->Picture4->x());
}

TEST_F(FrameTest, ManageImagesSelectsTheFirstEnvironmentPictureWhenThereIsOne) {
    form->ProcessMenuItem("Manage Images");
    EXPECT_EQ(form->Frame2->ListView1->currentItem(), nullptr);
    // The list given to the constructor takes the item and owns it. The second page switch must
    // keep the existing items, since the test compares and reads this pointer afterwards.
    auto* first = new QTreeWidgetItem(form->Frame2->ListView1, QStringList{"Forest", "a.jpg"});
    new QTreeWidgetItem(form->Frame2->ListView1, QStringList{"Surf", "b.jpg"});
    form->ProcessMenuItem("Manage Images");
    EXPECT_EQ(form->Frame2->ListView1->currentItem(), first);
    EXPECT_TRUE(first->isSelected());
}

TEST_F(FrameTest, SceneryReadsTheSlideshowSettingsAndRestartsTheCountdown) {
    SetMaster("useslideshow = 1, timerinterval = 30, changeimageonsound = 1, usetimer = 1");
    // A value other than the interval, so that 30 afterwards can only come from a restart of the
    // countdown.
    ml::lSlideCountdown = 7;
    form->ProcessMenuItem("Scenery");
    EXPECT_TRUE(ml::bSlideshowRunning);
    EXPECT_EQ(ml::lSlideInterval, 30);
    EXPECT_TRUE(ml::bShowImageWithSound);
    EXPECT_TRUE(ml::bChangeImageByTimer);
    EXPECT_EQ(ml::lSlideCountdown, 30);
    EXPECT_TRUE(form->isVisible());

    // Null flags read as off; a Null interval keeps the interval.
    SetMaster("useslideshow = Null, timerinterval = Null, changeimageonsound = Null, usetimer = Null");
    form->ProcessMenuItem("Scenery");
    EXPECT_FALSE(ml::bSlideshowRunning);
    EXPECT_EQ(ml::lSlideInterval, 30);
    EXPECT_FALSE(ml::bShowImageWithSound);
    EXPECT_FALSE(ml::bChangeImageByTimer);
}

TEST_F(FrameTest, SceneryDuringStartUpKeepsTheCountdownAndTheWindowHidden) {
    SetMaster("useslideshow = 0, timerinterval = 30");
    ml::bStartingUp = true;
    // With an interval of 30 in the row, a restart would show as 30; during start-up the count has
    // to stay at 0.
    ml::lSlideCountdown = 0;
    form->ProcessMenuItem("Scenery");
    EXPECT_EQ(ml::lSlideCountdown, 0);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(ShownPanels(), std::vector<std::string>{"Frame19"});
}

TEST_F(FrameTest, FullScreenSceneryDuringStartUpHidesTheWindowAndArmsTheSecondsTimer) {
    SetMaster("useslideshow = 1, timerinterval = 10");
    form->show();
    ml::bStartingUp = true;
    ml::bFullScreen = true;
    // Switched off beforehand, as the window was shown beforehand, so that both expectations below
    // need a real change made by the call.
    form->TimerSeconds.SetEnabled(false);
    form->ProcessMenuItem("Scenery");
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(form->TimerSeconds.Enabled());
}

TEST_F(FrameTest, ASettingsReadThatFailsLeavesTheSlideshowStateAsItWas) {
    ml::bSlideshowRunning = true;
    ml::lSlideInterval = 12;
    ml::Conn().execute("delete from master");  // no row: the update stores nothing, the read fails
    // The failed read is not passed on to the caller, unlike a failed store: the call is made
    // without a catch, and the page still changes to Frame19.
    form->ProcessMenuItem("Scenery");
    EXPECT_TRUE(ml::bSlideshowRunning);
    EXPECT_EQ(ml::lSlideInterval, 12);
    EXPECT_EQ(ShownPanels(), std::vector<std::string>{"Frame19"});
}

}  // namespace
