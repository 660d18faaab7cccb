#pragma once
// The splash window frmLogo: the start window of the player. Its start (RunStartup) tests for a
// sound output device, shows the splash, loads the main window with bMainFormLoading set (the
// main window's Load handler runs the start-up sequence and opens the tips) and unloads itself.
// Its status line Label1 shows the start-up's progress texts (Module1::SetSplashStatus). Esc stops
// the start-up's sound-file check; the window can be dragged with the left mouse button.

#include <QLabel>
#include <QPixmap>
#include <QWidget>

#include <functional>
#include <memory>

namespace ml {

class frmMain;

class frmLogo : public QWidget {
    Q_OBJECT

public:
    explicit frmLogo(QWidget* parent = nullptr);
    ~frmLogo() override;

    // The splash while it exists (nullptr otherwise).
    static frmLogo* Instance();

    QLabel* Label1 = nullptr;  // the status line
    QLabel* Image1 = nullptr;  // the splash picture over the whole window

    // The start of the program. Returns the loaded main window, or nullptr when the start ended
    // the program (the single-instance refusal, the sound output or a fetch that failed, a failure
    // of the start-up sequence; each was reported). `makeMainWindow` makes the main window (not
    // shown); it is called once, after the splash shows.
    std::unique_ptr<frmMain> RunStartup(const std::function<std::unique_ptr<frmMain>()>& makeMainWindow);

    // A wave output device exists.
    static bool SoundSupported();

    // The splash picture of a given size in pixels (drawn, not loaded).
    static QPixmap SplashPicture(const QSize& size);

    // Handlers (public for the tests that drive them).
    void MarkSplashShown();                        // Activate: bSplashVisible := True
    void AbortValidationOnEsc(int keyAscii);       // KeyPress: 27 sets bSplashEscape
    void BeginSplashDrag(double xTwips, double yTwips);
    void DragSplash(Qt::MouseButtons buttons, double xTwips, double yTwips);
    void MarkSplashClosed();                       // Unload: bSplashVisible := False

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    long lDragStartX = 0;  // twips
    long lDragStartY = 0;
    bool closed_ = false;
};

}  // namespace ml
