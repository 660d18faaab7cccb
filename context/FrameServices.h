#pragma once
// What a subsystem may call on the main window's frame. The frame (app/frmMain) provides the real
// ones; this base class is the least form a subsystem meets while no frame exists (tests that run a
// subsystem headless): the window's standard size without a toolbar, no window, nothing shown.

#include <QString>

#include <string>

class QMenu;
class QWidget;

namespace ml {

class ProgramTimer;

namespace context {

class FrameServices {
public:
    virtual ~FrameServices() = default;

    // The main window (owner of the subsystems' windows and dialogs); nullptr while there is none.
    virtual QWidget* MainWindow() { return nullptr; }
    // The window's outer size and the toolbar's height, twips.
    virtual double WindowWidth() { return 11710; }
    virtual double WindowHeight() { return 8745; }
    virtual double ToolbarHeight() { return 0; }
    virtual bool IsMaximized() { return false; }
    virtual void SetCaption(const QString&) {}
    // The normal state at the standard size.
    virtual void ResetFormSize() {}
    // The page switcher: shows the page of the key and remembers it (see frmMain::ProcessMenuItem).
    virtual void ProcessMenuItem(const std::string&) {}
    // The toolbar's drop-down menus of environments ("envman") and collections ("collection").
    virtual QMenu* EnvironmentMenu() { return nullptr; }
    virtual QMenu* CollectionMenu() { return nullptr; }
    // The one-shot sampler timer Timer4 (nullptr: none, counted as disabled).
    virtual ProgramTimer* SamplerTimer() { return nullptr; }
    // The take-over timer Timer7 of fetched sound files (nullptr: none).
    virtual ProgramTimer* TakeOverTimer() { return nullptr; }
    // The start help over the picture page: hides its picture imgHelp; or centres the text lblTest
    // on the window and hides both.
    virtual void HideStartHelp() {}
    virtual void PutStartHelpAway() {}
    // A status text of the start-up, shown on the splash window while it shows.
    virtual void ShowStartStatus(const QString&) {}
    // Whether the Preferences page's "automatic updates" box is ticked.
    virtual bool AutoUpdateOn() { return false; }
    // Whether the Preferences page's "Do not play sound on selection change" box is ticked.
    virtual bool DoNotPlayOnSelection() { return false; }
};

}  // namespace context
}  // namespace ml
