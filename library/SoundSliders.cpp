// The weight, volume, pan and frequency sliders of the Edit Sounds panel: every change is stored at
// once, and a looped sound that plays is re-tuned on its running channel without a restart. Also
// the typed frequency with its spinner and "Apply", and "Test Play".
#include <QCheckBox>
#include <QLineEdit>
#include <QScrollBar>

#include <algorithm>

#include "controls/ctlCustomSlider.h"
#include "engine/DX8Sound.h"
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

// "update [<env>] set <column> = <v>" for the selected sound by key, or for its category.
void StoreParameter(const char* column, int v, bool category) {
    const std::string table = engine::EnvTable(sCurrentEnvKey);
    if (category)
        engine::Execute("update " + table + " set " + column + " = ? where a = ?", {v, sCurrentCategory});
    else
        engine::Execute("update " + table + " set " + column + " = ? where pk = ?", {v, sCurrentSoundKey});
}

}  // namespace

// ---- Weight -----------------------------------------------------------------------------------------

void EditSoundsPanel::ProbabilitySliderChanged() {
    engine::EngineHost& h = host_;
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
        bInProbabilityChange = true;
        if (!bLoadingSelectedSound) Step([&] { ApplyProbabilityChange(); });
        Step([] { DoEvents(); });
        bInProbabilityChange = false;
    }
    bProbabilitySliderBusy = false;
}

void EditSoundsPanel::ApplyProbabilityChange() {
    DoEvents();
    if (bSlidersSetByCode) return;
    const int v = host_.Slider1.Value();
    const std::string table = engine::EnvTable(sCurrentEnvKey);
    if (!IsLoopCategory(sCurrentCategory)) {
        if (host_.Check3.Ticked()) {
            engine::Execute("update " + table + " set c = ? where a = ?", {v, sCurrentCategory});
            DoEvents();
        } else {
            engine::Execute("update " + table + " set c = ? where b = ?", {v, sCurrentSoundName});
        }
        DoEvents();
        if (!bLoadingSelectedSound) modX::LoadSoundTable();
        return;
    }
    if (v == 1) {
        platform::db::Recordset rs = engine::Execute("select * from " + table + " where pk = ?", {sCurrentSoundKey});
        if (rs.eof()) return;
        if (rs.field("h").toInt(0) == 1) return;  // the loop plays already
        engine::Execute("update " + table + " set h = 0, c= 1 where pk = ?;", {sCurrentSoundKey});
        modX::LoadSoundTable();
        engine::PlaySoundFromFile(sCurrentSoundKey, 1, true, -1, false);
        DoEvents();
    } else if (v == 0) {
        platform::db::Recordset rs = engine::Execute("select * from " + table + " where pk = ?", {sCurrentSoundKey});
        if (rs.eof()) return;
        const std::int64_t i = rs.field("i").toInt(0);
        const bool playing = rs.field("h").toInt(0) == 1;
        if ((rs.field("c").toInt(0) == 1 || playing) && i > 0) {
            // The channel the row names is released only when no other running loop holds it now.
            platform::db::Recordset other = engine::Execute(
                "select count(*) as n from " + table + " where h = 1 and i = ? and pk <> ?", {i, sCurrentSoundKey});
            if (playing || other.field("n").toInt(0) == 0) DX8Sound::ReleaseChannel(static_cast<std::int32_t>(i));
        }
        engine::Execute("update " + table + " set h = 0, c= 0  where pk = ?;", {sCurrentSoundKey});
        modX::LoadSoundTable();
        DoEvents();
    }
}

// ---- Volume, pan, frequency ---------------------------------------------------------------------------

void EditSoundsPanel::LiveUpdate(std::int32_t loopFlag) {
    const int row = modX::FindSoundRow();
    if (row < 0) return;
    std::string channel;
    Step([&] { channel = vSoundMatrix->at(colLoopChannel, row).toText(""); });
    std::int32_t loop = loopFlag;
    DX8Sound::PlaySound(sCurrentSoundKey, host_.Slider2.Value(), host_.Slider3.Value(), loop, channel,
                        host_.Slider20.Value(), row);
}

void EditSoundsPanel::VolumeSliderChanged() {
    DoEvents();
    host_.DummyBar2.SetValue(host_.Slider2.Value());
    ApplyVolumeChange();
    DoEvents();
}

void EditSoundsPanel::ApplyVolumeChange() {
    if (bSlidersSetByCode) return;
    DoEvents();
    engine::Wait_For_Buffer_Processing_To_Stop();
    Step([&] { StoreParameter("d", host_.Slider2.Value(), host_.Check2.Ticked()); });
    Step([] { modX::LoadSoundTable(); });
    if (!IsLoopCategory(sCurrentCategory)) {
        engine::Resume_Buffer_Processing();
        return;
    }
    if (host_.Slider1.Value() == 0) return;
    if (modX::FindSoundRow() < 0) return;
    bPreviewVolume = true;
    Step([&] { LiveUpdate(1); });
    DoEvents();
    bPreviewVolume = false;
    engine::Resume_Buffer_Processing();
}

void EditSoundsPanel::PanSliderChanged() {
    host_.DummyBar3.SetValue(host_.Slider3.Value());
    ApplyPanChange();
}

void EditSoundsPanel::ApplyPanChange() {
    if (bSlidersSetByCode || bRandomShiftSetByCode) return;
    engine::Wait_For_Buffer_Processing_To_Stop();
    DoEvents();
    Step([&] { StoreParameter("e", host_.Slider3.Value(), host_.Check1.Ticked()); });
    Step([] { modX::LoadSoundTable(); });
    if (!IsLoopCategory(sCurrentCategory)) {
        engine::Resume_Buffer_Processing();
        return;
    }
    if (host_.Slider1.Value() == 0) return;
    if (modX::FindSoundRow() < 0) return;
    bPreviewPan = true;
    Step([&] { LiveUpdate(1); });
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
    // The sound is the one selected when the change began.
    const std::string category = sCurrentCategory;
    DoEvents();
    engine::Wait_For_Buffer_Processing_To_Stop();
    Step([&] { StoreParameter("Frequency", host_.Slider20.Value(), host_.Check10.Ticked()); });
    host_.txtFrequency.SetText(std::to_string(host_.Slider20.Value()));
    if (!bLoadingSelectedSound) Step([] { modX::LoadSoundTable(); });
    if (modX::FindSoundRow() < 0) return;
    bPreviewFrequency = true;
    if (host_.Slider1.Value() != 0) Step([&] { LiveUpdate(IsLoopCategory(category) ? 1 : 0); });
    DoEvents();
    bPreviewFrequency = false;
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
    bRecentringSpinner = true;
    VScroll1->setValue(1);
    bRecentringSpinner = false;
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
    bPlayWhileMuted = true;
    Step([] { engine::PlaySoundFromFile(sCurrentSoundKey, 0, true, -1, false); });
    bPlayWhileMuted = false;
    DoEvents();
}

}  // namespace ml::library
