// The sound list and the loading of a sound into the Edit Sounds panel.
#include <QHeaderView>
#include <QKeyEvent>

#include "library_fixture.h"

namespace librarytest {
namespace {

// Checks how the sound list fills, selects, colours and sorts its rows, and what loading a sound
// shows or leaves alone. A test adds rows to the database, makes the panel, fills the list with
// PopulateSounds and then clicks or sends keys. The outcome is read from the panel's controls,
// from the global ml::sCurrentSoundKey and from the stored columns. Rows added later appear only
// after another PopulateSounds.
class SoundList : public LibraryTest {};

TEST_F(SoundList, RefillAfterAnImportBeforeTheSelectedRowSelectsTheRowNowThere) {
    AddSound({.pk = "b1", .title = "Blackbird"});
    AddSound({.pk = "w1", .title = "Wren"});
    MakePanel();
    panel->PopulateSounds();
    ClickSound("w1");
    EXPECT_EQ(ml::sCurrentSoundKey, "w1");
    // The index counts from 1: Wren is the second row, so it is 2.
    EXPECT_EQ(panel->lSoundListIndex, 2);
    // A sound that sorts before the selected one arrives.
    AddSound({.pk = "c1", .title = "Chaffinch"});
    // The selection is kept by position, not by key. The order is now Blackbird, Chaffinch, Wren,
    // so position 2 holds Chaffinch and its key becomes current.
    panel->PopulateSounds();
    ASSERT_EQ(panel->ListView2->topLevelItemCount(), 3);
    EXPECT_EQ(ml::sCurrentSoundKey, "c1");
    EXPECT_EQ(panel->ListView2->currentItem()->text(0), "Chaffinch");
}

TEST_F(SoundList, RefillBeyondTheListKeepsTheCurrentSound) {
    AddSound({.pk = "b1", .title = "Blackbird"});
    AddSound({.pk = "w1", .title = "Wren"});
    MakePanel();
    panel->PopulateSounds();
    ClickSound("w1");
    // Deletes the row behind the panel's back, so the remembered position 2 now lies past the end
    // of a one-row list.
    Exec("delete from [1] where pk = 'w1'");
    panel->PopulateSounds();
    EXPECT_EQ(panel->ListView2->topLevelItemCount(), 1);
    // With no row at the old position nothing is loaded, and the key still names the deleted sound
    // although the list's current item is Blackbird.
    EXPECT_EQ(ml::sCurrentSoundKey, "w1");
    EXPECT_EQ(panel->ListView2->currentItem()->text(0), "Blackbird");
}

TEST_F(SoundList, RowColoursShowTheStateAndNeverPlayWins) {
    AddSound({.pk = "b1", .title = "Blackbird"});
    AddSound({.pk = "r1", .category = "Sound Loops", .title = "Rain", .c = 1, .h = 1, .i = 3});
    // Surf has the same c and h as Rain, which gets the playing colour, but g is also set. The
    // never-play colour must win.
    AddSound({.pk = "s1", .category = "Sound Loops", .title = "Surf", .c = 1, .g = 1, .h = 1, .i = 4});
    AddSound({.pk = "x1", .title = "Xenops", .g = 1});
    MakePanel();
    // A position past the end keeps the refill from loading a sound.
    panel->lSoundListIndex = 99;  // nothing reselected
    panel->PopulateSounds();
    EXPECT_EQ(ml::Mod_LView1::ItemColor(Row(RowOf("b1"))), ml::lCanPlayColor);
    EXPECT_EQ(ml::Mod_LView1::ItemColor(Row(RowOf("r1"))), ml::lLoopPlayingColor);
    EXPECT_EQ(ml::Mod_LView1::ItemColor(Row(RowOf("s1"))), ml::lNeverPlayColor);
    EXPECT_EQ(ml::Mod_LView1::ItemColor(Row(RowOf("x1"))), ml::lNeverPlayColor);
    EXPECT_EQ(panel->ListView2->headerItem()->text(0), "Sound Name");
    EXPECT_EQ(panel->ListView2->headerItem()->text(1), "Category");
}

TEST_F(SoundList, LoadingASoundWritesNothing) {
    AddSound({.pk = "b1", .title = "Blackbird", .c = 0, .note = "dawn", .location = "hedge"});
    AddSound({.pk = "b2", .title = "Bittern", .c = 1, .e = 0});
    AddSound({.pk = "n1", .title = "Nightjar", .g = Value(), .randomPan = 1});
    AddSound({.pk = "r1", .category = "Sound Loops", .title = "Rain", .c = 500});
    AddSound({.pk = "r2", .category = "Brainwaves", .title = "Theta", .c = 1, .g = 1});
    BuildPool(6);
    MakePanel();
    panel->PopulateSounds();
    // Two tables are recorded, since a stray write could land in another environment as well as in
    // the current one.
    const auto before = Snapshot();
    const auto otherBefore = Snapshot("2");
    // The counter is a global that may already be above zero, so only its growth is compared.
    const double played = ml::dblProcessedSinceStart;
    struct Case {
        const char* pk;
        // The slider value expected after loading, which can differ from the stored weight: b1
        // stores 0 and shows 2.
        int weight;
        bool neverPlay;
        const char* left;
        const char* right;
    };
    const Case cases[] = {
        {"b1", 2, false, "Often", "Rare"},  // weight 0 shows the slider's lowest one-shot weight
        {"b2", 2, false, "Often", "Rare"},  // so does 1
        {"n1", 500, false, "Often", "Rare"},
        {"r1", 0, false, "Off", "On"},  // a loop stored above 1 shows Off and is not previewed
        {"r2", 0, true, "Off", "On"},   // a never-play loop shows Off
    };
    for (const Case& c : cases) {
        // Adds the key to any failure message, as the same checks run for five sounds.
        SCOPED_TRACE(c.pk);
        ClickSound(c.pk);
        EXPECT_EQ(ml::sCurrentSoundKey, c.pk);
        EXPECT_EQ(panel->Slider1->Value(), c.weight);
        EXPECT_EQ(panel->Check4->isChecked(), c.neverPlay);
        EXPECT_EQ(panel->Label5->text(), c.left);
        EXPECT_EQ(panel->Label4->text(), c.right);
        // Both buttons are available for one-shot sounds only; the two loop categories switch them
        // off.
        EXPECT_EQ(panel->Command5->isEnabled(), !ml::IsLoopCategory(ml::sCurrentCategory));
        EXPECT_EQ(panel->Command2->isEnabled(), !ml::IsLoopCategory(ml::sCurrentCategory));
    }
    // Setting the controls must not be taken for a user's change. Otherwise b1's stored 0 would be
    // overwritten with the 2 shown on the slider.
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(Snapshot("2"), otherBefore);
    // Of the one-shot sounds, the Null never-play one was not previewed; the two others were.
    EXPECT_EQ(ml::dblProcessedSinceStart, played + 2);
    // A drifting pan shows a random position and stores nothing; notes and location are shown.
    ClickSound("b1");
    EXPECT_EQ(panel->Text4->toPlainText(), "dawn");
    EXPECT_EQ(panel->Text5->toPlainText(), "hedge");
    EXPECT_EQ(panel->Label16->text(), "");
    EXPECT_FALSE(panel->imgx->isVisible());
}

TEST_F(SoundList, PanRandomlyShiftShowsARandomPositionAndStoresNothing) {
    AddSound({.pk = "n1", .title = "Nightjar", .e = 50, .randomPan = 1});
    MakePanel();
    panel->PopulateSounds();
    ClickSound("n1");
    EXPECT_TRUE(panel->Check21->isChecked());
    // The position is random, so only its range of 2 to 99 can be checked; it may happen to equal
    // the stored 50.
    EXPECT_GE(panel->Slider3->Value(), 2);
    EXPECT_LE(panel->Slider3->Value(), 99);
    EXPECT_EQ(Int("n1", "e"), 50);
}

TEST_F(SoundList, TypingLettersNeitherSelectsNorSearches) {
    AddSound({.pk = "b1", .title = "Blackbird"});
    AddSound({.pk = "w1", .title = "Wren"});
    MakePanel();
    panel->PopulateSounds();
    ClickSound("b1");
    // By default a Qt item view jumps to the first row starting with the typed letter, which would
    // be Wren here.
    QTest::keyClick(panel->ListView2, Qt::Key_W);
    EXPECT_EQ(panel->ListView2->currentItem()->text(0), "Blackbird");
    EXPECT_EQ(ml::sCurrentSoundKey, "b1");
}

TEST_F(SoundList, XKeyTogglesNeverPlayAndRecolours) {
    AddSound({.pk = "b1", .title = "Blackbird", .c = 300});
    MakePanel();
    panel->PopulateSounds();
    ClickSound("b1");
    // The key flips g, the never-play flag, from 0 to 1, and the checkbox and the row colour have
    // to follow.
    QTest::keyClick(panel->ListView2, Qt::Key_X);
    EXPECT_EQ(Int("b1", "g"), 1);
    EXPECT_EQ(Int("b1", "c"), 300);  // a one-shot sound keeps its weight
    EXPECT_TRUE(panel->Check4->isChecked());
    EXPECT_EQ(ml::Mod_LView1::ItemColor(Row(RowOf("b1"))), ml::lNeverPlayColor);
    // Shift makes no difference: the second press flips the flag back to 0.
    QTest::keyClick(panel->ListView2, Qt::Key_X, Qt::ShiftModifier);
    EXPECT_EQ(Int("b1", "g"), 0);
    EXPECT_FALSE(panel->Check4->isChecked());
    EXPECT_EQ(ml::Mod_LView1::ItemColor(Row(RowOf("b1"))), ml::lCanPlayColor);
}

TEST_F(SoundList, AHeldArrowKeyLoadsOnlyTheRowUnderTheCaretWhenReleased) {
    // Each sound has its own d, which Slider2 shows, so the slider tells which row was really
    // loaded.
    AddSound({.pk = "a1", .title = "Avocet", .d = 11});
    AddSound({.pk = "b1", .title = "Bittern", .d = 22});
    AddSound({.pk = "c1", .title = "Curlew", .d = 33});
    AddSound({.pk = "d1", .title = "Dunlin", .d = 44});
    BuildPool(6);
    MakePanel();
    panel->PopulateSounds();
    ClickSound("a1");
    const double played = ml::dblProcessedSinceStart;
    QWidget* list = panel->ListView2;
    // Builds the events by hand because the last argument marks a repeat, which decides whether a
    // release counts as the real one. sendEvent delivers at once, without an event loop.
    auto send = [&](QEvent::Type type, bool repeat) {
        QKeyEvent e(type, Qt::Key_Down, Qt::NoModifier, QString(), repeat);
        QApplication::sendEvent(list, &e);
    };
    // A held key as the window system delivers it: a press, then release/press pairs marked as
    // repeats, then the real release.
    send(QEvent::KeyPress, false);
    send(QEvent::KeyRelease, true);
    send(QEvent::KeyPress, true);
    // Two presses have moved the caret to Curlew, yet the slider still shows Avocet's 11, as the
    // only release so far was a repeat.
    EXPECT_EQ(panel->Slider2->Value(), 11) << "a row passed over is not loaded";
    send(QEvent::KeyRelease, true);
    send(QEvent::KeyPress, true);
    // The third press reached Dunlin, and this release is not a repeat, so it loads that row.
    send(QEvent::KeyRelease, false);
    EXPECT_EQ(ml::sCurrentSoundKey, "d1");
    EXPECT_EQ(panel->Slider2->Value(), 44);
    // One preview for three moves: Bittern and Curlew were passed over in silence.
    EXPECT_EQ(ml::dblProcessedSinceStart, played + 1);
}

TEST_F(SoundList, ColumnClickSortsAndFlips) {
    AddSound({.pk = "b1", .category = "Birds", .title = "Wren"});
    AddSound({.pk = "i1", .category = "Insects", .title = "Cricket"});
    MakePanel();
    panel->PopulateSounds();
    QHeaderView* header = panel->ListView2->header();
    // A point five pixels into the second section, in the header viewport's coordinates, which is
    // also the widget that must receive the click.
    const QPoint second(header->sectionViewportPosition(1) + 5, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, second);
    // The first click puts the later category on top, and the second reverses the order.
    EXPECT_EQ(Row(0)->text(1), "Insects");
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, second);
    EXPECT_EQ(Row(0)->text(1), "Birds");
}

}  // namespace
}  // namespace librarytest
