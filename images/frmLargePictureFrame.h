#pragma once
// The full-screen picture window: maximised, without caption, not in the task bar. Clicks step
// the current environment's pictures (left next, right previous); a key that types a character
// ends the slideshow and full-screen mode and returns to the main window's "Edit Environment"
// page. Loaded only to be shown (or to take its colours); other uses while it is not loaded do
// nothing.

#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QWidget>

namespace ml::images {

class frmLargePictureFrame : public QWidget {
    Q_OBJECT
public:
    explicit frmLargePictureFrame(QWidget* owner);
    ~frmLargePictureFrame() override;

    QFrame* Picture1 = nullptr;
    QLabel* Label29 = nullptr;
    QLabel* Image1 = nullptr;
    QPixmap Picture2;  // the file loaded last (the hidden picture box)

    // The mouse-down of Image1: sets bLargeFrameActive; Button 1 next picture, 2 previous.
    void Image1_MouseDown(int Button, int Shift = 0, double X = 0, double Y = 0);
    void Picture1_MouseDown(int Button);
    // A key that types a character: hides the window, unticks "Show Full Screen", stops the
    // slideshow, brings the main window back at its standard size on "Edit Environment" and
    // unloads the window.
    void LeaveFullScreen();

    // The loaded window, or nullptr.
    static frmLargePictureFrame* Loaded();
    // Loads it (hidden) when not loaded; the load sets bLargeFrameActive unless
    // bRecolouringLargeFrame is set.
    static frmLargePictureFrame* Load();
    // Clears bLargeFrameActive, shows the main window's picture and (unless told not to) the main
    // window, without activating it, and deletes the window. Nothing when not loaded.
    static void Unload(bool showMainWindow = true);

    // Width and height in twips.
    double WidthTwips() const;
    double HeightTwips() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Shows the window (loading it when needed) maximised and in front.
void ShowLargePictureFrame();
// Hides the loaded window and unloads it (see Unload; the main window is not shown); nothing when
// not loaded.
void HideLargePictureFrame();
bool LargePictureFrameLoaded();
// Top of the window's title label (twips); nothing when not loaded.
void SetLargeFrameTitleTop(double twips);

}  // namespace ml::images
