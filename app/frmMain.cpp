#include "app/frmMain.h"
#include "state/Steps.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QCursor>
#include <QStyleOptionToolButton>
#include <QStylePainter>

#include <cmath>
#include <stdexcept>

#include "controls/OleColor.h"
#include "controls/Twips.h"
#include "app/keyboard/KeyboardMap.h"
#include "app/pages/ToolbarIcons.h"
#include "app/preferences/PreferencesPanel.h"
#include "app/startup/Startup.h"
#include <QCheckBox>
#include "images/CubeSettings.h"
#include "images/ImageLibrary.h"
#include "state/ProgramState.h"
#include "state/Registry.h"
#include "shell/ui/MsgBox.h"
#include "engine/EngineState.h"
#include "engine/EngineHost.h"
#include "engine/EngineTimers.h"
#include "appearance/AppearanceSubsystem.h"
#include "environments/EnvironmentBrowser.h"
#include "environments/EnvironmentCommands.h"
#include "environments/EnvironmentSubsystem.h"
#include "images/PictureSubsystem.h"
#include "library/SoundLibrary.h"
#include "shell/about/About.h"
#include "shell/desktop/Browser.h"
#include "shell/desktop/Processes.h"
#include "updates/UpdateClient.h"
#include "engine/DX8Sound.h"
#include "environments/Menus.h"
#include "environments/Scheduler.h"
#include "platform/settings/ProgramConfig.h"
#include "platform/settings/ProgramFolder.h"
#include "store/database.h"

namespace ml {

namespace {

// A button of the toolbar. After another window had the screen (a dialog it opened, a message
// box, the cube view) the button rests: it is drawn flat even while the pointer still stands on
// it, until the pointer moves, leaves or presses; the window system's hover of that moment is
// stale, since the pointer was over the other window.
class RestingToolButton : public QToolButton {
public:
    explicit RestingToolButton(QWidget* parent) : QToolButton(parent) {
        setAutoRaise(true);
        setFocusPolicy(Qt::NoFocus);
    }
    void RestUntilMoved() {
        resting_ = true;
        restingAt_ = QCursor::pos();
        update();
    }
    bool Resting() const { return resting_; }

protected:
    bool event(QEvent* e) override {
        switch (e->type()) {
        case QEvent::HoverMove:
        case QEvent::MouseMove:
            if (resting_ && static_cast<QSinglePointEvent*>(e)->globalPosition().toPoint() != restingAt_) Wake();
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::HoverLeave:
        case QEvent::Leave:
            Wake();
            break;
        default:
            break;
        }
        return QToolButton::event(e);
    }
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionToolButton option;
        initStyleOption(&option);
        if (resting_) {
            option.state &= ~QStyle::State_MouseOver;
            if (!(option.state & QStyle::State_Sunken)) option.activeSubControls = QStyle::SC_None;
        }
        painter.drawComplexControl(QStyle::CC_ToolButton, option);
    }

private:
    void Wake() {
        if (!resting_) return;
        resting_ = false;
        update();
    }
    bool resting_ = false;
    QPoint restingAt_;
};

using platform::db::Recordset;

frmMain* gInstance = nullptr;

const char* const kPageEditEnvironment = "Edit Environment";
const char* const kPagePreferences = "Preferences";
const char* const kPageNetworking = "Networking";
const char* const kPageScenery = "Scenery";
const char* const kPageManageImages = "Manage Images";
const char* const kPageManageEnvironments = "Manage Environments";
const char* const kPageHelp = "Help";

// The design height of the toolbar: 660 twips.
constexpr int kToolbarPixels = 44;

std::string DoubleQuotes(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out;
}

// Twips geometry of a control, relative to its parent.
double L(const QWidget* w) { return PixelsToTwips(w->x()); }
double T(const QWidget* w) { return PixelsToTwips(w->y()); }
double Wd(const QWidget* w) { return PixelsToTwips(w->width()); }
double Ht(const QWidget* w) { return PixelsToTwips(w->height()); }
void SetL(QWidget* w, double v) { w->move(TwipsToPixels(v), w->y()); }
void SetT(QWidget* w, double v) { w->move(w->x(), TwipsToPixels(v)); }
void SetW(QWidget* w, double v) { w->resize(std::max(0, TwipsToPixels(v)), w->height()); }
void SetH(QWidget* w, double v) { w->resize(w->width(), std::max(0, TwipsToPixels(v))); }
// The custom sliders lay themselves out when their size changes.
void SetL(ctlCustomSlider* s, double v) { s->PlaceInTwips(v, T(s), s->W(), s->H()); }
void SetT(ctlCustomSlider* s, double v) { s->PlaceInTwips(L(s), v, s->W(), s->H()); }
void SetW(ctlCustomSlider* s, double v) { s->PlaceInTwips(L(s), T(s), std::max(0.0, v), s->H()); }
void SetH(ctlCustomSlider* s, double v) { s->PlaceInTwips(L(s), T(s), s->W(), std::max(0.0, v)); }

struct ToolbarEntry {
    const char* key;  // nullptr: a separator
    const char* image;
    const char* tooltip;
    bool dropDown;
};

const ToolbarEntry kToolbar[] = {
    {"collection", "enviro", "Edit or Play a Collection", true},
    {"background", "background", "Show Images", false},
    {"envman", "envman", "Select an Environment to play", true},
    {"enviro", "mix", "Configure Edit Sounds/Environments", false},
    {"preferences", "preferences", "Set Preferences", false},
    {"manageslideshow", "manageslideshow", "Edit Image Library", false},
    {nullptr, nullptr, nullptr, false},
    {"record", "record", "Record a new Sound File From Microphone", false},
    {"Alarm", "alarm", "Set Alarm Clock", false},
    {"save", "save", "Record and save what you hear to MP3/WAV.", false},
    {nullptr, nullptr, nullptr, false},
    {"Resources", "web", "Some great places to find new sound files.", false},
    {"help", "help", "Show Hushwillow Help Window", false},
    {nullptr, nullptr, nullptr, false},
    {"exit", "exit", "Exit Hushwillow Application", false},
};

// Ends the downloader process when this run may end it: KillProcessByName ends only a process
// this run may end (MayEndProcess): one it started, or one whose executable is our downloader, and
// only this user's.
void EndDownloader() { Module4_killproc::KillProcessByName(QFileInfo(DownloaderPath()).fileName()); }

// Releases the sound layer: the buffers play on the device, so they go first, then the device
// list and the device.
void ReleaseSoundObjects() {
    oChannelBuffers.clear();
    DSEnum.reset();
    ds.reset();
}

}  // namespace

// ---- Construction ---------------------------------------------------------------------------------

frmMain::frmMain(QWidget* parent)
    : QMainWindow(parent),
      Timer1(engine::Timer1()),
      Timer2(engine::Timer2()),
      Timer8(engine::Timer8()),
      Timer11(engine::Timer11()),
      Timer12(engine::Timer12()) {
    gInstance = this;
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Meadowlight"));
    programEnd_ = [] { QCoreApplication::quit(); };

    client_ = new QWidget(this);
    client_->setObjectName(QStringLiteral("client"));
    setCentralWidget(client_);

    // The one context of this window: the frame's services first, then each subsystem, which
    // installs its services and registers its pages.
    ConnectSubsystems();

    // Panels first, the toolbar last, so that the toolbar lies above a panel placed under it.
    Frame8 = MakePage<library::EditSoundsPanel>(kPageEditEnvironment);
    framePreferences = MakePage<pages::PreferencesPanel>(kPagePreferences);
    Frame19 = MakePage<pages::SceneryPanel>(kPageScenery);
    Frame2 = MakePage<pages::ImageManagerPanel>(kPageManageImages);
    Frame16 = MakePage<pages::BrowserPanel>(kPageManageEnvironments);
    Frame21 = MakePage<pages::NetworkingPanel>(kPageNetworking);
    Browser = environments::Browser();
    for (QWidget* panel : {static_cast<QWidget*>(framePreferences), static_cast<QWidget*>(Frame19),
                           static_cast<QWidget*>(Frame2), static_cast<QWidget*>(Frame16),
                           static_cast<QWidget*>(Frame21)})
        panel->hide();

    BuildToolbar();
    BuildMenus();
    ConnectTimers();
    Keyboard = InstallKeyboardMap(*this);
    SetInitialWindowSize();
}

frmMain::~frmMain() {
    // The engine's timers outlive the window: none of them may tick for a window that is gone.
    StopAllTimers();
    DisconnectSubsystems();
    if (gInstance == this) gInstance = nullptr;
}

// What the subsystems may call on this window (context/FrameServices.h).
class frmMain::FrameAccess : public context::FrameServices {
public:
    explicit FrameAccess(frmMain& f) : f_(f) {}

    QWidget* MainWindow() override { return &f_; }
    double WindowWidth() override { return f_.WindowWidth(); }
    double WindowHeight() override { return f_.WindowHeight(); }
    double ToolbarHeight() override { return f_.ToolbarHeight(); }
    bool IsMaximized() override { return f_.isMaximized(); }
    void SetCaption(const QString& caption) override { f_.setWindowTitle(caption); }
    void ResetFormSize() override { f_.ResetFormSize(); }
    void ProcessMenuItem(const std::string& key) override { f_.ProcessMenuItem(key); }
    QMenu* EnvironmentMenu() override { return f_.EnvironmentMenu; }
    QMenu* CollectionMenu() override { return f_.CollectionMenu; }
    ProgramTimer* SamplerTimer() override { return &f_.Timer4; }
    ProgramTimer* TakeOverTimer() override { return &f_.Timer7; }
    void ShowStartStatus(const QString& text) override { Module1::SetSplashStatus(text); }
    bool DoNotPlayOnSelection() override { return PreferenceTicked(&preferences::PreferencesPanel::Check11); }
    bool AutoUpdateOn() override { return PreferenceTicked(&preferences::PreferencesPanel::Check16); }
    void HideStartHelp() override {
        if (f_.Frame19) f_.Frame19->imgHelp->hide();
    }
    void PutStartHelpAway() override {
        if (!f_.Frame19) return;
        QLabel* lblTest = f_.Frame19->lblTest;
        SetL(lblTest, f_.WindowWidth() / 2 - Wd(lblTest) / 2);
        f_.Frame19->imgHelp->hide();
        lblTest->hide();
    }

private:
    // Whether a box of the Preferences panel is ticked (false while the panel is not made).
    bool PreferenceTicked(QCheckBox* preferences::PreferencesPanel::*box) const {
        auto* prefs = f_.framePreferences ? f_.framePreferences->findChild<preferences::PreferencesPanel*>() : nullptr;
        return prefs && prefs->*box && (prefs->*box)->isChecked();
    }

    frmMain& f_;
};

template <typename Page>
Page* frmMain::MakePage(const char* key) {
    auto* page = qobject_cast<Page*>(context_->pages().Make(key, client_));
    // Every page the frame places is registered by its subsystem before the pages are made.
    if (!page) throw std::logic_error(std::string("no page is registered for \"") + key + "\"");
    return page;
}

void frmMain::ConnectSubsystems() {
    context_ = std::make_unique<context::Context>();
    frameAccess_ = std::make_unique<FrameAccess>(*this);
    installed_.push_back(context_->Install<context::FrameServices>(*frameAccess_));
    pictures_ = std::make_unique<images::PictureSubsystem>(*context_);
    environments_ = std::make_unique<environments::EnvironmentSubsystem>(*context_);
    sounds_ = std::make_unique<library::SoundLibrary>(*context_);
    updates_ = std::make_unique<updates::UpdateClient>(*context_);
    appearance_ = std::make_unique<appearance::AppearanceSubsystem>(*context_);
    // The frame's own page.
    installed_.push_back(context_->pages().Register(
        kPagePreferences, [](QWidget* parent) { return new pages::PreferencesPanel(parent); }));

    // The engine's model of the window calls its neighbours through the context: every
    // activation of an environment ends by rebuilding the toolbar's environment menu, and a sound
    // with a picture shows it on the picture page.
    context::Context& ctx = *context_;
    engine::EngineHost& host = engine::Host();
    host.RefreshMenuEnvironments = [&ctx] { ctx.environments().RefreshMenuEnvironments(); };
    host.DisplayNewImage = [&ctx](const std::string& path, bool btemp) {
        ctx.pictures().DisplayNewImage(QString::fromStdString(path), btemp);
    };
    installed_.push_back(context::Installation([] {
        engine::EngineHost& h = engine::Host();
        h.RefreshMenuEnvironments = {};
        h.DisplayNewImage = {};
    }));
}

void frmMain::DisconnectSubsystems() {
    // Each subsystem takes back what it installed, in the reverse order of their making; then the
    // frame's own installations go, then the context.
    appearance_.reset();
    updates_.reset();
    sounds_.reset();
    environments_.reset();
    pictures_.reset();
    while (!installed_.empty()) installed_.pop_back();
    frameAccess_.reset();
    context_.reset();
}

void frmMain::RunShowingCaption(const std::function<void()>& handler) {
    struct ShowCaption {
        frmMain& f;
        std::string before = engine::Host().caption;
        ~ShowCaption() {
            const std::string& now = engine::Host().caption;
            if (now != before) f.setWindowTitle(QString::fromStdString(now));
        }
    } show{*this};
    handler();
}

frmMain* frmMain::Instance() { return gInstance; }

void frmMain::BuildToolbar() {
    Toolbar1 = new QToolBar(client_);
    Toolbar1->setObjectName(QStringLiteral("Toolbar1"));
    Toolbar1->setMovable(false);
    Toolbar1->setFloatable(false);
    Toolbar1->setIconSize(QSize(32, 32));
    Toolbar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    Toolbar1->setFixedHeight(kToolbarPixels);
    Toolbar1->setAutoFillBackground(true);
    {
        // The toolbar keeps the window colours whatever lies behind it.
        QPalette p = Toolbar1->palette();
        for (QPalette::ColorRole role : {QPalette::Window, QPalette::WindowText, QPalette::Button, QPalette::ButtonText})
            p.setColor(role, p.color(role));
        Toolbar1->setPalette(p);
    }

    CollectionMenu = new QMenu(this);
    CollectionMenu->setObjectName(QStringLiteral("ButtonMenus_collection"));
    EnvironmentMenu = new QMenu(this);
    EnvironmentMenu->setObjectName(QStringLiteral("ButtonMenus_envman"));

    for (const ToolbarEntry& entry : kToolbar) {
        if (!entry.key) {
            Toolbar1->addSeparator();
            continue;
        }
        const QString key = QString::fromLatin1(entry.key);
        auto* action = new QAction(pages::ToolbarIcon(QString::fromLatin1(entry.image)), QString(), this);
        action->setObjectName(key);
        action->setData(key);
        action->setToolTip(QString::fromLatin1(entry.tooltip));
        connect(action, &QAction::triggered, this, [this, key] {
            // A failure ends the click; what its earlier steps did stays done.
            Step([&] { DispatchToolbarButton(key); });
        });
        auto* button = new RestingToolButton(Toolbar1);
        button->setDefaultAction(action);
        button->setIconSize(QSize(32, 32));
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setObjectName(key);
        if (entry.dropDown) {
            button->setPopupMode(QToolButton::MenuButtonPopup);
            QMenu* menu = key == QLatin1String("collection") ? CollectionMenu : EnvironmentMenu;
            button->setMenu(menu);
            // The item itself goes on: its data names the environment (or collection), so two
            // environments of the same name are each reachable.
            connect(menu, &QMenu::triggered, this, [this, key](QAction* item) {
                Step([&] { RunShowingCaption([&] { environments::DispatchToolbarMenu(key, item); }); });
            });
        }
        Toolbar1->addWidget(button);
    }
}

void frmMain::RestToolbarButtons() {
    for (QToolButton* b : Toolbar1->findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly))
        if (auto* resting = dynamic_cast<RestingToolButton*>(b)) resting->RestUntilMoved();
}

QToolButton* frmMain::ToolbarButton(const QString& key) const {
    for (QToolButton* b : Toolbar1->findChildren<QToolButton*>(key, Qt::FindDirectChildrenOnly))
        if (b->defaultAction() && b->defaultAction()->data().toString() == key) return b;
    return nullptr;
}

void frmMain::BuildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("menuBar"));
    auto menu = [&](const char* name, const char* caption) {
        QMenu* m = bar->addMenu(QString::fromLatin1(caption));
        m->setObjectName(QString::fromLatin1(name));
        m->menuAction()->setObjectName(QString::fromLatin1(name));
        return m;
    };
    auto item = [&](QMenu* m, const char* name, const char* caption, std::function<void()> run) {
        QAction* a = m->addAction(QString::fromLatin1(caption));
        a->setObjectName(QString::fromLatin1(name));
        if (run)
            connect(a, &QAction::triggered, this, [run] {
                // Each operation deals with its own failures; none leaves the menu's handler.
                Step(run);
            });
        return a;
    };

    QMenu* collection = menu("mnuCollection", "Collection");
    item(collection, "mnuCollectionEditor", "Editor", [this] { environments_->ShowCollectionEditor(); });

    QMenu* env = menu("mnuManagement", "Environment");
    item(env, "mnuNewEnvironment", "New", [this] { environments::NewEnvironment(); });
    item(env, "mnuEnvironmentPreferences", "Edit", [this] {
        ResetFormSize();
        ProcessMenuItem(kPagePreferences);
    });
    item(env, "mnuMergeEnvironment", "Merge ", [this] { environments::MergeEnvironment(); });
    item(env, "mnuCloneEnvironment", "Clone ", [this] { environments::CloneEnvironment(); });
    item(env, "mnuRenameEnvironment", "Rename", [this] { environments::RenameEnvironment(); });
    item(env, "mnuResetEnvironment", "Reset ", [this] { environments::ResetEnvironment(); });
    item(env, "mnuRemoveEnvironment", "Remove", [this] { environments::RemoveEnvironment(); });
    // "Stop Playing and Exit " ends the program as the toolbar's exit button does.
    item(env, "mnuExitHushwillow", "Stop Playing and Exit ", [this] { ExitApp(); });

    QMenu* sounds = menu("mnuSounds", "Sounds");
    QMenu* categories = sounds->addMenu(QStringLiteral("Categories"));
    categories->setObjectName(QStringLiteral("mnucategories"));
    categories->menuAction()->setObjectName(QStringLiteral("mnucategories"));
    item(categories, "mnuRenameCategory", "Rename", [this] { Context().sounds().RenameCategory(); });
    // No operation resets a category; the item is there and does nothing.
    item(categories, "mnuResetCategory", "Reset", {});
    item(sounds, "mnuImportSound", "Import", [this] { Context().sounds().ImportSounds(); });
    item(sounds, "mnuCloneSound", "Clone", [this] { Context().sounds().CloneSound(); });
    item(sounds, "mnuRemoveSound", "Remove", [this] { Context().sounds().RemoveSound(); });
    item(sounds, "mnuRenameSound", "Rename", [this] { Context().sounds().RenameSound(); });
    item(sounds, "mnuReassignSound", "Re-Assign", [this] { Context().sounds().ReassignSound(); });
    item(sounds, "mnuConfigureSounds", "Configure", [this] { Context().sounds().ConfigureSounds(); });

    QMenu* images = menu("mnuImages", "SlideShow");
    item(images, "mnuStartSlideShow", "Start", [this] { Context().pictures().StartSlideshow(); });
    item(images, "mnuStopSlideShow", "Stop", [this] { Context().pictures().StopSlideshow(); });
    item(images, "mnuConfigureSlideshow", "Configure", [this] { Context().pictures().ShowManageImages(); });

    QMenu* options = menu("mnuOptions", "Options");
    // The check mark is the only record of the topmost state; Qt inverts it before the handler.
    QAction* onTop = item(options, "mnuFormOnTop", "Keep Form On Top", {});
    onTop->setCheckable(true);
    onTop->setChecked(false);
    connect(onTop, &QAction::triggered, this, [this](bool on) {
        const bool shown = isVisible();
        setWindowFlag(Qt::WindowStaysOnTopHint, on);
        if (shown) show();
    });
    item(options, "mnuChangeColors", "Change Colors", [this] { ShowColorEditor(); });
    item(options, "mnuPref", "Preferences", [this] { ShowPreferences(); });

    QMenu* updates = menu("mnuUpdates", "Updates");
    item(updates, "mnuSoundFiles", "Sound and Image Files", [this] { Context().updates().ShowNetworking(); });
    item(updates, "mnuGetLatest", "Meadowlight Application", [this] { Context().updates().GetLatestVersion(); });

    QMenu* info = menu("mnuInfo", "Information");
    item(info, "mnuHelp", "Help", [this] { ShowHelp(); });
    item(info, "mnuWebsite", "Visit Vendomar Website", [this] { VisitWebsite(); });
    item(info, "mnuAbout", "About", [this] { ShowAbout(); });
}

QAction* frmMain::MenuItem(const QString& name) const {
    for (QAction* a : menuBar()->findChildren<QAction*>(name))
        if (a->objectName() == name) return a;
    for (QMenu* m : menuBar()->findChildren<QMenu*>())
        for (QAction* a : m->actions())
            if (a->objectName() == name) return a;
    return nullptr;
}

QMenu* frmMain::Menu(const QString& name) const { return menuBar()->findChild<QMenu*>(name); }

void frmMain::ConnectTimers() {
    Timer4.SetInterval(100);
    Timer7.SetInterval(5000);
    Timer13.SetInterval(100);
    TimerSeconds.SetInterval(1000);
    Timer4.SetHandler([this] { RunShowingCaption([] { environments::StartSampler(); }); });
    Timer7.SetHandler([this] { Context().updates().TakeOverFetchedFiles(); });
    Timer13.SetHandler([this] { Context().updates().MonitorDownload(); });
    Frame21->AttachDownloads(this, &Timer13, [this] { Context().sounds().PopulateSounds(); },
                             [this] { Context().appearance().UpdateColor(); });
    TimerSeconds.SetHandler([this] { RunShowingCaption([] { environments::SecondsTick(); }); });
}

void frmMain::StopAllTimers() {
    for (ProgramTimer* t : {&Timer1, &Timer2, &Timer4, &Timer7, &Timer8, &Timer11, &Timer12, &Timer13, &TimerSeconds})
        t->SetEnabled(false);
}

// ---- Page switcher --------------------------------------------------------------------------------

void frmMain::PlacePanel(QWidget* panel, double left, double top) {
    panel->move(TwipsToPixels(left), TwipsToPixels(top));
}

void frmMain::SetClientBackdrop(bool picture) {
    // On the picture page the client area around the picture takes the picture background.
    QPalette p = QApplication::palette(client_);
    if (picture) p.setColor(QPalette::Window, OleToQColor(lPictureBackColor, p));
    client_->setAutoFillBackground(picture);
    client_->setPalette(p);
}

void frmMain::ShowOnly(QWidget* panel) {
    SetClientBackdrop(false);
    panel->show();
    panel->raise();
    Toolbar1->raise();
}

void frmMain::PlaceBrowserPage() {
    const double TB = ToolbarHeight();
    Step([&] {
        SetW(Frame16, 11620);
        SetT(Frame16, TB);
        SetL(Frame16, 0);
        SetH(Frame16, Ht(Frame8));
    });
    Step([&] {
        SetT(Frame16->HScroll1, 6840);
        SetL(Frame16->HScroll1, L(Frame16->Picture4));
    });
}

void frmMain::ProcessMenuItem(const std::string& sKey) {
    sCurrentPageKey = sKey;
    if (sKey != kPageHelp) sLayoutPage = sKey;
    // The key is the page to open at the next start. "Help" is not stored: opening it at the next
    // start would start the browser instead of showing a page.
    if (sKey != "exit" && sKey != kPageHelp)
        Conn().execute("update master set currenttoolbaritem = '" + DoubleQuotes(TrimBlanks(sKey)) + "';");

    const double TB = ToolbarHeight();

    if (sKey == kPageEditEnvironment) {
        Step([&] { PlacePanel(Frame8, 0, TB); ShowOnly(Frame8); });
        Step([&] { framePreferences->hide(); Frame2->hide(); Frame16->hide(); Frame21->hide(); });
        Step([&] { Context().sounds().PopulateSounds(); });
        Step([&] { Frame19->hide(); });
    } else if (sKey == kPagePreferences) {
        Step([&] { PlacePanel(framePreferences, 0, TB); });
        Step([&] {
            Frame19->hide();
            ShowOnly(framePreferences);
            Frame21->hide(); Frame8->hide(); Frame2->hide(); Frame16->hide();
        });
    } else if (sKey == kPageNetworking) {
        Step([&] { Frame21->setTitle(QStringLiteral("Contacting Vendomar Server Mirror")); });
        Step([&] {
            Frame16->hide();
            PlacePanel(Frame21, 0, TB);
            ShowOnly(Frame21);
            Frame19->hide(); framePreferences->hide(); Frame8->hide();
        });
        Step([&] { Frame21->repaint(); Context().updates().CheckForNewFiles(); });
        Step([&] { Frame21->setTitle(QStringLiteral("Networking")); Frame2->hide(); });
    } else if (sKey == kPageHelp) {
        Step([&] {
            OpenInBrowser(QStringLiteral("\"") + platform::ProgramFolder() +
                                    QStringLiteral("/help_files/tb_help.htm\""));
        });
    } else if (sKey == kPageManageImages) {
        Step([&] { Context().pictures().UpdatePicPerSoundLib(); });
        Step([&] {
            QTreeWidget* list = Frame2->ListView1;
            pages::ImageManagerPanel::KeepSelectionVisible(list);
            if (list->topLevelItemCount() > 0) {
                QTreeWidgetItem* first = list->topLevelItem(0);
                list->setCurrentItem(first);
                Context().pictures().SelectEnvironmentImage(first);
            }
        });
        Step([&] { PlacePanel(Frame2, 0, TB); ShowOnly(Frame2); });
        Step([&] {
            Frame19->hide(); framePreferences->hide(); Frame8->hide(); Frame21->hide(); Frame16->hide();
        });
    } else if (sKey == kPageManageEnvironments) {
        Step([&] { Context().pictures().UpdatePicPerSoundLib(); });
        PlaceBrowserPage();
        Step([&] {
            Frame2->hide(); Frame19->hide(); framePreferences->hide(); Frame8->hide(); Frame21->hide();
            ShowOnly(Frame16);
        });
    } else if (sKey == kPageScenery) {
        Step([&] { Frame16->hide(); Frame19->show(); });
        Step([&] {
            Recordset rs = Conn().execute("select * from master");
            auto isOne = [&](const char* column) { return rs.field(column).toInt(0) == 1; };
            const bool running = isOne("useslideshow");
            const platform::db::Value interval = rs.field("timerinterval");
            const bool withSound = isOne("ChangeImageOnSound");
            const bool byTimer = isOne("usetimer");
            bSlideshowRunning = running;
            if (!interval.isNull()) lSlideInterval = static_cast<std::int32_t>(interval.toInt(lSlideInterval));
            bShowImageWithSound = withSound;
            bChangeImageByTimer = byTimer;
        });
        Step([&] { if (!bStartingUp) lSlideCountdown = lSlideInterval; });
        const bool fullScreen = (isMaximized() || bFullScreen) && bSlideshowRunning;
        if (fullScreen) {
            Step([&] { hide(); });
            Step([&] { TimerSeconds.SetEnabled(true); });
            Step([&] { Context().pictures().SetLargeFrameTitleTop(100); });
            if (bStartingUp) return;
            Step([&] { Context().pictures().ShowLargePictureFrame(); WaitWhileLargeFrameActive(); });
            Step([&] { show(); });
        } else {
            Step([&] {
                SetL(Frame19, 0);
                Frame19->show();
                SetClientBackdrop(true);
                framePreferences->hide(); Frame8->hide(); Frame21->hide(); Frame2->hide();
            });
            Step([&] { if (!bStartingUp) show(); });
            Step([&] { if (Context().pictures().LargePictureFrameLoaded()) Context().pictures().HideLargePictureFrame(); });
            Step([&] { Context().pictures().DisplayNewImage(Context().pictures().GetNewImageName(false), false); });
            Step([&] { DoEvents(); });
            Step([&] { if (!bStartingUp) WaitWhileLargeFrameActive(); });
        }
    }
}

void frmMain::WaitWhileLargeFrameActive() {
    while (bLargeFrameActive) {
        // Timers and input keep being served while the full-screen window is open.
        QEventLoop loop;
        QTimer::singleShot(25, &loop, &QEventLoop::quit);
        loop.exec();
        DoEvents();
    }
}

// ---- Toolbar --------------------------------------------------------------------------------------

void frmMain::SetBorderStyle(int style) {
    borderStyle_ = style == 1 ? 1 : 2;
    ApplyBorderStyle();
}

void frmMain::ApplyBorderStyle() {
    // Fixed single keeps the window at the size the program gave it; sizable lets the user drag it
    // (the Resize handler keeps it at its minimum size).
    if (borderStyle_ == 1) {
        setMinimumSize(size());
        setMaximumSize(size());
    } else {
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
}

void frmMain::ShowIntroductionToCube() {
    bool show = true;  // a count that cannot be read counts as below 4
    try {
        Recordset rs = Conn().execute("select cubelaunchcount from master");
        if (!rs.eof()) {
            const platform::db::Value& v = rs.field("cubelaunchcount");
            show = !v.isNull() && v.toDouble(0) < 4;
        }
    } catch (...) {
    }
    if (!show) return;
    const QString crlf = QStringLiteral("\r\n");
    const QString text =
        QStringLiteral("We are about to start the full screen image slide show with 'Show as Rotating Cube' checked. ") + crlf +
        QStringLiteral("Click and drag the mouse to change rotation and pitch of cube or ") +
        QStringLiteral("use Arrow keys Up and Down for Pitch, Left and Right for Rotation.") + crlf +
        QStringLiteral("Use Number Pad 0 to reset pitch and rotation.") + crlf +
        QStringLiteral("Use Number Pad + and - to control Zoom.  ") + crlf +
        QStringLiteral("Use SpaceBar to change image and use Escape to return to main application") + crlf +
        QStringLiteral("This introduction message will only show 4 times.");
    Step([&] { MsgBox(text, vbOKOnly, QStringLiteral("Meadowlight")); });
    Step([&] { Conn().execute("update master set cubelaunchcount = cubelaunchcount + 1;"); });
}

void frmMain::DispatchToolbarButton(const QString& key) {
    registry::Save(registry::kStartupItem, key);
    Frame8->Frame14->show();
    Frame8->Image9->hide();
    SetBorderStyle(1);

    if (key == QLatin1String("collection")) {
        ResetFormSize();
        environments_->ShowCollectionEditor();
    } else if (key == QLatin1String("background")) {
        SetBorderStyle(2);
        Frame19->Image1->show();
        if (bWatchCube) {
            Step([&] { ShowIntroductionToCube(); });
            Step([&] { Context().pictures().RunCubeView(); });
        } else {
            bSlideshowRunning = true;
            TimerSeconds.SetEnabled(true);
        }
        ProcessMenuItem(kPageScenery);
    } else if (key == QLatin1String("envman")) {
        ResetFormSize();
        Form_Resize();
        ProcessMenuItem(kPageManageEnvironments);
        sCurrentPageKey = kPageManageEnvironments;
    } else if (key == QLatin1String("enviro")) {
        ResetFormSize();
        // A running collection stops advancing (the environment that plays keeps playing), and
        // the base caption that each play adds its sound to names the environment alone.
        environments::StopCollectionAdvancing();
        engine::Host().caption = "Current Environment: " + sCurrentEnvName;
        setWindowTitle(QString::fromStdString(engine::Host().caption));
        ProcessMenuItem(kPageEditEnvironment);
        Context().sounds().LoadSoundTable();
    } else if (key == QLatin1String("preferences")) {
        ResetFormSize();
        ProcessMenuItem(kPagePreferences);
    } else if (key == QLatin1String("manageslideshow")) {
        ResetFormSize();
        ProcessMenuItem(kPageManageImages);
    } else if (key == QLatin1String("record")) {
        Step([&] { ResetFormSize(); });
        Step([&] { Context().sounds().ShowRecorder(); });
        Step([&] { Context().sounds().PopulateSounds(); });
    } else if (key == QLatin1String("Alarm")) {
        ResetFormSize();
        environments_->ShowAlarmEditor(L(Frame8) + 115, 4610);
    } else if (key == QLatin1String("save")) {
        ResetFormSize();
        Context().sounds().ShowLiveRecorder();
    } else if (key == QLatin1String("Resources")) {
        ResetFormSize();
        OpenInBrowser(platform::Config().updateServer + QStringLiteral("/Meadowlight/resources.asp"));
    } else if (key == QLatin1String("help")) {
        ProcessMenuItem(kPageHelp);
    } else if (key == QLatin1String("exit")) {
        ExitApp();
    }
}

// ---- Menus and exit ------------------------------------------------------------------------------

void frmMain::ToggleFormOnTop() {
    QAction* mark = MenuItem(QStringLiteral("mnuFormOnTop"));
    mark->setChecked(!mark->isChecked());
    const bool shown = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, mark->isChecked());
    if (shown) show();
}

void frmMain::ShowColorEditor() {
    Step([&] { Context().appearance().ShowColorEditor(); });
}

void frmMain::ShowPreferences() {
    ResetFormSize();
    ProcessMenuItem(kPagePreferences);
}

void frmMain::ShowHelp() {
    ResetFormSize();
    ProcessMenuItem(kPageHelp);
}

void frmMain::VisitWebsite() {
    ResetFormSize();
    OpenInBrowser(platform::Config().updateServer + QStringLiteral("/Meadowlight/index.asp"));
}

void frmMain::ShowAbout() { frmAbout1::Open(nullptr); }

void frmMain::ExitApp() {
    DoEvents();
    // No scheduler starts a sound (nor counts one) once the counter is stored.
    StopAllTimers();
    Step([&] { Conn().execute("update master set TotalProcessed = " + std::to_string(curTotalProcessed) + ";"); });
    // Closing the main window runs its close request and its unload, which ends the program.
    Step([&] { close(); });
    Step([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != this && w->isWindow() && w->isVisible()) w->close();
    });
    if (!shutDownRun_) Step([&] { ShutDown(); });
}

void frmMain::SaveDefaultEnvironment() {
    // Only a key (a digit string) reaches the statement; with no current environment nothing is
    // stored.
    Step([&] {
        if (store::IsEnvironmentKey(sCurrentEnvKey))
            Conn().execute("update [master] set defaultEnvironment = " + sCurrentEnvKey);
    });
    Step([&] { DoEvents(); });
}

void frmMain::ShutDown() {
    if (shutDownRun_) return;
    shutDownRun_ = true;
    // Every timer stops first: no tick plays, fades or counts while the sound layer goes away.
    StopAllTimers();
    Step([&] { if (!bAppUpdateRunning) EndDownloader(); });
    Step([&] { if (bRecordingLive) Context().sounds().StopLiveRecording(); });
    Step([&] { DoEvents(); });
    StopAllTimers();  // a handler that ran in the pump may have armed one again
    Step([&] { ReleaseSoundObjects(); });
    Step([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != this && w->isWindow() && w->isVisible()) w->close();
    });
    Step([&] { if (isVisible()) hide(); });
    if (programEnd_) Step([&] { programEnd_(); });
}

void frmMain::closeEvent(QCloseEvent* event) {
    if (!closing_) {
        closing_ = true;
        SaveDefaultEnvironment();
    }
    event->accept();
    ShutDown();
}

// ---- Layout --------------------------------------------------------------------------------------

double frmMain::ToolbarHeight() const { return PixelsToTwips(Toolbar1->height()); }

double frmMain::WindowWidth() const {
    const int px = frameGeometry().width();
    if (givenW_ > 0 && px == givenPixels_.width()) return givenW_;
    return PixelsToTwips(px);
}

double frmMain::WindowHeight() const {
    const int px = frameGeometry().height();
    if (givenH_ > 0 && px == givenPixels_.height()) return givenH_;
    return PixelsToTwips(px);
}

bool frmMain::IsNormalState() const {
    return !(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
}

void frmMain::SetWindowSize(double w, double h) {
    const QSize frame = frameGeometry().size() - geometry().size();
    const int pw = TwipsToPixels(w);
    const int ph = TwipsToPixels(h);
    givenW_ = w;
    givenH_ = h;
    givenPixels_ = QSize(pw, ph);
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    resize(std::max(1, pw - std::max(0, frame.width())), std::max(1, ph - std::max(0, frame.height())));
    LayoutClient();
    if (borderStyle_ == 1) ApplyBorderStyle();
    // The handler runs for the new size before the size change returns.
    if (frameGeometry().size() != handledPixels_ || windowState() != handledState_ || !resizeSeen_) Form_Resize();
}

void frmMain::SetInitialWindowSize() {
    const double W = Wd(Frame8) + 100;
    const double H = ToolbarHeight() + Ht(Frame8) + 720;
    givenW_ = W;
    givenH_ = H;
    givenPixels_ = QSize(TwipsToPixels(W), TwipsToPixels(H));
    resize(givenPixels_);
    LayoutClient();
    update();
}

void frmMain::ResetFormSize() {
    if (WindowWidth() == kFormWidth && WindowHeight() == kFormHeight && IsNormalState()) return;
    // Normal state without showing a hidden window.
    setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
    SetWindowSize(kFormWidth, kFormHeight);
}

void frmMain::LayoutClient() {
    // The menu bar takes its place above the client area; the toolbar runs along its top edge.
    if (QMenuBar* bar = menuBar()) bar->adjustSize();
    Toolbar1->setGeometry(0, 0, std::max(width(), client_->width()), kToolbarPixels);
    Toolbar1->raise();
}

void frmMain::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    LayoutClient();
    if (frameGeometry().size() == handledPixels_ && windowState() == handledState_ && resizeSeen_) return;
    Step([&] { Form_Resize(); });
}

void frmMain::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        // The new size follows the state change; the handler runs once both have arrived.
        QTimer::singleShot(0, this, [this] {
            if (frameGeometry().size() == handledPixels_ && windowState() == handledState_) return;
            Step([&] { Form_Resize(); });
        });
    } else if (event->type() == QEvent::ActivationChange && !isActiveWindow()) {
        RestoreEditSoundsView();
    } else if (event->type() == QEvent::ActivationChange && Toolbar1) {
        // Back from another window (a dialog has closed): no button shows the hover of before.
        RestToolbarButtons();
    }
}

void frmMain::RestoreEditSoundsView() {
    Frame8->EndSoundImagePreview();
}

void frmMain::SceneryLayout(double m) {
    const double W = WindowWidth();
    const double H = WindowHeight();
    const double TB = ToolbarHeight();
    QLabel* image = Frame19->Image1;
    QFrame* picture = Frame19->Picture1;
    image->hide();
    image->setScaledContents(true);
    if (refW_ == 0) refW_ = kFormWidth;
    if (refH_ == 0) refH_ = kFormHeight;
    const bool enlarged = W > refW_ || H > refH_;
    SetW(picture, W + m);
    if (enlarged) {
        SetH(picture, TB + H + m);
        SetW(Frame19, W / refW_ * Wd(Frame19));
        SetH(Frame19, H - TB);
    } else {
        SetH(picture, H + m);
        SetW(image, W / Wd(picture) * Wd(image));
        SetH(image, H / Ht(picture) * Ht(image));
        image->move(0, 0);
        SetW(Frame19, 11640);
        SetH(Frame19, TB + 7675);
        if (isMaximized()) {
            setWindowState(windowState() & ~Qt::WindowMaximized);
            SetWindowSize(11640, TB + 7675);
        }
    }
}

void frmMain::BrowserLayoutMaximised() {
    const double W = WindowWidth();
    const double H = WindowHeight();
    const double TB = ToolbarHeight();
    QFrame* P4 = Frame16->Picture4;
    ctlCustomSlider* h = Frame16->HScroll1;
    ctlCustomSlider* v = Frame16->VScroll3;
    SetT(Frame16, TB);
    SetH(Frame16, H - TB);
    SetL(Frame16, 0);
    SetW(Frame16, W - 50);
    SetW(P4, W - 900);
    SetH(Frame16, H - TB - 150);
    SetH(P4, H - 1300);
    SetH(Frame16->FraEnvironments, Ht(P4) - 1200);
    SetT(h, T(P4) + Ht(P4) - 165);
    SetL(v, Wd(P4) + 120);
    SetT(v, T(P4));
    SetH(v, Ht(P4) - 120);
    SetW(h, Wd(P4) - 10);
    Step([&] { h->setNewPic(QStringLiteral("SliderL.bmp")); });
    SetL(h, L(P4));
    Step([&] { v->setNewPic(QStringLiteral("SliderV.bmp")); });
    v->Reset();
    h->Reset();
}

void frmMain::BrowserLayoutNormal() {
    const double W = WindowWidth();
    const double H = WindowHeight();
    const double TB = ToolbarHeight();
    QFrame* P4 = Frame16->Picture4;
    ctlCustomSlider* h = Frame16->HScroll1;
    ctlCustomSlider* v = Frame16->VScroll3;
    SetW(Frame16, 11620);
    SetH(Frame16, TB + 7375);
    SetT(Frame16, 0);
    SetL(Frame16, 0);
    SetW(Frame16, W - 50);
    SetW(P4, W - 900);
    SetH(Frame16, H - TB - 150);
    SetH(P4, Ht(Frame16) - 1200);
    SetH(Frame16->FraEnvironments, Ht(P4) - 1200);
    SetT(h, T(P4) + Ht(P4));
    SetL(v, L(P4) + 120);
    SetH(v, Ht(P4) - 120);
    SetW(h, Wd(P4) - 10);
    // A slider without its picture keeps its plain thumb.
    Step([&] { h->setNewPic(QStringLiteral("SliderL.bmp")); });
    Step([&] { v->setNewPic(QStringLiteral("SliderV.bmp")); });
    v->Reset();
    h->Reset();
    SetT(v, T(P4));
    Browser->SetupEnvironmentPreview();
    SetL(v, Wd(P4) + 120);
}

void frmMain::Form_Resize() {
    handledPixels_ = frameGeometry().size();
    handledState_ = windowState();
    resizeSeen_ = true;

    // The toolbar follows the width.
    LayoutClient();
    Toolbar1->update();

    const double W = WindowWidth();
    const double H = WindowHeight();
    const double TB = ToolbarHeight();

    // Minimum size, both sides at once; the size change runs the handler again.
    if (IsNormalState() && (W < kMinFormWidth || H < 2 * TB + kMinFormClientHeight)) {
        SetWindowSize(kMinFormWidth, 2 * TB + kMinFormClientHeight);
        return;
    }
    // A minimised window changes no control.
    if (isMinimized()) return;

    // Centring over the picture.
    QLabel* lblTest = Frame19->lblTest;
    QLabel* imgHelp = Frame19->imgHelp;
    if (!lblTest->isHidden()) {
        lblTest->hide();
        SetL(lblTest, W / 2 - Wd(lblTest) / 2);
        SetT(lblTest, H / 4 - Ht(lblTest) / 2 + 200);
        lblTest->show();
    }
    if (isVisible()) SetL(Frame19->Label29, W / 2 - Wd(Frame19->Label29) / 2);
    SetT(imgHelp, T(lblTest) + Ht(lblTest));
    SetL(imgHelp, W / 2 - Wd(imgHelp) / 2);

    if (isMaximized()) {
        // Maximised: the browser grows with the window, any other page becomes the picture page.
        if (sCurrentPageKey == kPageManageEnvironments) {
            BrowserLayoutMaximised();
            Browser->SetupEnvironmentPreview();
            return;
        }
        sLayoutPage = kPageScenery;
        SceneryLayout(20);
        Context().pictures().ShowNextImage(1);
        Frame19->Image1->show();
        ProcessMenuItem(kPageScenery);
    } else {
        // Normal window.
        if (sLayoutPage == kPageScenery) {
            SceneryLayout(50);
            // The picture is fitted again for the size the window has now.
            Step([&] { Context().pictures().RefitMainPicture(); });
            Frame19->Image1->show();
        }
        if (sCurrentPageKey == kPageManageEnvironments) BrowserLayoutNormal();
        // The current page is shown again; before any page was chosen there is none to show.
        if (!bMainFormLoading && !bStartingUp && sCurrentPageKey != kPageHelp && !sCurrentPageKey.empty())
            ProcessMenuItem(sCurrentPageKey);
        else if (sCurrentPageKey == kPageManageEnvironments)
            // The browser layout starts the page at the window's top, under the toolbar; when the
            // page is not shown again (during the start-up) it goes back below the toolbar.
            PlaceBrowserPage();
    }

    // The start-up's size reset records the reference size.
    if (bRecordLayoutReference) {
        refW_ = std::round(WindowWidth());
        refH_ = std::round(WindowHeight());
    }
}

}  // namespace ml
