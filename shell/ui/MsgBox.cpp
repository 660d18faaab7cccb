#include "shell/ui/MsgBox.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

namespace ml {
namespace {

ui::ScriptedAnswers*& ActiveScript() {
    static ui::ScriptedAnswers* script = nullptr;
    return script;
}

QString TitleOr(const QString& title) {
    return title.isEmpty() ? QStringLiteral("Meadowlight") : title;
}

QWidget* DialogParent() {
    if (QWidget* w = QApplication::activeModalWidget()) return w;
    return QApplication::activeWindow();
}

// Whether a window that stays above the others is on screen (the start-up's splash, the main
// window with "Keep Form On Top"): a box shown then must come above it, or the user cannot see
// the question the program waits for.
bool OnTopWindowShown() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) return true;
    return false;
}

struct ButtonSet {
    std::vector<std::pair<QMessageBox::StandardButton, int>> buttons;  // in order, with their answers
    int escapeAnswer = vbCancel;
};

ButtonSet ButtonsOf(int style) {
    ButtonSet set;
    switch (style & 7) {
        case vbOKCancel:
            set.buttons = {{QMessageBox::Ok, vbOK}, {QMessageBox::Cancel, vbCancel}};
            set.escapeAnswer = vbCancel;
            break;
        case vbAbortRetryIgnore:
            set.buttons = {{QMessageBox::Abort, vbAbort}, {QMessageBox::Retry, vbRetry}, {QMessageBox::Ignore, vbIgnore}};
            set.escapeAnswer = vbAbort;
            break;
        case vbYesNoCancel:
            set.buttons = {{QMessageBox::Yes, vbYes}, {QMessageBox::No, vbNo}, {QMessageBox::Cancel, vbCancel}};
            set.escapeAnswer = vbCancel;
            break;
        case vbYesNo:
            set.buttons = {{QMessageBox::Yes, vbYes}, {QMessageBox::No, vbNo}};
            set.escapeAnswer = vbNo;
            break;
        case vbRetryCancel:
            set.buttons = {{QMessageBox::Retry, vbRetry}, {QMessageBox::Cancel, vbCancel}};
            set.escapeAnswer = vbCancel;
            break;
        default:
            set.buttons = {{QMessageBox::Ok, vbOK}};
            set.escapeAnswer = vbOK;
            break;
    }
    return set;
}

int DefaultIndex(int style, int count) {
    int index = 0;
    if ((style & 0x300) == vbDefaultButton2) index = 1;
    if ((style & 0x300) == vbDefaultButton3) index = 2;
    return index < count ? index : 0;
}

}  // namespace

int DefaultAnswer(int style) {
    const ButtonSet set = ButtonsOf(style);
    return set.buttons[static_cast<size_t>(DefaultIndex(style, static_cast<int>(set.buttons.size())))].second;
}

int MsgBox(const QString& prompt, int style, const QString& title) {
    ui::ShownBox box;
    box.prompt = prompt;
    box.title = TitleOr(title);
    box.style = style;
    if (ui::ScriptedAnswers* script = ui::ScriptedAnswers::active()) return script->takeAnswer(box);

    QMessageBox dialog(DialogParent());
    if (OnTopWindowShown()) dialog.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    dialog.setWindowTitle(box.title);
    dialog.setText(prompt);
    switch (style & 0x70) {
        case vbCritical: dialog.setIcon(QMessageBox::Critical); break;
        case vbQuestion: dialog.setIcon(QMessageBox::Question); break;
        case vbExclamation: dialog.setIcon(QMessageBox::Warning); break;
        case vbInformation: dialog.setIcon(QMessageBox::Information); break;
        default: dialog.setIcon(QMessageBox::NoIcon); break;
    }
    const ButtonSet set = ButtonsOf(style);
    std::vector<std::pair<QAbstractButton*, int>> made;
    QAbstractButton* escape = nullptr;
    for (const auto& [standard, answer] : set.buttons) {
        QPushButton* b = dialog.addButton(standard);
        made.emplace_back(b, answer);
        if (answer == set.escapeAnswer) escape = b;
    }
    dialog.setDefaultButton(static_cast<QPushButton*>(made[static_cast<size_t>(DefaultIndex(style, static_cast<int>(made.size())))].first));
    dialog.setEscapeButton(escape);
    dialog.exec();
    QAbstractButton* clicked = dialog.clickedButton();
    for (const auto& [button, answer] : made) {
        if (button == clicked) return answer;
    }
    return set.escapeAnswer;
}

QString InputBox(const QString& prompt, const QString& title, const QString& defaultText) {
    ui::ShownBox box;
    box.input = true;
    box.prompt = prompt;
    box.title = TitleOr(title);
    box.defaultText = defaultText;
    if (ui::ScriptedAnswers* script = ui::ScriptedAnswers::active()) return script->takeText(box);

    bool ok = false;
    const QString text =
        QInputDialog::getText(DialogParent(), box.title, prompt, QLineEdit::Normal, defaultText, &ok);
    return ok ? text : QString();
}

namespace ui {

ScriptedAnswers::ScriptedAnswers() : previous_(ActiveScript()) { ActiveScript() = this; }

ScriptedAnswers::~ScriptedAnswers() { ActiveScript() = previous_; }

ScriptedAnswers* ScriptedAnswers::active() { return ActiveScript(); }

std::vector<QString> ScriptedAnswers::prompts() const {
    std::vector<QString> result;
    for (const ShownBox& b : shown_) {
        if (!b.input) result.push_back(b.prompt);
    }
    return result;
}

int ScriptedAnswers::takeAnswer(const ShownBox& box) {
    shown_.push_back(box);
    if (answers_.empty()) return DefaultAnswer(box.style);
    const int answer = answers_.front();
    answers_.pop_front();
    return answer;
}

QString ScriptedAnswers::takeText(const ShownBox& box) {
    shown_.push_back(box);
    if (texts_.empty()) return box.defaultText;
    const QString text = texts_.front();
    texts_.pop_front();
    return text;
}

}  // namespace ui
}  // namespace ml
