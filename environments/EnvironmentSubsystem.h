#pragma once
// The environment subsystem's place in the player. Handed the frame's context once, it registers
// its page ("Manage Environments": the environment browser Frame16) and offers its services
// (context/EnvironmentServices.h); destroying it takes both back. Its functions reach the frame
// and their neighbours through Ctx().

#include <vector>

#include "context/Context.h"

namespace ml {

namespace pages {
class BrowserPanel;
}

namespace environments {

class EnvironmentBrowser;

class EnvironmentSubsystem : public context::EnvironmentServices {
public:
    explicit EnvironmentSubsystem(context::Context& ctx);
    ~EnvironmentSubsystem() override;
    EnvironmentSubsystem(const EnvironmentSubsystem&) = delete;
    EnvironmentSubsystem& operator=(const EnvironmentSubsystem&) = delete;

    void SecondsTick() override;
    void RefreshMenuEnvironments() override;
    void SetupEnvironmentPreview() override;
    void ShowBrowserAtEnd() override;
    // The open collection editor; once the user has opened it in this run, one loaded unseen when
    // `load` is set (the colour scheme then reaches it too). Loading it unseen changes nothing of
    // what plays: the current collection, its entry's time and the captions stay as they were.
    QWidget* CollectionEditor(bool load) override;
    bool ResettingEnvironment() override;

    // The collection editor frmEnvironmentManager: one window, made on first use and unloaded
    // when it closes; the colour scheme is painted on it whenever it is made.
    void ShowCollectionEditor();
    // The alarm editor frmAlarm: not topmost, shown not modal with the main window as owner, then
    // placed at left/top (twips, screen coordinates). Every opening fills a new one.
    void ShowAlarmEditor(double leftTwips, double topTwips);

private:
    QWidget* LoadCollectionEditor();

    std::vector<context::Installation> installed_;
    bool editorShown_ = false;
};

// The context handed to the environment subsystem (least forms while none is attached).
context::Context& Ctx();

// The browser page and the environment browser on it, the ones made last (nullptr before, and
// once they are gone).
pages::BrowserPanel* BrowserPage();
EnvironmentBrowser* Browser();

}  // namespace environments
}  // namespace ml
