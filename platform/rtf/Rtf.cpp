/*
 * Turns RTF bytes into the blocks and formats of a QTextDocument and back again. Reading is one
 * pass over the bytes: a scanner keeps a stack of group states, gathers raw bytes until something
 * ends the run, decodes them, and merges text of equal format before inserting it through a
 * cursor. Each stage has to be flushed before the state it depends on changes, which is the main
 * rule to keep when adding control words. Writing walks the document twice, since the font table
 * stands ahead of the text that refers to it by index. The file functions wrap both directions and
 * pass the reason of a failure to the caller.
 */
#include "platform/rtf/Rtf.h"

#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include <algorithm>
#include <cctype>
#include <string_view>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace platform::rtf {
namespace {

// Windows code page 1252 for the bytes 0x80..0x9F (the rest equals Latin-1). Bytes the code page
// leaves undefined map to the same code point, as Windows does.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QChar Cp1252ToUnicode(unsigned char b) {
    if (b >= 0x80 && b <= 0x9F) return QChar(kCp1252High[b - 0x80]);
    return QChar(b);
}

// The byte of c in code page 1252, or -1 when it has none.
int UnicodeToCp1252(char16_t c) {
    // Outside 0x80..0x9F the code page agrees with Latin-1, so the value is its own byte.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return c;
    for (int i = 0; i < 32; ++i) {
        if (kCp1252High[i] == c && !(c >= 0x80 && c <= 0x9F)) return 0x80 + i;
    }
    return -1;
}

// The code page of a font's \fcharset, 0 when the charset names none (use the document's).
int CodePageOfCharset(int charset) {
    switch (charset) {
        case 0: return 1252;
        case 128: return 932;
        case 129: return 949;
        case 134: return 936;
        case 136: return 950;
        case 161: return 1253;
        case 162: return 1254;
        case 163: return 1258;
        case 177: return 1255;
        case 178: return 1256;
        case 186: return 1257;
        case 204: return 1251;
        case 222: return 874;
        case 238: return 1250;
        default: return 0;
    }
}

// Converts one run of bytes to text. When the code page has no decoder here, or the bytes are
// malformed in it, the whole run is read again as code page 1252, one character per byte, so no
// input is lost.
QString DecodeBytes(const QByteArray& bytes, int codePage) {
    if (codePage != 1252 && codePage > 0) {
        QByteArray name;
        switch (codePage) {
            case 932: name = "Shift_JIS"; break;
            case 936: name = "GBK"; break;
            case 949: name = "windows-949"; break;
            case 950: name = "Big5"; break;
            case 874: name = "windows-874"; break;
            default: name = "windows-" + QByteArray::number(codePage); break;
        }
        // Whether a named decoder exists depends on the Qt build, hence the validity check before
        // use.
        QStringDecoder decoder(name.constData());
        if (decoder.isValid()) {
            // The decoder does its work when the result is converted to a QString, so hasError()
            // has a meaning only after this line.
            QString text = decoder.decode(bytes);
            if (!decoder.hasError()) return text;
        }
    }
    QString text;
    text.reserve(bytes.size());
    for (char b : bytes) text.append(Cp1252ToUnicode(static_cast<unsigned char>(b)));
    return text;
}

// Where the text of the current group goes. It is part of GroupState, so nested groups inherit it
// and a closing brace restores the outer one.
enum class Dest { Text, FontTable, ColorTable, Numbering, Skip };

// The settings that a group inherits at its opening brace and gives up at its closing one.
// Paragraph settings are kept in Reader instead, because they outlive the group that sets them.
struct GroupState {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    int fontSizeHalf = 24;  // half points; RTF's default is 12 pt
    int font = -1;          // -1: the default font (\deff)
    int color = 0;          // index into the colour table; 0 is "automatic"
    int uc = 1;             // characters of fallback after \uN
    Dest dest = Dest::Text;

    // Leaves out uc and dest, which do not change how text looks; a difference in them must not
    // split a run.
    bool sameCharacterFormat(const GroupState& o) const {
        return bold == o.bold && italic == o.italic && underline == o.underline &&
               fontSizeHalf == o.fontSizeHalf && font == o.font && color == o.color;
    }
};

struct FontEntry {
    QString name;
    // 0 means that the font names no code page and the document's applies.
    int codePage = 0;
};

// Destinations that carry no text of the document; their groups are skipped whole.
bool IsSkippedDestination(const QByteArray& word) {
    static const char* const kSkipped[] = {
        "author",   "buptim",     "colorschememapping", "comment",   "creatim",     "datastore",
        "doccomm",  "fldinst",    "footer",             "footerf",   "footerl",     "footerr",
        "footnote", "ftncn",      "ftnsep",             "ftnsepc",   "header",      "headerf",
        "headerl",  "headerr",    "info",               "keywords",  "latentstyles", "listoverridetable",
        "listtable", "listtext",  "nonshppict",         "object",    "operator",    "pgdsctbl",
        "pict",     "pntext",     "pntxta",             "pntxtb",    "printim",     "private",
        "revtbl",   "revtim",     "rsidtbl",            "stylesheet", "subject",    "themedata",
        "title",    "txe",        "xe",                 "xmlnstbl",  "generator",   "mmathPr",
        "filetbl",  "userprops",  "wgrffmtfilter",      "shp",       "shpinst",     "sp"};
    for (const char* s : kSkipped) {
        if (word == s) return true;
    }
    return false;
}

// Reads one document in a single run. Bytes collect in pendingBytes_, become text in flushBytes(),
// pass through addText() to the current destination, and reach the document in flushText(). An
// instance is used once, as nothing resets its state.
class Reader {
public:
    Reader(const QByteArray& data, QTextDocument* doc) : data_(data), doc_(doc), cursor_(doc) {}

    bool run(QString* error) {
        const char* p = data_.constData();
        const char* end = p + data_.size();
        while (p < end && (*p == ' ' || *p == '\r' || *p == '\n' || *p == '\t')) ++p;
        // A UTF-8 byte order mark before the header is tolerated.
        if (end - p >= 3 && static_cast<unsigned char>(p[0]) == 0xEF && static_cast<unsigned char>(p[1]) == 0xBB &&
            static_cast<unsigned char>(p[2]) == 0xBF)
            p += 3;
        // The opening brace is only looked at here and not consumed, so parse() opens the
        // document's group itself and depth_ starts counting at 1.
        if (end - p < 5 || std::string_view(p, 5) != "{\\rtf") {
            if (error) *error = QStringLiteral("The file is not a rich text document.");
            return false;
        }
        pos_ = p;
        end_ = end;
        parse();
        // Also runs when the input ends inside open groups: what was read up to there is kept and
        // the result is true.
        finish();
        return true;
    }

private:
    void parse() {
        while (pos_ < end_) {
            const char c = *pos_;
            if (c == '{') {
                ++pos_;
                openGroup();
            } else if (c == '}') {
                ++pos_;
                closeGroup();
                // A brace that closes a group beyond the depth limit leaves depth_ unchanged, so
                // it cannot end the document early.
                if (depth_ == 0) return;  // the document's group is closed; anything after is ignored
            } else if (c == '\\') {
                ++pos_;
                controlSequence();
            } else if (c == '\r' || c == '\n') {
                // Raw line breaks only wrap the file. They neither end a run of bytes nor count as
                // a fallback character.
                ++pos_;
            } else {
                ++pos_;
                if (overflowDepth_ > 0) continue;
                if (skipFallback_ > 0) {
                    --skipFallback_;
                    continue;
                }
                // Bytes are collected and not converted one at a time, because a character may
                // take two. In code page 932, \'82\'a0 is a single character.
                pendingBytes_.append(c);
            }
        }
    }

    void openGroup() {
        // The bytes so far belong to the outer group, so they are decoded before the state can
        // change.
        flushBytes();
        skipFallback_ = 0;
        // Groups beyond the limit are only counted and not pushed, which bounds the stack at
        // kMaxGroupDepth entries while their closing braces can still be matched.
        if (overflowDepth_ > 0 || depth_ >= kMaxGroupDepth) {
            ++overflowDepth_;
            return;
        }
        // state_ itself stays as it is: the new group starts with a copy of the outer settings.
        stack_.push_back(state_);
        ++depth_;
        groupStart_ = true;
    }

    void closeGroup() {
        flushBytes();
        skipFallback_ = 0;
        if (overflowDepth_ > 0) {
            // Matches the count in openGroup(); no state was saved for this group, so none is
            // restored.
            --overflowDepth_;
            return;
        }
        if (depth_ == 0) return;
        const Dest leaving = state_.dest;
        // Stores a last font whose entry lacks the closing semicolon. Groups nested inside the
        // font table inherit its destination, so only leaving the table itself gets here.
        if (leaving == Dest::FontTable && stack_.back().dest != Dest::FontTable) storeFont();
        state_ = stack_.back();
        stack_.pop_back();
        --depth_;
        groupStart_ = false;
        ignorableNext_ = false;
    }

    void controlSequence() {
        if (pos_ >= end_) return;
        const char c = *pos_;
        // A backslash before a non-letter is a control symbol of exactly one character, without a
        // number or a delimiting blank.
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            ++pos_;
            controlSymbol(c);
            return;
        }
        const char* start = pos_;
        while (pos_ < end_ && std::isalpha(static_cast<unsigned char>(*pos_)) && pos_ - start < 32) ++pos_;
        const QByteArray word(start, pos_ - start);
        bool hasParam = false;
        bool negative = false;
        long long param = 0;
        // A minus sign belongs to the word only when a digit follows; in "\b-x" it is text.
        if (pos_ < end_ && *pos_ == '-' && pos_ + 1 < end_ && std::isdigit(static_cast<unsigned char>(pos_[1]))) {
            negative = true;
            ++pos_;
        }
        int digits = 0;
        while (pos_ < end_ && std::isdigit(static_cast<unsigned char>(*pos_))) {
            // Ten digits at most enter the value, which keeps it far inside long long; further
            // digits are consumed but ignored. 9999999999 is then cut to 2147483647 below.
            if (digits < 10) param = param * 10 + (*pos_ - '0');
            ++digits;
            ++pos_;
            hasParam = true;
        }
        if (negative) param = -param;
        if (pos_ < end_ && *pos_ == ' ') ++pos_;  // the delimiting blank belongs to the control word
        controlWord(word, hasParam, static_cast<int>(std::clamp<long long>(param, -2147483647LL, 2147483647LL)));
    }

    void controlSymbol(char c) {
        if (overflowDepth_ > 0) return;
        // Handled ahead of flushBytes() so that neighbouring \'hh bytes, and plain bytes between
        // them, stay in one run for the decoder.
        if (c == '\'') {
            if (end_ - pos_ >= 2 && std::isxdigit(static_cast<unsigned char>(pos_[0])) &&
                std::isxdigit(static_cast<unsigned char>(pos_[1]))) {
                const int value = QByteArray(pos_, 2).toInt(nullptr, 16);
                pos_ += 2;
                if (skipFallback_ > 0) {
                    --skipFallback_;
                    return;
                }
                pendingBytes_.append(static_cast<char>(value));
            }
            return;
        }
        flushBytes();
        skipFallback_ = 0;
        switch (c) {
            case '*':
                // The mark counts only directly after the opening brace. It is remembered for the
                // next control word, which decides whether the group is skipped.
                if (groupStart_) ignorableNext_ = true;
                return;
            case '\\':
            case '{':
            case '}':
                addText(QString(QChar::fromLatin1(c)));
                return;
            case '~': addText(QString(QChar(0x00A0))); return;
            case '_': addText(QString(QChar(0x2011))); return;
            case '-': return;  // optional hyphen
            case '\r':
            // With a backslash before CR LF, the CR makes the paragraph and parse() then drops the
            // LF as a raw line break, so only one paragraph results.
            case '\n': paragraph(); return;  // "\<newline>" is a paragraph mark
            case '\t': addText(QStringLiteral("\t")); return;
            default: return;
        }
    }

    // Applies one control word. The order of the tests matters: binary data first, then skipped
    // groups, destinations, the words of the current destination, and last those of the document.
    void controlWord(const QByteArray& w, bool hasParam, int n) {
        if (w == "bin") {
            // Binary data: skip n bytes, whatever the destination.
            flushBytes();
            // Cut to what is left of the input, so pos_ cannot pass end_; a missing or negative
            // count skips nothing. This comes before the tests for skipped groups because the data
            // may contain braces, which parse() would otherwise count.
            const long long count = std::clamp<long long>(hasParam ? n : 0, 0, end_ - pos_);
            pos_ += count;
            return;
        }
        if (overflowDepth_ > 0) return;
        // Pending bytes are decoded and delivered before the word changes the font, the format or
        // the colour being built.
        if (w != "u") flushBytes();
        if (w != "u") skipFallback_ = 0;

        const bool firstInGroup = groupStart_;
        const bool ignorable = ignorableNext_;
        groupStart_ = false;
        ignorableNext_ = false;
        // Nothing inside a skipped group may change the state, not even a destination word. The
        // closing brace brings the old destination back.
        if (state_.dest == Dest::Skip) return;

        // Destinations.
        if (w == "fonttbl") { state_.dest = Dest::FontTable; return; }
        if (w == "colortbl") { state_.dest = Dest::ColorTable; return; }
        // Tested before the ignorable mark, since \pn is usually written as {\*\pn ...} and would
        // otherwise be skipped with the unknown groups.
        if (w == "pn") { state_.dest = Dest::Numbering; return; }
        // A marked group is skipped when its first word is none of the destinations above; a
        // listed word switches the rest of its group to Skip with or without the mark.
        if (IsSkippedDestination(w) || (ignorable && firstInGroup)) {
            state_.dest = Dest::Skip;
            return;
        }

        // Words in a table or a numbering group go to that destination only, so a \f in the font
        // table does not select a font for the text.
        switch (state_.dest) {
            case Dest::FontTable: fontTableWord(w, hasParam, n); return;
            case Dest::ColorTable: colorTableWord(w, n); return;
            case Dest::Numbering:
                // paraBullet_ is no part of the group state, so it still holds after the \pn group
                // closes and until the next \pard. Numbered levels (\pnlvlbody) come out as
                // bullets too.
                if (w == "pnlvlblt" || w == "pnlvlbody" || w == "pnlvlcont") paraBullet_ = true;
                return;
            case Dest::Skip: return;
            case Dest::Text: break;
        }

        // Document.
        if (w == "ansicpg") { if (hasParam && n > 0) codePage_ = n; return; }
        if (w == "deff") { defaultFont_ = n; return; }
        // Characters.
        if (w == "b") { state_.bold = !hasParam || n != 0; return; }
        if (w == "i") { state_.italic = !hasParam || n != 0; return; }
        // These underline styles all become a plain underline; a parameter of 0 turns it off, as
        // with \b0 and \i0.
        if (w == "ul" || w == "uld" || w == "uldb" || w == "ulw" || w == "uldash" || w == "ulth") {
            state_.underline = !hasParam || n != 0;
            return;
        }
        if (w == "ulnone") { state_.underline = false; return; }
        // Half points: 2 to 3276 is 1 pt to 1638 pt, the same range the writer keeps to.
        if (w == "fs") { state_.fontSizeHalf = std::clamp(hasParam ? n : 24, 2, 3276); return; }
        if (w == "f") { state_.font = n; return; }
        if (w == "cf") { state_.color = std::max(0, n); return; }
        if (w == "plain") {
            // Resets the look of characters only; the fallback count and the destination stay.
            state_.bold = state_.italic = state_.underline = false;
            state_.fontSizeHalf = 24;
            state_.font = -1;
            state_.color = 0;
            return;
        }
        if (w == "uc") { state_.uc = std::clamp(n, 0, 10); return; }
        if (w == "u") {
            flushBytes();
            int code = n;
            if (code < 0) code += 65536;
            if (code < 0 || code > 0xFFFF) code = 0xFFFD;
            addText(QString(QChar(static_cast<char16_t>(code))));
            skipFallback_ = state_.uc;
            return;
        }
        // Paragraphs.
        if (w == "par" || w == "sect" || w == "page" || w == "row") { paragraph(); return; }
        // Alignment and bullet otherwise carry over from one paragraph to the next.
        if (w == "pard") { paraBullet_ = false; paraAlign_ = Qt::AlignLeft; return; }
        if (w == "ql") { paraAlign_ = Qt::AlignLeft; return; }
        if (w == "qc") { paraAlign_ = Qt::AlignHCenter; return; }
        if (w == "qr") { paraAlign_ = Qt::AlignRight; return; }
        if (w == "qj") { paraAlign_ = Qt::AlignJustify; return; }
        if (w == "ls") { paraBullet_ = true; return; }
        // Special characters.
        if (w == "line") { addText(QString(QChar::LineSeparator)); return; }
        // Together with \row as a paragraph end, a table row becomes one line with a tab after
        // each cell.
        if (w == "tab" || w == "cell") { addText(QStringLiteral("\t")); return; }
        if (w == "emdash") { addText(QString(QChar(0x2014))); return; }
        if (w == "endash") { addText(QString(QChar(0x2013))); return; }
        if (w == "bullet") { addText(QString(QChar(0x2022))); return; }
        if (w == "lquote") { addText(QString(QChar(0x2018))); return; }
        if (w == "rquote") { addText(QString(QChar(0x2019))); return; }
        if (w == "ldblquote") { addText(QString(QChar(0x201C))); return; }
        if (w == "rdblquote") { addText(QString(QChar(0x201D))); return; }
        if (w == "emspace" || w == "enspace" || w == "qmspace") { addText(QStringLiteral(" ")); return; }
        // Everything else (page layout, languages, spacing, ...) has no effect here.
    }

    void fontTableWord(const QByteArray& w, bool hasParam, int n) {
        if (w == "f" && hasParam) {
            // A new \fN also ends the entry before it, in case that one had no semicolon.
            storeFont();
            fontNumber_ = n;
            fontName_.clear();
            fontCodePage_ = 0;
            fontOpen_ = true;
        } else if (w == "fcharset") {
            // \fcharset and \cpg set the same value, so the later one in the entry counts.
            fontCodePage_ = CodePageOfCharset(n);
        } else if (w == "cpg") {
            fontCodePage_ = n;
        }
    }

    void colorTableWord(const QByteArray& w, int n) {
        const int v = std::clamp(n, 0, 255);
        // colorSet_ tells a colour given as black from an entry without any component, which means
        // "automatic".
        if (w == "red") { red_ = v; colorSet_ = true; }
        else if (w == "green") { green_ = v; colorSet_ = true; }
        else if (w == "blue") { blue_ = v; colorSet_ = true; }
    }

    void storeFont() {
        // Called at the semicolon, at the next \fN and at the end of the table; fontOpen_ makes
        // sure that an entry is stored once.
        if (!fontOpen_) return;
        FontEntry entry;
        entry.name = fontName_.trimmed();
        if (entry.name.endsWith(QLatin1Char(';'))) entry.name.chop(1);
        entry.codePage = fontCodePage_;
        // The limit bounds the memory that a long font table can take; fonts after it are dropped.
        if (fonts_.size() < 4096) fonts_[fontNumber_] = entry;
        fontOpen_ = false;
    }

    int currentCodePage() const {
        // Only document text uses its font's code page; a font's own name is decoded with the
        // document's. With \fcharset204 selected, \'cf is decoded as code page 1251.
        if (state_.dest == Dest::Text) {
            const int number = state_.font >= 0 ? state_.font : defaultFont_;
            const auto it = fonts_.find(number);
            if (it != fonts_.end() && it->second.codePage > 0) return it->second.codePage;
        }
        return codePage_;
    }

    // Has to run before any change to the font or the destination, as it uses the state_ of this
    // moment for both decoding and delivery.
    void flushBytes() {
        if (pendingBytes_.isEmpty()) return;
        const QByteArray bytes = pendingBytes_;
        pendingBytes_.clear();
        addText(DecodeBytes(bytes, currentCodePage()));
    }

    // Hands decoded text to the current destination. Document text is only collected here;
    // flushText() inserts it.
    void addText(const QString& text) {
        groupStart_ = false;
        switch (state_.dest) {
            case Dest::Text: break;
            case Dest::FontTable:
                // After the semicolon no font is open, so stray text up to the next \fN is
                // ignored.
                if (!fontOpen_) return;
                for (QChar ch : text) {
                    if (ch == QLatin1Char(';')) {
                        storeFont();
                        return;
                    }
                    fontName_.append(ch);
                }
                return;
            case Dest::ColorTable:
                for (QChar ch : text) {
                    if (ch != QLatin1Char(';')) continue;
                    // Each semicolon completes one entry. In "{\colortbl ;\red255\green0\blue0;}"
                    // the first gives an invalid colour at index 0 and the second gives red at
                    // index 1, the one \cf1 selects.
                    colors_.push_back(colorSet_ ? QColor(red_, green_, blue_) : QColor());
                    red_ = green_ = blue_ = 0;
                    colorSet_ = false;
                }
                return;
            case Dest::Numbering:
            case Dest::Skip: return;
        }
        // Control characters (other than the tab) are no text of a document.
        QString clean;
        clean.reserve(text.size());
        for (QChar ch : text) {
            const char16_t u = ch.unicode();
            // The paragraph separator would make the cursor start a new block by itself, and the
            // object character stands for embedded objects in a QTextDocument. Dropping both
            // leaves paragraph() as the one place that starts blocks.
            if ((u < 0x20 && u != '\t') || u == 0x7F || u == QChar::ObjectReplacementCharacter ||
                u == QChar::ParagraphSeparator)
                continue;
            clean.append(ch);
        }
        if (clean.isEmpty()) return;
        // Text of one look is joined across groups and control words, so the document gets one
        // fragment and not many. A change of look first writes out what was collected.
        if (!pendingText_.isEmpty() && !pendingState_.sameCharacterFormat(state_)) flushText();
        if (pendingText_.isEmpty()) pendingState_ = state_;
        pendingText_ += clean;
        // Only text that survives the filter counts, so control characters after the last \par do
        // not keep an empty paragraph alive.
        afterParagraph_ = false;
    }

    QTextCharFormat charFormat(const GroupState& s) const {
        QTextCharFormat f;
        const int number = s.font >= 0 ? s.font : defaultFont_;
        const auto it = fonts_.find(number);
        if (it != fonts_.end() && !it->second.name.isEmpty()) f.setFontFamilies({it->second.name});
        // Odd half points are why this is a division by 2.0: \fs21 is 10.5 pt.
        f.setFontPointSize(s.fontSizeHalf / 2.0);
        f.setFontWeight(s.bold ? QFont::Bold : QFont::Normal);
        f.setFontItalic(s.italic);
        f.setFontUnderline(s.underline);
        // Automatic colour, an index past the table and an entry without components leave the
        // foreground unset, so the view's own text colour applies.
        if (s.color > 0 && s.color < static_cast<int>(colors_.size()) && colors_[s.color].isValid())
            f.setForeground(colors_[s.color]);
        return f;
    }

    void flushText() {
        if (pendingText_.isEmpty()) return;
        // Uses the format the text was collected under; state_ may already hold the next one.
        cursor_.insertText(pendingText_, charFormat(pendingState_));
        pendingText_.clear();
    }

    // Gives the block at the cursor the current alignment and bullet. RTF settles these by the end
    // of a paragraph, so this runs when the paragraph is complete and before the next block is
    // inserted.
    void applyParagraph() {
        QTextBlockFormat bf = cursor_.blockFormat();
        bf.setAlignment(paraAlign_);
        cursor_.setBlockFormat(bf);
        QTextBlock block = cursor_.block();
        if (paraBullet_) {
            // Neighbouring bullet paragraphs share one list; a plain paragraph between them makes
            // the next bullet start a new one.
            if (list_ && prevParagraphBullet_) {
                list_->add(block);
            } else {
                list_ = cursor_.createList(QTextListFormat::ListDisc);
            }
        } else {
            if (QTextList* l = block.textList()) l->remove(block);
            list_ = nullptr;
        }
        prevParagraphBullet_ = paraBullet_;
    }

    void paragraph() {
        // controlWord() returns earlier for other destinations, but a backslash before a line
        // break gets here from any of them.
        if (state_.dest != Dest::Text) return;
        // The order is fixed: text into the current block, then its format, then the new block.
        // applyParagraph() works on the cursor's block and would otherwise format the wrong one.
        flushText();
        applyParagraph();
        QTextBlockFormat plain;
        plain.setAlignment(paraAlign_);
        cursor_.insertBlock(plain, charFormat(state_));
        // The new block starts outside any list; applyParagraph() decides on its bullet once it is
        // complete.
        if (QTextList* l = cursor_.block().textList()) l->remove(cursor_.block());
        afterParagraph_ = true;
    }

    void finish() {
        flushBytes();
        flushText();
        // The paragraph mark of the last paragraph opens no new paragraph.
        if (afterParagraph_ && cursor_.block().length() == 1 && doc_->blockCount() > 1) {
            // Example: "a\par b\par" leaves the blocks "a", "b" and an empty one. Deleting the
            // last separator removes the empty one, and "b" was already formatted by paragraph().
            QTextCursor c(doc_);
            c.movePosition(QTextCursor::End);
            c.deletePreviousChar();
        } else {
            // The last paragraph had no \par of its own, so its alignment and bullet are still to
            // be applied.
            applyParagraph();
        }
    }

    // Held by reference, and pos_ and end_ point into it: the bytes must outlive the reader and
    // stay unchanged.
    const QByteArray& data_;
    QTextDocument* doc_;
    QTextCursor cursor_;
    const char* pos_ = nullptr;
    const char* end_ = nullptr;

    GroupState state_;
    std::vector<GroupState> stack_;
    // Equals the size of stack_; groups past the limit are counted in overflowDepth_ instead.
    int depth_ = 0;
    int overflowDepth_ = 0;
    bool groupStart_ = false;
    bool ignorableNext_ = false;
    int skipFallback_ = 0;

    int codePage_ = 1252;
    int defaultFont_ = 0;
    std::map<int, FontEntry> fonts_;
    // The font entry being read; it enters fonts_ only through storeFont().
    int fontNumber_ = 0;
    QString fontName_;
    int fontCodePage_ = 0;
    bool fontOpen_ = false;
    std::vector<QColor> colors_;
    int red_ = 0, green_ = 0, blue_ = 0;
    bool colorSet_ = false;

    QByteArray pendingBytes_;
    QString pendingText_;
    // The format of pendingText_, valid only while that is not empty.
    GroupState pendingState_;

    bool paraBullet_ = false;
    Qt::Alignment paraAlign_ = Qt::AlignLeft;
    bool prevParagraphBullet_ = false;
    // Owned by the document, not by the reader.
    QTextList* list_ = nullptr;
    // True while no text has followed the last paragraph end; finish() uses it to find the surplus
    // empty block.
    bool afterParagraph_ = false;
};

// ---- writer ----

void AppendEscaped(QByteArray& out, const QString& text) {
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        if (c == '\\' || c == '{' || c == '}') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\t') {
            // The blank ends the control word and is no text; without it a following letter would
            // become part of the word.
            out += "\\tab ";
        } else if (c == QChar::LineSeparator || c == '\n') {
            out += "\\line ";
        } else if (c == 0x00A0) {
            out += "\\~";
        } else if (c < 0x20 || c == 0x7F || c == QChar::ObjectReplacementCharacter || c == QChar::ParagraphSeparator) {
            continue;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (const int b = UnicodeToCp1252(c); b >= 0) {
            out += "\\'";
            out += QByteArray::number(b, 16).rightJustified(2, '0');
        } else {
            out += "\\u";
            out += QByteArray::number(static_cast<int>(static_cast<int16_t>(c)));
            out += '?';
        }
    }
}

QString FamilyOf(const QTextCharFormat& f, const QTextDocument& doc) {
    const QStringList families = f.fontFamilies().toStringList();
    if (!families.isEmpty() && !families.first().isEmpty()) return families.first();
    const QString family = doc.defaultFont().family();
    return family.isEmpty() ? QStringLiteral("Arial") : family;
}

int HalfPointsOf(const QTextCharFormat& f, const QTextDocument& doc) {
    double points = f.fontPointSize();
    // The size is 0 when the format sets none, and the default font's is -1 when it is given in
    // pixels; 12 pt is the last resort.
    if (points <= 0) points = doc.defaultFont().pointSizeF();
    if (points <= 0) points = 12;
    // Rounded to the nearest half point: 10.5 pt gives 21.
    return std::clamp(static_cast<int>(std::lround(points * 2)), 2, 3276);
}

// Builds the RTF text of one document. Fonts and colours get their numbers in the order they are
// first met, and those numbers are what the body refers to.
class Writer {
public:
    explicit Writer(const QTextDocument& doc) : doc_(doc) {}

    QByteArray run() {
        // Collect fonts and colours first.
        for (QTextBlock b = doc_.begin(); b.isValid(); b = b.next()) {
            // Includes the format of the paragraph itself, so an empty paragraph's font is in the
            // table as well.
            fontIndex(FamilyOf(b.charFormat(), doc_));
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextFragment frag = it.fragment();
                if (!frag.isValid()) continue;
                fontIndex(FamilyOf(frag.charFormat(), doc_));
                colorIndex(frag.charFormat());
            }
        }
        QByteArray body;
        // Written ahead of the header, because a paragraph's own colour is first registered here
        // and still has to get into the colour table.
        for (QTextBlock b = doc_.begin(); b.isValid(); b = b.next()) writeBlock(body, b);

        QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl";
        for (int i = 0; i < fonts_.size(); ++i) {
            out += "{\\f" + QByteArray::number(i) + "\\fnil\\fcharset0 ";
            AppendEscaped(out, fonts_[i]);
            out += ";}";
        }
        // The lone semicolon is entry 0, the automatic colour, so the first real colour is number
        // 1, as colorIndex() counts.
        out += "}\r\n{\\colortbl ;";
        for (const QColor& c : colors_) {
            out += "\\red" + QByteArray::number(c.red()) + "\\green" + QByteArray::number(c.green()) + "\\blue" +
                   QByteArray::number(c.blue()) + ";";
        }
        out += "}\r\n{\\*\\generator Meadowlight;}\\viewkind4\\uc1\r\n";
        out += body;
        out += "}\r\n";
        return out;
    }

private:
    int fontIndex(const QString& family) {
        const int i = fonts_.indexOf(family);
        if (i >= 0) return i;
        fonts_.append(family);
        return fonts_.size() - 1;
    }

    int colorIndex(const QTextCharFormat& f) {
        // No brush means that the text has no colour of its own; 0 leaves out \cf.
        if (f.foreground().style() == Qt::NoBrush) return 0;
        const QColor c = f.foreground().color().toRgb();
        // Built without the alpha value, which RTF colours do not have, so shades that differ only
        // in it share one entry.
        const QColor key(c.red(), c.green(), c.blue());
        for (int i = 0; i < static_cast<int>(colors_.size()); ++i) {
            if (colors_[i] == key) return i + 1;
        }
        colors_.push_back(key);
        return static_cast<int>(colors_.size());
    }

    // Writes only the attributes that are on.
    void characterControls(QByteArray& out, const QTextCharFormat& f) {
        out += "\\f" + QByteArray::number(fontIndex(FamilyOf(f, doc_)));
        out += "\\fs" + QByteArray::number(HalfPointsOf(f, doc_));
        const int color = colorIndex(f);
        if (color > 0) out += "\\cf" + QByteArray::number(color);
        // RTF knows only bold or not, so weights from DemiBold up count as bold.
        if (f.fontWeight() >= QFont::DemiBold) out += "\\b";
        if (f.fontItalic()) out += "\\i";
        if (f.fontUnderline()) out += "\\ul";
        // Ends the last control word; otherwise text that starts with a digit would join its
        // number, "\fs24" and "5" reading as 245.
        out += ' ';
    }

    void writeBlock(QByteArray& out, const QTextBlock& b) {
        // Clears the alignment and bullet of the paragraph before, which would otherwise carry
        // over.
        out += "\\pard";
        if (b.textList()) {
            // The \pntext group is the bullet as plain text for readers that do not know \pn.
            // Reader skips it and takes the bullet from \pnlvlblt, so it does not show up twice.
            out += "{\\pntext\\'95\\tab}{\\*\\pn\\pnlvlblt\\pnindent0{\\pntxtb\\'95}}\\fi-360\\li720";
        }
        const Qt::Alignment align = b.blockFormat().alignment() & Qt::AlignHorizontal_Mask;
        // Left alignment needs no word, since \pard has already set it.
        if (align & Qt::AlignHCenter) out += "\\qc";
        else if (align & Qt::AlignRight) out += "\\qr";
        else if (align & Qt::AlignJustify) out += "\\qj";
        out += "\\plain";
        characterControls(out, b.charFormat());
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            if (!frag.isValid() || frag.text().isEmpty()) continue;
            // A group for each fragment, so that its format ends at the closing brace.
            out += '{';
            characterControls(out, frag.charFormat());
            AppendEscaped(out, frag.text());
            out += '}';
        }
        out += "\\par\r\n";
    }

    const QTextDocument& doc_;
    QStringList fonts_;
    std::vector<QColor> colors_;
};

// Leaves the same empty, unmodified document without undo steps as a failed ReadRtf(), for files
// that could not be read at all.
void ClearDocument(QTextDocument* doc) {
    const bool undo = doc->isUndoRedoEnabled();
    doc->setUndoRedoEnabled(false);
    doc->clear();
    doc->setUndoRedoEnabled(undo);
    doc->setModified(false);
}

}  // namespace

bool ReadRtf(const QByteArray& data, QTextDocument* doc, QString* error) {
    // Loading is no edit: nothing of it goes to the undo stack.
    const bool undo = doc->isUndoRedoEnabled();
    doc->setUndoRedoEnabled(false);
    doc->clear();
    Reader reader(data, doc);
    const bool ok = reader.run(error);
    // Undo is still off at this point, so clearing leaves no step behind either.
    if (!ok) doc->clear();
    doc->setUndoRedoEnabled(undo);
    // Last, because the clearing and inserting above mark the document as modified.
    doc->setModified(false);
    return ok;
}

QByteArray WriteRtf(const QTextDocument& doc) { return Writer(doc).run(); }

bool LoadRtfFile(const QString& path, QTextDocument* doc, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = file.errorString();
        ClearDocument(doc);
        return false;
    }
    const QByteArray data = file.readAll();
    // readAll() has no error result of its own and may return only part of the file, so the error
    // state is checked before the data is used.
    if (file.error() != QFileDevice::NoError) {
        if (error) *error = file.errorString();
        ClearDocument(doc);
        return false;
    }
    return ReadRtf(data, doc, error);
}

bool SaveRtfFile(const QString& path, const QTextDocument& doc, QString* error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error) *error = file.errorString();
        return false;
    }
    const QByteArray data = WriteRtf(doc);
    // The data goes to a temporary file that commit() puts in place of the old one; a short write
    // returns before that and leaves the old file alone.
    if (file.write(data) != data.size() || !file.commit()) {
        if (error) *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

}  // namespace platform::rtf
