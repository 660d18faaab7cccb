// The sound list ListView2: one row per row of SoundMatrix, coloured by the sound's state; its
// refill, its clicks and its keys.
#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QTreeWidget>

#include "controls/Twips.h"
#include "controls/ctlCustomSlider.h"
#include "engine/EngineState.h"
#include "engine/SoundMatrix.h"
#include "library/EditSoundsPanel.h"
#include "controls/Mod_LView1.h"
#include "state/ProgramState.h"
#include "state/ProgramTimer.h"
#include "state/Steps.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

namespace ml::library {
namespace {

QString Cell(const SoundMatrix& m, int col, int row) {
    return QString::fromStdString(TrimBlanks(m.at(col, row).toText("")));
}

// Set for the scope, cleared when it ends on every path.
struct Flag : ScopedFlag {
    explicit Flag(bool& flag) : ScopedFlag(flag, true, false) {}
};

}  // namespace

void EditSoundsPanel::FillSoundListView() {
    modX::LoadSoundTable();
    if (!vSoundMatrix) return;
    const SoundMatrix& m = *vSoundMatrix;
    ListView2->clear();
    ListView2->setColumnCount(2);
    ListView2->setHeaderLabels({QStringLiteral("Sound Name"), QStringLiteral("Category")});
    QTreeWidgetItem* last = nullptr;
    for (int i = 0; i < m.rows(); ++i) {
        auto* item = new Mod_LView1::ListViewItem(ListView2);
        last = item;
        item->setText(0, Cell(m, colTitle, i));
        item->setData(0, Mod_LView1::kTagRole, Cell(m, colKey, i));
        item->setData(0, Mod_LView1::kCheckedRole, true);
        const std::string category = m.at(colCategory, i).toText("");
        const bool loopRuns = IsLoopCategory(category) && m.at(colLoopPlaying, i).toInt(0) == 1;
        std::int32_t color = loopRuns ? lLoopPlayingColor : lCanPlayColor;
        {
            Flag code(bNeverPlaySetByCode);
            if (m.at(colNeverPlay, i).toInt(0) == 1) {
                color = lNeverPlayColor;
                Check4->setChecked(true);
            } else {
                Check4->setChecked(false);
            }
        }
        item->setText(1, Cell(m, colCategory, i));
        Mod_LView1::SetItemColor(item, color);
    }
    Mod_LView1::ApplySort(ListView2);
    if (last) {
        ListView2->setCurrentItem(last);
        ListView2->scrollToItem(last);
    }
    ListView2->setUpdatesEnabled(false);
    ListView2->setColumnWidth(0, TwipsToPixels(2150));
    ListView2->setColumnWidth(1, TwipsToPixels(2000));
    ListView2->setUpdatesEnabled(true);
}

void EditSoundsPanel::PopulateSounds() {
    FillSoundListView();
    const int index = lSoundListIndex - 1;
    if (index < 0 || index >= ListView2->topLevelItemCount()) return;
    QTreeWidgetItem* item = ListView2->topLevelItem(index);
    ListView2->setCurrentItem(item);
    Flag filling(bFillingSoundList);
    SelectSound(item);
}

void EditSoundsPanel::SelectSound(QTreeWidgetItem* item) {
    if (!item) return;
    {
        Flag code(bRandomShiftSetByCode);
        Check5->setChecked(false);
        host_.Check25.SetValue(0);
        host_.Check22.SetValue(0);
        host_.Check21.SetValue(0);
        lSoundListIndex = ListView2->indexOfTopLevelItem(item) + 1;
    }
    sCurrentSoundKey = Mod_LView1::TagText(item).toStdString();
    sCurrentCategory = item->text(1).toStdString();
    sCurrentSoundName = item->text(0).toStdString();
    Command2->setEnabled(!IsLoopCategory(sCurrentCategory));
    ListView2->scrollToItem(item);
    if (!IsLoopCategory(sCurrentCategory)) {
        Flag loading(bLoadingSelectedSound);
        {
            Flag suppress(bSuppressSelectionPreview);
            Flag selecting(bSelectingSound);
            host_.Command5Enabled = true;
            Command5->setEnabled(true);
            Label5->setText(QStringLiteral("Often"));
            Label4->setText(QStringLiteral("Rare"));
            host_.Slider1.SetMax(1000);
            SyncSlider(Slider1, host_.Slider1);
            DoEvents();
        }
        ShowSelectedSound();
    } else {
        Step([&] {
            host_.Command5Enabled = false;
            Command5->setEnabled(false);
            Label5->setText(QStringLiteral("Off"));
            Label4->setText(QStringLiteral("On"));
        });
        Step([] { DoEvents(); });
        Step([&] { ShowSelectedSound(); });
    }
}

void EditSoundsPanel::SortSoundList(int column) {
    if (column == 1 || column == 2) Mod_LView1::SortListViewByColumn(ListView2, column, QString());
}

void EditSoundsPanel::NoteSoundListKey(int keyCode) {
    bSoundListKeyDown = true;
    lSoundListKeyCode = keyCode;
    // The release may reach another widget (a Tab moves the focus on before its release): the
    // application's key events are watched until the key ends.
    if (!keyWatch_) {
        keyWatch_ = new KeyReleaseWatch(this);
        qApp->installEventFilter(keyWatch_);
    }
}

void EditSoundsPanel::EndSoundListKey() {
    bSoundListKeyDown = false;
    if (keyWatch_) {
        qApp->removeEventFilter(keyWatch_);
        keyWatch_->deleteLater();
        keyWatch_ = nullptr;
    }
}

EditSoundsPanel::KeyReleaseWatch::KeyReleaseWatch(EditSoundsPanel* panel) : QObject(panel), panel_(panel) {}

bool EditSoundsPanel::KeyReleaseWatch::eventFilter(QObject* watched, QEvent* event) {
    // The list's own release is the list's business; any other widget's ends the key.
    if (event->type() == QEvent::KeyRelease && watched != panel_->ListView2 && watched->isWidgetType()) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (!key->isAutoRepeat() && key->key() == panel_->lSoundListKeyCode && bSoundListKeyDown)
            panel_->SoundListKeyLost();
    }
    return false;
}

void EditSoundsPanel::SoundListKeyLost() {
    EndSoundListKey();
    // The key's release never reached the list. A key that moved the caret leaves another row
    // current than the sound shown: that row's sound is loaded, as the release would have done;
    // the X of never-play belongs to a release in the list only.
    QTimer::singleShot(0, this, [this] {
        if (bSoundListKeyDown) return;
        QTreeWidgetItem* item = ListView2->currentItem();
        if (!item || Mod_LView1::TagText(item).toStdString() == sCurrentSoundKey) return;
        lSoundListKeyCode = 0;
        RunUserChange([this] { SelectSoundByKeyboard(); });
    });
}

void EditSoundsPanel::SelectSoundByKeyboard() {
    EndSoundListKey();
    DoEvents();
    QTreeWidgetItem* item = ListView2->currentItem();
    if (!item) return;
    lSoundListIndex = ListView2->indexOfTopLevelItem(item) + 1;
    sCurrentSoundKey = Mod_LView1::TagText(item).toStdString();
    sCurrentCategory = item->text(1).toStdString();
    sCurrentSoundName = item->text(0).toStdString();
    Command2->setEnabled(!IsLoopCategory(sCurrentCategory));
    if (lSoundListKeyCode == Qt::Key_X) {
        Check4->setChecked(!Check4->isChecked());
        lSoundListKeyCode = 0;
        RefreshListViewItemColor();
        // The never-play toggle refilled the list; the caret stays on the sound's row.
        item = ListView2->currentItem();
    }
    ShowSelectedSound();
}

void EditSoundsPanel::RefreshListViewItemColor() {
    QTreeWidgetItem* found = nullptr;
    for (int i = 0; i < ListView2->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = ListView2->topLevelItem(i);
        if (Mod_LView1::TagText(item).toStdString() == sCurrentSoundKey) {
            found = item;
            break;
        }
    }
    if (!found) return;
    // A sound the panel does not show (a loop being started, for one) is coloured by its own
    // stored switch and never-play flag, which is what the panel's controls show for it.
    if (TrimBlanks(sCurrentSoundKey) != shownKey_) {
        const int row = vSoundMatrix ? vSoundMatrix->findKey(sCurrentSoundKey) : -1;
        if (row < 0) return;
        const bool never = vSoundMatrix->at(colNeverPlay, row).toInt(0) == 1;
        const bool on = vSoundMatrix->at(colRarity, row).toInt(0) == 1;
        if (on && !never && sCurrentCategory == "Sound Loops") {
            Mod_LView1::SetItemColor(found, lLoopPlayingColor);
            if (QWidget* w = Main()) w->update();
        } else {
            Mod_LView1::SetItemColor(found, never ? lNeverPlayColor : lCanPlayColor);
        }
        return;
    }
    if (host_.Slider1.Value() >= 1 && sCurrentCategory == "Sound Loops") {
        Mod_LView1::SetItemColor(found, lLoopPlayingColor);
        if (QWidget* w = Main()) w->update();
    } else {
        Mod_LView1::SetItemColor(found, Check4->isChecked() ? lNeverPlayColor : lCanPlayColor);
    }
}

}  // namespace ml::library
