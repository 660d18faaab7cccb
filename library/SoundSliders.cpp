// The weight, volume, pan and frequency sliders of the Edit Sounds panel: every change is stored at
// once, and a looped sound that plays is re-tuned on its running channel without a restart. Also
// the typed frequency with its spinner and "Apply", and "Test Play".
#include <QCheckBox>
#include <QLineEdit>
#include <QScrollBar>

#include <algorithm>
#include <optional>

#include "controls/ctlCustomSlider.h"
#include "engine/DX8Sound.h"
#include "platform/sound/DirectSound.h"
#include "engine/EngineState.h"
#include "engine/Guards.h"
#include "engine/PlayRules.h"
#include "engine/SoundMatrix.h"
#include "engine/Sql.h"
#include "engine/scheduler.h"
#include "library/EditSoundsPanel.h"
#include "shell/ui/MsgBox.h"
#include "state/ProgramState.h"
#include "state/ProgramTimer.h"
#include "state/Random.h"
#include "state/Steps.h"

namespace ml::library {
namespace {

// "update [<env>] set <column> = <v>" for the sound by key, or for its category.
void StoreParameter(const EditSoundsPanel::Target& t, const char* column, int v, bool category) {
    const std::string table = engine::EnvTable(t.env);
    if (category)
        engine::Execute("update " + table + " set " + column + " = ? where a = ?", {v, t.category});
    else
        engine::Execute("update " + table + " set " + column + " = ? where pk = ?", {v, t.key});
}

// Clears the flag when the scope ends, on every path.
struct ClearAtExit {
    bool& flag;
    ~ClearAtExit() { flag = false; }
};

}  // namespace

EditSoundsPanel::Target EditSoundsPanel::CurrentTarget() {
    return Target{sCurrentEnvKey, sCurrentSoundKey, sCurrentSoundName, sCurrentCategory};
}

// ---- Weight -----------------------------------------------------------------------------------------

void EditSoundsPanel::ProbabilitySliderChanged() {
    engine::EngineHost& h = host_;
    // The outer run puts the code-set mark of the sliders back as it found it when it ends: the
    // nested run raised by moving the switch sets it so that the outer run's own write returns,
    // and nothing may keep it set afterwards (the other writers, "Apply" among them, would store
    // nothing).
    std::optional<ScopedFlag> keepMark;
    if (!bProbabilitySliderBusy) keepMark.emplace(bSlidersSetByCode, bSlidersSetByCode);
    ClearAtExit endBusy{bProbabilitySliderBusy};
    if (sCurrentCategory.empty() && !bMainFormLoading) {
        h.DummyBar1.SetValue(h.Slider1.Value());
        MsgBox(QStringLiteral("Please select a sound to edit first."), vbOKOnly);
        return;
    }
    if (IsLoopCategory(sCurrentCategory)) {
        if (bProbabilitySliderBusy) {
            Step([] { modX::LoadSoundTable(); });
            Step([&] { RefreshListViewItemColor(); });
        } else if (h.Slider1.Value() >= 1 && !Check4->isChecked()) {
            // The switch snaps to On; the nested run raised by the move makes the one write.
            bProbabilitySliderBusy = true;
            Step([&] { h.Slider1.SetValue(1); });
            Step([&] { h.Slider1.SetMax(1); });
            Step([] { modX::LoadSoundTable(); });
            Step([&] { RefreshListViewItemColor(); });
        } else {
            bProbabilitySliderBusy = true;
            Step([&] { h.Slider1.SetValue(0); });
            Step([] { modX::LoadSoundTable(); });
            Step([&] { RefreshListViewItemColor(); });
        }
    } else {
        h.Slider1.SetMax(1000);
    }
    if (bProbabilitySliderBusy && !bLoadingSelectedSound) {
        bSlidersSetByCode = false;
        Step([&] { ApplyProbabilityChange(); });
        bSlidersSetByCode = true;
        Step([] { DoEvents(); });
    } else {
        ScopedFlag writing(bInProbabilityChange, true, false);
        if (!bLoadingSelectedSound) Step([&] { ApplyProbabilityChange(); });
        Step([] { DoEvents(); });
    }
}

void EditSoundsPanel::ApplyProbabilityChange() {
    // The sound and the value are the ones of the moment the change was made.
    const Target t = CurrentTarget();
    const int v = host_.Slider1.Value();
    const bool all = host_.Check3.Ticked();
    DoEvents();
    if (bSlidersSetByCode) return;
    const std::string table = engine::EnvTable(t.env);
    if (!IsLoopCategory(t.category)) {
        if (all) {
            engine::Execute("update " + table + " set c = ? where a = ?", {v, t.category});
            DoEvents();
        } else {
            engine::Execute("update " + table + " set c = ? where b = ?", {v, t.name});
        }
        DoEvents();
        if (!bLoadingSelectedSound) modX::LoadSoundTable();
        return;
    }
    if (v == 1) {
        platform::db::Recordset rs = engine::Execute("select * from " + table + " where pk = ?", {t.key});
        if (rs.eof()) return;
        if (rs.field("h").toInt(0) == 1) return;  // the loop plays already
        engine::Execute("update " + table + " set h = 0, c= 1 where pk = ?;", {t.key});
        modX::LoadSoundTable();
        engine::PlaySoundFromFile(t.key, 1, true, -1, false);
        DoEvents();
    } else if (v == 0) {
        platform::db::Recordset rs = engine::Execute("select * from " + table + " where pk = ?", {t.key});
        if (rs.eof()) return;
        const std::int64_t i = rs.field("i").toInt(0);
        const bool playing = rs.field("h").toInt(0) == 1;
        if ((rs.field("c").toInt(0) == 1 || playing) && i > 0) {
            // The channel the row names is released only when no other running loop holds it now.
            platform::db::Recordset other = engine::Execute(
                "select count(*) as n from " + table + " where h = 1 and i = ? and pk <> ?", {i, t.key});
            if (playing || other.field("n").toInt(0) == 0) DX8Sound::ReleaseChannel(static_cast<std::int32_t>(i));
        }
        engine::Execute("update " + table + " set h = 0, c= 0  where pk = ?;", {t.key});
        modX::LoadSoundTable();
        DoEvents();
    }
}

// ---- Volume, pan, frequency ---------------------------------------------------------------------------

void EditSoundsPanel::LiveUpdate(const Target& t, Parameter p, int value, std::int32_t loopFlag) {
    if (!vSoundMatrix) return;
    const int row = vSoundMatrix->findKey(t.key);
    if (row < 0) return;
    const SoundMatrix& m = *vSoundMatrix;
    const std::int64_t channel = m.at(colLoopChannel, row).toInt(0);
    const bool running = loopFlag == 1 && m.at(colLoopPlaying, row).toInt(0) == 1 && channel >= 1 &&
                         channel <= lChannelCount && DX8Sound::Buffer(static_cast<std::int32_t>(channel));
    if (running) {
        // Only the parameter that changed: the loop keeps its place, its other values and its pitch.
        const auto ch = static_cast<std::int32_t>(channel);
        const auto slot = static_cast<std::size_t>(ch);
        switch (p) {
        case Parameter::Volume:
            // A fade of the channel ends at the new volume.
            if (slot < bChannelFading.size() && slot < lChannelFadeLevel.size()) {
                bChannelFading[slot] = false;
                lChannelFadeLevel[slot] = value;
            }
            DX8Sound::SetChannelVolume(ch, value);
            break;
        case Parameter::Pan:
            DX8Sound::SetChannelPan(ch, value);
            break;
        case Parameter::Frequency:
            DX8Sound::Buffer(ch)->setFrequency(value == 0 ? platform::sound::DSBFREQUENCY_ORIGINAL : value);
            break;
        }
        return;
    }
    // Started anew with the values the row now stores (a frequency of 0 or Null: the file's own).
    const auto stored = [&](int col, std::int64_t fallback) {
        const platform::db::Value& v = m.at(col, row);
        return v.isNull() ? fallback : v.toInt(fallback);
    };
    const auto volume = static_cast<std::int32_t>(std::clamp<std::int64_t>(stored(colVolume, host_.Slider2.Value()), 0, 100));
    const auto pan = static_cast<std::int32_t>(std::clamp<std::int64_t>(stored(colPan, host_.Slider3.Value()), 0, 100));
    const auto frequency =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(stored(colFrequency, 0), 0, platform::sound::DSBFREQUENCY_MAX));
    const std::string text = m.at(colLoopChannel, row).toText("");
    std::int32_t loop = loopFlag;
    DX8Sound::PlaySound(t.key, volume, pan, loop, text, frequency, row);
}

void EditSoundsPanel::VolumeSliderChanged() {
    DoEvents();
    host_.DummyBar2.SetValue(host_.Slider2.Value());
    ApplyVolumeChange();
    DoEvents();
}

void EditSoundsPanel::ApplyVolumeChange() {
    if (bSlidersSetByCode) return;
    // The sound, the value and its scope are those of the moment the change was made.
    const Target t = CurrentTarget();
    const int v = host_.Slider2.Value();
    const bool all = host_.Check2.Ticked();
    const bool switchedOn = host_.Slider1.Value() != 0;
    DoEvents();
    engine::Wait_For_Buffer_Processing_To_Stop();
    Step([&] { StoreParameter(t, "d", v, all); });
    Step([] { modX::LoadSoundTable(); });
    if (!IsLoopCategory(t.category)) {
        engine::Resume_Buffer_Processing();
        return;
    }
    if (!switchedOn) return;
    if (!vSoundMatrix || vSoundMatrix->findKey(t.key) < 0) return;
    {
        ScopedFlag preview(bPreviewVolume, true, false);
        Step([&] { LiveUpdate(t, Parameter::Volume, v, 1); });
        DoEvents();
    }
    engine::Resume_Buffer_Processing();
}

void EditSoundsPanel::PanSliderChanged() {
    host_.DummyBar3.SetValue(host_.Slider3.Value());
    ApplyPanChange();
}

void EditSoundsPanel::ApplyPanChange() {
    if (bSlidersSetByCode || bRandomShiftSetByCode) return;
    const Target t = CurrentTarget();
    const int v = host_.Slider3.Value();
    const bool all = host_.Check1.Ticked();
    const bool switchedOn = host_.Slider1.Value() != 0;
    engine::Wait_For_Buffer_Processing_To_Stop();
    DoEvents();
    Step([&] { StoreParameter(t, "e", v, all); });
    Step([] { modX::LoadSoundTable(); });
    if (!IsLoopCategory(t.category)) {
        engine::Resume_Buffer_Processing();
        return;
    }
    if (!switchedOn) return;
    if (!vSoundMatrix || vSoundMatrix->findKey(t.key) < 0) return;
    {
        ScopedFlag preview(bPreviewPan, true, false);
        Step([&] { LiveUpdate(t, Parameter::Pan, v, 1); });
    }
    DoEvents();
    engine::Resume_Buffer_Processing();
}

void EditSoundsPanel::FrequencySliderChanged() {
    host_.DummyBar20.SetValue(host_.Slider20.Value());
    host_.txtFrequency.SetText(std::to_string(host_.Slider20.Value()));
    slider20_clack();
}

void EditSoundsPanel::slider20_clack() {
    host_.txtFrequency.SetText(std::to_string(host_.Slider20.Value()));
    if (bSlidersSetByCode) return;
    // The sound, the rate and its scope are taken when the change begins, before any event runs.
    const Target t = CurrentTarget();
    const int v = host_.Slider20.Value();
    const bool all = host_.Check10.Ticked();
    const bool switchedOn = host_.Slider1.Value() != 0;
    DoEvents();
    engine::Wait_For_Buffer_Processing_To_Stop();
    Step([&] { StoreParameter(t, "Frequency", v, all); });
    host_.txtFrequency.SetText(std::to_string(host_.Slider20.Value()));
    if (!bLoadingSelectedSound) Step([] { modX::LoadSoundTable(); });
    if (!vSoundMatrix || vSoundMatrix->findKey(t.key) < 0) return;
    {
        ScopedFlag preview(bPreviewFrequency, true, false);
        if (switchedOn) Step([&] { LiveUpdate(t, Parameter::Frequency, v, IsLoopCategory(t.category) ? 1 : 0); });
        DoEvents();
    }
    engine::Resume_Buffer_Processing();
}

// ---- Typed frequency ------------------------------------------------------------------------------------

bool EditSoundsPanel::FilterFrequencyKey(int keyAscii) {
    const bool digit = keyAscii >= '0' && keyAscii <= '9';
    if (!digit && keyAscii != 8) return true;
    const QString current = txtFrequency->text();
    bool ok = false;
    const double value = current.trimmed().toDouble(&ok);
    if (ok && value > 99999) {
        host_.txtFrequency.SetText(sLastGoodFrequency.toStdString());
        return true;
    }
    sLastGoodFrequency = current;
    return false;
}

void EditSoundsPanel::SpinFrequency() {
    if (bRecentringSpinner) return;
    bool ok = false;
    const qlonglong typed = txtFrequency->text().trimmed().toLongLong(&ok);
    if (ok) lSpinFrequency = static_cast<std::int32_t>(std::clamp<qlonglong>(typed, INT32_MIN, INT32_MAX));
    const int spin = VScroll1->value();
    if (spin >= 2) {
        if (lSpinFrequency < 99999) host_.txtFrequency.SetText(std::to_string(++lSpinFrequency));
    } else if (spin <= 0) {
        if (lSpinFrequency > 100) host_.txtFrequency.SetText(std::to_string(--lSpinFrequency));
    }
    ScopedFlag recentring(bRecentringSpinner, true, false);
    VScroll1->setValue(1);
}

void EditSoundsPanel::ApplyCustomFrequency() {
    bool ok = false;
    const qlonglong typed = txtFrequency->text().trimmed().toLongLong(&ok);
    if (ok) host_.Slider20.SetValue(static_cast<int>(std::clamp<qlonglong>(typed, INT32_MIN, INT32_MAX)));
    slider20_clack();
}

void EditSoundsPanel::TestPlaySound() {
    if (bKeyHeld) return;
    if (IsLoopCategory(sCurrentCategory)) return;
    Randomize();
    {
        ScopedFlag whileMuted(bPlayWhileMuted, true, false);
        Step([] { engine::PlaySoundFromFile(sCurrentSoundKey, 0, true, -1, false); });
    }
    DoEvents();
}

}  // namespace ml::library
