/*
 * Checks how the main window sizes itself and lays out its pages at the minimum size, at the fixed
 * size, maximised and minimised. Window sizes are in twips, and control geometry is compared in
 * pixels through Px. Several tests write 'marker' into currenttoolbaritem: showing a page
 * overwrites it with the page's key, while a mere layout leaves it, so the column tells whether a
 * resize showed the page again. Tests that show the window call Settle before they read the
 * result.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include "frame_fixture.h"

namespace {

using frame_test::FrameTest;

// Size and state changes arrive as events, and handling one can post another, so a single pass may
// not be enough.
void Settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

TEST_F(FrameTest, TheWindowStartsAtItsDesignSizeWithTheToolbarAtItsDesignHeight) {
    EXPECT_EQ(form->ToolbarHeight(), 660);
    EXPECT_EQ(form->WindowWidth(), 11710);
    EXPECT_EQ(form->WindowHeight(), 8745);
}

TEST_F(FrameTest, TooSmallASizeSnapsBackToTheMinimumOnBothSides) {
    // Only the width is too small, 11000 against 11620, yet the height of 12000 is given up as
    // well and becomes 8695.
    form->SetWindowSize(11000, 12000);
    EXPECT_EQ(form->WindowWidth(), 11620);
    EXPECT_EQ(form->WindowHeight(), 8695);

    // The same when the user drags the border of the shown window.
    form->show();
    Settle();
    // The other way round: the width is kept and only the height falls below the minimum.
    form->resize(form->width(), 300);
    Settle();
    EXPECT_EQ(form->WindowWidth(), 11620);
    EXPECT_EQ(form->WindowHeight(), 8695);
}

TEST_F(FrameTest, ResetFormSizeDoesNothingAtTheFixedSizeAndRestoresItOtherwise) {
    form->ProcessMenuItem("Preferences");
    SetMaster("currenttoolbaritem = 'marker'");
    form->ResetFormSize();  // already 11710 x 8745: no resize, the page is not shown again
    EXPECT_EQ(Master("currenttoolbaritem"), "marker");

    form->SetWindowSize(14000, 10000);
    SetMaster("currenttoolbaritem = 'marker'");
    form->ResetFormSize();
    EXPECT_EQ(form->WindowWidth(), 11710);
    EXPECT_EQ(form->WindowHeight(), 8745);
    EXPECT_FALSE(form->isMaximized());
    EXPECT_EQ(Master("currenttoolbaritem"), "Preferences");  // the resize showed the page again
}

TEST_F(FrameTest, AResizeDuringStartUpLaysOutButShowsNoPage) {
    form->ProcessMenuItem("Preferences");
    SetMaster("currenttoolbaritem = 'marker'");
    // With this flag set the resize must leave the marker alone; without it the page would be
    // shown again and its key stored.
    ml::bStartingUp = true;
    form->SetWindowSize(13000, 9500);
    EXPECT_EQ(Master("currenttoolbaritem"), "marker");
}

TEST_F(FrameTest, TheNormalBrowserLayoutEndsAsTheBrowserPage) {
    form->DispatchToolbarButton("envman");
    form->SetBorderStyle(2);
    form->SetWindowSize(13000, 9500);
    // Table rows, then the page switch: width 11620 and the height of Edit Sounds below the toolbar.
    EXPECT_EQ(form->Frame16->width(), Px(11620));
    EXPECT_EQ(form->Frame16->y(), form->Toolbar1->height());
    EXPECT_EQ(form->Frame16->height(), form->Frame8->height());
    QFrame* p4 = form->Frame16->Picture4;
    // Picture4 keeps the width taken from the window, 13000 - 900 = 12100, although the page
    // switch has set the frame around it to 11620.
    EXPECT_EQ(p4->width(), Px(13000 - 900));
    EXPECT_EQ(form->Frame16->VScroll3->x(), p4->width() + Px(120));
    EXPECT_EQ(form->Frame16->VScroll3->y(), p4->y());
}

TEST_F(FrameTest, MaximisingOnTheBrowserGrowsTheBrowserWithoutAPageChange) {
    form->DispatchToolbarButton("envman");
    form->SetBorderStyle(2);
    form->show();
    Settle();
    // Written only after the window has opened and settled, so that nothing but the maximising
    // could overwrite it.
    SetMaster("currenttoolbaritem = 'marker'");
    form->showMaximized();
    Settle();
    ASSERT_TRUE(form->isMaximized());
    // The maximised size depends on the screen, so the expected values are worked out from the
    // size the window really got.
    const double W = form->WindowWidth(), H = form->WindowHeight(), TB = form->ToolbarHeight();
    EXPECT_EQ(form->Frame16->x(), 0);
    EXPECT_EQ(form->Frame16->y(), form->Toolbar1->height());
    EXPECT_EQ(form->Frame16->width(), Px(W - 50));
    EXPECT_EQ(form->Frame16->height(), Px(H - TB - 150));
    EXPECT_EQ(Master("currenttoolbaritem"), "marker");
}

TEST_F(FrameTest, MaximisingFromAnotherPageOpensTheSceneryPage) {
    SetMaster("useslideshow = 0");  // window mode: the picture page of the main window
    form->ProcessMenuItem("Preferences");
    form->show();
    Settle();
    form->showMaximized();
    Settle();
    EXPECT_EQ(ml::sLayoutPage, "Scenery");
    EXPECT_EQ(ml::sCurrentPageKey, "Scenery");
    EXPECT_EQ(ShownPanels(), std::vector<std::string>{"Frame19"});
}

TEST_F(FrameTest, AMaximisedWindowNoLargerThanTheReferenceReturnsToNormalAtTheMinimum) {
    // The flag makes a resize record its size as the reference. It is on for this one resize only,
    // so that the later ones do not replace the 40000 that the maximised window is compared with.
    ml::bRecordLayoutReference = true;
    form->SetWindowSize(40000, 30000);  // larger than any maximised window here
    ml::bRecordLayoutReference = false;
    EXPECT_EQ(form->ReferenceWidth(), 40000);
    form->ProcessMenuItem("Preferences");
    form->show();
    Settle();
    form->showMaximized();
    Settle();
    EXPECT_FALSE(form->isMaximized());
    // 11640 x (TB + 7675), which the minimum rule turns into 11620 x (2 x TB + 7375).
    EXPECT_EQ(form->WindowWidth(), 11620);
    // With the toolbar at 660 the first size is 11640 x 8335. As 8335 lies below 2 x 660 + 7375 =
    // 8695, the minimum rule applies and sets both sides.
    EXPECT_EQ(form->WindowHeight(), 8695);
}

TEST_F(FrameTest, MinimisingChangesNoControl) {
    form->ProcessMenuItem("Manage Environments");
    form->show();
    Settle();
    const QRect before = form->Frame16->geometry();
    form->showMinimized();
    Settle();
    // Called directly because minimising need not send a resize event, and the handler itself has
    // to leave the controls alone in this state.
    form->Form_Resize();
    EXPECT_EQ(form->Frame16->geometry(), before);
}

TEST_F(FrameTest, TheStartHelpTextIsCentredOnlyWhileItShows) {
    QLabel* text = form->Frame19->lblTest;
    QLabel* picture = form->Frame19->imgHelp;
    // An odd position that centring would change. The text is still hidden here, so it must stay
    // put, while the picture is placed below it all the same.
    text->move(3, 3);
    form->SetWindowSize(13000, 9500);
    EXPECT_EQ(text->pos(), QPoint(3, 3));
    EXPECT_EQ(picture->y(), text->y() + text->height());

    text->show();
    form->SetWindowSize(14000, 10000);
    // Centred on the window's width: half of 14000 is 7000, so a text 3000 twips wide would start
    // at 5500.
    EXPECT_EQ(text->x(), Px(14000.0 / 2 - ml::PixelsToTwips(text->width()) / 2));
    EXPECT_EQ(picture->y(), text->y() + text->height());
    EXPECT_EQ(picture->x(), Px(14000.0 / 2 - ml::PixelsToTwips(picture->width()) / 2));
}

TEST_F(FrameTest, LosingTheFocusRestoresTheEditSoundsView) {
    // Puts the page into the state to be undone, with the picture shown, the frame hidden and
    // another title. The restoring method is then called directly, so the test does not depend on
    // real focus changes.
    form->Frame8->Image9->show();
    form->Frame8->Frame14->hide();
    form->Frame8->setTitle("Preview");
    form->RestoreEditSoundsView();
    EXPECT_TRUE(form->Frame8->Image9->isHidden());
    EXPECT_FALSE(form->Frame8->Frame14->isHidden());
    EXPECT_EQ(form->Frame8->title(), "Edit Sounds");
}

}  // namespace
