#pragma once
// The main window frmMain: the frame of the player. It owns the toolbar Toolbar1, the menu bar,
// the window's timers, the page switcher (ProcessMenuItem), the exit, and the layout that follows
// the window's size. It creates the one context of the window (context/Context.h) and hands it to
// each subsystem; each page is a panel registered by its subsystem, which the frame makes and
// places. The subsystems reach the frame only through the context's FrameServices.
//
// Geometry: every position and size is in twips (15 to the pixel, controls/Twips.h), with
// the window's client area, toolbar included, as the origin of the panels: a panel placed at
// Top = TB lies directly below the toolbar. W and H (WindowWidth/WindowHeight) are the window's
// outer size: the frame the window system draws around it, the menu bar and the client area.
// Qt knows the frame only once the window system has decorated the window; before that (and on
// platforms without decorations) the outer size is the window's own size, menu bar included. A
// size given in twips that is not a whole number of pixels is reported back as given for as long
// as the window keeps the pixel size it was given, so the fixed sizes compare exactly.

#include <QMainWindow>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "updates/NetworkingPanel.h"
#include "app/pages/PreferencesPanel.h"
#include "context/Context.h"
#include "environments/BrowserPanel.h"
#include "images/ImageManagerPanel.h"
#include "images/SceneryPanel.h"
#include "library/EditSoundsPanel.h"
#include "state/FrameState.h"
#include "state/ProgramTimer.h"

class QAction;
class QMenu;
class QToolBar;
class QToolButton;

namespace ml {

class KeyboardMap;
namespace appearance {
class AppearanceSubsystem;
}
namespace environments {
class EnvironmentBrowser;
class EnvironmentSubsystem;
}
namespace images {
class PictureSubsystem;
}
namespace library {
class SoundLibrary;
}
namespace updates {
class UpdateClient;
}

// The frame's program-wide state (page keys, layout reference, slideshow) is in state/FrameState.h.

// Fixed sizes (twips).
inline constexpr double kFormWidth = 11710;
inline constexpr double kFormHeight = 8745;
inline constexpr double kMinFormWidth = 11620;
inline constexpr double kMinFormClientHeight = 7375;  // the minimum height is 2 * TB + this

class frmMain : public QMainWindow {
    Q_OBJECT

public:
    // Makes the window with its panels, toolbar, menus and timers, and gives it its initial size
    // (SetInitialWindowSize). The window is not shown.
    explicit frmMain(QWidget* parent = nullptr);
    ~frmMain() override;

    // The one main window while it exists (nullptr otherwise).
    static frmMain* Instance();

    // The context this window hands to its subsystems: their services and pages.
    context::Context& Context() { return *context_; }

    // ---- Panels ------------------------------------------------------------------------------
    library::EditSoundsPanel* Frame8 = nullptr;  // the Edit Sounds page of the sound library
    pages::PreferencesPanel* framePreferences = nullptr;
    pages::SceneryPanel* Frame19 = nullptr;
    pages::ImageManagerPanel* Frame2 = nullptr;
    pages::BrowserPanel* Frame16 = nullptr;
    pages::NetworkingPanel* Frame21 = nullptr;
    // The environment browser that builds and runs the tiles of Frame16 (SetupEnvironmentPreview).
    environments::EnvironmentBrowser* Browser = nullptr;
    // The keyboard map, the window's key preview (installed when the window is made).
    KeyboardMap* Keyboard = nullptr;
    // The client area the toolbar and the panels are placed in.
    QWidget* client() const { return client_; }

    // ---- Page switcher -------------------------------------------------------------------------
    // Shows the page of sKey ("Edit Environment", "Preferences", "Networking", "Scenery",
    // "Manage Images", "Manage Environments"; "Help" opens the help page), remembers the key and
    // stores it as master.currenttoolbaritem (not for "exit" and "Help"). A failure to store the
    // key is thrown before any panel changes; later failures are skipped step by step.
    void ProcessMenuItem(const std::string& sKey);

    // ---- Toolbar -------------------------------------------------------------------------------
    QToolBar* Toolbar1 = nullptr;
    // The drop-down menus of "collection" and "envman" (object names "ButtonMenus_collection",
    // "ButtonMenus_envman"); the environment subsystem fills them (RefreshMenuCollections,
    // RefreshMenuEnvironments). Choosing an item runs environments::DispatchToolbarMenu with the
    // item, whose data names the environment or collection.
    QMenu* CollectionMenu = nullptr;
    QMenu* EnvironmentMenu = nullptr;
    // The button of a key ("collection", "background", ..., "exit"), nullptr for another key.
    QToolButton* ToolbarButton(const QString& key) const;
    // Draws every toolbar button flat until the pointer moves on it (after another window had
    // the screen).
    void RestToolbarButtons();
    // The ButtonClick handler: remembers the key in startup/item, ends a picture preview, sets
    // the border style and runs the key's action. Failures end the click and reach the caller
    // (the toolbar's own click ignores them).
    void DispatchToolbarButton(const QString& key);
    // Border style: 1 fixed single (the size is kept), 2 sizable.
    int BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(int style);

    // ---- Menus and exit --------------------------------------------------------------------------
    // The item of a menu name ("mnuHelp", ...), nullptr for another name.
    QAction* MenuItem(const QString& name) const;
    QMenu* Menu(const QString& name) const;
    void ToggleFormOnTop();
    void ShowColorEditor();
    void ShowPreferences();
    void ShowHelp();
    void VisitWebsite();
    void ShowAbout();
    // Stores the processed-sounds counter and closes every window; the program ends.
    void ExitApp();
    // The close request: stores sCurrentEnvKey as master.defaultEnvironment (when it is a key).
    void SaveDefaultEnvironment();
    // The unload: stops the timers, ends the downloader (unless the program update runs), stops a
    // live recording, releases the sound layer, closes every window and ends the program. Runs
    // once.
    void ShutDown();
    // How the program ends (default: the application's event loop quits). Tests replace it.
    void SetProgramEnd(std::function<void()> end) { programEnd_ = std::move(end); }

    // ---- Layout ----------------------------------------------------------------------------------
    void SetInitialWindowSize();
    // The normal state at 11710 x 8745 twips; nothing when the window has that size already.
    void ResetFormSize();
    // The Resize handler (the window's size and state changes run it; callers may run it too).
    void Form_Resize();
    // The LostFocus handler: Image9 hidden, Frame14 shown, Frame8 caption "Edit Sounds".
    void RestoreEditSoundsView();
    double WindowWidth() const;   // W, twips
    double WindowHeight() const;  // H, twips
    double ToolbarHeight() const; // TB, twips
    // Sets W and H (twips); the Resize handler runs before this returns.
    void SetWindowSize(double w, double h);
    // The reference size of the Scenery layout (0 while unset).
    double ReferenceWidth() const { return refW_; }
    double ReferenceHeight() const { return refH_; }

    // ---- Timers ------------------------------------------------------------------------------------
    // The sound engine's timers (schedulers, drift, channel meter, fades)...
    ProgramTimer& Timer1;
    ProgramTimer& Timer2;
    ProgramTimer& Timer8;
    ProgramTimer& Timer11;
    ProgramTimer& Timer12;
    // ...and the frame's own: the sampler start, the take-over of fetched files, the download
    // monitor and the one-second scheduler.
    ProgramTimer Timer4{"Timer4"};
    ProgramTimer Timer7{"Timer7"};
    ProgramTimer Timer13{"Timer13"};
    ProgramTimer TimerSeconds{"TimerSeconds"};
    // Disables every timer of the window.
    void StopAllTimers();

    // Runs a handler of the environment subsystem (menu choice, timer tick); the caption it
    // writes into the engine's window model shows at once, also when the handler fails.
    void RunShowingCaption(const std::function<void()>& handler);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void BuildToolbar();
    void BuildMenus();
    void ConnectTimers();
    // Creates the context, installs the frame's services in it and hands it to each subsystem;
    // the destructor takes all of it back (DisconnectSubsystems).
    void ConnectSubsystems();
    void DisconnectSubsystems();
    // The page of a key, made by the factory its subsystem registered.
    template <typename Page>
    Page* MakePage(const char* key);
    void PlacePanel(QWidget* panel, double left, double top);
    void ShowOnly(QWidget* panel);
    void SetClientBackdrop(bool picture);
    void SceneryLayout(double margin);
    void BrowserLayoutMaximised();
    void BrowserLayoutNormal();
    // The browser page below the toolbar at the size of the Edit Sounds page (as the page
    // switcher shows it).
    void PlaceBrowserPage();
    void ShowIntroductionToCube();
    void ApplyBorderStyle();
    void LayoutClient();
    bool IsNormalState() const;
    void WaitWhileLargeFrameActive();

    QWidget* client_ = nullptr;
    int borderStyle_ = 2;
    double refW_ = 0;
    double refH_ = 0;
    // The size last given in twips, and the pixel size it became (see the geometry note above).
    double givenW_ = 0, givenH_ = 0;
    QSize givenPixels_;
    // The outer size and state the Resize handler last ran for.
    QSize handledPixels_;
    Qt::WindowStates handledState_;
    bool resizeSeen_ = false;
    bool shutDownRun_ = false;
    bool closing_ = false;
    std::function<void()> programEnd_;

    class FrameAccess;
    std::unique_ptr<context::Context> context_;
    std::unique_ptr<FrameAccess> frameAccess_;
    // The frame's own installations: its services, its pages, the engine's hooks.
    std::vector<context::Installation> installed_;
    std::unique_ptr<images::PictureSubsystem> pictures_;
    std::unique_ptr<environments::EnvironmentSubsystem> environments_;
    std::unique_ptr<library::SoundLibrary> sounds_;
    std::unique_ptr<updates::UpdateClient> updates_;
    std::unique_ptr<appearance::AppearanceSubsystem> appearance_;
};

}  // namespace ml
