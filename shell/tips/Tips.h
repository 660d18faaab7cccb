#pragma once
// The tips: the window "Did You Know ?" (frmDidYouKnow), which shows the tips file DidYouKnow.rtf of
// the program folder one page at a time, and its editor frmEdit ("Edit Rich Text Buffer"), which
// edits the whole file. A page runs up to and including the marker "Click Next to Continue" (a whole
// word, any capitals); at most 50 pages are shown.
//
// The main window creates frmDidYouKnow at every start (it loads the file and shows page 1) and
// shows it when the setting didyouknow/1 is "True". Ctrl+E in the tips window opens the editor.

#include <QString>
#include <QTextDocumentFragment>
#include <QWidget>

#include <memory>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextDocument;
class QTextEdit;

namespace CommonCode {

// The tips file's name; it lies in the program folder.
inline const QString sTipsFile = QStringLiteral("DidYouKnow.rtf");
inline const QString kTipsMarker = QStringLiteral("Click Next to Continue");
inline constexpr int kMaxTipPages = 50;

// Loads the file name of the program folder into buffer as rich text. A missing or unreadable file
// leaves the buffer empty (false, the reason in error).
bool LoadBufferFile(const QString& name, QTextDocument* buffer, QString* error = nullptr);

// Cuts the pages from the buffer: each runs from its start up to and including the next marker;
// the character after a marker is skipped; text after the last marker, and pages after the 50th,
// belong to no page.
std::vector<QTextDocumentFragment> SplitBufferIntoWhiteboards(const QTextDocument& buffer);

// "Tip #" counter text: "<page> of  <count>".
QString CounterText(int page, int count);

// The per-user setting of the tips at start (didyouknow/1): true when it is "True" or absent.
bool ShowTipsAtStart();

}  // namespace CommonCode

namespace ml {

class frmEdit;

class frmDidYouKnow : public QWidget {
    Q_OBJECT
public:
    // Loads the tips file and shows page 1 (the window itself stays hidden until shown).
    explicit frmDidYouKnow(QWidget* parent = nullptr);
    ~frmDidYouKnow() override;

    // Load of the window: page 0, load and split the file, then the next page.
    void OpenTips();
    void ShowNextTip();
    void ShowPreviousTip();
    void ShowFirstTip();
    // Closes the editor and the tips window.
    void CloseTips();
    // Stores the setting didyouknow/1 ("True" or "False").
    void ToggleShowAtStart(bool checked);
    // Makes the buffer editable, hides the tips window and shows the editor.
    void OpenTipsEditor();
    // CommonCode.LoadTips: loads the tips file into the buffer and cuts the pages again.
    void LoadTips();
    // Cuts the pages again from the buffer as it is (after the editor saved and reloaded it).
    void SplitPages();

    int iTipPage() const { return iTipPage_; }
    int iTipPageCount() const { return iTipPageCount_; }
    const std::vector<QTextDocumentFragment>& WhiteBoard() const { return WhiteBoard_; }
    frmEdit* editor() const { return editor_.get(); }

    // The window that comes forward when the editor closes (the parent's window, else "frmMain").
    QWidget* mainWindow() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void ShowPage();
    bool OpenEditorOnCtrlE(QKeyEvent* event);

    QTextEdit* RichTextBox1_;
    QWidget* Shape1_;
    QTextEdit* rtfBox_;
    QLabel* Label7_;
    QLineEdit* txtScreenNum_;
    QPushButton* cmdHome_;
    QPushButton* cmdPrevious_;
    QPushButton* cmdNext_;
    QPushButton* cmdExit_;
    QCheckBox* Check1_;

    std::vector<QTextDocumentFragment> WhiteBoard_;
    int iTipPage_ = 0;
    int iTipPageCount_ = 0;
    std::unique_ptr<frmEdit> editor_;
    bool closing_ = false;
};

class frmEdit : public QWidget {
    Q_OBJECT
public:
    explicit frmEdit(frmDidYouKnow* tips);

    // The tips buffer: the whole document.
    QTextEdit* rtfBuffer() const { return rtfBuffer_; }
    QTextDocument* buffer() const;

    void SelectWordAtCaret();
    void ToggleBold();
    void ToggleUnderline();
    void ToggleItalic();
    void ToggleBullet();
    void ColorWordBlack();
    void ColorWordRed();
    void ColorWordBlue();
    void GoToStart();
    void GoToEnd();
    // Writes the buffer to the tips file, reloads it and cuts the pages again. A file that cannot be
    // written is reported and the buffer keeps the edits; the result says whether it was written.
    bool SaveTipsFile();
    // Asks to save a modified buffer, then hides the editor and brings the main window forward. When
    // the user chose to save and the save failed, the editor stays open. True when it was hidden.
    bool CloseEditor();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool ApplyFormatShortcut(QKeyEvent* event);
    enum class Style { Bold, Italic, Underline };
    void ToggleStyle(Style style);
    void SetWordColor(const QColor& color);
    void LayOut();

    frmDidYouKnow* tips_;
    QTextEdit* rtfBuffer_;
    QPushButton* cmdHome_;
    QPushButton* cmdEnd_;
    QPushButton* cmdBold_;
    QPushButton* cmdUnderline_;
    QPushButton* cmdItalics_;
    QPushButton* cmdBullet_;
    QPushButton* cmdBlack_;
    QPushButton* cmdRed_;
    QPushButton* cmdBlue_;
    QPushButton* cmdSave_;
    QPushButton* cmdCloseEdit_;
    bool closingByCode_ = false;
};

}  // namespace ml
