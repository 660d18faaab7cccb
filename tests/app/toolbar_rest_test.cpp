// A toolbar button that opened a dialog is drawn flat once the dialog has closed, even while the
// pointer still stands where it clicked, until the pointer moves on it again; all through a real
// start-up, real mouse moves and clicks on the shown main window and the real dialogs.
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <QCheckBox>

#include "environments/frmAlarm.h"
#include "images/frmCubeIt.h"
#include "images/CubeSettings.h"
#include "startup_fixture.h"

namespace {

using startup_test::StartupTest;

class ToolbarRest : public StartupTest {
protected:
    void Start() {
        ASSERT_EQ(Run(), ml::startup::InitResult::Completed);
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != form.get() && w->isVisible()) w->close();
        StartupTest::TearDown();
    }
    static QImage Look(QToolButton* b) { return b->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // Moves the pointer onto the button and returns how it is drawn then (hovered).
    QImage Hover(QToolButton* b, QPoint at) {
        QTest::mouseMove(b, at);
        EXPECT_TRUE(QTest::qWaitFor([b] { return b->underMouse(); }, 3000));
        return Look(b);
    }
};

}  // namespace

TEST_F(ToolbarRest, ThePictureButtonIsDrawnFlatAfterTheCubeViewItOpenedHasClosedUntilThePointerMoves) {
    Start();
    auto* cube = form->findChild<QCheckBox*>(QStringLiteral("Check6"));
    ASSERT_NE(cube, nullptr);
    cube->setChecked(true);
    ASSERT_TRUE(ml::bWatchCube);
    QToolButton* background = form->ToolbarButton("background");
    ASSERT_NE(background, nullptr);
    const QPoint centre = background->rect().center();
    const QImage flat = Look(background);
    const QImage hovered = Hover(background, centre);
    ASSERT_NE(hovered, flat) << "the style draws a hovered toolbar button as a raised one";

    // The click shows the cube view over the screen; the user leaves it with Escape.
    bool cubeSeen = false;
    QTimer leaver;
    leaver.setInterval(20);
    QObject::connect(&leaver, &QTimer::timeout, [&] {
        if (ml::images::frmCubeIt* view = ml::images::frmCubeIt::Loaded(); view && view->model.running &&
                                                                           view->FrameCount() > 2) {
            cubeSeen = true;
            QTest::keyClick(view, Qt::Key_Escape);
        }
    });
    leaver.start();
    QTest::mouseClick(background, Qt::LeftButton, Qt::NoModifier, centre);
    leaver.stop();
    ASSERT_TRUE(cubeSeen);
    // The window manager gives the keyboard back to the main window.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QApplication::processEvents();
    EXPECT_EQ(Look(background), flat);

    // Moving the pointer on the button shows it hovered again.
    QTest::mouseMove(background, centre + QPoint(2, 1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Look(background) == hovered; }, 3000));
}

TEST_F(ToolbarRest, AButtonWhoseWindowWasClosedLaterIsDrawnFlatWhenTheMainWindowIsActiveAgain) {
    Start();
    QToolButton* alarm = form->ToolbarButton("Alarm");
    ASSERT_NE(alarm, nullptr);
    const QPoint centre = alarm->rect().center();
    const QImage flat = Look(alarm);
    Hover(alarm, centre);
    // The alarm editor opens beside the main window and takes the keyboard; it is closed with its
    // Close button.
    QTest::mouseClick(alarm, Qt::LeftButton, Qt::NoModifier, centre);
    ml::environments::frmAlarm* editor = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* a = qobject_cast<ml::environments::frmAlarm*>(w); a && a->isVisible()) editor = a;
    ASSERT_NE(editor, nullptr);
    editor->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor));
    editor->close();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QApplication::processEvents();
    EXPECT_EQ(Look(alarm), flat);
}
