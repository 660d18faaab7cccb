/*
 * Drives the tips window through its child widgets, found by object name, and compares its page
 * count, counter and text with RTF tips that each test writes into the program folder. The tips
 * must be written before the window is constructed, because the tests expect the pages to be ready
 * as soon as the constructor returns. From there the tests press buttons or send key events and
 * read the result back from the widgets. The check box test looks at stored settings as well, and
 * the last two follow the tips window and its editor as they show and hide.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include "state/Registry.h"
#include "shell/tips/Tips.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/shell/ShellTipsFiles.h"

namespace {

using ml::frmDidYouKnow;

class TipsWindow : public mltest::ProgramFolderTest {
protected:
    // An ASSERT macro needs a void function and on failure leaves only this helper, so the calling
    // test still runs on after a failed write.
    void writeTips(const QByteArray& rtf) { ASSERT_TRUE(mltest::WriteFile(programPath(CommonCode::sTipsFile), rtf)); }
    static QString counter(frmDidYouKnow& w) { return w.findChild<QLineEdit*>(QStringLiteral("txtScreenNum"))->text(); }
    static QString shown(frmDidYouKnow& w) { return w.findChild<QTextEdit*>(QStringLiteral("rtfBox"))->toPlainText(); }
    // QPushButton::click does nothing on a disabled button, so the tests hold whether a button is
    // disabled at the end of its range or just ignores the press.
    static void click(frmDidYouKnow& w, const char* name) { w.findChild<QPushButton*>(QLatin1String(name))->click(); }
};

TEST_F(TipsWindow, TwelveMarkersMakeTwelvePagesThatWrapForwardAndStopBackward) {
    writeTips(mltest::TipsRtf(12));
    frmDidYouKnow w;
    EXPECT_EQ(w.iTipPageCount(), 12);
    EXPECT_EQ(w.iTipPage(), 1);
    EXPECT_EQ(counter(w), QStringLiteral("1 of  12"));
    EXPECT_TRUE(shown(w).startsWith(QStringLiteral("Tip 1: with bold words.")));

    click(w, "cmdPrevious");
    EXPECT_EQ(w.iTipPage(), 1);
    // Eleven presses lead from page 1 to page 12; the twelfth, below, wraps to page 1.
    for (int i = 0; i < 11; ++i) click(w, "cmdNext");
    EXPECT_EQ(counter(w), QStringLiteral("12 of  12"));
    EXPECT_TRUE(shown(w).startsWith(QStringLiteral("Tip 12:")));
    click(w, "cmdNext");
    EXPECT_EQ(counter(w), QStringLiteral("1 of  12"));
    // Two presses forward from page 1 reach page 3, so one press back must give 2. This shows that
    // Previous does move when it is not on the first page.
    click(w, "cmdNext");
    click(w, "cmdNext");
    click(w, "cmdPrevious");
    EXPECT_EQ(w.iTipPage(), 2);
    click(w, "cmdHome");
    EXPECT_EQ(counter(w), QStringLiteral("1 of  12"));
}

TEST_F(TipsWindow, EachPageEndsWithTheMarkerAndKeepsItsFormatting) {
    writeTips(mltest::TipsRtf(3));
    frmDidYouKnow w;
    for (int page = 1; page <= 3; ++page) {
        const QString text = shown(w);
        // The exact comparison also proves that nothing follows the marker, not even an empty
        // paragraph.
        EXPECT_EQ(text, QStringLiteral("Tip %1: with bold words.\nClick Next to Continue").arg(page));
        EXPECT_FALSE(text.contains(QStringLiteral("after the last marker")));
        QTextDocument* doc = w.findChild<QTextEdit*>(QStringLiteral("rtfBox"))->document();
        QTextCursor bold = doc->find(QStringLiteral("bold"));
        ASSERT_FALSE(bold.isNull());
        EXPECT_GE(bold.charFormat().fontWeight(), QFont::Bold);
        QTextCursor marker = doc->find(QStringLiteral("Continue"));
        // After a find the cursor stands at the end of the match, and charFormat describes the
        // character before it, here the last letter of the marker.
        EXPECT_EQ(marker.charFormat().foreground().color(), QColor(0, 0, 192));
        click(w, "cmdNext");
    }
}

// A full stop may follow the marker, but a letter or digit joined to either end makes it a
// different word. With two tips, a recognised marker gives 2 pages and an unrecognised one gives
// 0.
TEST_F(TipsWindow, TheMarkerIsAWholeWordInAnyCapitals) {
    const struct {
        QByteArray marker;
        int pages;
    } cases[] = {
        {"Click Next to Continue", 2},
        {"click next to continue", 2},
        {"CLICK NEXT TO CONTINUE.", 2},
        {"Click Next to Continued", 0},
        {"DoubleClick Next to Continue", 0},
        {"Click Next to Continue2", 0},
    };
    for (const auto& c : cases) {
        writeTips(mltest::TipsRtf(2, c.marker));
        frmDidYouKnow w;
        EXPECT_EQ(w.iTipPageCount(), c.pages) << c.marker.constData();
    }
}

TEST_F(TipsWindow, SixtyMarkersMakeFiftyPages) {
    writeTips(mltest::TipsRtf(60));
    frmDidYouKnow w;
    EXPECT_EQ(w.iTipPageCount(), 50);
    EXPECT_EQ(counter(w), QStringLiteral("1 of  50"));
    // Page 1 plus 49 presses is page 50. The next press wraps to tip 1, so tips 51 to 60 are never
    // reached.
    for (int i = 0; i < 49; ++i) click(w, "cmdNext");
    EXPECT_TRUE(shown(w).startsWith(QStringLiteral("Tip 50:")));
    click(w, "cmdNext");
    EXPECT_TRUE(shown(w).startsWith(QStringLiteral("Tip 1:")));
}

TEST_F(TipsWindow, WithoutATipsFileOrMarkerThereIsNoPage) {
    // The pass without a file has to come first, since the file stays in the folder once written.
    for (bool withFile : {false, true}) {
        if (withFile) writeTips("{\\rtf1 Just some text without the end of a page.\\par}");
        frmDidYouKnow w;
        EXPECT_EQ(w.iTipPageCount(), 0);
        EXPECT_EQ(counter(w), QStringLiteral("0 of  0"));
        EXPECT_TRUE(shown(w).isEmpty());
        click(w, "cmdNext");
        click(w, "cmdPrevious");
        click(w, "cmdHome");
        EXPECT_EQ(counter(w), QStringLiteral("0 of  0"));
    }
}

TEST_F(TipsWindow, TheShowAtStartBoxStoresTheSettingThatTheNextWindowReads) {
    {
        frmDidYouKnow w;
        auto* box = w.findChild<QCheckBox*>(QStringLiteral("Check1"));
        EXPECT_EQ(box->text(), QStringLiteral("Show Tips and Features window when Meadowlight starts up."));
        EXPECT_TRUE(box->isChecked());  // no setting yet: shown
        // setChecked emits toggled but not clicked, so the setting must follow the state of the
        // box. It is expected in the store at once, while the window is still open.
        box->setChecked(false);
        EXPECT_EQ(ml::registry::Read(ml::registry::kTipsAtStart), QStringLiteral("False"));
    }
    EXPECT_FALSE(CommonCode::ShowTipsAtStart());
    {
        frmDidYouKnow w;
        auto* box = w.findChild<QCheckBox*>(QStringLiteral("Check1"));
        EXPECT_FALSE(box->isChecked());
        box->setChecked(true);
        EXPECT_EQ(platform::GetSetting(platform::kAppTitle, QStringLiteral("DidYouKnow"), QStringLiteral("1")), QStringLiteral("True"));
    }
}

TEST_F(TipsWindow, CtrlEHidesTheTipsAndOpensTheEditor) {
    writeTips(mltest::TipsRtf(2));
    for (Qt::KeyboardModifiers mods : {Qt::KeyboardModifiers(Qt::ControlModifier), Qt::ControlModifier | Qt::ShiftModifier}) {
        frmDidYouKnow w;
        w.show();
        QKeyEvent plainE(QEvent::KeyPress, Qt::Key_E, Qt::NoModifier, QStringLiteral("e"));
        // The key goes to a button, not to the window, so the shortcut has to work while a child
        // control has the focus. A plain E must leave the editor closed.
        QCoreApplication::sendEvent(w.findChild<QPushButton*>(QStringLiteral("cmdNext")), &plainE);
        EXPECT_FALSE(w.editor()->isVisible());
        QKeyEvent ctrlE(QEvent::KeyPress, Qt::Key_E, mods);
        QCoreApplication::sendEvent(w.findChild<QPushButton*>(QStringLiteral("cmdNext")), &ctrlE);
        EXPECT_FALSE(w.isVisible());
        EXPECT_TRUE(w.editor()->isVisible());
        EXPECT_EQ(w.editor()->windowTitle(), QStringLiteral("Edit Rich Text Buffer"));
        EXPECT_FALSE(w.editor()->rtfBuffer()->isReadOnly());
        // The tips window was on page 1, yet tip 2 is in the buffer: the editor holds the whole
        // text, not just the current page.
        EXPECT_TRUE(w.editor()->buffer()->toPlainText().contains(QStringLiteral("Tip 2:")));
        w.editor()->hide();
    }
}

TEST_F(TipsWindow, CloseHidesTheTipsAndTheEditor) {
    writeTips(mltest::TipsRtf(2));
    frmDidYouKnow w;
    w.show();
    click(w, "cmdExit");
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.editor()->isVisible());
}

}  // namespace
