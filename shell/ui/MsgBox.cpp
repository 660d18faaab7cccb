#include "shell/ui/MsgBox.h"

#include <QApplication>
#include <QFontMetrics>
#include <QInputDialog>
#include <QLayout>
#include <QScreen>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include <algorithm>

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

// The width a box needs so that a window manager's title bar shows its whole title: the title in
// the bold face most title bars use, and room for the window's icon and its buttons (minimise,
// maximise, close) with their spacing. A box is never made wider than its screen.
int TitleWidth(const QWidget& box) {
    QFont font = box.font();
    font.setBold(true);
    const QFontMetrics metrics(font);
    const int bar = metrics.height() + 10;  // about one title-bar button, square
    int width = metrics.horizontalAdvance(box.windowTitle()) + 5 * bar;
    if (const QScreen* screen = box.screen()) width = std::min(width, screen->availableGeometry().width());
    return width;
}

// Widens a box that its own layout made narrower than its title needs, keeping the height its
// contents ask at that width.
void FitTitle(QWidget& box) {
    const int wanted = TitleWidth(box);
    if (box.width() >= wanted) return;
    int height = box.height();
    if (QLayout* layout = box.layout(); layout && layout->hasHeightForWidth())
        height = std::max(layout->totalHeightForWidth(wanted), box.minimumSizeHint().height());
    if (box.minimumWidth() == box.maximumWidth()) {
        box.setFixedSize(wanted, height);  // a message box fixes its size when it is shown
    } else {
        box.setMinimumWidth(wanted);
        box.resize(wanted, std::max(height, box.height()));
    }
}

class MessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);  // sizes the box to its text
        FitTitle(*this);
    }
};

class InputDialog : public QInputDialog {
public:
    using QInputDialog::QInputDialog;

protected:
    void showEvent(QShowEvent* event) override {
        QInputDialog::showEvent(event);
        FitTitle(*this);
    }
};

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

    MessageBox dialog(DialogParent());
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

    InputDialog dialog(DialogParent());
    dialog.setWindowTitle(box.title);
    dialog.setLabelText(prompt);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextEchoMode(QLineEdit::Normal);
    dialog.setTextValue(defaultText);
    const bool ok = dialog.exec() == QDialog::Accepted;
    return ok ? dialog.textValue() : QString();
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
