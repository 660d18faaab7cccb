/*
 * Runs RTF text through the reader and writer and inspects the resulting QTextDocument: its
 * paragraphs, character formats and list membership. Reading is checked against two fixture files
 * and a table of small inputs. Writing is checked by reading the written text back and comparing
 * it with the source document, so those tests depend on the reader being right as well. The
 * helpers look up a piece of text and return the format or paragraph found there, which means the
 * searched text has to be unique enough that its first occurrence is the intended one.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QStringDecoder>

#include "platform/rtf/Rtf.h"

// Readable texts in failure messages.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using platform::rtf::LoadRtfFile;
using platform::rtf::ReadRtf;
using platform::rtf::SaveRtfFile;
using platform::rtf::WriteRtf;

// The macro must expand to a string literal, as it is joined to "/rtf/" at compile time.
QString Fixture(const char* name) { return QStringLiteral(MEADOWLIGHT_TEST_FIXTURES "/rtf/") + QLatin1String(name); }

// One entry for each paragraph, with an empty string for an empty one, so comparing two lists also
// compares the number of paragraphs.
QStringList Blocks(const QTextDocument& doc) {
    QStringList out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) out << b.text();
    return out;
}

// The format of the first character of the first occurrence of text.
QTextCharFormat FormatAt(const QTextDocument& doc, const QString& text) {
    const QTextCursor found = doc.find(text);
    EXPECT_FALSE(found.isNull()) << text.toStdString();
    // QTextCursor takes a non-const document; the cursor is only used to read from it.
    QTextCursor c(const_cast<QTextDocument*>(&doc));
    // charFormat() describes the character before the cursor, so the cursor goes one past the
    // start of the match: for a match at 14 it stands at 15 and reports on character 14.
    c.setPosition(found.selectionStart() + 1);
    return c.charFormat();
}

QTextBlock BlockWith(const QTextDocument& doc, const QString& text) {
    // find() ignores case by default and returns the first match from the start of the document.
    return doc.find(text).block();
}

// A threshold rather than equality with Bold, so that semi-bold and heavier weights count too.
bool IsBold(const QTextCharFormat& f) { return f.fontWeight() >= QFont::DemiBold; }

TEST(RtfReader, ReadsAWordPadDocumentWithItsFontsColoursAndBullets) {
    QTextDocument doc;
    QString error;
    ASSERT_TRUE(LoadRtfFile(Fixture("wordpad.rtf"), &doc, &error)) << error.toStdString();

    // The exact comparison also shows that bullet markers, font names and other header content did
    // not leak into the text.
    EXPECT_EQ(Blocks(doc), (QStringList{
                               QStringLiteral("Did you know?"),
                               QStringLiteral("Meadowlight plays a caf\u00e9 mix that never repeats. A day pass costs 5 \u20ac."),
                               QStringLiteral("You can fade loops, underline words and colour them red or blue."),
                               QStringLiteral("First bullet"),
                               QStringLiteral("Second bold bullet"),
                               QStringLiteral("Click Next to Continue"),
                           }));

    const QTextCharFormat heading = FormatAt(doc, QStringLiteral("Did you"));
    EXPECT_TRUE(IsBold(heading));
    EXPECT_DOUBLE_EQ(heading.fontPointSize(), 18.0);
    EXPECT_EQ(heading.fontFamilies().toStringList().value(0), QStringLiteral("Times New Roman"));
    // The mask drops the vertical alignment bits, which share the same flags value.
    EXPECT_EQ(BlockWith(doc, QStringLiteral("Did you")).blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);

    const QTextCharFormat body = FormatAt(doc, QStringLiteral("Meadowlight plays"));
    EXPECT_FALSE(IsBold(body));
    EXPECT_DOUBLE_EQ(body.fontPointSize(), 11.0);
    EXPECT_EQ(body.fontFamilies().toStringList().value(0), QStringLiteral("Calibri"));

    EXPECT_TRUE(FormatAt(doc, QStringLiteral("fade")).fontItalic());
    // The leading space is the first character after the italic word, so this shows that the
    // italics end exactly there.
    EXPECT_FALSE(FormatAt(doc, QStringLiteral(" loops")).fontItalic());
    EXPECT_TRUE(FormatAt(doc, QStringLiteral("underline")).fontUnderline());
    EXPECT_FALSE(FormatAt(doc, QStringLiteral(" words")).fontUnderline());
    EXPECT_EQ(FormatAt(doc, QStringLiteral("red")).foreground().color(), QColor(255, 0, 0));
    EXPECT_EQ(FormatAt(doc, QStringLiteral("blue")).foreground().color(), QColor(0, 0, 255));
    EXPECT_EQ(FormatAt(doc, QStringLiteral("Click")).foreground().color(), QColor(0, 128, 0));
    // The words between the coloured ones must carry no colour at all, rather than an explicit
    // black, so that they follow the default text colour.
    EXPECT_EQ(FormatAt(doc, QStringLiteral(" or ")).foreground().style(), Qt::NoBrush);
    EXPECT_TRUE(IsBold(FormatAt(doc, QStringLiteral("bold"))));

    const QTextBlock first = BlockWith(doc, QStringLiteral("First bullet"));
    const QTextBlock second = BlockWith(doc, QStringLiteral("Second"));
    ASSERT_NE(first.textList(), nullptr);
    // The same list object, not merely two lists of one bullet each.
    EXPECT_EQ(first.textList(), second.textList());
    EXPECT_EQ(first.textList()->format().style(), QTextListFormat::ListDisc);
    // Paragraphs after and before the bullets stay outside the list.
    EXPECT_EQ(BlockWith(doc, QStringLiteral("Click")).textList(), nullptr);
    EXPECT_EQ(BlockWith(doc, QStringLiteral("You can")).textList(), nullptr);
}

TEST(RtfReader, ReadsALibreOfficeDocumentWithItsListsAndTypography) {
    QTextDocument doc;
    QString error;
    ASSERT_TRUE(LoadRtfFile(Fixture("libreoffice.rtf"), &doc, &error)) << error.toStdString();

    EXPECT_EQ(Blocks(doc), (QStringList{
                               QStringLiteral("Sounds of the shore"),
                               QStringLiteral("Gulls, surf and a light wind \u2013 na\u00efve but \u201creal\u201d."),
                               QStringLiteral("Surf loop"),
                               QStringLiteral("Gull calls"),
                               QStringLiteral("Click Next to Continue"),
                           }));
    const QTextCharFormat title = FormatAt(doc, QStringLiteral("Sounds"));
    EXPECT_TRUE(IsBold(title));
    EXPECT_EQ(title.foreground().color(), QColor(0, 0, 128));
    EXPECT_EQ(title.fontFamilies().toStringList().value(0), QStringLiteral("Liberation Serif"));
    EXPECT_TRUE(FormatAt(doc, QStringLiteral("Gull calls")).fontItalic());
    // A colour with three different components would show up swapped or dropped channels.
    EXPECT_EQ(FormatAt(doc, QStringLiteral("Gull calls")).foreground().color(), QColor(201, 33, 30));
    EXPECT_TRUE(FormatAt(doc, QStringLiteral("Click")).fontUnderline());

    const QTextBlock surf = BlockWith(doc, QStringLiteral("Surf loop"));
    ASSERT_NE(surf.textList(), nullptr);
    // Both items belong to one list, while the paragraphs on either side of it belong to none.
    EXPECT_EQ(surf.textList(), BlockWith(doc, QStringLiteral("Gull calls")).textList());
    EXPECT_EQ(BlockWith(doc, QStringLiteral("Click")).textList(), nullptr);
    EXPECT_EQ(BlockWith(doc, QStringLiteral("Gulls,")).textList(), nullptr);
}

TEST(RtfReader, ReadsTheTextOfEdgeCaseInput) {
    // 100000 nested groups: a reader that called itself for each one could run out of stack. In
    // the table below the x at the bottom is dropped, while the y after the closing braces is read
    // again at the outer level.
    const QString deep = QString(100000, QLatin1Char('{')) + QStringLiteral("x") + QString(100000, QLatin1Char('}'));
    const struct {
        const char* what;
        QByteArray rtf;
        QString text;
    } cases[] = {
        {"unknown destination skipped", R"({\rtf1 a{\*\mystery hidden {\b deeper}}b})", QStringLiteral("ab")},
        {"skipped destination without star", R"({\rtf1 a{\info{\title T}}{\pict\wmetafile8 0a0b}b})", QStringLiteral("ab")},
        {"uc2 skips two fallback bytes", R"({\rtf1\uc2 x\u8364\'80\'80y})", QStringLiteral("x\u20acy")},
        {"uc0 skips nothing", R"({\rtf1\uc0 x\u8364 y})", QStringLiteral("x\u20acy")},
        {"negative u", R"({\rtf1 \u-4064?})", QString(QChar(0xF020))},
        {"surrogate pair", R"({\rtf1 \u-10179?\u-8704?})", QString::fromUtf8("\xF0\x9F\x98\x80")},
        {"fallback ends at a group", R"({\rtf1\uc3 a\u233{b}c})", QStringLiteral("a\u00e9bc")},
        {"binary data skipped", "{\\rtf1 a\\bin3 {}}b}", QStringLiteral("ab")},
        {"escaped characters", R"({\rtf1 \{x\}\\ y\~z\_w})", QStringLiteral("{x}\\ y\u00a0z\u2011w")},
        {"cp1252 high bytes", R"({\rtf1\ansi\ansicpg1252 \'80\'93\'94\'85})", QStringLiteral("\u20ac\u201c\u201d\u2026")},
        {"tab and line", R"({\rtf1 a\tab b\line c})", QStringLiteral("a\tb\u2028c")},
        {"unterminated document", R"({\rtf1 abc)", QStringLiteral("abc")},
        {"text after the document ignored", R"({\rtf1 abc}def)", QStringLiteral("abc")},
        {"huge parameters", R"({\rtf1\fs999999999999999\cf99999 a\u99999999?b})", QStringLiteral("a\ufffdb")},
        {"nesting beyond the bound skipped", "{\\rtf1 " + deep.toLatin1() + "y}", QStringLiteral("y")},
        {"field result kept, instruction skipped",
         R"({\rtf1 see {\field{\*\fldinst HYPERLINK "http://x"}{\fldrslt the site}}.})", QStringLiteral("see the site.")},
    };
    for (const auto& c : cases) {
        QTextDocument doc;
        ASSERT_TRUE(ReadRtf(c.rtf, &doc)) << c.what;
        // toRawText() keeps the line separator U+2028 and the no-break space as they are;
        // toPlainText() would turn them into a newline and an ordinary space and hide a
        // difference.
        EXPECT_EQ(doc.toRawText(), c.text) << c.what;
    }
}

TEST(RtfReader, DecodesHexCharactersInTheCodePageOfTheirFont) {
    // Which legacy code pages Qt can decode depends on how it was built, so their absence is no
    // failure of the reader.
    if (!QStringDecoder("windows-1251").isValid()) GTEST_SKIP() << "no windows-1251 decoder in this Qt";
    QTextDocument doc;
    // The same byte 0xE9 is read twice. Under \f1, with charset 204 (Cyrillic, windows-1251), it
    // is U+0439; after the switch to \f0, with charset 0, it is U+00E9.
    ASSERT_TRUE(ReadRtf(R"({\rtf1\ansi{\fonttbl{\f0\fcharset0 A;}{\f1\fcharset204 B;}}\f1 \'e9\f0 \'e9})", &doc));
    EXPECT_EQ(doc.toPlainText(), QStringLiteral("\u0439\u00e9"));
}

TEST(RtfReader, RefusesTextThatIsNotRtfAndLeavesTheDocumentEmpty) {
    QTextDocument doc;
    // Starts with content, so that an empty document afterwards shows the refused read cleared it.
    doc.setPlainText(QStringLiteral("old"));
    QString error;
    EXPECT_FALSE(ReadRtf("Click Next to Continue", &doc, &error));
    EXPECT_TRUE(doc.isEmpty());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(LoadRtfFile(QStringLiteral("/nonexistent/DidYouKnow.rtf"), &doc, &error));
    EXPECT_TRUE(doc.isEmpty());
}

TEST(RtfWriter, RoundTripKeepsTextFormatsAndBullets) {
    QTextDocument doc;
    QTextCursor c(&doc);
    QTextCharFormat plain;
    plain.setFontFamilies({QStringLiteral("DejaVu Sans")});
    plain.setFontPointSize(12);
    QTextCharFormat bold = plain;
    bold.setFontWeight(QFont::Bold);
    QTextCharFormat italicBlue = plain;
    italicBlue.setFontItalic(true);
    italicBlue.setForeground(QColor(0, 0, 255));
    QTextCharFormat underRed = plain;
    underRed.setFontUnderline(true);
    underRed.setForeground(QColor(255, 0, 0));
    underRed.setFontPointSize(15);

    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    c.setBlockFormat(centred);
    c.insertText(QStringLiteral("Title "), bold);
    c.insertText(QStringLiteral("{braces} \\ caf\u00e9 \u20ac \u0416 \U0001F600"), plain);
    // A fresh block format keeps the centring of the title from carrying over to this paragraph.
    c.insertBlock(QTextBlockFormat());
    c.insertText(QStringLiteral("blue italic"), italicBlue);
    c.insertText(QStringLiteral(" and "), plain);
    c.insertText(QStringLiteral("red underline"), underRed);
    c.insertBlock(QTextBlockFormat());
    c.createList(QTextListFormat::ListDisc);
    c.insertText(QStringLiteral("one"), plain);
    // Without a format argument the new paragraph takes over the current one's, including its
    // place in the list, so "two" becomes the second bullet.
    c.insertBlock();
    c.insertText(QStringLiteral("two"), bold);
    c.insertBlock(QTextBlockFormat());
    // Makes sure the paragraph is outside the list, whatever the insertion carried over.
    if (QTextList* l = c.block().textList()) l->remove(c.block());
    c.insertText(QStringLiteral("after\ttab"), plain);
    c.insertBlock(QTextBlockFormat());  // an empty last paragraph stays

    QTextDocument back;
    ASSERT_TRUE(ReadRtf(WriteRtf(doc), &back));
    // Compared with the source document rather than with literals, which includes the empty last
    // paragraph.
    EXPECT_EQ(Blocks(back), Blocks(doc));
    EXPECT_TRUE(IsBold(FormatAt(back, QStringLiteral("Title"))));
    EXPECT_FALSE(IsBold(FormatAt(back, QStringLiteral("braces"))));
    EXPECT_EQ(BlockWith(back, QStringLiteral("Title")).blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    const QTextCharFormat blue = FormatAt(back, QStringLiteral("blue italic"));
    EXPECT_TRUE(blue.fontItalic());
    EXPECT_EQ(blue.foreground().color(), QColor(0, 0, 255));
    const QTextCharFormat red = FormatAt(back, QStringLiteral("red underline"));
    EXPECT_TRUE(red.fontUnderline());
    EXPECT_EQ(red.foreground().color(), QColor(255, 0, 0));
    // RTF counts font sizes in half points, so 15 is written as 30; the size also differs from the
    // 12 of the neighbouring text.
    EXPECT_DOUBLE_EQ(red.fontPointSize(), 15.0);
    EXPECT_EQ(red.fontFamilies().toStringList().value(0), QStringLiteral("DejaVu Sans"));
    // The plain text between two formatted runs shows that neither format spills over.
    EXPECT_FALSE(FormatAt(back, QStringLiteral(" and ")).fontUnderline());
    ASSERT_NE(BlockWith(back, QStringLiteral("one")).textList(), nullptr);
    EXPECT_EQ(BlockWith(back, QStringLiteral("one")).textList(), BlockWith(back, QStringLiteral("two")).textList());
    EXPECT_TRUE(IsBold(FormatAt(back, QStringLiteral("two"))));
    EXPECT_EQ(BlockWith(back, QStringLiteral("after")).textList(), nullptr);
}

TEST(RtfWriter, ADocumentReadFromAnotherWordProcessorSurvivesARoundTrip) {
    for (const char* name : {"wordpad.rtf", "libreoffice.rtf"}) {
        QTextDocument doc;
        ASSERT_TRUE(LoadRtfFile(Fixture(name), &doc));
        QTextDocument back;
        ASSERT_TRUE(ReadRtf(WriteRtf(doc), &back)) << name;
        EXPECT_EQ(Blocks(back), Blocks(doc)) << name;
        // Walks both documents in step and would stop at the shorter one; a differing number of
        // paragraphs is already reported by the comparison above.
        for (QTextBlock a = doc.begin(), b = back.begin(); a.isValid() && b.isValid(); a = a.next(), b = b.next()) {
            EXPECT_EQ(a.textList() != nullptr, b.textList() != nullptr) << name << " " << a.text().toStdString();
            // length() counts the paragraph separator too: a paragraph "ab" has length 3, so i
            // runs over 0 and 1.
            for (int i = 0; i < a.length() - 1; ++i) {
                QTextCursor ca(&doc), cb(&back);
                // One past character i, because charFormat() looks at the character before the
                // cursor.
                ca.setPosition(a.position() + i + 1);
                cb.setPosition(b.position() + i + 1);
                const QTextCharFormat fa = ca.charFormat(), fb = cb.charFormat();
                ASSERT_EQ(IsBold(fa), IsBold(fb)) << name << " at " << a.text().toStdString() << ":" << i;
                ASSERT_EQ(fa.fontItalic(), fb.fontItalic()) << name;
                ASSERT_EQ(fa.fontUnderline(), fb.fontUnderline()) << name;
                // Whether a colour is set is compared first, since the colour of an absent brush
                // says nothing; the colours themselves are compared only where one is set.
                ASSERT_EQ(fa.foreground().style() == Qt::NoBrush, fb.foreground().style() == Qt::NoBrush) << name;
                if (fa.foreground().style() != Qt::NoBrush) {
                    ASSERT_EQ(fa.foreground().color(), fb.foreground().color()) << name;
                }
                ASSERT_DOUBLE_EQ(fa.fontPointSize(), fb.fontPointSize()) << name;
            }
        }
    }
}

TEST(RtfFiles, ASaveThatCannotWriteReportsItAndKeepsTheOldFile) {
    QTemporaryDir dir;
    const QString blocked = dir.filePath(QStringLiteral("DidYouKnow.rtf"));
    // The subfolder makes it a non-empty folder, which can neither be opened for writing as a file
    // nor be replaced by renaming a file over it.
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/inside")));  // a folder where the file should be
    QTextDocument doc;
    doc.setPlainText(QStringLiteral("text"));
    QString error;
    EXPECT_FALSE(SaveRtfFile(blocked, doc, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(QFileInfo(blocked).isDir());

    const QString file = dir.filePath(QStringLiteral("ok.rtf"));
    // The same document saves to an ordinary path in the same folder, so the failure above was due
    // to the blocked path alone.
    ASSERT_TRUE(SaveRtfFile(file, doc, &error)) << error.toStdString();
    QTextDocument back;
    ASSERT_TRUE(LoadRtfFile(file, &back));
    EXPECT_EQ(back.toPlainText(), QStringLiteral("text"));
}

}  // namespace
