/*
 * Checks message and input boxes in two ways. While a ScriptedAnswers object lives, boxes are
 * answered from its queue and recorded, without a window. The window tests create no script, so a
 * real modal box appears and blocks the caller; its answer is therefore queued on a timer before
 * the call and given from inside the box's event loop.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include "shell/ui/MsgBox.h"
#include "tests/shell/ShellTestSupport.h"

namespace {

using namespace ml;

TEST(MsgBoxScript, AnswersFromTheQueueAndRecordsEveryBox) {
    ui::ScriptedAnswers script;
    // One answer is queued for five message boxes, so the other four show which button is the
    // default. Yes differs from the first box's default of No, which proves that it came from the
    // queue.
    script.answer(vbYes);
    EXPECT_EQ(MsgBox(QStringLiteral("Save?"), vbYesNo + vbQuestion + vbDefaultButton2, QStringLiteral("Query")), vbYes);
    // With the queue empty a box answers its default button.
    EXPECT_EQ(MsgBox(QStringLiteral("Save again?"), vbYesNo + vbQuestion + vbDefaultButton2), vbNo);
    EXPECT_EQ(MsgBox(QStringLiteral("Done")), vbOK);
    // Without a default button flag the first button counts, here Retry; with vbDefaultButton3 the
    // third of Yes, No and Cancel answers below.
    EXPECT_EQ(MsgBox(QStringLiteral("Retry?"), vbRetryCancel), vbRetry);
    EXPECT_EQ(MsgBox(QStringLiteral("Which?"), vbYesNoCancel + vbDefaultButton3), vbCancel);

    script.type(QStringLiteral("Forest at dusk"));
    EXPECT_EQ(InputBox(QStringLiteral("Name:"), QStringLiteral("Rename"), QStringLiteral("old")), QStringLiteral("Forest at dusk"));
    // The typed text was used up by the box before, so this one returns its default text.
    EXPECT_EQ(InputBox(QStringLiteral("Name:"), QStringLiteral("Rename"), QStringLiteral("old")), QStringLiteral("old"));

    // Five message boxes and two input boxes make seven records, so index 5 is the first input
    // box. prompts() counts the five message boxes alone.
    ASSERT_EQ(script.shown().size(), 7u);
    EXPECT_EQ(script.shown()[0].prompt, QStringLiteral("Save?"));
    EXPECT_EQ(script.shown()[0].title, QStringLiteral("Query"));
    EXPECT_EQ(script.shown()[0].style, vbYesNo + vbQuestion + vbDefaultButton2);
    // A box called without a title is recorded under the program's name.
    EXPECT_EQ(script.shown()[1].title, QStringLiteral("Meadowlight"));
    EXPECT_TRUE(script.shown()[5].input);
    EXPECT_EQ(script.shown()[5].defaultText, QStringLiteral("old"));
    EXPECT_EQ(script.prompts().size(), 5u);
}

TEST(MsgBoxScript, TheInnermostScriptAnswersAndTheOuterOneResumes) {
    ui::ScriptedAnswers outer;
    // No is not the default of the box shown later, so getting it there proves that the inner
    // script left this queue untouched.
    outer.answer(vbNo);
    {
        ui::ScriptedAnswers inner;
        inner.answer(vbCancel);
        EXPECT_EQ(MsgBox(QStringLiteral("a"), vbOKCancel), vbCancel);
        EXPECT_EQ(inner.shown().size(), 1u);
    }
    EXPECT_EQ(MsgBox(QStringLiteral("b"), vbYesNo), vbNo);
    // The box shown while the inner script lived is not in this record.
    EXPECT_EQ(outer.shown().size(), 1u);
}

// Presses a button of the message box that shows next.
void Press(QMessageBox::StandardButton which) {
    QTimer::singleShot(0, [which] {
        mltest::WaitUntil([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; }, 3000);
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            // button() gives null when the box has no such button, so a case must name one that
            // its style shows.
            if (QAbstractButton* b = box->button(which)) b->click();
        }
    });
}

// In the first two cases the pressed button is not the default one, so the answer must come from
// the click. The style goes into the failure message to tell the cases apart.
TEST(MsgBoxWindow, TheButtonPressedIsTheAnswer) {
    const struct {
        int style;
        QMessageBox::StandardButton pressed;
        int answer;
    } cases[] = {
        {vbYesNo + vbQuestion, QMessageBox::No, vbNo},
        {vbYesNo + vbQuestion + vbDefaultButton2, QMessageBox::Yes, vbYes},
        {vbOKCancel + vbExclamation, QMessageBox::Cancel, vbCancel},
        {vbOKOnly + vbInformation, QMessageBox::Ok, vbOK},
        {vbAbortRetryIgnore + vbCritical, QMessageBox::Ignore, vbIgnore},
    };
    for (const auto& c : cases) {
        // Must come before MsgBox, which does not return until the box is answered.
        Press(c.pressed);
        EXPECT_EQ(MsgBox(QStringLiteral("Question"), c.style, QStringLiteral("Title")), c.answer) << c.style;
    }
}

TEST(MsgBoxWindow, AnInputBoxReturnsTheTextOrNothingWhenCancelled) {
    QTimer::singleShot(0, [] {
        mltest::WaitUntil([] { return qobject_cast<QInputDialog*>(QApplication::activeModalWidget()) != nullptr; }, 3000);
        if (auto* d = qobject_cast<QInputDialog*>(QApplication::activeModalWidget())) {
            d->setTextValue(QStringLiteral("Meadow"));
            d->accept();
        }
    });
    EXPECT_EQ(InputBox(QStringLiteral("Name:"), QStringLiteral("New"), QStringLiteral("x")), QStringLiteral("Meadow"));
    QTimer::singleShot(0, [] {
        mltest::WaitUntil([] { return qobject_cast<QInputDialog*>(QApplication::activeModalWidget()) != nullptr; }, 3000);
        if (auto* d = qobject_cast<QInputDialog*>(QApplication::activeModalWidget())) d->reject();
    });
    // Cancelling gives an empty string and not the default text "x".
    EXPECT_EQ(InputBox(QStringLiteral("Name:"), QStringLiteral("New"), QStringLiteral("x")), QString());
}

}  // namespace
