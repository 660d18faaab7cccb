#pragma once
// What the sound engine reads and writes of the main window: the Preferences controls, the sound
// editor's sliders and boxes, the labels, the caption, and the services of the neighbouring
// subsystems it calls (pictures, the sound list, the environment menu). The engine works on these
// models only; the panels bind their widgets to them. The headless default keeps the values and
// runs the engine's own change handlers (tests, and until the windows are built).
//
// Control rules, as the main window's controls behave:
//  - a custom slider clamps a written Value to [Min, Max] and raises Changed on every write, also
//    when the value did not change; writing Min or Max raises nothing;
//  - a check box (0 clear, 1 ticked, 2 greyed) raises Click only when its value changes;
//  - a text box raises Change only when its text changes; the up-down raises Change when its
//    value changes.

#include <cstdint>
#include <functional>
#include <string>

namespace ml::engine {

struct CustomSlider {
    CustomSlider(std::string n, int mn, int mx, int v) : name(std::move(n)), min(mn), max(mx), value(v) {}
    std::string name;
    int min;
    int max;
    int value;
    bool visible = true;
    bool enabled = true;
    std::function<void()> changed;

    int Value() const { return value; }
    // Clamps, stores and raises Changed (always).
    void SetValue(int v);
    void SetMin(int v) { min = v; }
    void SetMax(int v) { max = v; }
};

struct CheckBox {
    explicit CheckBox(std::string n, int v = 0) : name(std::move(n)), value(v) {}
    std::string name;
    int value;  // 0 clear, 1 ticked, 2 greyed
    bool enabled = true;
    bool visible = true;
    std::function<void()> click;

    bool Ticked() const { return value == 1; }
    // Values other than 0, 1 and 2 leave the box as it is. Raises Click when the value changes.
    void SetValue(int v);
};

struct TextBox {
    explicit TextBox(std::string n, std::string t = {}) : name(std::move(n)), text(std::move(t)) {}
    std::string name;
    std::string text;
    bool visible = true;
    bool locked = false;
    std::function<void()> change;

    void SetText(const std::string& t);
};

struct UpDown {
    UpDown(std::string n, int mn, int mx, int v) : name(std::move(n)), min(mn), max(mx), value(v) {}
    std::string name;
    int min;
    int max;
    int value;
    bool enabled = true;
    std::function<void()> change;

    // Clamps; raises Change when the value changes.
    void SetValue(int v);
};

struct ProgressBar {
    int min = 0;
    int max = 100;
    int value = 0;
};

struct EngineHost {
    EngineHost();
    virtual ~EngineHost() = default;

    // --- main window
    std::string caption;           // the main window's caption
    int mousePointer = 0;          // 0 default, 11 hourglass
    std::uintptr_t windowHandle = 0;
    int Combo4ListIndex = 0;       // list position of the chosen sound output device

    // --- Preferences panel
    bool framePreferencesVisible = false;
    CustomSlider Slider4{"Slider4", 20, 20000, 20};              // Master Probability
    CheckBox Check15{"Check15"};                                 // Fade In/Out Looped Sounds
    CustomSlider HScrollBarFade{"HScrollBarFade", 750, 60000, 1000};
    CustomSlider HScrollbar1{"HScrollbar1", 500, 10000, 1000};   // Master Random Change Rate
    CustomSlider ctlCustomSlider2{"ctlCustomSlider2", 3, 15, 15}; // Pan Rate
    CheckBox Check13{"Check13"};                                 // Pandomania
    CheckBox Check7{"Check7"};                                   // Mute All
    TextBox txtMaximumChannels{"txtMaximumChannels", "25"};
    UpDown VScroll2{"VScroll2", 0, 9999, 25};
    ProgressBar ProgressBar1;
    std::string Label23 = "0";    // sounds processed since start
    std::string Label33 = "0";    // sounds processed ever

    // --- sound editor (Edit Sounds panel)
    CustomSlider Slider1{"Slider1", 0, 1000, 0};     // rarity (Off/On for loop categories)
    CustomSlider Slider2{"Slider2", 0, 100, 50};     // volume
    CustomSlider Slider3{"Slider3", 2, 100, 50};     // pan
    CustomSlider Slider20{"Slider20", 100, 99999, 100};  // frequency
    CustomSlider DummyBar1{"DummyBar1", 0, 1000, 0};
    CustomSlider DummyBar2{"DummyBar2", 0, 1000, 0};
    CustomSlider DummyBar3{"DummyBar3", 0, 100, 0};
    CustomSlider DummyBar20{"DummyBar20", 0, 100, 50};
    TextBox txtFrequency{"txtFrequency"};
    TextBox Text3{"Text3"};
    CheckBox Check2{"Check2"};    // Apply to All: volume
    CheckBox Check3{"Check3"};    // Apply to All: rarity
    CheckBox Check1{"Check1"};    // Apply to All: pan
    CheckBox Check10{"Check10"};  // Apply to All: frequency
    CheckBox Check25{"Check25"};  // Randomly Shift: volume
    CheckBox Check22{"Check22"};  // Randomly Shift: rarity
    CheckBox Check21{"Check21"};  // Randomly Shift: pan
    CheckBox Check8{"Check8"};    // Randomly Shift: frequency
    bool Command5Enabled = true;  // "Test Play"
    bool ListView2Enabled = true; // the sound list
    std::string Frame14Caption;   // "Edit Sounds for Environment ..."

    // --- Scenery
    CheckBox Check27{"Check27"};  // Show Image
    std::string Label29;          // sound title over the picture

    // --- services of the neighbouring subsystems (empty = nothing to do)
    std::function<void(const std::string& path, bool)> DisplayNewImage;  // pictures
    std::function<void()> PopulateSounds;            // sound list refill; default reloads SoundMatrix
    std::function<void()> RefreshListViewItemColor;  // sound list
    std::function<void()> ProbabilitySliderChanged;  // sound editor's rarity handler
    std::function<void()> RefreshMenuEnvironments;   // toolbar's environment menu
};

// The host the engine works on: the one set by SetHost, else the headless default.
EngineHost& Host();
// Makes `host` the engine's host (the caller keeps it alive); nullptr returns to the default.
void SetHost(EngineHost* host);
// A fresh headless default (tests): every control back to its design value, default handlers.
void ResetDefaultHost();

// Connects the engine's change handlers of the Preferences controls (Slider4, Check15,
// HScrollBarFade, HScrollbar1, ctlCustomSlider2, VScroll2) and the default PopulateSounds.
// The headless default has them; a window host calls this after it is made.
void ConnectEngineHandlers(EngineHost& host);

}  // namespace ml::engine
