// The Edit Sounds panel's notes, place and coordinate boxes and its "Restrict Date/Time" box,
// reached through real input on the real panel.
#include "library_fixture.h"

#include <QTimer>

#include "library/frmDate.h"
#include "library/SoundNotes.h"

using librarytest::LibraryTest;
using librarytest::Sound;

namespace {

class PanelNotes : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        AddSound(Sound{.pk = "owl", .title = "Owl"});
        AddSound(Sound{.pk = "wren", .title = "Wren"});
        BuildPool(4);
        MakePanel();
        panel->PopulateSounds();
    }
    void TearDown() override {
        ml::bApplyTextToAll = false;
        LibraryTest::TearDown();
    }
};

}  // namespace

TEST_F(PanelNotes, TypedNotesAndPlacesAreStoredAndSelectingCopiesNothing) {
    ClickSound("owl");
    panel->Text4->setFocus();
    panel->Text4->moveCursor(QTextCursor::End);
    QTest::keyClicks(panel->Text4, "Heard at dusk");
    EXPECT_EQ(Column("owl", "note").toText(""), "Heard at dusk");
    EXPECT_NE(Column("owl", "note", "2").toText(""), "Heard at dusk");
    QTest::mouseClick(panel->Check5, Qt::LeftButton);  // apply text changes to all environments
    QTest::keyClicks(panel->Text5, "Marsh");
    EXPECT_EQ(Column("owl", "location", "2").toText(""), "Marsh");
    // Selecting another sound fills the boxes with its texts; nothing of the owl's is copied.
    ClickSound("wren");
    EXPECT_NE(Column("wren", "note").toText(""), "Heard at dusk");
    EXPECT_NE(Column("wren", "location", "2").toText(""), "Marsh");
}

TEST_F(PanelNotes, RestrictDateTimeOpensTheRuleEditorAndBothRulesOffUntickIt) {
    ClickSound("owl");
    bool shown = false;
    QTimer::singleShot(0, [&] {
        auto* editor = qobject_cast<ml::frmDate*>(QApplication::activeModalWidget());
        shown = editor != nullptr;
        if (editor) QTest::mouseClick(editor->findChild<QPushButton*>("Command1"), Qt::LeftButton);
    });
    QTest::mouseClick(panel->Check14, Qt::LeftButton);
    EXPECT_TRUE(shown);
    // Closed with neither rule on: the box is clear again and "Change" hidden.
    EXPECT_FALSE(panel->Check14->isChecked());
    EXPECT_FALSE(panel->Command22->isVisible());
    EXPECT_EQ(Int("owl", "UseTime"), 0);
}
