/*
 * Drives the tips editor through its buttons, keys and save and close calls. The fixture writes a
 * two-page RTF file, opens the tips window on it and then the editor, so that order matters. Tests
 * place the caret or a selection in the buffer, click a button and read the formats back character
 * by character, from the buffer or from the saved file loaded into a fresh document. Questions and
 * reports go to a ScriptedAnswers object, which must exist before a save or a close that shows a
 * box.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QKeyEvent>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextList>

#include "shell/tips/Tips.h"
#include "shell/ui/MsgBox.h"
#include "platform/rtf/Rtf.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/shell/ShellTipsFiles.h"

namespace {

using ml::frmDidYouKnow;
using ml::frmEdit;

// Compared letter by letter with the box's prompt, including the two blanks after the full stop.
const QString kQuestion = QStringLiteral("Data has changed.  Do you wish to save the buffer to file?");
const QString kWritten = QStringLiteral("Buffer has been written to file: DidYouKnow.rtf");

class TipsEditor : public mltest::ProgramFolderTest {
protected:
    void SetUp() override {
        // The base class goes first because tipsPath() lies in the program folder it provides.
        ProgramFolderTest::SetUp();
        // The line "Click Next to Continue" ends a page, so this text makes two pages.
        const QByteArray rtf =
            "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\pard\\f0\\fs20 Meadowlight plays birds, surf and wind.\\par\r\n"
            "Click Next to Continue\\par\r\nSecond page.\\par\r\nClick Next to Continue\\par\r\n}";
        // The file must be in place before the tips window is created and shown.
        ASSERT_TRUE(mltest::WriteFile(tipsPath(), rtf));
        tips = std::make_unique<frmDidYouKnow>();
        tips->show();
        tips->OpenTipsEditor();
        editor = tips->editor();
    }
    void TearDown() override {
        // The window goes while its program folder still stands, so the base class comes last
        // here, the reverse of SetUp.
        tips.reset();
        ProgramFolderTest::TearDown();
    }
    QString tipsPath() const { return programPath(CommonCode::sTipsFile); }
    QTextDocument* doc() const { return editor->buffer(); }
    // Offset counts from the start of the first occurrence: 0 puts the caret before the word, and
    // the word's length puts it just behind.
    void caretAt(const QString& text, int offset) {
        const QTextCursor found = doc()->find(text);
        ASSERT_FALSE(found.isNull());
        QTextCursor c(doc());
        c.setPosition(found.selectionStart() + offset);
        editor->rtfBuffer()->setTextCursor(c);
    }
    // The cursor that find() returns already has the text selected, so setting it selects the same
    // text in the editor.
    void select(const QString& text) {
        const QTextCursor found = doc()->find(text);
        ASSERT_FALSE(found.isNull());
        editor->rtfBuffer()->setTextCursor(found);
    }
    // The format of every character of text (its first occurrence).
    std::vector<QTextCharFormat> formatsOf(const QTextDocument& d, const QString& text) {
        std::vector<QTextCharFormat> out;
        const QTextCursor found = d.find(text);
        EXPECT_FALSE(found.isNull()) << text.toStdString();
        // Without a selection, charFormat() describes the character before the cursor. For
        // "birds", which spans positions 18 to 23, the loop therefore visits 19 to 23; starting at
        // 18 would read the blank in front.
        for (int p = found.selectionStart() + 1; p <= found.selectionEnd(); ++p) {
            // QTextCursor takes a non-const document; the cast is harmless because the cursor just
            // reads.
            QTextCursor c(const_cast<QTextDocument*>(&d));
            c.setPosition(p);
            out.push_back(c.charFormat());
        }
        return out;
    }
    template <typename Pred>
    bool all(const QTextDocument& d, const QString& text, Pred pred) {
        const auto formats = formatsOf(d, text);
        // all_of is true for an empty range, so text that was not found has to be ruled out
        // separately.
        return !formats.empty() && std::all_of(formats.begin(), formats.end(), pred);
    }
    template <typename Pred>
    bool none(const QTextDocument& d, const QString& text, Pred pred) {
        const auto formats = formatsOf(d, text);
        // Text that was not found passes here, but formatsOf has already recorded a failure for
        // it.
        return std::none_of(formats.begin(), formats.end(), pred);
    }
    // The name must be a button's object name, as findChild gives null for an unknown one and the
    // result is used directly.
    void click(const char* name) { editor->findChild<QPushButton*>(QLatin1String(name))->click(); }

    std::unique_ptr<frmDidYouKnow> tips;
    // Not owned here: the pointer comes from the tips window and is fetched after the editor has
    // been opened.
    frmEdit* editor = nullptr;
};

const auto kBold = [](const QTextCharFormat& f) { return f.fontWeight() >= QFont::Bold; };
const auto kItalic = [](const QTextCharFormat& f) { return f.fontItalic(); };
const auto kUnderline = [](const QTextCharFormat& f) { return f.fontUnderline(); };
// A format that sets no text colour has a NoBrush foreground, so the style is checked before the
// colour is trusted.
const auto kRed = [](const QTextCharFormat& f) { return f.foreground().style() != Qt::NoBrush && f.foreground().color() == QColor(255, 0, 0); };
const auto kBlue = [](const QTextCharFormat& f) { return f.foreground().style() != Qt::NoBrush && f.foreground().color() == QColor(0, 0, 255); };

TEST_F(TipsEditor, AFormatButtonWithTheCaretInAWordFormatsTheWholeWord) {
    caretAt(QStringLiteral("birds"), 2);
    click("cmdRed");
    EXPECT_TRUE(all(*doc(), QStringLiteral("birds"), kRed));
    // The comma and blank next to the word stay as they were, so the word's limits are checked on
    // both sides.
    EXPECT_TRUE(none(*doc(), QStringLiteral(", surf"), kRed));
    EXPECT_TRUE(none(*doc(), QStringLiteral("plays "), kRed));

    caretAt(QStringLiteral("wind."), 4);  // at the end of the word, before the full stop
    click("cmdBold");
    EXPECT_TRUE(all(*doc(), QStringLiteral("wind"), kBold));
    EXPECT_TRUE(none(*doc(), QStringLiteral("and "), kBold));
}

TEST_F(TipsEditor, ASelectionOfThreeWordsTogglesTogether) {
    select(QStringLiteral("plays birds, surf"));
    click("cmdBold");
    EXPECT_TRUE(all(*doc(), QStringLiteral("plays birds, surf"), kBold));
    EXPECT_TRUE(none(*doc(), QStringLiteral(" and wind"), kBold));
    // The selection is now bold throughout, so the same button takes the format away.
    select(QStringLiteral("plays birds, surf"));
    click("cmdBold");
    EXPECT_TRUE(none(*doc(), QStringLiteral("plays birds, surf"), kBold));

    // Partly bold: the toggle makes the whole selection bold.
    select(QStringLiteral("birds"));
    click("cmdBold");
    // At this point "birds" is bold and "plays " is not; a mixed selection turns bold as a whole
    // instead of flipping each part.
    select(QStringLiteral("plays birds"));
    click("cmdBold");
    EXPECT_TRUE(all(*doc(), QStringLiteral("plays birds"), kBold));
}

TEST_F(TipsEditor, CtrlIMakesTheWordItalicWithoutTypingIntoTheText) {
    const QString before = doc()->toPlainText();
    caretAt(QStringLiteral("surf"), 1);
    QKeyEvent ctrlI(QEvent::KeyPress, Qt::Key_I, Qt::ControlModifier, QStringLiteral("\t"));
    QCoreApplication::sendEvent(editor->rtfBuffer(), &ctrlI);
    EXPECT_TRUE(all(*doc(), QStringLiteral("surf"), kItalic));
    EXPECT_EQ(doc()->toPlainText(), before);

    // The caret still stands in "surf" from before, so the underline joins the italics on the same
    // word.
    QKeyEvent ctrlU(QEvent::KeyPress, Qt::Key_U, Qt::ControlModifier | Qt::ShiftModifier);
    QCoreApplication::sendEvent(editor->rtfBuffer(), &ctrlU);
    EXPECT_TRUE(all(*doc(), QStringLiteral("surf"), kUnderline));
    EXPECT_EQ(doc()->toPlainText(), before);  // the line is not deleted
}

TEST_F(TipsEditor, SaveWritesEveryFormatToTheFileAndTheTipsShowTheEditedText) {
    ml::ui::ScriptedAnswers script;
    select(QStringLiteral("Meadowlight"));
    click("cmdBold");
    select(QStringLiteral("plays"));
    click("cmdItalics");
    select(QStringLiteral("birds"));
    click("cmdUnderline");
    // Offset 0 puts the caret right before the word, which still counts as being in it.
    caretAt(QStringLiteral("surf"), 0);
    click("cmdRed");
    caretAt(QStringLiteral("wind"), 3);
    click("cmdBlue");
    caretAt(QStringLiteral("Second"), 0);
    click("cmdBullet");
    QTextCursor end(doc());
    // A second cursor edits the document directly, without moving the editor's caret.
    end.setPosition(doc()->find(QStringLiteral("Second page.")).selectionEnd());
    end.insertText(QStringLiteral(" Edited."));

    ASSERT_TRUE(editor->SaveTipsFile());
    EXPECT_EQ(script.prompts(), std::vector<QString>{kWritten});

    // A fresh document shows what the file really holds, apart from the formats still in the
    // editor's buffer.
    QTextDocument file;
    ASSERT_TRUE(platform::rtf::LoadRtfFile(tipsPath(), &file));
    EXPECT_TRUE(all(file, QStringLiteral("Meadowlight"), kBold));
    // The leading blank belongs to the check: bold must end with the selected word.
    EXPECT_TRUE(none(file, QStringLiteral(" plays"), kBold));
    EXPECT_TRUE(all(file, QStringLiteral("plays"), kItalic));
    EXPECT_TRUE(all(file, QStringLiteral("birds"), kUnderline));
    EXPECT_TRUE(all(file, QStringLiteral("surf"), kRed));
    EXPECT_TRUE(all(file, QStringLiteral("wind"), kBlue));
    // A bulleted paragraph belongs to a text list, one without a bullet gives null. This checks
    // that the bullet stayed with the paragraph that held the caret.
    EXPECT_NE(file.find(QStringLiteral("Second")).block().textList(), nullptr);
    EXPECT_EQ(file.find(QStringLiteral("Meadowlight")).block().textList(), nullptr);

    // Still two pages after the save, and the added words stand on the second, so one step forward
    // from the first tip must show them.
    EXPECT_EQ(tips->iTipPageCount(), 2);
    tips->ShowFirstTip();
    tips->ShowNextTip();
    EXPECT_TRUE(tips->findChild<QTextEdit*>(QStringLiteral("rtfBox"))->toPlainText().contains(QStringLiteral("Edited.")));

    // Saved: closing asks nothing.
    script.clear();
    EXPECT_TRUE(editor->CloseEditor());
    EXPECT_TRUE(script.shown().empty());
    EXPECT_FALSE(editor->isVisible());
    // Closing the editor closes the tips window along with it.
    EXPECT_FALSE(tips->isVisible());
}

TEST_F(TipsEditor, ClosingAsksToSaveWhenOnlyAFormatChanged) {
    ml::ui::ScriptedAnswers script;
    // The raw bytes are kept, since answering No must leave the file exactly as it was.
    const QByteArray before = mltest::ReadFile(tipsPath());
    caretAt(QStringLiteral("surf"), 1);
    click("cmdBlue");
    script.answer(ml::vbNo);
    EXPECT_TRUE(editor->CloseEditor());
    ASSERT_EQ(script.shown().size(), 1u);
    EXPECT_EQ(script.shown()[0].prompt, kQuestion);
    EXPECT_EQ(script.shown()[0].title, QStringLiteral("Save Changed Data Query"));
    // No is the default button, so pressing Enter without reading discards the changes to the
    // file.
    EXPECT_EQ(script.shown()[0].style, ml::vbYesNo + ml::vbDefaultButton2 + ml::vbQuestion);
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(mltest::ReadFile(tipsPath()), before);
    EXPECT_TRUE(all(*doc(), QStringLiteral("surf"), kBlue));  // the change stays in the buffer

    // A replaced letter (same length) is a change too; Yes saves it.
    tips->OpenTipsEditor();
    script.clear();
    // Inserting over the found selection replaces it. Both words have five letters, so a
    // comparison of lengths would miss this change.
    QTextCursor c = doc()->find(QStringLiteral("birds"));
    c.insertText(QStringLiteral("bards"));
    script.answer(ml::vbYes);
    EXPECT_TRUE(editor->CloseEditor());
    // The one queued answer goes to the question; the report that follows takes its default
    // button.
    EXPECT_EQ(script.prompts(), (std::vector<QString>{kQuestion, kWritten}));
    QTextDocument file;
    ASSERT_TRUE(platform::rtf::LoadRtfFile(tipsPath(), &file));
    EXPECT_TRUE(file.toPlainText().contains(QStringLiteral("plays bards, surf")));
}

TEST_F(TipsEditor, ASaveThatCannotWriteIsReportedAndKeepsTheEdits) {
    ml::ui::ScriptedAnswers script;
    // A folder in the file's place: the file cannot be replaced (whoever runs the test).
    ASSERT_TRUE(QFile::remove(tipsPath()));
    // The inner folder keeps the place from being cleared as an empty folder.
    ASSERT_TRUE(QDir().mkpath(tipsPath() + QStringLiteral("/blocked")));
    // A new cursor stands at position 0, so the words go in front of "Meadowlight".
    QTextCursor c(doc());
    c.insertText(QStringLiteral("New words. "));

    EXPECT_FALSE(editor->SaveTipsFile());
    ASSERT_EQ(script.prompts().size(), 1u);
    EXPECT_TRUE(script.prompts()[0].startsWith(QStringLiteral("Buffer could not be written to file: DidYouKnow.rtf")));
    EXPECT_TRUE(doc()->toPlainText().startsWith(QStringLiteral("New words. Meadowlight")));
    // The failed save must not clear the modified mark, or the close below would ask nothing and
    // drop the edits.
    EXPECT_TRUE(doc()->isModified());

    script.clear();
    script.answer(ml::vbYes);
    EXPECT_FALSE(editor->CloseEditor());
    EXPECT_TRUE(editor->isVisible());  // the edits are not lost behind a hidden window
    // The question comes first, then the report of the failed save; the check below makes sure
    // that report does not claim success.
    EXPECT_EQ(script.prompts().size(), 2u);
    EXPECT_FALSE(script.prompts()[1].startsWith(QStringLiteral("Buffer has been written")));
}

TEST_F(TipsEditor, HomeAndEndMoveTheCaretToTheEndsOfTheDocument) {
    caretAt(QStringLiteral("surf"), 1);
    click("cmdEnd");
    // characterCount() includes the final paragraph mark, so the last caret position is one less.
    EXPECT_EQ(editor->rtfBuffer()->textCursor().position(), doc()->characterCount() - 1);
    click("cmdHome");
    EXPECT_EQ(editor->rtfBuffer()->textCursor().position(), 0);
}

}  // namespace
