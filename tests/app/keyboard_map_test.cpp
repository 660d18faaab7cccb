/*
 * Checks how keys pressed in the main window switch environments, hide the start help and mark a
 * key as held. The first two tests call the choosing functions directly with fixed rows and
 * scripted random numbers. The others send real Qt key events to the window or to a text box in it
 * and then read the global state. Their fixture adds a third environment to the database and makes
 * environment 1 current before the window shows.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include "app/keyboard/KeyboardMap.h"
#include "images/SceneryPanel.h"
#include "state/Random.h"
#include "tests/app/frame_fixture.h"

namespace {

using ml::EnvironmentRow;

// The result is an index into rows, and the current environment is found by its key, the second
// value. From key 2 at index 2, a step forward passes the end and gives 0.
TEST(KeyboardMapChoice, PlusAndMinusStepThroughTheNamesWithWrap) {
    const std::vector<EnvironmentRow> rows{{"A", "4"}, {"B", "9"}, {"C", "2"}};
    const struct {
        const char* current;
        bool next;
        int expected;
    } cases[] = {
        {"2", true, 0},   // C -> A
        {"2", false, 1},  // C -> B
        {"4", false, 2},  // A -> C
        {"4", true, 1},   // A -> B
        {"7", true, -1},  // no current row: nothing chosen
    };
    for (const auto& c : cases)
        EXPECT_EQ(ml::StepEnvironment(rows, c.current, c.next), c.expected) << c.current << (c.next ? " +" : " -");
}

TEST(KeyboardMapChoice, HomeCanDrawEveryEnvironment) {
    // The values sit just inside each third of the range: 0.34 * 3 = 1.02 gives 1 and 0.67 * 3 =
    // 2.01 gives 2. The last value, 0.999, meets a list of one and still gives 0.
    ml::ScriptedRandom random({0.0, 0.34, 0.67, 0.999});
    ml::SetRandomSource(&random);
    EXPECT_EQ(ml::RandomEnvironment(3), 0);
    EXPECT_EQ(ml::RandomEnvironment(3), 1);
    EXPECT_EQ(ml::RandomEnvironment(3), 2);
    EXPECT_EQ(ml::RandomEnvironment(1), 0);
    EXPECT_EQ(ml::RandomEnvironment(0), -1);
    // The source is a local object, so the global pointer is cleared before it goes out of scope.
    ml::SetRandomSource(nullptr);
}

class KeyboardMapTest : public frame_test::FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        // A third environment whose name sorts first.
        ml::Conn().execute("insert into e (a, b, PopulationDensity, MaxChannels, keyboardsensitivity) "
                           "values ('Alpine Dawn', '3', 2000, 20, 1000)");
        // The new row needs a table of its own to be a complete environment; it is filled with the
        // rows of environment 1.
        ml::Conn().execute(store::EnvironmentTableCreateStatement("3"));
        ml::Conn().execute("INSERT INTO [3] SELECT * FROM [1]");
        // The key is assigned directly, so the tests begin from a known environment without a
        // switch having run.
        ml::sCurrentEnvKey = "1";
        map = form->Keyboard;
        form->show();
    }

    // Sends a key press and its release to a widget of the window.
    static void Press(QWidget* target, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
        // sendEvent returns only after the event has been handled, so a test can check the result
        // straight after Press.
        QKeyEvent press(QEvent::KeyPress, key, mods, text);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, mods, text);
        QApplication::sendEvent(target, &release);
    }

    ml::KeyboardMap* map = nullptr;
};

TEST_F(KeyboardMapTest, KeypadPlusAndMinusSwitchEnvironmentsInNameOrder) {
    // Names: Alpine Dawn (3), Forest Night (2), Spring Meadow (1); Spring Meadow is current.
    Press(form.get(), Qt::Key_Plus, Qt::KeypadModifier, "+");
    // Spring Meadow is last in name order, so plus wraps round to the first name; the minus below
    // wraps back again.
    EXPECT_EQ(ml::sCurrentEnvKey, "3");
    EXPECT_EQ(ml::sCurrentEnvName, "Alpine Dawn");
    EXPECT_EQ(form->windowTitle(), "Current Environment: Alpine Dawn");
    Press(form.get(), Qt::Key_Minus, Qt::KeypadModifier, "-");
    EXPECT_EQ(ml::sCurrentEnvKey, "1");
    Press(form.get(), Qt::Key_Minus, Qt::KeypadModifier, "-");
    EXPECT_EQ(ml::sCurrentEnvKey, "2");
}

TEST_F(KeyboardMapTest, AKeyTypedIntoATextBoxIsTyping) {
    auto* box = new QLineEdit(form->Frame19);
    box->show();
    box->setFocus();
    // This is the same key and modifier that switches environments when sent to the window; only
    // the receiver differs.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Plus, Qt::KeypadModifier, "+");
    QApplication::sendEvent(box, &press);
    EXPECT_EQ(box->text(), "+");
    EXPECT_EQ(ml::sCurrentEnvKey, "1");
}

TEST_F(KeyboardMapTest, SpaceHidesTheStartHelpAndStillReachesTheControl) {
    form->Frame19->lblTest->show();
    form->Frame19->imgHelp->show();
    auto* box = new QLineEdit(form->Frame19);
    box->show();
    // The event goes to the box and not to the window, so the help has to disappear without the
    // box losing its space.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    QApplication::sendEvent(box, &press);
    EXPECT_TRUE(form->Frame19->lblTest->isHidden());
    EXPECT_TRUE(form->Frame19->imgHelp->isHidden());
    EXPECT_EQ(box->text(), " ");
}

TEST_F(KeyboardMapTest, KeyHeldLastsUntilTheRealRelease) {
    // The flag is global and may carry a value from before, so it is cleared first.
    ml::bKeyHeld = false;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QApplication::sendEvent(form.get(), &press);
    EXPECT_TRUE(ml::bKeyHeld);
    // X11 auto-repeat sends releases while the key is still down.
    QKeyEvent repeat(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, "a", true);
    QApplication::sendEvent(form.get(), &repeat);
    EXPECT_TRUE(ml::bKeyHeld);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, "a");
    QApplication::sendEvent(form.get(), &release);
    EXPECT_FALSE(ml::bKeyHeld);
}

TEST_F(KeyboardMapTest, HomeChoosesAnEnvironmentAtRandom) {
    // With three environments 0.9 * 3 = 2.7 gives index 2.
    ml::ScriptedRandom random({0.9});
    ml::SetRandomSource(&random);
    Press(form.get(), Qt::Key_Home);
    ml::SetRandomSource(nullptr);
    EXPECT_EQ(ml::sCurrentEnvKey, "1");  // the last of three in name order
}

}  // namespace
