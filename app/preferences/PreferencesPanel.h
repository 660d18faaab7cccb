#pragma once
// The content of the "Preferences" page (framePreferences): the mixer settings of the current
// environment, the program-wide options, the sound output device and the channel count.
//
// Every control is a child widget whose object name is the control's name (Slider4, Check15,
// Combo4, txtMaximumChannels, VScroll2, Command20, ...). The controls the sound engine touches are
// bound both ways to their models in engine::EngineHost: a change of the widget writes the model
// and runs the model's change handler (the engine's), and a value the engine writes into the model
// shows in the widget without running the handler a second time. The option boxes of the
// settings row, the tips box and the device list have their handlers here.
//
// Check boxes run their handler whenever their state changes, also when code changes it (the
// start-up sequence sets them from the stored values and they store the same values back).
//
// Failures: the handlers whose statement errors are skipped (Check12, Check11, the sliders, the
// channel count) never throw. The other option handlers throw the database error to their caller
// when they are called directly; when the user changes the box, the panel shows the error's text
// and the program goes on (the box keeps its new state, the row keeps the old value).

#include <QStringList>
#include <QWidget>

#include <functional>
#include <string>

#include "engine/EngineHost.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace ml {

class ctlCustomSlider;

// "Do not alert me of new files available on app launch" is ticked: the start-up shows no notice
// of sounds still to download. Set by the start-up sequence and by Check19.
extern bool bDoNotAlertNewFiles;

namespace preferences {

class UpDownControl;

// The smallest channel count the up-down control offers: slots 0..N with the rotation over
// channels 1..N-1 need N >= 2 for a one-shot sound to have a channel. Its largest is 9999.
inline constexpr int kMinChannelCount = 2;
inline constexpr int kMaxChannelCount = 9999;

// Page area of the panel inside framePreferences, twips.
inline constexpr double kPanelWidth = 11610;
inline constexpr double kPanelHeight = 7365;

class PreferencesPanel : public QWidget {
    Q_OBJECT

public:
    // Makes the controls with their design values and binds them to `host` (the engine's host by
    // default). Bind after engine::ConnectEngineHandlers(host): the panel keeps the handlers it
    // finds and runs them after updating its widgets; it gives them back when it is destroyed.
    explicit PreferencesPanel(QWidget* parent = nullptr, engine::EngineHost& host = engine::Host());
    ~PreferencesPanel() override;

    engine::EngineHost& host() const { return host_; }

    // ---- Controls ------------------------------------------------------------------------------
    QGroupBox* framePref1 = nullptr;  // "Master Probability "
    ctlCustomSlider* Slider4 = nullptr;
    QGroupBox* Frame10 = nullptr;  // "Loop Sound Fade In Rate"
    QCheckBox* Check15 = nullptr;  // "Fade In/Out Looped Sounds"
    ctlCustomSlider* HScrollBarFade = nullptr;
    QGroupBox* framePref4 = nullptr;  // "Master Random Change Rate"
    ctlCustomSlider* HScrollbar1 = nullptr;
    QGroupBox* Frame17 = nullptr;  // "Pan Rate"
    ctlCustomSlider* ctlCustomSlider2 = nullptr;
    QGroupBox* framePlayback = nullptr;  // "Playback"
    QCheckBox* Check13 = nullptr;        // "Pandomania"
    QGroupBox* frameSoundProcessing = nullptr;  // "Sound Processing"
    QLineEdit* txtMaximumChannels = nullptr;    // locked; the channel count
    UpDownControl* VScroll2 = nullptr;          // its up-down control
    QPushButton* Command20 = nullptr;           // "Apply", hidden until the start-up shows it
    QProgressBar* ProgressBar1 = nullptr;       // channels in use
    QLabel* Label23 = nullptr;                  // sounds processed since the start
    QLabel* Label33 = nullptr;                  // sounds processed ever
    QGroupBox* frameStartup = nullptr;          // "Startup"
    QCheckBox* Check12 = nullptr;  // "Launch program when computer starts"
    QCheckBox* Check16 = nullptr;  // "Automatically Check for Sound and Image updates on launch."
    QCheckBox* Check17 = nullptr;  // "Validate Sound Files on Start"
    QCheckBox* Check11 = nullptr;  // "Do not play sound on selection change"
    QCheckBox* Check19 = nullptr;  // "Do not alert me of new files available on app launch"
    QCheckBox* Check18 = nullptr;  // "Show Tips and Features window when Meadowlight starts up."
    QGroupBox* frameHardware = nullptr;  // "Hardware"
    QComboBox* Combo4 = nullptr;         // the sound output devices (a list; nothing is typed)
    QCheckBox* Check7 = nullptr;         // "Mute All"

    // ---- Handlers of the option boxes ---------------------------------------------------------
    // "update [master] set LaunchOnStart = <box>;", yield, reload; ticked: arm the start at log-on
    // and warn (not while bMainFormLoading or bUpdatingPlayCounters); cleared: disarm. Every step
    // skips its failure; a failed arming is told to the user and clears the box again.
    void ToggleLaunchOnStart();
    void ToggleAutoUpdate();        // master.autoupdate (throws on a database error)
    void ToggleValidateOnStart();   // master.checkintegrity (throws)
    void ToggleDoNotPlayOnSelect(); // master.DoNotPlay, yield, reload (skips failures)
    void ToggleNewFilesAlert();     // bDoNotAlertNewFiles and master.donotalertnewfiles (throws)
    void ToggleTipsAtStart();       // per-user didyouknow/1 "True"/"False" (throws when not saved)
    // The device list's selection changed: nothing while bSettingDriverByCode; else
    // ChangeSoundDriver.
    void SelectSoundDriver();
    // Stores the chosen device (trimmed) in master.defaultdriver, then runs the start-up sequence
    // (onDeviceChanged) once. While that run lasts the list is disabled and further changes are
    // not acted on. Throws a database error of the store (the sequence then does not run) and
    // whatever the sequence throws.
    void ChangeSoundDriver();
    // The up-down control got the focus: the focus goes on to "Apply".
    void FocusApplyOnSpinnerFocus();

    // ---- Device list (for the start-up sequence) ----------------------------------------------
    // Clears the list and fills it with the device descriptions in order; no handler runs and
    // nothing is selected afterwards except what Qt selects for a non-empty list (entry 0),
    // also without running a handler.
    void SetDeviceList(const QStringList& descriptions);
    // Selects entry `index` with bSettingDriverByCode set, so nothing is stored and the sequence
    // does not start again; the engine's device position follows.
    void SelectDeviceByCode(int index);
    bool DeviceChangeRunning() const { return deviceChangeRunning_; }

    // The start-up sequence (frmMain.InitForm), run by a device change. Set by the frame.
    std::function<void()> onDeviceChanged;
    // Called after a failure of that run has been shown to the user (the frame ends the program,
    // as a failed start-up does). Unset: the program goes on.
    std::function<void(const QString& error)> onFatalError;
    // The executable the start at log-on runs (default: the running program).
    std::function<QString()> executablePath;

    // Shows what the engine wrote into the models without a change event (the channel meter and
    // its maximum, the play counters, the lock of the channel-count box, enabled states). A timer
    // runs it four times a second; callers may run it at once.
    void RefreshFromHost();

protected:
    // The channel meter counts only while the page is on screen: the engine learns it here.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    enum class Errors { Ignored, Reported };

    void BuildControls();
    void BindHost();
    void UnbindHost();
    void BindSlider(ctlCustomSlider* w, engine::CustomSlider& m, Errors policy);
    void BindCheck(QCheckBox* w, engine::CheckBox& m, Errors policy, std::function<void()> handler);
    void SyncSlider(ctlCustomSlider* w, const engine::CustomSlider& m);
    void SyncCheck(QCheckBox* w, const engine::CheckBox& m);
    void SyncChannelCount();
    // Runs a user's change: a failure is shown (Reported) or dropped (Ignored).
    void RunUserChange(Errors policy, const std::function<void()>& f);
    void OnDeviceIndexChanged(int index);
    void ConnectOptionBox(QCheckBox* box, Errors policy, void (PreferencesPanel::*handler)());

    engine::EngineHost& host_;
    int syncing_ = 0;  // > 0 while the panel writes widgets from the models
    bool deviceChangeRunning_ = false;
    bool sequenceFailed_ = false;  // the failure came from the start-up sequence, not the store
    QTimer* refresh_ = nullptr;

    // The models' handlers found at binding, given back at destruction.
    struct Saved {
        std::function<void()> Slider4, HScrollBarFade, HScrollbar1, ctlCustomSlider2;
        std::function<void()> Check15, Check13, Check7;
        std::function<void()> txtMaximumChannels, VScroll2;
    } saved_;
};

}  // namespace preferences
}  // namespace ml
