#pragma once
// What the environment subsystem (environments/) offers its neighbours. This base class is the
// least form (no tick, no menus, no windows).

class QWidget;

namespace ml::context {

class EnvironmentServices {
public:
    virtual ~EnvironmentServices() = default;

    // One tick of the one-second timer (environments/Scheduler.h SecondsTick).
    virtual void SecondsTick() {}
    // Rebuilds the toolbar's environment menu.
    virtual void RefreshMenuEnvironments() {}
    // Rebuilds the grid of the environment browser.
    virtual void SetupEnvironmentPreview() {}
    // Shows the browser page and scrolls it to its last row (after a new environment).
    virtual void ShowBrowserAtEnd() {}
    // The collection editor: the open one, or (load) one loaded unseen; nullptr when there is none.
    virtual QWidget* CollectionEditor(bool /*load*/) { return nullptr; }
    // True while an environment is being reset (nothing previews or plays on selection then).
    virtual bool ResettingEnvironment() { return false; }
};

}  // namespace ml::context
