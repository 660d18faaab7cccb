// Experiment.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "app/frame_fixture.h"
#include "controls/Mod_LView1.h"
#include "engine/Engine.h"
#include "library/Library.h"
#include "store/database.h"
#include "support/EngineGlobals.h"

namespace {

// Clicks rows of the sound list inside the full program window and checks that the highlighted
// row, the current sound key and the notes box still belong to one sound after a rename or a
// change of focus. Handling one event can post others, so each action is followed by a Settle,
// which processes events twenty times before anything is read.
void Settle() {
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
}

class Selection : public frame_test::FrameTest {
protected:
    void SetUp() override {
        mltest::ResetEngineGlobals();
        frame_test::FrameTest::SetUp();
        ml::sCurrentEnvKey = "1";
        ml::sCurrentEnvName = "x";
        ml::modX::LoadSoundTable();
        form->show();
        form->ProcessMenuItem("Edit Environment");
        Settle();
        page = form->Frame8;
        page->PopulateSounds();
        Settle();
    }
    void TearDown() override {
        frame_test::FrameTest::TearDown();
        // The globals are reset after the window is gone, the reverse of SetUp.
        mltest::ResetEngineGlobals();
    }
    void Click(int row) {
        QTreeWidget* list = page->ListView2;
        QTreeWidgetItem* item = list->topLevelItem(row);
        // visualItemRect is relative to the viewport, so a row scrolled out of sight would give a
        // point the click cannot hit.
        list->scrollToItem(item);
        Settle();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(item).center());
        Settle();
    }
    std::string Note(const std::string& pk) {
        auto s = store::ReadSound(*ml::oConn, "1", pk);
        return s ? s->Note : std::string();
    }
    void ExpectOneSound() {
        QTreeWidgetItem* cur = page->ListView2->currentItem();
        ASSERT_NE(cur, nullptr);
        const std::string shown = ml::Mod_LView1::TagText(cur).toStdString();
        EXPECT_EQ(shown, ml::sCurrentSoundKey) << cur->text(0).toStdString();
        // A stored note of one space counts as empty, so the box is expected to be blank for it.
        EXPECT_EQ(page->Text4->toPlainText().toStdString(), Note(shown) == " " ? std::string() : Note(shown)) << cur->text(0).toStdString();
    }
    ml::library::EditSoundsPanel* page = nullptr;
};

TEST_F(Selection, Rename) {
    const int n = page->ListView2->topLevelItemCount();
    ASSERT_GT(n, 4);
    for (int r = 0; r < n; ++r) printf("%d %s | %s | %s\n", r, page->ListView2->topLevelItem(r)->text(0).toUtf8().data(), page->ListView2->topLevelItem(r)->text(1).toUtf8().data(), Note(ml::Mod_LView1::TagText(page->ListView2->topLevelItem(r)).toStdString()).c_str());
    Click(2);
    ExpectOneSound();
    ml::ui::ScriptedAnswers answers;
    // The new name is queued first, because the question comes up while the click is being
    // handled.
    answers.type("Zzz Renamed");
    QTest::mouseClick(page->Command13, Qt::LeftButton);
    Settle();
    ExpectOneSound();
}

TEST_F(Selection, TabClickNotes) {
    Click(1);
    page->ListView2->setFocus();
    // Tab takes the focus out of the list before another row is clicked.
    QTest::keyClick(page->ListView2, Qt::Key_Tab);
    Settle();
    Click(3);
    ExpectOneSound();
}

}  // namespace
