#pragma once
// Showing a picture: DisplayNewImage fits one file into the main window's picture page or into
// the full-screen window and places the sound title; ShowNextImage steps the current
// environment's pictures.

#include <QPixmap>
#include <QString>

class QLabel;
class QWidget;

namespace ml::pages {
class SceneryPanel;
}

namespace ml::images {

// Shows strTempName ("" clears the picture) in the main window's Image1, or, with "Show Full
// Screen" (and not during a start-up without "Start On Launch"), in the full-screen window. A
// file that cannot be loaded leaves the window's previous picture, fitted again. btemp has no
// effect.
void DisplayNewImage(const QString& strTempName, bool btemp = false);

// Fits the picture the main window shows again to the window's present size, as DisplayNewImage
// fitted it (the window's size changes after the first picture of the start, for instance).
void RefitMainPicture();

// The full-screen window, when it is loaded and shows no picture yet, takes the current picture
// of the environment (the one the main window shows), fitted to the screen, so that it is never
// shown empty.
void FillLargePictureFrame();

// Button 1: the next picture, 2: the previous one; then the windows are repainted. Other buttons
// do nothing.
void ShowNextImage(int Button, int Shift = 0, double X = 0, double Y = 0);

// Mouse-downs on the picture page (Picture1, Image1 and the help text lblTest) step the pictures
// (left next, right previous). Installed once per page.
void InstallPictureClicks(pages::SceneryPanel* scenery);

// The file as a picture: the stored path when the file is there, else, for a path written on
// another machine, the file of that name (the text after the last '\' or '/') in the program's
// Images folder when that is there; otherwise the stored path. Only ever read as a picture.
QString ResolvePicturePath(const QString& stored);

// Loads the picture of a file (a resolved path); a null pixmap when it cannot be read.
QPixmap ReadPicture(const QString& path);

}  // namespace ml::images
