#include "engine/Loops.h"
#include "state/Steps.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "state/ProgramState.h"
#include "state/ProgramTimer.h"
#include "engine/DX8Sound.h"
#include "engine/EngineHost.h"
#include "engine/EngineState.h"
#include "engine/EngineTimers.h"
#include "engine/Guards.h"
#include "engine/PlayRules.h"
#include "engine/SoundMatrix.h"
#include "engine/Sql.h"
#include "engine/scheduler.h"

namespace ml {
namespace {

struct LoopRow {
    std::string key;
    std::string title;
};

std::vector<LoopRow> LoopRows(const std::string& sql) {
    std::vector<LoopRow> out;
    for (platform::db::Recordset rs = engine::Execute(sql); !rs.eof(); rs.moveNext())
        out.push_back({rs.field("pk").toText(""), rs.field("b").toText("")});
    return out;
}

void ShowLookAlikes(bool show) {
    engine::EngineHost& h = engine::Host();
    h.Text3.visible = show;
    h.txtFrequency.visible = !show;
    const std::pair<engine::CustomSlider*, engine::CustomSlider*> pairs[] = {
        {&h.Slider1, &h.DummyBar1}, {&h.Slider2, &h.DummyBar2}, {&h.Slider3, &h.DummyBar3}, {&h.Slider20, &h.DummyBar20}};
    for (auto [slider, dummy] : pairs) {
        if (show) dummy->SetValue(slider->Value());
        dummy->visible = show;
        slider->visible = !show;
    }
}

}  // namespace

namespace modX {

void StartLoopedSounds() {
    engine::EngineHost& host = engine::Host();
    // No scheduler starts a sound while the loops start.
    engine::Timer2().SetEnabled(false);
    engine::Timer1().SetEnabled(false);
    // No loop is marked as playing.
    const std::string table = engine::EnvTable(sCurrentEnvKey);
    engine::Execute("update " + table + " set h = 0;");
    LoadSoundTable();
    // The pointer shows the wait; the mark of the loop start ends with it, also on a failure.
    struct Starting {
        Starting() { bStartingLoops = true; }
        ~Starting() { bStartingLoops = false; }
    } starting;
    host.mousePointer = 11;
    ShowLookAlikes(true);
    // The selection stays the user's: each loop is handed to the play routine by its key, and the
    // current sound names a loop only for the moment its row is recoloured (no event runs then).
    auto recolour = [&host](const LoopRow& r, const char* category) {
        if (!host.RefreshListViewItemColor) return;
        struct Keep {
            std::string key = sCurrentSoundKey, name = sCurrentSoundName, category = sCurrentCategory;
            ~Keep() {
                sCurrentSoundKey = key;
                sCurrentSoundName = name;
                sCurrentCategory = category;
            }
        } keep;
        sCurrentSoundKey = r.key;
        sCurrentSoundName = r.title;
        sCurrentCategory = category;
        host.RefreshListViewItemColor();
    };
    // Sound loops whose file is present.
    for (const LoopRow& r : LoopRows("select * from " + table + " where a= 'Sound Loops' and c = 1 and loaded = 1")) {
        recolour(r, "Sound Loops");
        const std::string key = TrimBlanks(r.key);
        std::error_code ec;
        if (engine::IsSafeSoundKey(key) && std::filesystem::exists(sSoundFolder + key + ".msf", ec))
            engine::PlaySoundFromFile(r.key, 1, true, -1, false);
    }
    // Brainwaves.
    for (const LoopRow& r : LoopRows("select * from " + table + " where a= 'Brainwaves'  and c = 1")) {
        recolour(r, "Brainwaves");
        engine::PlaySoundFromFile(r.key, 1, true, -1, false);
    }
    ShowLookAlikes(false);
    // The normal pointer again.
    host.mousePointer = 0;
    bStartingLoops = false;
    DoEvents();
    // The schedulers run again.
    engine::Timer2().SetEnabled(true);
    engine::Timer1().SetEnabled(true);
}

}  // namespace modX

namespace engine {

void StepLoopFades() {
    bool any = false;
    const std::size_t n = std::min({bChannelFading.size(), lChannelFadeTarget.size(), lChannelFadeLevel.size(),
                                    lChannelFadeOut.size(), static_cast<std::size_t>(std::max(lChannelCount, -1) + 1)});
    for (std::size_t i = 0; i < n; ++i) {
        if (!bChannelFading[i]) continue;
        const auto slot = static_cast<std::int32_t>(i);
        Timer12().SetInterval(static_cast<int>(std::lround(Host().HScrollBarFade.Value() / static_cast<double>(lFadeDivisor))));
        any = true;
        if (lChannelFadeTarget[i] > lChannelFadeLevel[i] && lChannelFadeOut[i] != 1) {
            lChannelFadeLevel[i] += 2;
            DX8Sound::SetChannelVolume(slot, lChannelFadeLevel[i]);
        } else if (lChannelFadeOut[i] == 1) {
            lChannelFadeLevel[i] -= 2;
            if (lChannelFadeLevel[i] <= 0) {
                bChannelFading[i] = false;
                lChannelFadeLevel[i] = 0;
                lChannelFadeOut[i] = 0;
                if (auto* b = DX8Sound::Buffer(slot)) b->stop();
            } else {
                bChannelFading[i] = true;
                DX8Sound::SetChannelVolume(slot, lChannelFadeLevel[i]);
            }
        } else {
            bChannelFading[i] = false;
        }
    }
    if (!any) {
        // Nothing fades: the timer rests until a fade is marked (a loop that fades in, an
        // environment's activation after the old loops were marked to fade out).
        Timer12().SetInterval(1000);
        Timer12().Rest();
    }
}

void UpdateFadeRateSlider() {
    bFadeSliderSetByCode = true;
    try {
        platform::db::Recordset rs = Execute("select FadeRate from e where b = ?", {sCurrentEnvKey});
        if (!rs.eof() && !rs.field("FadeRate").isNull()) {
            const auto v = rs.field("FadeRate").toInt(1000);
            Host().HScrollBarFade.SetValue(static_cast<int>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)));
        }
    } catch (const std::exception&) {
    }
    bFadeSliderSetByCode = false;
}

void ToggleMuteAll() {
    static std::string savedCategory;
    savedCategory = sCurrentCategory;
    EngineHost& host = Host();
    if (host.Check7.Ticked()) {
        try {
            modX::ResetAllChannels();
        } catch (const std::exception&) {
        }
        host.Command5Enabled = !IsLoopCategory(sCurrentCategory);
    } else {
        // The schedulers rested while muted, and the one-shots they may draw now are decoded.
        WakeSchedulers();
        DX8Sound::PrefetchSoundTable();
        try {
            modX::StartLoopedSounds();
        } catch (const std::exception&) {
        }
        sCurrentCategory = savedCategory;
    }
}

}  // namespace engine
}  // namespace ml
