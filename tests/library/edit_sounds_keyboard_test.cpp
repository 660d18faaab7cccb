// The Edit Sounds page in the main window, driven by the keyboard and the mouse as a user drives
// it (key events go to the window and reach whichever control has the focus): a Tab in the sound
// list, Tab through the whole page, the sliders' keys, and Rename and Import afterwards.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <map>
#include <set>

#include "app/frame_fixture.h"
#include "content/ContentBuilder.h"
#include "controls/Mod_LView1.h"
#include "controls/ctlCustomSlider.h"
#include "engine/Engine.h"
#include "library/Library.h"
#include "library/frmImport.h"
#include "support/EngineGlobals.h"

namespace {

void Settle() {
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
}

class EditSoundsKeyboard : public frame_test::FrameTest {
protected:
    void SetUp() override {
        mltest::ResetEngineGlobals();
        frame_test::FrameTest::SetUp();
        auto rs = ml::Conn().execute("select b, a from e order by b");
        ASSERT_FALSE(rs.eof());
        ml::sCurrentEnvKey = rs.field("b").toText("");
        ml::sCurrentEnvName = rs.field("a").toText("");
        ml::modX::LoadSoundTable();
        form->show();
        form->ProcessMenuItem("Edit Environment");
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        page = form->Frame8;
        page->PopulateSounds();
        Settle();
        ASSERT_GT(page->ListView2->topLevelItemCount(), 4);
    }
    void TearDown() override {
        ml::bSoundListKeyDown = false;
        frame_test::FrameTest::TearDown();
        mltest::ResetEngineGlobals();
    }

    // A key pressed and released on the keyboard: each event goes to the control that has the
    // focus at its moment.
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyPress(form->windowHandle(), key, modifiers);
        QTest::keyRelease(form->windowHandle(), key, modifiers);
        Settle();
    }
    void Type(const QString& text) {
        QTest::keyClicks(QApplication::focusWidget(), text);
        Settle();
    }
    int RowOf(const std::string& title) {
        for (int i = 0; i < page->ListView2->topLevelItemCount(); ++i)
            if (page->ListView2->topLevelItem(i)->text(0).toStdString() == title) return i;
        return -1;
    }
    void ClickRow(int row) {
        QTreeWidget* list = page->ListView2;
        QTreeWidgetItem* item = list->topLevelItem(row);
        ASSERT_NE(item, nullptr);
        list->scrollToItem(item);
        Settle();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(item).center());
        Settle();
    }
    std::string Stored(const std::string& pk, const char* column) {
        auto rs = ml::Conn().execute(std::string("select ") + column + " as v from [" + ml::sCurrentEnvKey + "] where pk = ?", {pk});
        return rs.eof() ? std::string("<no row>") : rs.field("v").toText("");
    }
    std::string KeyOf(int row) { return ml::Mod_LView1::TagText(page->ListView2->topLevelItem(row)).toStdString(); }
    // The highlighted row, the sound the writers address and the notes shown are of one sound.
    void ExpectOneSound() {
        QTreeWidgetItem* current = page->ListView2->currentItem();
        ASSERT_NE(current, nullptr);
        const std::string pk = ml::Mod_LView1::TagText(current).toStdString();
        EXPECT_EQ(pk, ml::sCurrentSoundKey) << current->text(0).toStdString();
        std::string note = Stored(pk, "note");
        if (note == " ") note.clear();  // an empty note is stored as one blank
        EXPECT_EQ(page->Text4->toPlainText().toStdString(), note) << current->text(0).toStdString();
    }

    ml::library::EditSoundsPanel* page = nullptr;
};

TEST_F(EditSoundsKeyboard, ATabInTheListThenAClickThenTypedNotesGoToTheClickedSound) {
    const int first = 0;
    const int second = RowOf("Tawny Owl");
    ASSERT_GE(second, 0);
    const std::string firstKey = KeyOf(first), secondKey = KeyOf(second);
    const std::string firstNote = Stored(firstKey, "note"), secondNote = Stored(secondKey, "note");
    ClickRow(first);
    ASSERT_EQ(QApplication::focusWidget(), page->ListView2);
    Key(Qt::Key_Tab);  // its release reaches the next control
    EXPECT_NE(QApplication::focusWidget(), page->ListView2);
    EXPECT_FALSE(ml::bSoundListKeyDown);
    ClickRow(second);
    EXPECT_EQ(ml::sCurrentSoundKey, secondKey);
    EXPECT_EQ(page->Text4->toPlainText().toStdString(), secondNote) << "the panel shows the clicked sound";
    page->Text4->setFocus();
    Key(Qt::Key_End, Qt::ControlModifier);
    Type(" Heard at dusk.");
    EXPECT_EQ(Stored(secondKey, "note"), secondNote + " Heard at dusk.");
    EXPECT_EQ(Stored(firstKey, "note"), firstNote);
}

TEST_F(EditSoundsKeyboard, ArrowKeysInTheListLoadTheRowUnderTheCaretWhenTheFocusLeavesBeforeTheRelease) {
    ClickRow(0);
    // Down goes down in the list; before its release the focus moves on (a Tab with the arrow
    // still held): the panel loads the row the caret reached.
    QTest::keyPress(form->windowHandle(), Qt::Key_Down);
    QTest::keyPress(form->windowHandle(), Qt::Key_Tab);
    QTest::keyRelease(form->windowHandle(), Qt::Key_Tab);
    QTest::keyRelease(form->windowHandle(), Qt::Key_Down);
    Settle();
    EXPECT_FALSE(ml::bSoundListKeyDown);
    EXPECT_EQ(page->ListView2->currentItem(), page->ListView2->topLevelItem(1));
    ExpectOneSound();
}

TEST_F(EditSoundsKeyboard, TabRunsThroughThePageInItsLayoutAndTypesNoTabCharacter) {
    ClickRow(RowOf("Robin Song"));  // a one-shot sound: "Test Play" and "Associate Image" are enabled
    const std::string pk = ml::sCurrentSoundKey;
    page->ListView2->setFocus();
    Settle();
    const std::vector<QWidget*> expected = {
        page->ListView2, page->Check4,  page->Check30,   page->Check14,  page->Command5,   page->Command2,
        page->Check3,    page->Check22, page->Slider1,   page->Check2,   page->Check25,    page->Slider2,
        page->Check1,    page->Check21, page->Slider3,   page->TextLat,  page->Textlon,    page->Text5,
        page->Text4,     page->Check5,  page->Check10,   page->Check8,   page->Slider20,   page->txtFrequency,
        page->Command101, page->Command16, page->Command15, page->Command14, page->Command13, page->Command12,
        page->Command10, page->Command7};
    std::vector<QWidget*> reached = {QApplication::focusWidget()};
    for (int press = 0; press < 80; ++press) {
        // Ctrl+Tab in the multi-line boxes moves on as well.
        const bool multiLine = QApplication::focusWidget() == page->Text4 || QApplication::focusWidget() == page->Text5;
        Key(Qt::Key_Tab, multiLine && press % 2 ? Qt::ControlModifier : Qt::NoModifier);
        QWidget* now = QApplication::focusWidget();
        if (now == page->ListView2) break;
        if (now && page->isAncestorOf(now)) reached.push_back(now);
    }
    EXPECT_EQ(reached, expected);
    // Every control of the page that takes the focus is on the way.
    for (QWidget* w : page->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(page) || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus)) continue;
        if (w->parentWidget() && w->parentWidget()->inherits("QAbstractScrollArea")) continue;  // a view's parts
        EXPECT_NE(std::find(reached.begin(), reached.end(), w), reached.end()) << w->objectName().toStdString();
    }
    // Backwards with Shift+Tab from the notes.
    page->Text4->setFocus();
    Key(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), page->Text5);
    EXPECT_FALSE(page->Text4->toPlainText().contains('\t'));
    EXPECT_FALSE(page->Text5->toPlainText().contains('\t'));
    EXPECT_EQ(Stored(pk, "note").find('\t'), std::string::npos);
    EXPECT_EQ(Stored(pk, "location").find('\t'), std::string::npos);
}

TEST_F(EditSoundsKeyboard, EveryControlShowsItsFocus) {
    ClickRow(RowOf("Robin Song"));
    page->ListView2->setFocus();
    Key(Qt::Key_Tab);
    Key(Qt::Key_Tab, Qt::ShiftModifier);  // back in the list, reached with the keyboard
    ASSERT_EQ(QApplication::focusWidget(), page->ListView2);
    // What each control looks like without the focus, then as the Tab reaches it.
    std::map<QWidget*, QImage> unfocused;
    for (QWidget* w : page->findChildren<QWidget*>())
        if (w != page->ListView2 && w->isVisibleTo(page)) unfocused[w] = w->grab().toImage();
    Key(Qt::Key_Tab);
    unfocused[page->ListView2] = page->ListView2->grab().toImage();
    Key(Qt::Key_Tab, Qt::ShiftModifier);
    int shown = 0;
    std::set<QWidget*> reached;
    for (int press = 0; press < 40; ++press) {
        QWidget* w = QApplication::focusWidget();
        if (press > 0 && w == page->ListView2) break;
        if (!w || !page->isAncestorOf(w)) {
            Key(Qt::Key_Tab);
            continue;
        }
        EXPECT_NE(w->grab().toImage(), unfocused[w]) << "the focus is drawn on " << w->objectName().toStdString();
        reached.insert(w);
        ++shown;
        Key(Qt::Key_Tab);
    }
    EXPECT_GT(shown, 25);
    for (QWidget* slider : {page->Slider1, page->Slider2, page->Slider3, page->Slider20})
        EXPECT_TRUE(reached.count(slider)) << slider->objectName().toStdString();
}

TEST_F(EditSoundsKeyboard, AFocusedSliderMovesWithTheArrowKeysAndStores) {
    ClickRow(RowOf("Robin Song"));
    const std::string pk = ml::sCurrentSoundKey;
    const int volume = page->Slider2->Value();
    ASSERT_GT(volume, 1);
    page->Slider2->setFocus(Qt::TabFocusReason);
    Key(Qt::Key_Left);
    EXPECT_EQ(page->Slider2->Value(), volume - 1);
    EXPECT_EQ(Stored(pk, "d"), std::to_string(volume - 1));
    Key(Qt::Key_End);
    EXPECT_EQ(Stored(pk, "d"), "100");
    Key(Qt::Key_PageDown);
    EXPECT_EQ(Stored(pk, "d"), "90");
    page->Slider3->setFocus(Qt::TabFocusReason);
    Key(Qt::Key_Home);
    EXPECT_EQ(Stored(pk, "e"), "2");
    Key(Qt::Key_Right);
    EXPECT_EQ(Stored(pk, "e"), "3");
}

// Rename and Import refill the list: the highlighted row and the notes shown are of one sound,
// also after the keyboard was used in the list.
TEST_F(EditSoundsKeyboard, RenameAndImportThenTheNotesShownAreOfTheHighlightedSound) {
    const int loop = RowOf("Night Crickets");
    ASSERT_GE(loop, 0);
    ClickRow(loop);
    Key(Qt::Key_Tab);
    // Rename: "Night Crickets" moves below "Soft Wind", and the refill selects the row now at
    // the remembered place.
    ml::ui::ScriptedAnswers answers;
    answers.type("Zither Crickets");
    QTest::mouseClick(page->Command13, Qt::LeftButton);
    Settle();
    ExpectOneSound();
    EXPECT_EQ(page->ListView2->currentItem()->text(0), "Soft Wind");

    // Import a sound into a category that sorts first: every row moves down by one.
    const QString file = folder + "/Brook.wav";
    std::vector<float> samples(2 * 4410, 0.1f);
    ASSERT_TRUE(content::WriteWave(file.toStdString(), 44100, 2, samples));
    Key(Qt::Key_Tab);
    QTimer answer;
    answer.setInterval(20);
    int step = 0;
    QObject::connect(&answer, &QTimer::timeout, &answer, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        if (auto* dialog = qobject_cast<QFileDialog*>(modal); dialog && step == 0) {
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (QDir(dialog->directory()) != QDir(folder)) dialog->setDirectory(folder);
            if (!name) return;
            if (name->text() != "\"Brook.wav\"") name->setText("\"Brook.wav\"");
            if (dialog->selectedFiles().size() != 1) return;
            static_cast<QDialog*>(dialog)->accept();
            step = 1;
        } else if (auto* import = qobject_cast<ml::frmImport*>(modal); import && step == 1) {
            QTest::keyClicks(import->findChild<QLineEdit*>("Text1"), "Brook");
            QTest::mouseClick(import->findChild<QPushButton*>("Command3"), Qt::LeftButton);
            QTest::keyClicks(import->findChild<QLineEdit*>("Text2"), "Aaa Water");
            QTest::mouseClick(import->findChild<QPushButton*>("Command1"), Qt::LeftButton);
            step = 2;
        }
    });
    answer.start();
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &guard, [] {
        while (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
    guard.start(15000);
    QTest::mouseClick(page->Command16, Qt::LeftButton);
    answer.stop();
    Settle();
    ASSERT_EQ(step, 2) << "the import's dialogs were answered";
    ASSERT_GE(RowOf("Brook"), 0) << "the sound was imported";
    ExpectOneSound();
}

}  // namespace
