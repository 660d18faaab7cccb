// Loading the selected sound into the Edit Sounds panel, and the press-and-hold preview of its
// picture.
#include <QCheckBox>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>

#include <cmath>
#include <optional>

#include "controls/Twips.h"
#include "controls/ctlCustomSlider.h"
#include "engine/DX8Sound.h"
#include "engine/EngineState.h"
#include "engine/Guards.h"
#include "engine/PlayRules.h"
#include "engine/SoundMatrix.h"
#include "engine/Sql.h"
#include "library/EditSoundsPanel.h"
#include "library/SoundLibrary.h"
#include "platform/sound/SoundFile.h"
#include "state/FrameState.h"
#include "state/ProgramState.h"
#include "state/ProgramTimer.h"
#include "state/Random.h"
#include "state/Steps.h"

namespace ml::library {
namespace {

using platform::db::Value;

int ClampInt(std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)); }

double Wd(const QWidget* w) { return PixelsToTwips(w->width()); }

// The rate of the sound's file, read from its header (the samples are not decoded), or nothing
// when the file is missing or is not a sound file the sound layer plays.
std::optional<int> FileRate(const std::string& pk) {
    if (!engine::IsSafeSoundKey(pk)) return std::nullopt;
    platform::sound::StreamedFile format;
    const platform::sound::DecodeResult r =
        platform::sound::probeWaveFile(sSoundFolder + pk + ".msf", platform::sound::kMaxStreamedFrames, format);
    if (r.error != platform::sound::DecodeError::None || format.sampleRate == 0) return std::nullopt;
    return static_cast<int>(format.sampleRate);
}

}  // namespace

void EditSoundsPanel::ShowTitleLabels(const std::string& title) {
    Ctx().pictures().ShowSoundTitle(title);
    host_.Label29 = title;
}

void EditSoundsPanel::ShowSelectedSound() {
    Randomize();
    DoEvents();
    if (bSoundListKeyDown) return;
    DoEvents();
    // The sound to show. When events that run while the panel fills select another sound, that
    // selection's own run loads it, and this run stops where it stands: it never puts the earlier
    // sound's values on the panel of the new one (where their change handlers would store them).
    const std::string key = sCurrentSoundKey;
    const std::string category = sCurrentCategory;
    auto moved = [&] { return sCurrentSoundKey != key || sCurrentCategory != category; };
    ScopedFlag loading(bLoadingSelectedSound, true, false);

    int found = -1;
    if (vSoundMatrix) {
        for (int row = 0; vSoundMatrix && row < vSoundMatrix->rows(); ++row) {
            const SoundMatrix& m = *vSoundMatrix;
            if (m.at(colCategory, row).toText("") == category && m.key(row) == TrimBlanks(key)) {
                found = row;
                break;
            }
            DoEvents();
            if (moved()) return;
        }
    }
    Value neverCell;
    if (found >= 0) {
        // The panel reads a copy of the row: events run while it fills and may reload the table.
        std::vector<Value> row(kSoundColumnCount);
        for (int c = 0; c < kSoundColumnCount; ++c) row[static_cast<std::size_t>(c)] = vSoundMatrix->at(c, found);
        auto col = [&](int c) -> const Value& { return row[static_cast<std::size_t>(c)]; };
        const std::string pk = TrimBlanks(col(colKey).toText(""));
        const std::string title = col(colTitle).toText("");
        neverCell = col(colNeverPlay);
        shownKey_ = TrimBlanks(key);
        // Coordinates.
        Step([&] {
            platform::db::Recordset rs = engine::Execute("select * from geodata where pk = ?", {pk});
            if (!rs.eof()) {
                TextLat->setText(QString::fromStdString(rs.field("lat").toText("")));
                Textlon->setText(QString::fromStdString(rs.field("lon").toText("")));
            } else {
                TextLat->setText(QString());
                Textlon->setText(QString());
            }
        });
        // Title labels over the pictures.
        Step([&] { ShowTitleLabels(title); });
        // Notes.
        Step([&] { Text4->setPlainText(QString::fromStdString(col(colNote).toText(""))); });
        // Picture.
        Step([&] {
            const std::string link = col(colImageLink).toText("");
            if (!col(colImageLink).isNull() && !TrimBlanks(link).empty()) {
                if (title.empty()) {
                    Label16->setText(QString());
                    imgx->hide();
                } else {
                    Label16->setText(QString::fromStdString(title));
                    picMain->hide();
                    Ctx().pictures().LoadThumbnail(QString::fromStdString(link), picMain, imgx);
                    imgx->show();
                    Label16->setToolTip(QString::fromStdString(link));
                }
            } else {
                Label16->setText(QString());
                Label16->setToolTip(QString());
                imgx->hide();
            }
        });
        // Location.
        Step([&] { Text5->setPlainText(QString::fromStdString(col(colLocation).toText(""))); });
        // The title over the full-screen slideshow.
        Step([&] { Ctx().pictures().ShowTitleOverSlideshow(title); });
        // From here to the pan's final value the sliders and boxes are set by code.
        ScopedFlag byCode(bSlidersSetByCode, true, false);
        // Never play.
        {
            ScopedFlag neverByCode(bNeverPlaySetByCode, true, false);
            Step([&] { Check4->setChecked(col(colNeverPlay).toInt(0) == 1); });
        }
        // The range of the weight slider: a switch for the loop categories. The slider refuses a
        // Min above its Max and a Max not above its Min, so the order matters.
        Step([&] {
            if (IsLoopCategory(category)) {
                host_.Slider1.SetMin(0);
                SyncSlider(Slider1, host_.Slider1);
                DoEvents();
                if (moved()) return;
                Label5->setText(QStringLiteral("Off"));
                Label4->setText(QStringLiteral("On"));
                if (1 > host_.Slider1.min) {
                    host_.Slider1.SetMax(1);
                    host_.Slider1.value = std::min(host_.Slider1.value, 1);
                }
                SyncSlider(Slider1, host_.Slider1);
                DoEvents();
            } else {
                Label5->setText(QStringLiteral("Often"));
                Label4->setText(QStringLiteral("Rare"));
                host_.Slider1.SetMax(1000);
                if (2 <= host_.Slider1.max) host_.Slider1.SetMin(2);
                SyncSlider(Slider1, host_.Slider1);
            }
        });
        if (moved()) return;
        // A loop stored with a weight above 1 counts as switched off (in the array only).
        Value weight = col(colRarity);
        if (IsLoopCategory(col(colCategory).toText("")) && weight.toInt(0) > 1) {
            weight = Value(0);
            Step([&] {
                if (vSoundMatrix && vSoundMatrix->hasRow(found)) vSoundMatrix->at(colRarity, found) = Value(0);
            });
        }
        Step([&] {
            if (IsLoopCategory(col(colCategory).toText("")) && col(colNeverPlay).toInt(0) == 1)
                host_.Slider1.SetValue(0);
            else if (!weight.isNull())
                host_.Slider1.SetValue(ClampInt(weight.toInt(0)));
        });
        Step([&] {
            if (!col(colVolume).isNull()) host_.Slider2.SetValue(ClampInt(col(colVolume).toInt(0)));
        });
        Step([&] {
            if (!col(colPan).isNull()) host_.Slider3.SetValue(ClampInt(col(colPan).toInt(0)));
        });
        // A stored frequency of 0 or Null plays the file at its own rate: the panel shows that rate,
        // so that what it shows is what is heard, and an "Apply" keeps the pitch.
        Step([&] {
            const Value& f = col(colFrequency);
            if (f.isNull() || f.toInt(-1) == 0) {
                if (const std::optional<int> rate = FileRate(pk)) {
                    host_.Slider20.SetValue(*rate);
                    return;
                }
            }
            if (!f.isNull()) host_.Slider20.SetValue(ClampInt(f.toInt(0)));
        });
        Step([&] { host_.txtFrequency.SetText(std::to_string(host_.Slider20.Value())); });
        // The "Randomly Shift" boxes.
        {
            ScopedFlag shiftByCode(bRandomShiftSetByCode, true, false);
            Step([&] {
                if (!bLoadingSelectedSound) modX::LoadSoundTable();
            });
            const std::pair<engine::CheckBox*, int> boxes[] = {{&host_.Check25, colApplyRandomVolume},
                                                               {&host_.Check22, colApplyRandomProbability},
                                                               {&host_.Check21, colApplyRandomPan},
                                                               {&host_.Check8, colApplyRandomFrequency}};
            for (auto [box, c] : boxes) {
                Step([&] {
                    if (!col(c).isNull()) box->SetValue(ClampInt(col(c).toInt(0)));
                });
            }
        }
        DoEvents();
        if (moved()) return;
        // A pan that drifts shows a random position; nothing is stored.
        DoEvents();
        if (moved()) return;
        Step([&] {
            if (host_.Check21.Ticked())
                host_.Slider3.SetValue(static_cast<int>(std::nearbyint(Rnd() * host_.Slider3.max - 1)));
            else if (!col(colPan).isNull())
                host_.Slider3.SetValue(ClampInt(col(colPan).toInt(0)));
        });
    }
    bSlidersSetByCode = false;
    if (found < 0) return;
    if (IsLoopCategory(category) && host_.Slider1.Value() == 0) return;
    DoEvents();
    if (moved() || bMainFormLoading) return;
    // The preview.
    // A Null never-play value does not count as "may play".
    const bool neverPlay = neverCell.isNull() || neverCell.toInt(0) == 1;
    const bool doNotPlayTicked = Ctx().frame().DoNotPlayOnSelection();
    if ((!neverPlay && !doNotPlayTicked && !bSuppressSelectionPreview && !Ctx().environments().ResettingEnvironment()) ||
        bStartingLoops) {
        Step([&] { engine::PlaySoundFromFile(key, IsLoopCategory(category) ? 1 : 0, true, -1, false); });
    }
    bLoadingSelectedSound = false;
    DoEvents();
}

// ---- Picture preview --------------------------------------------------------------------------------

void EditSoundsPanel::BeginSoundImagePreview() {
    if (Label16->text().isEmpty() || Label16->text() == QStringLiteral("None")) return;
    setTitle(QString());
    setFlat(true);
    Image9->hide();
    Frame24->hide();
    Frame14->hide();
    Image9->setScaledContents(false);
    QImageReader reader(Label16->toolTip());
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    const QPixmap picture = image.isNull() ? QPixmap() : QPixmap::fromImage(image);
    double w = PixelsToTwips(picture.width());
    double h = PixelsToTwips(picture.height());
    const double fw = Wd(Frame14);
    const double fh = PixelsToTwips(Frame14->height());
    if (w > fw && w > 0) {
        h = h * fw / w;
        w = fw;
    }
    if (h > fh && h > 0) {
        w = fh / h * w;
        h = fh;
    }
    Image9->setPixmap(picture.isNull() ? QPixmap()
                                       : picture.scaled(std::max(1, TwipsToPixels(w)), std::max(1, TwipsToPixels(h)),
                                                        Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    PlaceInTwips(Image9, fw / 2 - w / 2, fh / 2 - h / 2 + 100, w, h);
    Image9->show();
    Image9->raise();
}

void EditSoundsPanel::EndSoundImagePreview() {
    Image9->hide();
    Frame14->show();
    Frame24->show();
    setTitle(QStringLiteral("Edit Sounds"));
    setFlat(false);
}

void EditSoundsPanel::HideSoundImagePreview() { EndSoundImagePreview(); }

void EditSoundsPanel::EditWave() {
    Step([] {
        engine::Execute("select pk from " + engine::EnvTable(sCurrentEnvKey) + " where b = ?", {sCurrentSoundName});
    });
}

}  // namespace ml::library
