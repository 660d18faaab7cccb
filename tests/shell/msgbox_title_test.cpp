// Message and input boxes shown for real are wide enough for a window manager's title bar to
// show their whole title (in the bold face title bars use, with room for the window's buttons),
// whatever short text they ask; they still answer the key the user presses.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <functional>

#include "shell/ui/MsgBox.h"
#include "tests/shell/ShellTestSupport.h"

namespace {

using namespace ml;

// The width a title bar needs at least: the title in bold and three buttons' room.
int TitleBarNeeds(const QWidget& box) {
    QFont bold = box.font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    return metrics.horizontalAdvance(box.windowTitle()) + 3 * metrics.height();
}

// Once a box of type T shows, measures it and answers it with the Enter key.
template <typename T>
void WhenShown(std::function<void(T&)> look) {
    QTimer::singleShot(0, [look] {
        mltest::WaitUntil([] { return qobject_cast<T*>(QApplication::activeModalWidget()) != nullptr; }, 3000);
        if (auto* box = qobject_cast<T*>(QApplication::activeModalWidget())) {
            mltest::WaitUntil([box] { return box->isVisible(); }, 3000);
            look(*box);
            QWidget* target = box->focusWidget() ? box->focusWidget() : box;
            QTest::keyClick(target, Qt::Key_Return);
        }
    });
}

const QString kLongTitle = QStringLiteral("Meadowlight could not store the colour scheme in its settings");

}  // namespace

TEST(BoxTitle, AMessageBoxWithAShortTextIsWideEnoughForItsLongTitle) {
    struct Case {
        QString prompt;
        QString title;
        int style;
    } cases[] = {
        {QStringLiteral("Done."), kLongTitle, vbOKOnly},
        {QStringLiteral("Save?"), kLongTitle, vbYesNo + vbQuestion},
        {QStringLiteral("OK"), QString(), vbOKOnly},  // the program's name as the title
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        int width = 0, needs = 0, screen = 0;
        QString shownTitle;
        bool textWhole = false;
        WhenShown<QMessageBox>([&](QMessageBox& box) {
            width = box.width();
            needs = TitleBarNeeds(box);
            shownTitle = box.windowTitle();
            screen = box.screen()->availableGeometry().width();
            // The prompt still shows whole in the wider box.
            for (QLabel* label : box.findChildren<QLabel*>())
                if (label->text() == c.prompt)
                    textWhole = label->width() >= label->fontMetrics().horizontalAdvance(c.prompt) &&
                                box.rect().contains(label->geometry());
        });
        const int answer = MsgBox(c.prompt, c.style, c.title);
        EXPECT_EQ(answer, DefaultAnswer(c.style));
        EXPECT_EQ(shownTitle, c.title.isEmpty() ? QStringLiteral("Meadowlight") : c.title);
        EXPECT_GE(width, needs);
        EXPECT_LE(width, screen);
        EXPECT_TRUE(textWhole);
    }
}

TEST(BoxTitle, AnInputBoxIsWideEnoughForItsLongTitleAndReturnsWhatWasTyped) {
    int width = 0, needs = 0;
    WhenShown<QInputDialog>([&](QInputDialog& box) {
        width = box.width();
        needs = TitleBarNeeds(box);
        if (auto* edit = box.findChild<QLineEdit*>()) {
            edit->selectAll();
            QTest::keyClicks(edit, QStringLiteral("Dusk"));
        }
    });
    EXPECT_EQ(InputBox(QStringLiteral("Name:"), kLongTitle, QStringLiteral("old")), QStringLiteral("Dusk"));
    EXPECT_GE(width, needs);
}
