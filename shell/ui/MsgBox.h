#pragma once
// Message boxes and input boxes of the player. Every question and notice goes through these two
// functions, so that tests can script the answers: while a ScriptedAnswers object lives, no window
// is shown, the answers come from its queue and every call is recorded.

#include <QString>

#include <deque>
#include <vector>

namespace ml {

// Buttons and icon of a message box (added together, as in "vbYesNo + vbQuestion + vbDefaultButton2").
enum MsgBoxStyle : int {
    vbOKOnly = 0,
    vbOKCancel = 1,
    vbAbortRetryIgnore = 2,
    vbYesNoCancel = 3,
    vbYesNo = 4,
    vbRetryCancel = 5,
    vbCritical = 16,
    vbQuestion = 32,
    vbExclamation = 48,
    vbInformation = 64,
    vbDefaultButton1 = 0,
    vbDefaultButton2 = 256,
    vbDefaultButton3 = 512,
};

// The button the user pressed.
enum MsgBoxResult : int {
    vbOK = 1,
    vbCancel = 2,
    vbAbort = 3,
    vbRetry = 4,
    vbIgnore = 5,
    vbYes = 6,
    vbNo = 7,
};

// Shows a modal message box and returns the button pressed. An empty title shows the program's name.
// Closing the box with Escape or its close button answers Cancel (or No when there is no Cancel,
// OK for a box with OK alone).
int MsgBox(const QString& prompt, int style = vbOKOnly, const QString& title = QString());

// Asks for a line of text; returns what the user typed, or the empty text when the box was
// cancelled.
QString InputBox(const QString& prompt, const QString& title = QString(), const QString& defaultText = QString());

// The answer a box of this style gives when the user just presses Enter (its default button).
int DefaultAnswer(int style);

namespace ui {

struct ShownBox {
    bool input = false;  // an input box (else a message box)
    QString prompt;
    QString title;
    int style = 0;        // message box only
    QString defaultText;  // input box only
};

// While an object of this class lives, MsgBox and InputBox show no window: they record the call
// and answer from the queues (a message box with an empty queue answers its default button, an
// input box with an empty queue its default text). Objects nest; the innermost one answers.
class ScriptedAnswers {
public:
    ScriptedAnswers();
    ~ScriptedAnswers();
    ScriptedAnswers(const ScriptedAnswers&) = delete;
    ScriptedAnswers& operator=(const ScriptedAnswers&) = delete;

    // Queues the answer of the next message box (vbYes, vbNo, ...).
    void answer(int result) { answers_.push_back(result); }
    // Queues the text of the next input box (an empty text is a cancelled box).
    void type(const QString& text) { texts_.push_back(text); }

    const std::vector<ShownBox>& shown() const { return shown_; }
    // The message boxes only, their prompts in order.
    std::vector<QString> prompts() const;
    void clear() { shown_.clear(); }

    // Used by MsgBox and InputBox.
    static ScriptedAnswers* active();
    int takeAnswer(const ShownBox& box);
    QString takeText(const ShownBox& box);

private:
    ScriptedAnswers* previous_;
    std::deque<int> answers_;
    std::deque<QString> texts_;
    std::vector<ShownBox> shown_;
};

}  // namespace ui
}  // namespace ml
