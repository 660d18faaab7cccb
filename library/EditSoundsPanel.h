#pragma once
// The "Edit Sounds" page (Frame8, page key "Edit Environment"): the sound list ListView2 of the
// current environment on the left, the selected sound's parameters on the right, the frequency
// frame and the command buttons below. Every change is stored at once into the current
// environment's sound table; there is no save button and no undo.
//
// Every control is a child widget whose object name is the control's name. The controls the sound
// engine touches (Slider1, Slider2, Slider3, Slider20 and their look-alikes DummyBar1..DummyBar20,
// txtFrequency and its look-alike Text3, the "Apply to All" boxes Check2, Check3, Check1, Check10,
// the "Randomly Shift" boxes Check25, Check22, Check21, Check8, "Test Play" and the list's enabled
// state) are bound both ways to their models in engine::EngineHost, as the Preferences panel does:
// the handlers read and write the models, so the engine (the drift moves the sliders, activation
// sets the "Apply to All" boxes) and the panel meet there. The panel also gives the host its
// sound-list services (PopulateSounds, RefreshListViewItemColor, ProbabilitySliderChanged) and
// takes them back when it is destroyed.
//
// Failures: statements whose errors are ignored are skipped step by step; a failure that would
// end a handler is shown to the user with the error's text, and the program goes on.

#include <QGroupBox>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>

#include "engine/EngineHost.h"
#include "state/FrameState.h"  // bSuppressSelectionPreview

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollBar;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace ml {

class ctlCustomSlider;

// A key is held down in the sound list (from its press until its real release).
extern bool bSoundListKeyDown;
// Code sets the "Randomly Shift" boxes; their handlers and the pan writer store nothing.
extern bool bRandomShiftSetByCode;

namespace library {

// Sets a program-wide flag for the life of a scope and puts the value it had back when the scope
// ends, on every path (a return, a failure thrown through it); with `after`, that value instead.
class ScopedFlag {
public:
    explicit ScopedFlag(bool& flag, bool during = true) : flag_(flag), after_(flag) { flag_ = during; }
    ScopedFlag(bool& flag, bool during, bool after) : flag_(flag), after_(after) { flag_ = during; }
    ~ScopedFlag() { flag_ = after_; }
    ScopedFlag(const ScopedFlag&) = delete;
    ScopedFlag& operator=(const ScopedFlag&) = delete;

private:
    bool& flag_;
    bool after_;
};

// Page size inside the frame, twips.
inline constexpr double kPanelWidth = 11610;
inline constexpr double kPanelHeight = 7365;

class EditSoundsPanel : public QGroupBox {
    Q_OBJECT

public:
    explicit EditSoundsPanel(QWidget* parent = nullptr, engine::EngineHost& host = engine::Host());
    ~EditSoundsPanel() override;

    engine::EngineHost& host() const { return host_; }

    // ---- Controls --------------------------------------------------------------------------------
    QGroupBox* Frame14 = nullptr;  // "Edit Sounds for current Environment"
    QLabel* Image9 = nullptr;      // enlarged picture preview, hidden unless a preview is open
    QTreeWidget* ListView2 = nullptr;  // the sound list
    QGroupBox* Frame6 = nullptr;       // the upper frame: never-play, category, date rules, picture
    QCheckBox* Check4 = nullptr;       // "Never play this sound"
    QCheckBox* Check30 = nullptr;      // "Apply to All in Category"
    QCheckBox* Check14 = nullptr;      // "Restrict Date/Time"
    QPushButton* Command22 = nullptr;  // "Change", hidden at design
    QPushButton* Command5 = nullptr;   // "Test Play"
    QPushButton* Command2 = nullptr;   // "Associate Image"
    QPushButton* Command1 = nullptr;   // "edit wav", outside the visible area and invisible
    QLabel* Label16 = nullptr;         // the picture's title; tooltip: its path
    QLabel* imgx = nullptr;            // the thumbnail
    QWidget* picMain = nullptr;        // hidden box the thumbnail is fitted into
    QGroupBox* Frame3 = nullptr;       // "Probability of Occurrence"
    ctlCustomSlider* Slider1 = nullptr;
    ctlCustomSlider* DummyBar1 = nullptr;
    QLabel* Label5 = nullptr;  // left end: "Often" / "Off"
    QLabel* Label4 = nullptr;  // right end: "Rare" / "On"
    QCheckBox* Check3 = nullptr;   // "Apply to All"
    QCheckBox* Check22 = nullptr;  // "Randomly Shift"
    QGroupBox* Frame1 = nullptr;   // "Volume"
    ctlCustomSlider* Slider2 = nullptr;
    ctlCustomSlider* DummyBar2 = nullptr;
    QCheckBox* Check2 = nullptr;
    QCheckBox* Check25 = nullptr;
    QGroupBox* Frame4 = nullptr;  // "Pan"
    ctlCustomSlider* Slider3 = nullptr;
    ctlCustomSlider* DummyBar3 = nullptr;
    QCheckBox* Check1 = nullptr;
    QCheckBox* Check21 = nullptr;
    QGroupBox* Frame13 = nullptr;  // "Alter Frequency (Hz)/Time"
    ctlCustomSlider* Slider20 = nullptr;
    ctlCustomSlider* DummyBar20 = nullptr;
    QCheckBox* Check10 = nullptr;
    QCheckBox* Check8 = nullptr;
    QLineEdit* txtFrequency = nullptr;
    QLineEdit* Text3 = nullptr;  // its empty look-alike
    QScrollBar* VScroll1 = nullptr;  // up-down spinner, rests at 1 (up 2, down 0)
    QPushButton* Command101 = nullptr;  // "Apply"
    QGroupBox* Frame24 = nullptr;       // "Location Data Notes:"
    QLineEdit* TextLat = nullptr;
    QLineEdit* Textlon = nullptr;
    QPlainTextEdit* Text5 = nullptr;  // location
    QPushButton* Command26 = nullptr;  // "Show Map", invisible
    QGroupBox* Frame7 = nullptr;       // "Notes / Comments / Licensing:"
    QPlainTextEdit* Text4 = nullptr;   // notes
    QCheckBox* Check5 = nullptr;       // "Apply text changes to all Environments"
    QPushButton* Command16 = nullptr;  // "Import / Add"
    QPushButton* Command15 = nullptr;  // "Clone / Copy"
    QPushButton* Command14 = nullptr;  // "Remove"
    QPushButton* Command13 = nullptr;  // "Rename"
    QPushButton* Command12 = nullptr;  // "Re-Assign"
    QPushButton* Command10 = nullptr;  // "Randomize with Loops"
    QPushButton* Command7 = nullptr;   // "Randomize w/o Loops"

    // ---- Sound list ---------------------------------------------------------------------------------
    // Refills the list from the reloaded SoundMatrix and clicks the row at lSoundListIndex again
    // (nothing plays); a position beyond the list selects nothing and keeps the current sound.
    void PopulateSounds();
    // Recolours the current sound's row from the panel's controls.
    void RefreshListViewItemColor();
    // The item click: makes the item the current sound, prepares the panel and loads it.
    void SelectSound(QTreeWidgetItem* item);
    void SortSoundList(int column);  // column 1 or 2
    // The key handlers (the list's own key events run them). A key noted in the list ends with its
    // release wherever the release goes, or when the list loses the focus (a Tab moves it on, a
    // menu or a dialog takes it): then the sound under the caret is loaded if it is not the
    // current one.
    void NoteSoundListKey(int keyCode);
    void SelectSoundByKeyboard();
    // Sounds > "Configure": ResetFormSize, PopulateSounds, the page "Edit Environment".
    void ConfigureSounds();
    std::int32_t lSoundListIndex = 1;  // 1-based position of the row last clicked or reached
    std::int32_t lSoundListKeyCode = 0;
    // The key of the sound the panel shows (loaded last by ShowSelectedSound), "" before any.
    const std::string& ShownSoundKey() const { return shownKey_; }

    // ---- The panel ---------------------------------------------------------------------------------
    // Loads the sound named by sCurrentSoundKey / sCurrentCategory into the panel and, unless told
    // not to, previews it.
    void ShowSelectedSound();
    void BeginSoundImagePreview();
    void EndSoundImagePreview();
    void HideSoundImagePreview();
    void EditWave();

    // ---- Switches ----------------------------------------------------------------------------------
    void ToggleVolumeApplyAll();
    void ToggleProbabilityApplyAll();
    void TogglePanApplyAll();
    void ToggleFrequencyApplyAll();
    void ToggleVolumeRandomShift();
    void ToggleProbabilityRandomShift();
    void TogglePanRandomShift();
    void ToggleFrequencyRandomShift();
    void ToggleNeverPlay();
    void ToggleDateTimeRestriction();

    // ---- Sliders -----------------------------------------------------------------------------------
    // The sound a writer addresses, taken once when it starts.
    struct Target {
        std::string env, key, name, category;
    };
    static Target CurrentTarget();
    void ProbabilitySliderChanged();
    // The weight writer; throws its first failing statement (its callers go on).
    void ApplyProbabilityChange();
    void VolumeSliderChanged();
    void ApplyVolumeChange();
    void PanSliderChanged();
    void ApplyPanChange();
    void FrequencySliderChanged();
    void slider20_clack();
    // The typed frequency's key filter: true when the key is dropped.
    bool FilterFrequencyKey(int keyAscii);
    void SpinFrequency();
    void ApplyCustomFrequency();
    void TestPlaySound();
    QString sLastGoodFrequency;
    std::int32_t lSpinFrequency = 0;
    bool bRecentringSpinner = false;
    bool bProbabilitySliderBusy = false;

    // ---- Neighbours ---------------------------------------------------------------------------------
    // The frame's services (unset: nothing happens). ResetFormSize and ShowPage serve "Configure";
    // the sound commands are those of the "Sounds" menu; ShowDateEditor shows the window editor
    // of the date and time rules modally; AssociateImage is the picture subsystem's command.
    std::function<void()> ResetFormSize;
    std::function<void(const std::string&)> ShowPage;
    std::function<void()> ImportSounds, CloneSound, RemoveSound, RenameSound, ReassignSound;
    std::function<void()> ShowDateEditor, ShowSoundMap, AssociateImage;
    // The main window (for the title labels' placement); nullptr: the panel's window.
    std::function<QWidget*()> MainWindow;

    // Shows what the engine wrote into the models without a change event (visibility of the
    // look-alikes, "Test Play", the list's enabled state, the frame caption).
    void RefreshFromHost();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The refresh from the engine's models runs while the page shows: a hidden page rests, and
    // showing it again brings it up to date at once.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void BuildControls();
    void BindHost();
    void UnbindHost();
    void BindSlider(ctlCustomSlider* w, engine::CustomSlider& m, std::function<void()> handler);
    void BindCheck(QCheckBox* w, engine::CheckBox& m, std::function<void()> handler);
    void SyncSlider(ctlCustomSlider* w, const engine::CustomSlider& m);
    void SyncCheck(QCheckBox* w, const engine::CheckBox& m);
    void SyncFrequencyText();
    // Runs a user's change: a failure is shown with its text and the program goes on.
    void RunUserChange(const std::function<void()>& f);
    void FillSoundListView();
    void StoreRandomShift(engine::CheckBox& box, engine::CheckBox& scope, const char* column, bool trimTitle);
    void StoreApplyAll(engine::CheckBox& box, const char* column);
    enum class Parameter { Volume, Pan, Frequency };
    // Re-tunes the sound's running loop in the one parameter that changed; a sound that holds no
    // running channel (a loop switched on but silent, the one-shot frequency preview) is started
    // with its stored values.
    void LiveUpdate(const Target& t, Parameter p, int value, std::int32_t loopFlag);
    void EndSoundListKey();
    void SoundListKeyLost();
    void SetTabOrder();
    void ShowTitleLabels(const std::string& title);
    QWidget* Main() const;

    engine::EngineHost& host_;
    int syncing_ = 0;
    // While a key noted in the list is down, the application's key releases are watched for it.
    class KeyReleaseWatch : public QObject {
    public:
        explicit KeyReleaseWatch(EditSoundsPanel* panel);
        bool eventFilter(QObject* watched, QEvent* event) override;

    private:
        EditSoundsPanel* panel_;
    };
    KeyReleaseWatch* keyWatch_ = nullptr;
    std::string shownKey_;
    QTimer* refresh_ = nullptr;
    struct Saved {
        std::function<void()> Slider1, Slider2, Slider3, Slider20, DummyBar1, DummyBar2, DummyBar3, DummyBar20;
        std::function<void()> Check2, Check3, Check1, Check10, Check25, Check22, Check21, Check8;
        std::function<void()> txtFrequency, Text3;
        std::function<void()> PopulateSounds, RefreshListViewItemColor, ProbabilitySliderChanged;
    } saved_;
};

// The panel the host's services reach (the one made last, nullptr when none).
EditSoundsPanel* CurrentPanel();

}  // namespace library
}  // namespace ml
