/*
 * Control setters store the new value before calling the attached handler, so a handler that reads
 * the control sees it. Host() returns the object given to SetHost, or else a default built and
 * wired on first use.
 */
#include "engine/EngineHost.h"

#include <algorithm>
#include <memory>

#include "engine/Activation.h"
#include "engine/SoundMatrix.h"

namespace ml::engine {

void CustomSlider::SetValue(int v) {
    // Ordering the bounds keeps std::clamp defined when min exceeds max: with min 10 and max 3,
    // writing 12 stores 10.
    value = std::clamp(v, std::min(min, max), std::max(min, max));
    if (changed) changed();
}

void CheckBox::SetValue(int v) {
    if (v < 0 || v > 2 || v == value) return;
    value = v;
    if (click) click();
}

void TextBox::SetText(const std::string& t) {
    // Ends the recursion when a change handler writes the same text back.
    if (t == text) return;
    text = t;
    if (change) change();
}

void UpDown::SetValue(int v) {
    // Clamping precedes the comparison, so writing 10000 at the top of 0..9999 raises nothing.
    v = std::clamp(v, std::min(min, max), std::max(min, max));
    if (v == value) return;
    value = v;
    if (change) change();
}

EngineHost::EngineHost() = default;

void ConnectEngineHandlers(EngineHost& host) {
    host.Slider4.changed = [] { MasterProbabilitySliderChanged(); };
    host.Check15.click = [] { ToggleFadeLoopedSounds(); };
    host.HScrollBarFade.changed = [] { FadeRateSliderChanged(); };
    host.HScrollbar1.changed = [] { RandomRateSliderChanged(); };
    host.ctlCustomSlider2.changed = [] { SavePanRate(); };
    host.VScroll2.change = [] { SpinMaxChannels(); };
    // A refill assigned before this call is kept.
    if (!host.PopulateSounds) host.PopulateSounds = [] { modX::LoadSoundTable(); };
}

namespace {

std::unique_ptr<EngineHost>& DefaultHost() {
    static std::unique_ptr<EngineHost> h;
    if (!h) {
        h = std::make_unique<EngineHost>();
        ConnectEngineHandlers(*h);
    }
    return h;
}

EngineHost* gHost = nullptr;

}  // namespace

EngineHost& Host() { return gHost ? *gHost : *DefaultHost(); }

void SetHost(EngineHost* host) { gHost = host; }

void ResetDefaultHost() {
    // Destroys the previous default, so references to it must not be kept across this call.
    DefaultHost() = std::make_unique<EngineHost>();
    ConnectEngineHandlers(*DefaultHost());
}

}  // namespace ml::engine
