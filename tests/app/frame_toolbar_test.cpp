/*
 * Tests press toolbar buttons by key through DispatchToolbarButton and check what each click
 * leaves behind in the window, the master table, the registry and the list of opened pages. A
 * click first saves its key as the start-up item and then runs its action, so the key survives an
 * action that throws. Some effects belong to clicks in general, such as ending a picture preview,
 * while the window size and border style depend on the button. Prompts and modal windows need
 * their helper in place before the click, because they open during it.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QToolBar>
#include <QTimer>
#include <QToolButton>

#include "frame_fixture.h"

namespace {

using frame_test::FrameTest;

TEST_F(FrameTest, ToolbarHoldsItsFifteenButtonsAndSeparatorsInOrder) {
    // One entry for each action of the toolbar, in order; an empty key marks a separator. That
    // makes 12 buttons and 3 separators.
    const std::vector<std::pair<QString, QString>> expected = {
        {"collection", "Edit or Play a Collection"},
        {"background", "Show Images"},
        {"envman", "Select an Environment to play"},
        {"enviro", "Configure Edit Sounds/Environments"},
        {"preferences", "Set Preferences"},
        {"manageslideshow", "Edit Image Library"},
        {"", ""},
        {"record", "Record a new Sound File From Microphone"},
        {"Alarm", "Set Alarm Clock"},
        {"save", "Record and save what you hear to MP3/WAV."},
        {"", ""},
        {"Resources", "Some great places to find new sound files."},
        {"help", "Show Hushwillow Help Window"},
        {"", ""},
        {"exit", "Exit Hushwillow Application"},
    };
    const QList<QAction*> actions = form->Toolbar1->actions();
    // Has to stop the test on a mismatch, since the loop uses the position in the expected list as
    // an index into the actions.
    ASSERT_EQ(actions.size(), static_cast<qsizetype>(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        QAction* a = actions[static_cast<qsizetype>(i)];
        if (expected[i].first.isEmpty()) {
            EXPECT_TRUE(a->isSeparator());
            continue;
        }
        QToolButton* b = form->ToolbarButton(expected[i].first);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->defaultAction()->toolTip(), expected[i].second);
        EXPECT_TRUE(b->text().isEmpty() || b->toolButtonStyle() == Qt::ToolButtonIconOnly);
        EXPECT_FALSE(b->icon().isNull());
    }
    // MenuButtonPopup splits the button: its face runs the action and only the arrow opens the
    // menu. The menu's object name is built from the key, as in "ButtonMenus_envman".
    for (const char* key : {"collection", "envman"}) {
        QToolButton* b = form->ToolbarButton(key);
        EXPECT_EQ(b->popupMode(), QToolButton::MenuButtonPopup);
        ASSERT_NE(b->menu(), nullptr);
        EXPECT_EQ(b->menu()->objectName(), QString("ButtonMenus_") + key);
    }
}

TEST_F(FrameTest, AClickOnADropDownMenuItemDoesNotRunTheButtonHandler) {
    // A click through the button handler overwrites this value with its key, so finding
    // "untouched" afterwards shows that the handler did not run.
    ml::registry::Save(ml::registry::kStartupItem, "untouched");
    QAction* item = form->EnvironmentMenu->addAction("Forest");
    item->trigger();
    EXPECT_EQ(ml::registry::Read(ml::registry::kStartupItem), "untouched");
}

TEST_F(FrameTest, EveryClickStoresItsKeyFirstEvenWhenTheActionFails) {
    // The recorder opens modally; the user closes it again.
    QTimer closer;
    // A modal window runs its own event loop inside the click, so the code after the click waits
    // until it closes. The timer still fires in that loop and closes the window from within.
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (QWidget* w = QApplication::activeModalWidget()) w->close();
    });
    closer.start(50);
    for (const char* key : {"collection", "background", "envman", "enviro", "preferences", "manageslideshow", "record",
                            "Alarm", "save", "Resources", "help", "exit"}) {
        SCOPED_TRACE(key);
        // Dropped again for each key, so that no pass depends on what the action before it did to
        // the connection.
        ml::oConn.reset();  // every page switch fails to store its key
        // Whether the action throws does not matter here. The key goes to the registry, not the
        // database, and it differs from the key of the pass before, so an old value cannot satisfy
        // the check.
        try {
            form->DispatchToolbarButton(key);
        } catch (...) {
        }
        EXPECT_EQ(ml::registry::Read(ml::registry::kStartupItem), key);
    }
}

TEST_F(FrameTest, HelpKeepsTheWindowSizeWhileOtherButtonsResetIt) {
    // A size other than the standard one, so that both outcomes can be told apart: "help" leaves
    // 13500 by 9900, "preferences" goes back to kFormWidth by kFormHeight.
    form->SetWindowSize(13500, 9900);
    form->DispatchToolbarButton("help");
    EXPECT_EQ(form->WindowWidth(), 13500);
    EXPECT_EQ(form->WindowHeight(), 9900);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened[0].endsWith("/help_files/tb_help.htm\""));

    form->DispatchToolbarButton("preferences");
    EXPECT_EQ(form->WindowWidth(), ml::kFormWidth);
    EXPECT_EQ(form->WindowHeight(), ml::kFormHeight);
    EXPECT_EQ(ShownPanels(), std::vector<std::string>{"framePreferences"});
}

TEST_F(FrameTest, BorderStyleIsFixedAfterAnyButtonAndSizableAfterShowImages) {
    form->DispatchToolbarButton("preferences");
    EXPECT_EQ(form->BorderStyle(), 1);
    // Equal minimum and maximum sizes are how Qt keeps a window from being resized, so the limits
    // have to follow the border style in both directions.
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    form->DispatchToolbarButton("background");
    EXPECT_EQ(form->BorderStyle(), 2);
    EXPECT_NE(form->minimumSize(), form->maximumSize());
}

TEST_F(FrameTest, ShowImagesWithoutTheCubeRunsTheSlideshowOnTheSceneryPage) {
    SetMaster("useslideshow = 1, usetimer = 0, timerinterval = 20");
    form->DispatchToolbarButton("background");
    EXPECT_TRUE(ml::bSlideshowRunning);
    EXPECT_TRUE(form->TimerSeconds.Enabled());
    EXPECT_EQ(ml::sCurrentPageKey, "Scenery");
    // isHidden() reports the widget's own state. isVisible() would also depend on the window being
    // on screen, which this test does not arrange.
    EXPECT_FALSE(form->Frame19->Image1->isHidden());
}

TEST_F(FrameTest, EditSoundsStopsTheCollectionAndNamesTheEnvironment) {
    // A collection that advanced no longer does: the base caption that each play adds its sound
    // to names the environment too. Without one, the base caption stays as it was.
    for (const bool playing : {true, false}) {
        SCOPED_TRACE(playing ? "a collection advances" : "no collection advances");
        // All three values are set again in each pass, because the click changes them. The window
        // title names the environment both times, but sMainCaption follows only if a collection
        // was playing; otherwise "base caption" survives.
        ml::bCollectionPlaying = playing;
        ml::sCurrentEnvName = "Forest Morning";
        ml::sMainCaption = "base caption";
        form->DispatchToolbarButton("enviro");
        EXPECT_FALSE(ml::bCollectionPlaying);
        EXPECT_EQ(form->windowTitle(), "Current Environment: Forest Morning");
        EXPECT_EQ(ml::sMainCaption, playing ? "Current Environment: Forest Morning" : "base caption");
        EXPECT_EQ(ShownPanels(), std::vector<std::string>{"Frame8"});
    }
}

TEST_F(FrameTest, BrowseEnvironmentsRemembersTheBrowserAsThePage) {
    form->DispatchToolbarButton("envman");
    EXPECT_EQ(ml::sCurrentPageKey, "Manage Environments");
    EXPECT_EQ(ShownPanels(), std::vector<std::string>{"Frame16"});
}

TEST_F(FrameTest, AnyClickEndsAPicturePreviewOnEditSounds) {
    // Sets up the preview by hand: the picture shown and Frame14 hidden in its place. "help" is
    // then used because it switches to no page, so the reset cannot come from a page change.
    form->Frame8->Image9->show();
    form->Frame8->Frame14->hide();
    form->DispatchToolbarButton("help");
    EXPECT_TRUE(form->Frame8->Image9->isHidden());
    EXPECT_FALSE(form->Frame8->Frame14->isHidden());
}

TEST_F(FrameTest, ResourcesOpensThePageOfTheUpdateServer) {
    form->DispatchToolbarButton("Resources");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], platform::Config().updateServer + "/Meadowlight/resources.asp");
}

// The cube introduction: shown while fewer than four have been shown, counted each time.
struct CubeCase {
    // Goes into the SQL text unquoted, so "Null" becomes a database Null and not a word.
    const char* count;  // "Null" or a number
    bool shown;
    const char* after;  // "" for Null
};

class CubeIntroduction : public FrameTest, public ::testing::WithParamInterface<CubeCase> {};

TEST_P(CubeIntroduction, IsShownAndCountedOnlyBelowFour) {
    const CubeCase c = GetParam();
    SetMaster(std::string("cubelaunchcount = ") + c.count + ", useslideshow = 0");
    ml::bWatchCube = true;
    // Has to exist before the click, since it collects the prompts raised while the click runs.
    ml::ui::ScriptedAnswers answers;
    frame_test::CubeLeaver leaver;
    form->DispatchToolbarButton("background");
    const auto prompts = answers.prompts();
    EXPECT_EQ(prompts.size(), c.shown ? 1u : 0u);
    if (c.shown) {
        EXPECT_TRUE(prompts[0].startsWith("We are about to start the full screen image slide show"));
        EXPECT_TRUE(prompts[0].endsWith("\r\nThis introduction message will only show 4 times."));
    }
    // The count goes up only when the message was shown: 3 becomes 4, while 4 stays. Null does not
    // count as 0; it shows nothing and remains Null, which reads back as an empty text.
    EXPECT_EQ(Master("cubelaunchcount"), c.after);
    // The cube view runs instead of the slideshow.
    EXPECT_FALSE(ml::bSlideshowRunning);
    EXPECT_FALSE(form->TimerSeconds.Enabled());
}

// 3 and 4 stand on either side of the limit, 0 is the first run and Null the unset column.
INSTANTIATE_TEST_SUITE_P(Counts, CubeIntroduction,
                         ::testing::Values(CubeCase{"0", true, "1"}, CubeCase{"3", true, "4"},
                                           CubeCase{"4", false, "4"}, CubeCase{"Null", false, ""}),
                         [](const auto& info) { return "Count" + std::string(info.param.count); });

TEST_F(FrameTest, TheFourthIntroductionIsTheLast) {
    SetMaster("cubelaunchcount = 3");
    ml::bWatchCube = true;
    ml::ui::ScriptedAnswers answers;
    frame_test::CubeLeaver leaver;
    form->DispatchToolbarButton("background");
    // The first click finds 3, shows the message and stores 4. This one finds 4 and stays silent,
    // so one prompt is collected for two clicks.
    form->DispatchToolbarButton("background");
    EXPECT_EQ(answers.prompts().size(), 1u);
    EXPECT_EQ(Master("cubelaunchcount"), "4");
}

TEST_F(FrameTest, ExitButtonStoresItsKeyAndEndsTheProgram) {
    form->show();
    form->DispatchToolbarButton("exit");
    EXPECT_EQ(ml::registry::Read(ml::registry::kStartupItem), "exit");
    // Ending the program is counted, not carried out, so the checks after the click still run.
    EXPECT_EQ(programEnds, 1);
    EXPECT_FALSE(form->isVisible());
}

}  // namespace
