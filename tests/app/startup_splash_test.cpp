// The splash window, its progress texts, and the main window's Load handler (single instance,
// tips window).
#include <QCheckBox>
#include <QKeyEvent>
#include <QMouseEvent>

#include "shell/tips/Tips.h"
#include "startup_fixture.h"

namespace {

using startup_test::StartupTest;

// True when `want` appears in `got` in this order (other texts may lie between).
bool InOrder(const std::vector<QString>& got, const std::vector<QString>& want) {
    // The index i counts how many wanted texts have been matched so far, and one text advances it
    // by at most one. Got A, X, B with want A, B takes i through 1, 1, 2 and succeeds; got B, A
    // stops at 1 and fails. An empty want always succeeds.
    std::size_t i = 0;
    for (const QString& t : got)
        if (i < want.size() && t == want[i]) ++i;
    return i == want.size();
}

TEST_F(StartupTest, SplashShowsTheProgressTextsInOrderAndALaterRunShowsNone) {
    std::vector<QString> texts;
    // The lambda holds texts by reference, so the clear() further down empties the same list that
    // a later run would append to.
    ml::startup::SetStatusObserver([&](const QString& t) { texts.push_back(t); });
    auto splash = std::make_unique<ml::frmLogo>();
    EXPECT_EQ(splash->Label1->text(), "Starting Meadowlight");
    splash->show();
    EXPECT_TRUE(ml::bSplashVisible);
    ml::bMainFormLoading = true;
    ASSERT_EQ(Run(), ml::startup::InitResult::Completed);
    EXPECT_TRUE(InOrder(texts, {"Checking Database dependencies.", "Database intact.", "Initializing workspace",
                                "Initializing GUI", "Opening Database connection.", "Loading Hourly Chime Settings...",
                                "Loading Profiles", "Initializing Sound Metadata", "Skipping Auto Update",
                                "0 Sound Files Found", "Setting Master Population Density", "Initializing Sound Buffers",
                                "Sound Buffer Initialization Complete", "Loading Environments"}))
        << texts.size();
    EXPECT_EQ(splash->Label1->text(), texts.back());

    // Destroying the splash before the second run leaves no window to report to, which is why that
    // run is expected to send no texts.
    splash->close();
    splash.reset();
    texts.clear();
    ASSERT_EQ(Run(), ml::startup::InitResult::Completed);
    EXPECT_TRUE(texts.empty());
    EXPECT_EQ(ml::frmLogo::Instance(), nullptr);
}

TEST_F(StartupTest, SplashEscapeAndDragFollowTheirButtons) {
    ml::frmLogo splash;
    splash.show();
    // A key other than Escape goes first, to show that the flag doesn't react to just any key
    // press.
    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QApplication::sendEvent(&splash, &other);
    EXPECT_FALSE(ml::bSplashEscape);
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(QChar(27)));
    QApplication::sendEvent(&splash, &esc);
    EXPECT_TRUE(ml::bSplashEscape);

    const QPoint start = splash.pos();
    splash.BeginSplashDrag(300, 300);
    // With both buttons held the move is ignored, and it must leave the anchor at 300, 300,
    // because the next call is measured from there.
    splash.DragSplash(Qt::LeftButton | Qt::RightButton, 600, 450);
    EXPECT_EQ(splash.pos(), start);
    splash.DragSplash(Qt::LeftButton, 600, 450);
    // The pointer went 300 and 150 units from the anchor and the window 20 and 10 pixels: 15 units
    // make one pixel.
    EXPECT_EQ(splash.pos(), start + QPoint(20, 10));
}

TEST_F(StartupTest, LoadOpensTheTipsWindowAsTheSettingSays) {
    struct Case {
        const char* setting;  // "" = never saved
        bool shown;
    };
    for (const Case& c : {Case{"", true}, Case{"False", false}, Case{"True", true}}) {
        SCOPED_TRACE(c.setting);
        // Each case gets a fresh fixture, so a setting saved by the previous case can't leak in.
        // The extra pair stays balanced with the SetUp and TearDown that the test framework runs
        // around the body.
        TearDown();
        SetUp();
        if (*c.setting) ml::registry::Save(ml::registry::kTipsAtStart, c.setting);
        ASSERT_EQ(ml::startup::LoadMainWindow(*form), ml::startup::LoadResult::Running);
        ml::frmDidYouKnow* tips = ml::startup::TipsWindow(*form);
        // The window must exist even in the "False" case, where it is merely hidden.
        ASSERT_NE(tips, nullptr);
        EXPECT_EQ(tips->isVisible(), c.shown);
        EXPECT_EQ(tips->findChild<QCheckBox*>("Check1")->isChecked(), c.shown);
        EXPECT_EQ(ml::startup::Preferences(*form).Check18->isChecked(), c.shown);
        EXPECT_EQ(ml::registry::Read(ml::registry::kTipsAtStart), c.shown ? "True" : "False");
    }
}

TEST_F(StartupTest, SecondInstanceIsRefusedBeforeTheSequenceRuns) {
    // The replaced check reports a running instance, so no second process is needed.
    ml::startup::SetInstanceTestForTesting([] { return true; });
    EXPECT_EQ(ml::startup::LoadMainWindow(*form), ml::startup::LoadResult::AnotherInstance);
    EXPECT_EQ(Prompts(), std::vector<QString>{"Only one instance of Meadowlight will run properly with this configuration."});
    // A null connection shows that the refusal came before the database was opened.
    EXPECT_EQ(ml::oConn, nullptr);
    EXPECT_FALSE(form->isVisible());
}

TEST_F(StartupTest, EveryActivationOfTheMainWindowArmsTheSamplerTimer) {
    ml::startup::ArmSamplerTimer(*form);
    EXPECT_TRUE(form->Timer4.Enabled());
    EXPECT_EQ(form->Timer4.Interval(), 100);
    form->Timer4.SetEnabled(false);
    // The interval is moved away from 100 so that the last check can't pass on the value left by
    // the first call.
    form->Timer4.SetInterval(5);
    ml::startup::ArmSamplerTimer(*form);
    EXPECT_EQ(form->Timer4.Interval(), 100);
}

TEST_F(StartupTest, SplashPictureIsDrawnAtTheWindowsSize) {
    ml::frmLogo splash;
    EXPECT_EQ(splash.size(), QSize(892, 231));
    const QPixmap picture = ml::frmLogo::SplashPicture(splash.size());
    EXPECT_EQ(picture.size(), splash.size());
    // A null pixmap measures 0 by 0, so a failed drawing would also break the size check above.
    EXPECT_FALSE(picture.isNull());
}

}  // namespace
