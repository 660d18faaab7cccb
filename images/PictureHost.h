#pragma once
// What the picture subsystem needs of the main window: its pages (found by their object names),
// its size in twips and a few of its operations, as hooks the frame sets. An empty hook does
// nothing; the sizes then read as the window's standard size without a toolbar, so the subsystem
// runs headless in tests.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace ml::images {

struct PictureHost {
    QWidget* mainWindow = nullptr;    // frmMain
    QWidget* scenery = nullptr;       // Frame19: Picture1, Image1, Label29, lblTest
    QWidget* imageManager = nullptr;  // Frame2: ListView1, ListView3, Picture3, Image6, Text1, Text6, Frame5
    std::function<double()> WindowWidth;    // W, twips (outer size)
    std::function<double()> WindowHeight;   // H, twips
    std::function<double()> ToolbarHeight;  // TB, twips
    std::function<bool()> IsMaximized;
    std::function<void(const QString&)> SetCaption;
    std::function<void()> ResetFormSize;
    std::function<void(const std::string&)> ProcessMenuItem;
    // The one-second tick, run once at once by the slideshow start.
    std::function<void()> SecondsTick;
    // Reloads the in-memory sound table (modX.LoadSoundTable).
    std::function<void()> LoadSoundTable;
    // The re-assign dialog's environment choice: "Default Values" followed by the names; returns
    // the chosen entry, or nothing when the dialog was cancelled. Empty: the built-in list dialog.
    std::function<std::optional<QString>(const QString& title, const QStringList& entries)> ChooseEnvironment;
};

// The hooks in use (the frame fills them).
PictureHost& Host();
void ResetHost();

// The host's values, with the fallbacks above.
double MainWidth();
double MainHeight();
double ToolbarHeight();
bool MainMaximized();

}  // namespace ml::images
