/*
 * Checks the main window's menus and the ways the window ends. Items are looked up by object name
 * and triggered as a click would do, and the effect is read from the panels, the recorded browser
 * calls or the settings row. Closing the window stores the current environment key but not the
 * counter, while ExitApp stores both and stops the timers; either way the program-end callback
 * runs once. The key is stored only when it consists of digits.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "frame_fixture.h"

namespace {

using frame_test::FrameTest;

TEST_F(FrameTest, MenuBarHoldsTheSevenMenusWithTheirItemsInOrder) {
    struct Menu {
        const char* name;
        const char* caption;
        std::vector<std::pair<const char*, const char*>> items;
    };
    // Some captions end in a blank, such as "Merge " and "Reset ". The comparison below is exact,
    // so trimming one on either side fails the test.
    const std::vector<Menu> expected = {
        {"mnuCollection", "Collection", {{"mnuCollectionEditor", "Editor"}}},
        {"mnuManagement", "Environment",
         {{"mnuNewEnvironment", "New"}, {"mnuEnvironmentPreferences", "Edit"}, {"mnuMergeEnvironment", "Merge "},
          {"mnuCloneEnvironment", "Clone "}, {"mnuRenameEnvironment", "Rename"}, {"mnuResetEnvironment", "Reset "},
          {"mnuRemoveEnvironment", "Remove"}, {"mnuExitHushwillow", "Stop Playing and Exit "}}},
        {"mnuSounds", "Sounds",
         {{"mnucategories", "Categories"}, {"mnuImportSound", "Import"}, {"mnuCloneSound", "Clone"},
          {"mnuRemoveSound", "Remove"}, {"mnuRenameSound", "Rename"}, {"mnuReassignSound", "Re-Assign"},
          {"mnuConfigureSounds", "Configure"}}},
        {"mnuImages", "SlideShow",
         {{"mnuStartSlideShow", "Start"}, {"mnuStopSlideShow", "Stop"}, {"mnuConfigureSlideshow", "Configure"}}},
        {"mnuOptions", "Options",
         {{"mnuFormOnTop", "Keep Form On Top"}, {"mnuChangeColors", "Change Colors"}, {"mnuPref", "Preferences"}}},
        {"mnuUpdates", "Updates", {{"mnuSoundFiles", "Sound and Image Files"}, {"mnuGetLatest", "Meadowlight Application"}}},
        {"mnuInfo", "Information",
         {{"mnuHelp", "Help"}, {"mnuWebsite", "Visit Vendomar Website"}, {"mnuAbout", "About"}}},
    };
    const QList<QAction*> top = form->menuBar()->actions();
    // The sizes are asserted and not merely expected, here and for the items of each menu, because
    // the loops index both lists by the same position.
    ASSERT_EQ(top.size(), static_cast<qsizetype>(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        QMenu* m = top[static_cast<qsizetype>(i)]->menu();
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->objectName(), expected[i].name);
        EXPECT_EQ(m->title(), expected[i].caption);
        const QList<QAction*> items = m->actions();
        ASSERT_EQ(items.size(), static_cast<qsizetype>(expected[i].items.size()));
        for (std::size_t j = 0; j < expected[i].items.size(); ++j) {
            QAction* a = items[static_cast<qsizetype>(j)];
            EXPECT_EQ(a->objectName(), expected[i].items[j].first);
            EXPECT_EQ(a->text(), expected[i].items[j].second);
            EXPECT_TRUE(a->isEnabled());
            EXPECT_TRUE(a->shortcut().isEmpty());
            // A separator is an action too and would take up a position in the list, shifting the
            // items after it.
            EXPECT_FALSE(a->isSeparator());
        }
    }
    // This one is a submenu of Sounds. The loop above sees only its entry there, so its own two
    // items are checked here.
    QMenu* categories = form->Menu("mnucategories");
    ASSERT_NE(categories, nullptr);
    ASSERT_EQ(categories->actions().size(), 2);
    EXPECT_EQ(categories->actions()[0]->objectName(), "mnuRenameCategory");
    EXPECT_EQ(categories->actions()[1]->objectName(), "mnuResetCategory");
    EXPECT_EQ(categories->actions()[1]->text(), "Reset");
}

TEST_F(FrameTest, KeepFormOnTopFlipsItsMarkAndTheTopmostState) {
    QAction* mark = form->MenuItem("mnuFormOnTop");
    ASSERT_NE(mark, nullptr);
    EXPECT_FALSE(mark->isChecked());
    mark->trigger();
    EXPECT_TRUE(mark->isChecked());
    EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
    // Called directly this time, without the menu item, so the mark has to be set by the method
    // and not just by the click.
    form->ToggleFormOnTop();
    EXPECT_FALSE(mark->isChecked());
    EXPECT_FALSE(form->windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST_F(FrameTest, PreferencesAndHelpItemsResetTheSizeFirst) {
    form->SetWindowSize(13500, 9900);
    form->MenuItem("mnuPref")->trigger();
    EXPECT_EQ(form->WindowWidth(), ml::kFormWidth);
    EXPECT_EQ(ShownPanels(), std::vector<std::string>{"framePreferences"});
    // Widened again because the first item has already reset the size; otherwise the second check
    // would pass without a reset.
    form->SetWindowSize(13500, 9900);
    form->MenuItem("mnuHelp")->trigger();
    EXPECT_EQ(form->WindowWidth(), ml::kFormWidth);
    // Help opens in the browser, so the proof is the recorded call and the page key rather than a
    // panel.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(ml::sCurrentPageKey, "Help");
}

TEST_F(FrameTest, VisitWebsiteOpensTheProductIndexOfTheUpdateServer) {
    form->MenuItem("mnuWebsite")->trigger();
    ASSERT_EQ(opened.size(), 1u);
    // Built from the configured server, so the test holds whatever server the configuration names.
    EXPECT_EQ(opened[0], platform::Config().updateServer + "/Meadowlight/index.asp");
}

TEST_F(FrameTest, ClosingTheWindowStoresTheEnvironmentButNotTheCounter) {
    SetMaster("defaultEnvironment = '1', totalprocessed = 5");
    ml::sCurrentEnvKey = "12";
    // Differs from the stored 5, so a close that also wrote the counter would show up as 99.
    ml::curTotalProcessed = 99;
    form->show();
    form->close();
    EXPECT_EQ(Master("defaultEnvironment"), "12");
    EXPECT_EQ(Master("totalprocessed"), "5");
    EXPECT_EQ(programEnds, 1);
}

struct CloseRequestKey {
    const char* name;
    const char* key;
};

// Joins the window fixture with a parameter, so each key runs as a test of its own with a fresh
// database.
class CloseRequestKeys : public FrameTest, public ::testing::WithParamInterface<CloseRequestKey> {};

TEST_P(CloseRequestKeys, StoreNothingUnlessTheKeyIsADigitString) {
    // The stored '3' matches none of the keys in the list, so a key that got through would be
    // noticed.
    SetMaster("defaultEnvironment = '3'");
    ml::sCurrentEnvKey = GetParam().key;
    form->SaveDefaultEnvironment();
    EXPECT_EQ(Master("defaultEnvironment"), "3");
    EXPECT_EQ(ml::Conn().execute("select count(*) as n from e").field("n").isNull(), false);
}

// The keys fail in different ways. A check of the first character alone would let "1; delete from
// e" and "2 or 1=1" pass, and a check for a number would accept "-4"; only a test of each
// character refuses them all. The names become part of the test names, where blanks and
// punctuation are not allowed.
INSTANTIATE_TEST_SUITE_P(NotAKey, CloseRequestKeys,
                         ::testing::Values(CloseRequestKey{"Empty", ""},
                                           CloseRequestKey{"StatementAfterADigit", "1; delete from e"},
                                           CloseRequestKey{"AlwaysTrueCondition", "2 or 1=1"},
                                           CloseRequestKey{"Negative", "-4"},
                                           CloseRequestKey{"LeadingBlank", " 7"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FrameTest, ExitStoresTheCounterAsPlainDigitsAndStopsEveryTimer) {
    ml::sCurrentEnvKey = "2";
    // Larger than 2147483647, the greatest 32-bit value, and long enough to show a number written
    // with an exponent instead of plain digits.
    ml::curTotalProcessed = 12345678901LL;
    for (ml::ProgramTimer* t : {&form->Timer1, &form->Timer2, &form->Timer4, &form->Timer7, &form->Timer8,
                                &form->Timer11, &form->Timer12, &form->Timer13, &form->TimerSeconds}) {
        // Timers without an interval get one first, so that all nine are switched on with a real
        // interval when ExitApp has to stop them.
        if (t->Interval() == 0) t->SetInterval(1000);
        t->SetEnabled(true);
    }
    form->show();
    form->ExitApp();
    EXPECT_EQ(Master("totalprocessed"), "12345678901");
    EXPECT_EQ(Master("defaultEnvironment"), "2");
    for (ml::ProgramTimer* t : {&form->Timer1, &form->Timer2, &form->Timer4, &form->Timer7, &form->Timer8,
                                &form->Timer11, &form->Timer12, &form->Timer13, &form->TimerSeconds})
        EXPECT_FALSE(t->Enabled()) << t->Name();
    EXPECT_EQ(programEnds, 1);
    EXPECT_FALSE(form->isVisible());
}

TEST_F(FrameTest, ExitGoesOnWhenTheCounterCannotBeStored) {
    // Without a connection neither the counter nor the key can be stored. ExitApp must get past
    // that and still reach the program-end callback.
    ml::oConn.reset();
    form->show();
    form->ExitApp();
    EXPECT_EQ(programEnds, 1);
}

TEST_F(FrameTest, ALiveRecordingIsStoppedWhenTheWindowCloses) {
    // Only the flag is set and no recording is started; the close must clear it.
    ml::bRecordingLive = true;
    form->show();
    form->close();
    EXPECT_FALSE(ml::bRecordingLive);
}

}  // namespace
