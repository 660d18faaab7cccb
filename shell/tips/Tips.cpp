/*
 * Shows tips one page at a time and lets the user edit their text. The editor's text box holds the
 * whole tips document; frmDidYouKnow loads the file into it, cuts it at the markers into fragments
 * and shows the fragment numbered iTipPage_. Ctrl+E hides the tips window and opens the editor on
 * that same document. Saving there writes the file, reads it back and has the pages cut again. The
 * editor must therefore exist before the tips are loaded, and the pages are copies that follow an
 * edit only after SplitPages.
 */
#include "shell/tips/Tips.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextList>

#include <algorithm>
#include <initializer_list>

#include "state/Registry.h"
#include "shell/ui/MsgBox.h"
#include "controls/Twips.h"
#include "platform/rtf/Rtf.h"
#include "platform/settings/ProgramFolder.h"

namespace CommonCode {

bool LoadBufferFile(const QString& name, QTextDocument* buffer, QString* error) {
    // The name is taken relative to the program folder, the same place SaveTipsFile writes to.
    return platform::rtf::LoadRtfFile(platform::ProgramPath(name), buffer, error);
}

// Cuts the document after each marker, so a page includes the marker that ends it. Text behind the
// last marker belongs to no page, and a document without a marker gives none. The search ends
// early once kMaxTipPages pages are found.
std::vector<QTextDocumentFragment> SplitBufferIntoWhiteboards(const QTextDocument& buffer) {
    std::vector<QTextDocumentFragment> pages;
    const int textEnd = buffer.characterCount() - 1;  // the last position holds the final paragraph mark
    int start = 0;
    while (static_cast<int>(pages.size()) < kMaxTipPages && start < textEnd) {
        const QTextCursor found = buffer.find(kTipsMarker, start, QTextDocument::FindWholeWords);
        if (found.isNull()) break;
        const int pageEnd = found.selectionEnd();
        // QTextCursor takes a non-const document; the cursor here just selects and copies, so the
        // buffer is not changed.
        QTextCursor page(const_cast<QTextDocument*>(&buffer));
        page.setPosition(start);
        page.setPosition(pageEnd, QTextCursor::KeepAnchor);
        pages.push_back(page.selection());
        // One character after the marker is skipped, which is the paragraph mark when the marker
        // ends its line. With a marker ending at position 120, this page covers 0 to 120 and the
        // next one starts at 121.
        start = pageEnd + 1;
    }
    return pages;
}

// Page 3 of 12 reads "3 of  12", with two spaces after "of"; without pages the text is "0 of  0".
QString CounterText(int page, int count) { return QStringLiteral("%1 of  %2").arg(page).arg(count); }

bool ShowTipsAtStart() { return ml::registry::IsTrueText(ml::registry::Read(ml::registry::kTipsAtStart)); }

}  // namespace CommonCode

namespace ml {
namespace {

// No alpha is given: QColor ignores the alpha of a QRgb and makes the colour opaque.
constexpr QRgb kWhite = 0xFFFFFF;

// The rounded frame round the page.
class RoundedFrame : public QWidget {
public:
    explicit RoundedFrame(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const int border = 6;
        QPen pen(QColor(0x00, 0x00, 0xC0));  // 0x00C00000 as 0x00BBGGRR
        pen.setWidth(border);
        p.setPen(pen);
        p.setBrush(Qt::white);
        // The pen is centred on the outline, so the rectangle is drawn in by half its width, 3
        // pixels on each side; otherwise the outer half of the 6-pixel line would be clipped by
        // the widget's edge.
        const QRectF r = QRectF(rect()).adjusted(border / 2.0, border / 2.0, -border / 2.0, -border / 2.0);
        p.drawRoundedRect(r, 18, 18);
    }
};

void SetWhiteBackground(QWidget* w) {
    QPalette pal = w->palette();
    // Window colours plain widgets and Base the text fields, so one helper serves both kinds.
    pal.setColor(QPalette::Window, QColor(kWhite));
    pal.setColor(QPalette::Base, QColor(kWhite));
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

// The width that shows the text of every button whole, at least the design's width.
int FittedWidth(std::initializer_list<QPushButton*> buttons, int designWidth) {
    int width = designWidth;
    for (QPushButton* b : buttons) {
        // The "&" marks the shortcut letter and is not drawn, so it must not count towards the
        // width. The 16 pixels leave room for the button's margins: a text of 60 pixels needs 76,
        // which wins over a design width of 65.
        const QString text = QString(b->text()).remove(QLatin1Char('&'));
        width = std::max(width, b->fontMetrics().horizontalAdvance(text) + 16);
    }
    return width;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text, const QString& tip, const QRect& place) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    if (!tip.isEmpty()) b->setToolTip(tip);
    QRect fitted = place;
    // A null rectangle means that the caller places the button later, as frmEdit does in LayOut;
    // widening it would serve nothing.
    if (!place.isNull()) fitted.setWidth(FittedWidth({b}, place.width()));
    b->setGeometry(fitted);
    b->setAutoDefault(false);
    return b;
}

bool IsWordDelimiter(QChar c) {
    // Quotation marks, apostrophes and hyphens are not in the list, so "don't" counts as one word.
    // The separators tested below stand at the ends of paragraphs and lines and keep a word from
    // running into the next one.
    static const QString kDelimiters = QStringLiteral(" ,;:.?!");
    return kDelimiters.contains(c) || c == QChar::ParagraphSeparator || c == QChar::LineSeparator ||
           c == QLatin1Char('\t') || c == QChar::Nbsp;
}

// Whether every character of the selection has the style (the character before the cursor when
// nothing is selected).
template <typename Pred>
bool WholeSelectionHas(const QTextCursor& cursor, Pred has) {
    if (!cursor.hasSelection()) return has(cursor.charFormat());
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    const QTextDocument* doc = cursor.document();
    bool any = false;
    for (QTextBlock b = doc->findBlock(start); b.isValid() && b.position() < end; b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            // The selection is half open. For 5 to 9, a fragment that ends at 5 or starts at 9
            // merely touches it and has no say in the result.
            if (!f.isValid() || f.position() + f.length() <= start || f.position() >= end) continue;
            any = true;
            if (!has(f.charFormat())) return false;
        }
    }
    // A selection that covers no text, such as empty paragraphs, yields false, so that a toggle
    // turns the style on.
    return any;
}

}  // namespace

// ---------------------------------------------------------------- frmDidYouKnow

frmDidYouKnow::frmDidYouKnow(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("frmDidYouKnow"));
    setWindowTitle(QStringLiteral("Introduction to Meadowlight"));
    SetWhiteBackground(this);

    // The heading is a text box made inert: without focus, text interaction or scroll bars it
    // behaves like a label.
    RichTextBox1_ = new QTextEdit(this);
    RichTextBox1_->setObjectName(QStringLiteral("RichTextBox1"));
    RichTextBox1_->setGeometry(TwipsRect(300, 60, 3585, 615));
    RichTextBox1_->setFrameStyle(QFrame::NoFrame);
    RichTextBox1_->setReadOnly(true);
    RichTextBox1_->setFocusPolicy(Qt::NoFocus);
    RichTextBox1_->setTextInteractionFlags(Qt::NoTextInteraction);
    RichTextBox1_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    RichTextBox1_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    {
        QTextCharFormat heading;
        heading.setFontFamilies({QStringLiteral("Times New Roman"), QStringLiteral("DejaVu Serif"), QStringLiteral("serif")});
        heading.setFontPointSize(18);
        heading.setFontWeight(QFont::Bold);
        heading.setFontItalic(true);
        QTextCursor c(RichTextBox1_->document());
        c.insertText(QStringLiteral("Did You Know ? "), heading);
    }
    SetWhiteBackground(RichTextBox1_);

    Shape1_ = new RoundedFrame(this);
    Shape1_->setObjectName(QStringLiteral("Shape1"));
    Shape1_->setGeometry(TwipsRect(180, 870, 8655, 4575));

    // Created after Shape1_ and therefore stacked above it. Its rectangle lies inside the frame's,
    // so the rounded border stays visible around the text.
    rtfBox_ = new QTextEdit(this);
    rtfBox_->setObjectName(QStringLiteral("rtfBox"));
    rtfBox_->setGeometry(TwipsRect(630, 1320, 7785, 3645));
    rtfBox_->setFrameStyle(QFrame::NoFrame);
    rtfBox_->setReadOnly(true);
    rtfBox_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    SetWhiteBackground(rtfBox_);

    Label7_ = new QLabel(QStringLiteral("Tip #"), this);
    Label7_->setObjectName(QStringLiteral("Label7"));
    Label7_->setGeometry(TwipsRect(420, 5640, 975, 255));
    Label7_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    txtScreenNum_ = new QLineEdit(this);
    txtScreenNum_->setObjectName(QStringLiteral("txtScreenNum"));
    txtScreenNum_->setGeometry(TwipsRect(1500, 5610, 852, 288));
    txtScreenNum_->setReadOnly(true);
    txtScreenNum_->setFrame(false);
    txtScreenNum_->setFocusPolicy(Qt::NoFocus);
    txtScreenNum_->setToolTip(QStringLiteral("Indicates progress through the whiteboard sequence"));
    {
        QFont f(QStringLiteral("Arial"));
        f.setPointSizeF(9.75);
        txtScreenNum_->setFont(f);
    }
    SetWhiteBackground(txtScreenNum_);

    cmdHome_ = MakeButton(this, "cmdHome", QStringLiteral("&Home"), QStringLiteral("Moves to first whiteboard"),
                          TwipsRect(2850, 5790, 972, 372));
    cmdPrevious_ = MakeButton(this, "cmdPrevious", QStringLiteral("&Previous "), QStringLiteral("Moves to previous whiteboard"),
                              TwipsRect(3930, 5790, 972, 372));
    cmdNext_ = MakeButton(this, "cmdNext", QStringLiteral("&Next"), QStringLiteral("Moves to next whiteboard"),
                          TwipsRect(5010, 5790, 972, 372));
    cmdExit_ = MakeButton(this, "cmdExit", QStringLiteral("Close"), QStringLiteral("Exits the program"),
                          TwipsRect(7320, 5790, 1092, 372));

    Check1_ = new QCheckBox(QStringLiteral("Show Tips and Features window when Meadowlight starts up."), this);
    Check1_->setObjectName(QStringLiteral("Check1"));
    {
        QRect place = TwipsRect(60, 6210, 4575, 285);
        // The design's size is a minimum; a wider font enlarges the box so that its caption is not
        // cut off.
        place.setWidth(std::max(place.width(), Check1_->sizeHint().width()));
        place.setHeight(std::max(place.height(), Check1_->sizeHint().height()));
        Check1_->setGeometry(place);
    }
    // Set before the toggled signal is connected below, so that showing the stored choice does not
    // write it back to the settings.
    Check1_->setChecked(CommonCode::ShowTipsAtStart());

    setFixedSize(TwipsToPixels(9000), TwipsToPixels(6540));

    connect(cmdNext_, &QPushButton::clicked, this, &frmDidYouKnow::ShowNextTip);
    connect(cmdPrevious_, &QPushButton::clicked, this, &frmDidYouKnow::ShowPreviousTip);
    connect(cmdHome_, &QPushButton::clicked, this, &frmDidYouKnow::ShowFirstTip);
    connect(cmdExit_, &QPushButton::clicked, this, &frmDidYouKnow::CloseTips);
    connect(Check1_, &QCheckBox::toggled, this, &frmDidYouKnow::ToggleShowAtStart);

    // The window sees the keys before its controls.
    for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);

    // The editor is a top-level window without a Qt parent, so this pointer is what owns it. It
    // must be created before OpenTips, which loads the file into the editor's document.
    editor_ = std::make_unique<frmEdit>(this);
    OpenTips();
}

frmDidYouKnow::~frmDidYouKnow() = default;

void frmDidYouKnow::OpenTips() {
    // Page numbers start at 1; 0 stands for the place before the first page, from which
    // ShowNextTip steps to page 1.
    iTipPage_ = 0;
    LoadTips();
    ShowNextTip();
}

void frmDidYouKnow::LoadTips() {
    CommonCode::LoadBufferFile(CommonCode::sTipsFile, editor_->buffer());
    SplitPages();
}

// Also called by the editor after a save, when the number of pages may have shrunk: page 12
// becomes page 9 if just 9 are left. The page on display is not redrawn here; that is ShowPage's
// part.
void frmDidYouKnow::SplitPages() {
    WhiteBoard_ = CommonCode::SplitBufferIntoWhiteboards(*editor_->buffer());
    iTipPageCount_ = static_cast<int>(WhiteBoard_.size());
    if (iTipPage_ > iTipPageCount_) iTipPage_ = iTipPageCount_;
}

void frmDidYouKnow::ShowPage() {
    txtScreenNum_->setText(CommonCode::CounterText(iTipPage_, iTipPageCount_));
    rtfBox_->clear();
    // With no page to show, the box stays empty and the counter reads zero. Otherwise the number,
    // which starts at 1, is turned into the vector's index, which starts at 0.
    if (iTipPage_ >= 1 && iTipPage_ <= iTipPageCount_) {
        QTextCursor c(rtfBox_->document());
        c.insertFragment(WhiteBoard_[static_cast<size_t>(iTipPage_ - 1)]);
        // Inserting the text pushes the caret to its end; moving it back shows a long page from
        // the top.
        rtfBox_->moveCursor(QTextCursor::Start);
    }
}

void frmDidYouKnow::ShowNextTip() {
    // The wrap comes before the step: with 5 pages, page 5 becomes 0 and then 1, while page 3
    // simply becomes 4. Without pages both numbers are 0 and neither line moves on.
    if (iTipPage_ == iTipPageCount_) iTipPage_ = 0;
    if (iTipPage_ < iTipPageCount_) ++iTipPage_;
    ShowPage();
}

void frmDidYouKnow::ShowPreviousTip() {
    // Going back stops at page 1 and does not wrap round to the last page.
    if (iTipPage_ > 1) --iTipPage_;
    ShowPage();
}

void frmDidYouKnow::ShowFirstTip() {
    iTipPage_ = 0;
    ShowNextTip();
}

void frmDidYouKnow::CloseTips() {
    // The windows are hidden and not destroyed, so the loaded pages and the current page number
    // are kept for the next showing.
    editor_->hide();
    closing_ = true;
    hide();
    closing_ = false;
}

void frmDidYouKnow::ToggleShowAtStart(bool checked) {
    // Saved at once on each click, under the key that ShowTipsAtStart reads.
    registry::Save(registry::kTipsAtStart, registry::BoolText(checked));
}

void frmDidYouKnow::OpenTipsEditor() {
    // The text box is created read-only and becomes editable just here. The tips window is hidden
    // while its source text is being edited.
    editor_->rtfBuffer()->setReadOnly(false);
    hide();
    editor_->showMaximized();
    editor_->raise();
    editor_->activateWindow();
    editor_->rtfBuffer()->setFocus();
}

QWidget* frmDidYouKnow::mainWindow() const {
    // The window of the parent comes first; without a parent the main window is looked up by its
    // object name. The result can be null, which callers must test.
    if (parentWidget()) return parentWidget()->window();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("frmMain")) return w;
    }
    return nullptr;
}

bool frmDidYouKnow::OpenEditorOnCtrlE(QKeyEvent* event) {
    // The test asks for Ctrl among the modifiers, so Ctrl+Shift+E opens the editor too.
    if (event->key() == Qt::Key_E && (event->modifiers() & Qt::ControlModifier)) {
        OpenTipsEditor();
        return true;
    }
    return false;
}

void frmDidYouKnow::keyPressEvent(QKeyEvent* event) {
    if (OpenEditorOnCtrlE(event)) return;
    QWidget::keyPressEvent(event);
}

bool frmDidYouKnow::eventFilter(QObject* watched, QEvent* event) {
    // Catches the key when a child has the focus; keyPressEvent serves the window itself.
    // Returning true keeps the key from the child, which would otherwise handle it as well.
    if (event->type() == QEvent::KeyPress && OpenEditorOnCtrlE(static_cast<QKeyEvent*>(event))) return true;
    return QWidget::eventFilter(watched, event);
}

void frmDidYouKnow::closeEvent(QCloseEvent* event) {
    // Closing the window from the desktop is the Close button.
    if (!closing_) editor_->hide();
    event->accept();
}

// ---------------------------------------------------------------- frmEdit

frmEdit::frmEdit(frmDidYouKnow* tips)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint), tips_(tips) {
    setObjectName(QStringLiteral("frmEdit"));
    setWindowTitle(QStringLiteral("Edit Rich Text Buffer"));

    rtfBuffer_ = new QTextEdit(this);
    rtfBuffer_->setObjectName(QStringLiteral("rtfBuffer"));
    // Read-only until OpenTipsEditor unlocks it. This box's document is the buffer the tips are
    // loaded into, even while the editor has never been shown.
    rtfBuffer_->setReadOnly(true);
    rtfBuffer_->setAcceptRichText(true);
    SetWhiteBackground(rtfBuffer_);

    cmdHome_ = MakeButton(this, "cmdHome", QStringLiteral("Home"), QStringLiteral("Moves to beginning of buffer"), {});
    cmdEnd_ = MakeButton(this, "cmdEnd", QStringLiteral("End"), QStringLiteral("Moves to end of buffer"), {});
    cmdBold_ = MakeButton(this, "cmdBold", QStringLiteral("&Bold"), {}, {});
    cmdUnderline_ = MakeButton(this, "cmdUnderline", QStringLiteral("&Underline"), {}, {});
    cmdItalics_ = MakeButton(this, "cmdItalics", QStringLiteral("&Italics"), {}, {});
    cmdBullet_ = MakeButton(this, "cmdBullet", QStringLiteral("Bullet"), {}, {});
    cmdBlack_ = MakeButton(this, "cmdBlack", QStringLiteral("Font Blac&k"), {}, {});
    cmdRed_ = MakeButton(this, "cmdRed", QStringLiteral("Font &Red"), {}, {});
    cmdBlue_ = MakeButton(this, "cmdBlue", QStringLiteral("Font B&lue"), {}, {});
    cmdSave_ = MakeButton(this, "cmdSave", QStringLiteral("Save"), QStringLiteral("Saves all whiteboard(i) changes to file."), {});
    cmdCloseEdit_ = MakeButton(this, "cmdCloseEdit", QStringLiteral("Close"),
                               QStringLiteral("Closes Edit form and returns to Whiteboard Presentation"), {});
    // Buttons can be reached with Tab but do not take the focus when clicked, so the text box
    // keeps it while the user formats a word.
    for (QPushButton* b : findChildren<QPushButton*>()) b->setFocusPolicy(Qt::TabFocus);

    connect(cmdHome_, &QPushButton::clicked, this, &frmEdit::GoToStart);
    connect(cmdEnd_, &QPushButton::clicked, this, &frmEdit::GoToEnd);
    connect(cmdBold_, &QPushButton::clicked, this, &frmEdit::ToggleBold);
    connect(cmdUnderline_, &QPushButton::clicked, this, &frmEdit::ToggleUnderline);
    connect(cmdItalics_, &QPushButton::clicked, this, &frmEdit::ToggleItalic);
    connect(cmdBullet_, &QPushButton::clicked, this, &frmEdit::ToggleBullet);
    connect(cmdBlack_, &QPushButton::clicked, this, &frmEdit::ColorWordBlack);
    connect(cmdRed_, &QPushButton::clicked, this, &frmEdit::ColorWordRed);
    connect(cmdBlue_, &QPushButton::clicked, this, &frmEdit::ColorWordBlue);
    connect(cmdSave_, &QPushButton::clicked, this, [this] { SaveTipsFile(); });
    connect(cmdCloseEdit_, &QPushButton::clicked, this, [this] { CloseEditor(); });

    for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
    rtfBuffer_->viewport()->installEventFilter(this);

    setMinimumSize(TwipsToPixels(12132), TwipsToPixels(7800));
    resize(minimumSize());
    // A hidden window gets its resize event no earlier than when it is shown, so the controls are
    // placed here for the first time.
    LayOut();
}

// The document belongs to the text box; callers borrow it and must not delete it.
QTextDocument* frmEdit::buffer() const { return rtfBuffer_->document(); }

void frmEdit::LayOut() {
    // The design's places, with the text growing with the (maximised) window and the buttons kept
    // beside its edges.
    const int left = TwipsToPixels(480);
    const int top = TwipsToPixels(720);
    const int right = width() - left;
    // The third row of buttons starts 1068 twips below the text and is 372 high, which makes the
    // 1440 of the first term; the other 300 leave a margin at the window's edge.
    const int bottomArea = TwipsToPixels(7332 - 5892) + TwipsToPixels(300);
    // In a very low window the text keeps a height of at least 1000 twips, even if the buttons
    // then pass the lower edge.
    const int textBottom = std::max(top + TwipsToPixels(1000), height() - bottomArea);
    rtfBuffer_->setGeometry(left, top, right - left, textBottom - top);

    const int w = TwipsToPixels(852), h = TwipsToPixels(372), wide = TwipsToPixels(972);
    const int gap = TwipsToPixels(108);
    // The design's text ends at 5892, so the differences are the rows' distances below it: 108,
    // 588 and 1068 twips. They stay the same however tall the text grows.
    const int row1 = textBottom + TwipsToPixels(6000 - 5892);
    const int row2 = textBottom + TwipsToPixels(6480 - 5892);
    const int row3 = textBottom + TwipsToPixels(6960 - 5892);
    // Columns as wide as their widest text needs, at least the design's width.
    const int bulletWidth = FittedWidth({cmdBullet_}, w);
    const int styleWidth = FittedWidth({cmdBold_, cmdUnderline_, cmdItalics_}, w);
    const int colorWidth = FittedWidth({cmdBlack_, cmdRed_, cmdBlue_}, wide);
    const int styleLeft = left + bulletWidth + gap;
    const int colorLeft = styleLeft + styleWidth + gap;
    cmdBullet_->setGeometry(left, row1, bulletWidth, h);
    cmdBold_->setGeometry(styleLeft, row1, styleWidth, h);
    cmdUnderline_->setGeometry(styleLeft, row2, styleWidth, h);
    cmdItalics_->setGeometry(styleLeft, row3, styleWidth, h);
    cmdBlack_->setGeometry(colorLeft, row1, colorWidth, h);
    cmdRed_->setGeometry(colorLeft, row2, colorWidth, h);
    cmdBlue_->setGeometry(colorLeft, row3, colorWidth, h);
    const int endWidth = FittedWidth({cmdHome_, cmdEnd_}, w);
    cmdEnd_->setGeometry(right - endWidth, TwipsToPixels(240), endWidth, h);
    // Both buttons share one width, so Home lies two widths and a gap from the right margin,
    // directly beside End.
    cmdHome_->setGeometry(right - 2 * endWidth - gap, TwipsToPixels(240), endWidth, h);
    const int saveWidth = FittedWidth({cmdSave_, cmdCloseEdit_}, w);
    cmdSave_->setGeometry(right - saveWidth, row1, saveWidth, h);
    cmdCloseEdit_->setGeometry(right - saveWidth, row2, saveWidth, h);
}

void frmEdit::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayOut();
}

void frmEdit::SelectWordAtCaret() {
    QTextCursor c = rtfBuffer_->textCursor();
    // A selection made by the user is left as it is; just a bare caret is widened to its word.
    if (c.hasSelection()) return;
    const QTextDocument* doc = buffer();
    // The final paragraph mark is kept out of reach, since a cursor cannot be placed behind it.
    const int last = doc->characterCount() - 1;
    const int caret = c.position();
    int start = caret;
    while (start > 0 && !IsWordDelimiter(doc->characterAt(start - 1))) --start;
    int end = caret;
    while (end < last && !IsWordDelimiter(doc->characterAt(end))) ++end;
    // In "red bird" a caret at 6 gives 4 to 8, the word "bird". Between two delimiters start and
    // end are equal and nothing is selected.
    c.setPosition(start);
    c.setPosition(end, QTextCursor::KeepAnchor);
    // textCursor returned a copy, so the new selection takes effect only when it is set back.
    rtfBuffer_->setTextCursor(c);
}

void frmEdit::ToggleStyle(Style style) {
    SelectWordAtCaret();
    const QTextCursor c = rtfBuffer_->textCursor();
    // Holds just the one property to be changed. It is merged into the selection, so font, colour
    // and the other styles of the text survive.
    QTextCharFormat change;
    switch (style) {
        case Style::Bold: {
            const bool all = WholeSelectionHas(c, [](const QTextCharFormat& f) { return f.fontWeight() >= QFont::DemiBold; });
            // A partly bold selection becomes bold throughout; a second call then finds it uniform
            // and makes it normal. Italic and underline follow the same rule.
            change.setFontWeight(all ? QFont::Normal : QFont::Bold);
            break;
        }
        case Style::Italic: {
            const bool all = WholeSelectionHas(c, [](const QTextCharFormat& f) { return f.fontItalic(); });
            change.setFontItalic(!all);
            break;
        }
        case Style::Underline: {
            const bool all = WholeSelectionHas(c, [](const QTextCharFormat& f) { return f.fontUnderline(); });
            change.setFontUnderline(!all);
            break;
        }
    }
    // When no word was found at the caret, the change applies to the text typed next.
    rtfBuffer_->mergeCurrentCharFormat(change);
    rtfBuffer_->setFocus();
}

void frmEdit::ToggleBold() { ToggleStyle(Style::Bold); }
void frmEdit::ToggleUnderline() { ToggleStyle(Style::Underline); }
void frmEdit::ToggleItalic() { ToggleStyle(Style::Italic); }

void frmEdit::ToggleBullet() {
    QTextCursor c = rtfBuffer_->textCursor();
    QTextDocument* doc = buffer();
    // The first selected paragraph decides for the whole selection: if it is in a list, bullets
    // are removed, otherwise a new list is made.
    const QTextBlock first = doc->findBlock(c.selectionStart());
    if (first.textList()) {
        // Groups the changes of several paragraphs into one undo step.
        c.beginEditBlock();
        const QTextBlock last = doc->findBlock(c.selectionEnd());
        for (QTextBlock b = first; b.isValid(); b = b.next()) {
            if (b.textList()) {
                QTextBlockFormat f = b.blockFormat();
                // Index -1 ties the paragraph to no list, and the indent is reset so that the text
                // moves back to the margin.
                f.setObjectIndex(-1);
                f.setIndent(0);
                QTextCursor(b).setBlockFormat(f);
            }
            // Tested after the change, so that the last selected paragraph is included.
            if (b == last) break;
        }
        c.endEditBlock();
    } else {
        c.createList(QTextListFormat::ListDisc);
    }
    rtfBuffer_->setFocus();
}

void frmEdit::SetWordColor(const QColor& color) {
    // Shares the word selection with ToggleStyle but does not toggle: choosing the same colour
    // again changes nothing.
    SelectWordAtCaret();
    QTextCharFormat change;
    change.setForeground(color);
    rtfBuffer_->mergeCurrentCharFormat(change);
    rtfBuffer_->setFocus();
}

// Colour values 0x00BBGGRR 0x000000, 0x0000FF and 0xFF0000: black, red and blue.
void frmEdit::ColorWordBlack() { SetWordColor(QColor(0, 0, 0)); }
void frmEdit::ColorWordRed() { SetWordColor(QColor(255, 0, 0)); }
void frmEdit::ColorWordBlue() { SetWordColor(QColor(0, 0, 255)); }

void frmEdit::GoToStart() {
    rtfBuffer_->setFocus();
    rtfBuffer_->moveCursor(QTextCursor::Start);
}

void frmEdit::GoToEnd() {
    rtfBuffer_->setFocus();
    rtfBuffer_->moveCursor(QTextCursor::End);
}

bool frmEdit::SaveTipsFile() {
    const QString path = platform::ProgramPath(CommonCode::sTipsFile);
    QString error;
    // A failed write leaves the buffer, its modified mark and the pages as they were; false tells
    // CloseEditor to stay open.
    if (!platform::rtf::SaveRtfFile(path, *buffer(), &error)) {
        MsgBox(QStringLiteral("Buffer could not be written to file: ") + CommonCode::sTipsFile + QStringLiteral("\n\n") + error,
               vbOKOnly + vbExclamation);
        return false;
    }
    const bool readOnly = rtfBuffer_->isReadOnly();
    // Reads back what was just written, so that the editor and the pages show the text as the file
    // holds it. The pages are copies and must be cut again afterwards.
    CommonCode::LoadBufferFile(CommonCode::sTipsFile, buffer());
    rtfBuffer_->setReadOnly(readOnly);
    tips_->SplitPages();
    MsgBox(QStringLiteral("Buffer has been written to file: ") + CommonCode::sTipsFile, vbOKOnly);
    // Cleared after the reload, which itself alters the document; a mark left set would make
    // CloseEditor ask about changes already saved.
    buffer()->setModified(false);
    return true;
}

bool frmEdit::CloseEditor() {
    if (buffer()->isModified()) {
        // The second button, No, is the default, so a hasty Enter does not overwrite the file.
        // After No the window closes and the edits remain in the buffer, unsaved.
        const int answer = MsgBox(QStringLiteral("Data has changed.  Do you wish to ") + QStringLiteral("save the buffer to file?"),
                                  vbYesNo + vbDefaultButton2 + vbQuestion, QStringLiteral("Save Changed Data Query"));
        // If the save fails, the editor stays open and the user can try again without losing the
        // text.
        if (answer == vbYes && !SaveTipsFile()) return false;
    }
    closingByCode_ = true;
    hide();
    closingByCode_ = false;
    // The main window is brought to the front, if there is one, as the tips window was hidden when
    // the editor opened.
    if (QWidget* main = tips_->mainWindow()) {
        main->raise();
        main->activateWindow();
    }
    return true;
}

bool frmEdit::ApplyFormatShortcut(QKeyEvent* event) {
    // True means that the key was used up. Keys without Ctrl, and Ctrl with another letter, go on
    // to the text box.
    if (!(event->modifiers() & Qt::ControlModifier)) return false;
    switch (event->key()) {
        case Qt::Key_B: ToggleBold(); return true;
        case Qt::Key_U: ToggleUnderline(); return true;
        case Qt::Key_I: ToggleItalic(); return true;
        default: return false;
    }
}

bool frmEdit::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && ApplyFormatShortcut(static_cast<QKeyEvent*>(event))) return true;
    if (event->type() == QEvent::ShortcutOverride) {
        // The format keys are the window's, not the text box's own shortcuts.
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->modifiers() & Qt::ControlModifier) &&
            (key->key() == Qt::Key_B || key->key() == Qt::Key_U || key->key() == Qt::Key_I)) {
            event->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void frmEdit::closeEvent(QCloseEvent* event) {
    // A close begun by CloseEditor, or one that reaches a window already hidden, passes without
    // the question about changes.
    if (closingByCode_ || !isVisible()) {
        event->accept();
        return;
    }
    // Closed from the desktop: as the Close button.
    if (CloseEditor()) event->accept();
    else event->ignore();
}

}  // namespace ml
