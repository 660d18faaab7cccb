// The collection editor driven by the keyboard alone, shown and active: Tab to a list, the arrow
// keys to choose in it, typing into the notes and Tab out of them.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTreeWidget>

#include <functional>
#include <memory>

#include "state/ProgramState.h"
#include "environments/Collections.h"
#include "environments/EnvFixture.h"
#include "environments/frmEnvironmentManager.h"

namespace {

using envtest::EnvTest;
using ml::environments::frmEnvironmentManager;
using platform::db::Value;

// Works the collection editor with key events in a shown, active window and checks that moving
// through a list has the full effect of a click. The setup makes one collection with two entries
// whose rules differ, then opens the editor on it. Choosing a collection fills the entries,
// candidates, rule controls and notes; choosing an entry moves the rule controls to it. The second
// test types into both notes boxes and compares the stored text after Tab and Shift+Tab.
class CollectionEditorKeys : public EnvTest {
protected:
    // The rows must exist before the editor is created, as it is opened once and not told of later
    // changes. The entries differ in amount (3 and 9) and in unit (0 and 2), so the controls show
    // clearly which one is chosen.
    void SetUp() override {
        EnvTest::SetUp();
        alpha_ = AddEnvironment("Alpha Glade", false);
        beta_ = AddEnvironment("Beta Brook", false);
        // "*No Collection", "Evening Mix", "Meadowlight Sampler" by name.
        AddCollection(60, "Evening Mix", {{alpha_, 0, "3", 0}, {beta_, 1, "9", 2}});
        Exec("update c set colnotes = 'Quiet' where colid = 60");
        editor_ = std::make_unique<frmEnvironmentManager>(nullptr);
        // The unique_ptr owns the editor; if closing deleted it too, it would be destroyed twice.
        editor_->setAttribute(Qt::WA_DeleteOnClose, false);
        editor_->show();
        editor_->activateWindow();
        // Focus moves only in an active window. If activation fails here, the test body is not
        // run, though the teardown still is.
        ASSERT_TRUE(QTest::qWaitForWindowActive(editor_.get()));
    }
    void TearDown() override {
        // The editor goes while the base's database and folder still exist.
        editor_.reset();
        EnvTest::TearDown();
    }

    // Presses Tab (on whatever has the focus) until the widget has the focus; false when a whole
    // round of the window's controls does not reach it.
    bool TabTo(QWidget* target) {
        // Sixty presses are the limit, so a control outside the tab order ends in false and not in
        // an endless loop. With no focus yet, the key goes to the window itself; if the target
        // already has the focus, nothing is pressed.
        for (int i = 0; i < 60 && QApplication::focusWidget() != target; ++i) {
            QWidget* focus = QApplication::focusWidget();
            QTest::keyClick(focus ? focus : editor_.get(), Qt::Key_Tab);
        }
        return QApplication::focusWidget() == target;
    }
    static QStringList Texts(const QTreeWidget* list) {
        QStringList out;
        for (int i = 0; i < list->topLevelItemCount(); ++i) out << list->topLevelItem(i)->text(0);
        return out;
    }
    std::vector<bool> FramesEnabled() const {
        std::vector<bool> out;
        // The results follow this order of frames; the tests compare them with five equal values,
        // so the editing areas must be switched together.
        for (QGroupBox* f : {editor_->Frame2, editor_->Frame5, editor_->Frame8, editor_->Frame9, editor_->Frame10})
            out.push_back(f->isEnabled());
        return out;
    }

    std::unique_ptr<frmEnvironmentManager> editor_;
    std::int64_t alpha_ = 0, beta_ = 0;
};

TEST_F(CollectionEditorKeys, ChoosingACollectionOrAnEntryWithTheArrowKeysDoesWhatAClickDoes) {
    frmEnvironmentManager& w = *editor_;
    ASSERT_TRUE(TabTo(w.ListView3));
    ASSERT_EQ(w.ListView3->currentItem()->text(0), QStringLiteral("*No Collection"));

    QTest::keyClick(w.ListView3, Qt::Key_Down);
    ASSERT_EQ(w.ListView3->currentItem()->text(0), QStringLiteral("Evening Mix"));
    EXPECT_EQ(ml::sCurrentCollectionName, "Evening Mix");
    EXPECT_EQ(w.lSelectedCollectionId, 60);
    // Entries, candidates, rules and notes are filled and can be edited.
    EXPECT_EQ(FramesEnabled(), std::vector<bool>(5, true));
    EXPECT_EQ(Texts(w.ListView1), (QStringList{"Alpha Glade", "Beta Brook"}));
    EXPECT_GT(w.ListView2->topLevelItemCount(), 2);
    EXPECT_EQ(w.Text2->toPlainText(), QStringLiteral("Quiet"));
    // No entry was chosen by hand: the first, Alpha Glade, is taken by itself and its amount 3
    // appears in the control and in the global.
    EXPECT_EQ(w.Text1->text(), QStringLiteral("3"));
    EXPECT_EQ(ml::lEntryAmount, 3);

    QTest::keyClick(w.ListView3, Qt::Key_Down);
    EXPECT_EQ(ml::sCurrentCollectionName, "Meadowlight Sampler");
    EXPECT_EQ(w.lSelectedCollectionId, 48);
    // The expected count is read from the database, so the shipped collection may change its
    // entries without breaking this.
    EXPECT_EQ(w.ListView1->topLevelItemCount(), Scalar("select count(*) from cd where colid = 48").toInt(-1));
    QTest::keyClick(w.ListView3, Qt::Key_Home);
    EXPECT_EQ(ml::sCurrentCollectionName, "*No Collection");
    // "*No Collection" is a row of the list but has nothing to edit, so all five frames are
    // disabled on it.
    EXPECT_EQ(FramesEnabled(), std::vector<bool>(5, false));
    // Goes back to the collection with known entries, which the steps below need.
    QTest::keyClick(w.ListView3, Qt::Key_Down);
    ASSERT_EQ(w.lSelectedCollectionId, 60);

    // In the entries, the arrow keys choose the entry whose rule the controls show and change.
    ASSERT_TRUE(TabTo(w.ListView1));
    QTest::keyClick(w.ListView1, Qt::Key_Down);
    ASSERT_EQ(w.ListView1->currentItem()->text(0), QStringLiteral("Beta Brook"));
    EXPECT_EQ(w.lChosenEntryPk, beta_);
    EXPECT_EQ(w.sChosenEntryName, "Beta Brook");
    // 9 and index 2 are Beta's amount and unit from the setup; going up again must bring back
    // Alpha's 3 and 0, not leave the last values standing.
    EXPECT_EQ(w.Text1->text(), QStringLiteral("9"));
    EXPECT_EQ(w.Combo1->currentIndex(), 2);
    QTest::keyClick(w.ListView1, Qt::Key_Up);
    EXPECT_EQ(w.lChosenEntryPk, alpha_);
    EXPECT_EQ(w.Text1->text(), QStringLiteral("3"));
    EXPECT_EQ(w.Combo1->currentIndex(), 0);
}

TEST_F(CollectionEditorKeys, TabLeavesTheNotesBoxesAndIsNeverStoredInThem) {
    frmEnvironmentManager& w = *editor_;
    // A click on Evening Mix: the notes can be typed into.
    QTreeWidgetItem* mix = w.ListView3->topLevelItem(1);
    ASSERT_EQ(mix->text(0), QStringLiteral("Evening Mix"));
    // Item views take mouse events on their viewport, and visualItemRect gives its rectangle in
    // that same coordinate system.
    QTest::mouseClick(w.ListView3->viewport(), Qt::LeftButton, {}, w.ListView3->visualItemRect(mix).center());
    ASSERT_EQ(w.lSelectedCollectionId, 60);
    const QTreeWidgetItem* candidate = w.ListView2->currentItem();
    ASSERT_NE(candidate, nullptr);
    // Kept now because the environment notes belong to the chosen candidate; the stored text is
    // later read by this key.
    const std::int64_t pk = w.lChosenCandidatePk;
    const std::string before = ml::environments::EnvironmentDescriptionText(ml::Conn(), pk);

    struct Box {
        const char* name;
        QPlainTextEdit* box;
        // Reads the database anew on each call, so the checks see what was really stored and not
        // what the box displays.
        std::function<std::string()> stored;
    };
    const Box boxes[] = {
        {"environment notes", w.Text3, [&] { return ml::environments::EnvironmentDescriptionText(ml::Conn(), pk); }},
        {"collection notes", w.Text2,
         [&] { return Scalar("select colnotes from c where colid = 60").toText(""); }},
    };
    for (const Box& b : boxes) {
        SCOPED_TRACE(b.name);
        ASSERT_TRUE(TabTo(b.box));
        const std::string start = b.stored();
        // Moves the caret to the very end, so the typed text is appended and the stored result
        // must be the old text plus " calm".
        QTest::keyClick(b.box, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(b.box, " calm");
        QTest::keyClick(b.box, Qt::Key_Tab);
        EXPECT_NE(QApplication::focusWidget(), b.box) << "Tab kept the focus";
        EXPECT_EQ(b.stored(), start + " calm");
        EXPECT_FALSE(b.box->toPlainText().contains(QLatin1Char('\t')));
        // Shift+Tab comes back into the box without typing into it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        EXPECT_EQ(QApplication::focusWidget(), b.box);
        EXPECT_EQ(b.stored(), start + " calm");
    }
    // Checked once more after the collection notes were edited: the environment's text must hold
    // its own single addition and nothing from the other box.
    EXPECT_EQ(ml::environments::EnvironmentDescriptionText(ml::Conn(), pk), before + " calm");
}

}  // namespace
