/*
 * Ties the environment browser page, the collection editor and the alarm window to the player's
 * frame. The constructor attaches the context that Ctx() returns, offers the services and
 * registers a page factory. The windows are kept in static QPointers, so one that Qt has destroyed
 * reads as null instead of dangling, and callers test for that. The smaller services forward to
 * the scheduler, the menus or the browser.
 */
#include "environments/EnvironmentSubsystem.h"

#include <QPointer>

#include <cstdint>
#include <string>

#include "controls/Twips.h"
#include "state/ProgramState.h"
#include "engine/Engine.h"
#include "environments/Collections.h"
#include "environments/BrowserPanel.h"
#include "environments/EnvironmentBrowser.h"
#include "environments/EnvironmentCommands.h"
#include "environments/Menus.h"
#include "environments/Scheduler.h"
#include "environments/frmAlarm.h"
#include "environments/frmEnvironmentManager.h"

namespace ml::environments {

namespace {

QPointer<pages::BrowserPanel>& Page() {
    static QPointer<pages::BrowserPanel> page;
    return page;
}

QPointer<EnvironmentBrowser>& TheBrowser() {
    static QPointer<EnvironmentBrowser> browser;
    return browser;
}

QPointer<frmEnvironmentManager>& Editor() {
    static QPointer<frmEnvironmentManager> editor;
    return editor;
}

// While it lives, what plays keeps its state: the current collection's name, whether it advances,
// its entry's time and the captions. The collection editor's opening writes them as the user's
// opening of the window asks; a window made unseen only to take the colour scheme must change
// nothing of what plays or for how long.
class PlayStateKept {
public:
    PlayStateKept() = default;
    PlayStateKept(const PlayStateKept&) = delete;
    PlayStateKept& operator=(const PlayStateKept&) = delete;
    ~PlayStateKept() {
        sCurrentCollectionName = name_;
        bCollectionPlaying = playing_;
        lEntryAmount = amount_;
        lEntryUnit = unit_;
        lEntryTicks = ticks_;
        sMainCaption = base_;
        engine::Host().caption = caption_;
    }

private:
    // These initialisers take the snapshot as the object is made, so declaring one is enough. A
    // field added here needs its own line in the destructor, or its value is saved and never put
    // back.
    std::string name_ = sCurrentCollectionName;
    bool playing_ = bCollectionPlaying;
    std::int32_t amount_ = lEntryAmount;
    std::int32_t unit_ = lEntryUnit;
    std::int32_t ticks_ = lEntryTicks;
    std::string base_ = sMainCaption;
    std::string caption_ = engine::Host().caption;
};

}  // namespace

context::Context& Ctx() { return context::HandedTo<EnvironmentSubsystem>()(); }
pages::BrowserPanel* BrowserPage() { return Page().data(); }
EnvironmentBrowser* Browser() { return TheBrowser().data(); }

EnvironmentSubsystem::EnvironmentSubsystem(context::Context& ctx) {
    // Attached first and therefore released last, so that Ctx() still answers with this context
    // while the services and the page are taken back.
    installed_.push_back(context::HandedTo<EnvironmentSubsystem>().Attach(ctx));
    installed_.push_back(ctx.Install<context::EnvironmentServices>(*this));
    installed_.push_back(ctx.pages().Register("Manage Environments", [](QWidget* parent) {
        auto* page = new pages::BrowserPanel(parent);
        // Each run of the factory points both pointers at the newest page, which is the one
        // BrowserPage() and Browser() then answer for.
        Page() = page;
        TheBrowser() =
            new EnvironmentBrowser(page, page->Picture4, page->FraEnvironments, page->HScroll1, page->VScroll3, page);
        return page;
    }));
}

EnvironmentSubsystem::~EnvironmentSubsystem() {
    while (!installed_.empty()) installed_.pop_back();
}

void EnvironmentSubsystem::SecondsTick() { environments::SecondsTick(); }

void EnvironmentSubsystem::RefreshMenuEnvironments() {
    if (QMenu* menu = Ctx().frame().EnvironmentMenu()) environments::RefreshMenuEnvironments(menu);
}

void EnvironmentSubsystem::SetupEnvironmentPreview() {
    if (EnvironmentBrowser* browser = Browser()) browser->SetupEnvironmentPreview();
}

void EnvironmentSubsystem::ShowBrowserAtEnd() {
    Ctx().frame().ProcessMenuItem("Manage Environments");
    // Looked up only after the menu item has run, since that call may be what makes the page.
    pages::BrowserPanel* page = BrowserPage();
    if (!page || !page->VScroll3) return;
    ctlCustomSlider* v = page->VScroll3;
    // The slider's height is turned from pixels into twips before it is taken off the range. At 15
    // twips to the pixel, a maximum of 9000 and a height of 200 pixels give 9000 - 3000 - 1 =
    // 5999.
    v->setValue(v->Max() - static_cast<std::int32_t>(PixelsToTwips(v->height())) - 1);
    if (EnvironmentBrowser* browser = Browser()) browser->ScrollBrowserVertically();
}

QWidget* EnvironmentSubsystem::LoadCollectionEditor() {
    if (!Editor()) {
        // The callback asks the frame for the menu each time it runs, so it holds no menu pointer
        // that could go stale.
        Editor() = new frmEnvironmentManager(Ctx().frame().MainWindow(), [] {
            if (QMenu* menu = Ctx().frame().CollectionMenu()) RefreshMenuCollections(menu);
        });
        Ctx().appearance().PaintCollectionEditor(*Editor());
    }
    return Editor();
}

QWidget* EnvironmentSubsystem::CollectionEditor(bool load) {
    if (Editor() || !load || !editorShown_) return Editor();
    // The return value is worked out before this object is destroyed, so the saved state goes back
    // after the window has finished loading.
    const PlayStateKept kept;  // made unseen for the colour scheme
    return LoadCollectionEditor();
}

void EnvironmentSubsystem::ShowCollectionEditor() {
    // Stays set after the window closes, which is what lets CollectionEditor(true) make an unseen
    // one later.
    editorShown_ = true;
    QWidget* window = LoadCollectionEditor();
    window->show();
    window->raise();
    window->activateWindow();
}

void EnvironmentSubsystem::ShowAlarmEditor(double leftTwips, double topTwips) {
    // Closing unloads the window; every opening fills a new one from the database.
    static QPointer<frmAlarm> alarm;
    if (!alarm) {
        alarm = new frmAlarm(Ctx().frame().MainWindow());
        alarm->setAttribute(Qt::WA_DeleteOnClose);
        alarm->LoadAlarmSettings();
    }
    // A window that is still open skips the reload above and is only moved and raised, so its
    // contents are not read again over the user's edits.
    alarm->move(TwipsToPixels(leftTwips), TwipsToPixels(topTwips));
    alarm->show();
    alarm->raise();
}

bool EnvironmentSubsystem::ResettingEnvironment() { return bResettingEnvironment; }

}  // namespace ml::environments
