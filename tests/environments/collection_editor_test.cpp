// The collection editor window over a real small program folder.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <memory>

#include "state/ProgramState.h"
#include "shell/ui/MsgBox.h"
#include "engine/PlayRules.h"
#include "environments/Collections.h"
#include "environments/EnvFixture.h"
#include "environments/frmEnvironmentManager.h"
#include "support/Pictures.h"

namespace {

using envtest::EnvTest;
using ml::environments::frmEnvironmentManager;
using platform::db::Value;

// Drives the collection editor window through its lists, controls and handlers, then compares the
// widgets and the program's shared state with the database rows read back by SQL. The fixture adds
// three environments before a window opens, and it owns that window until teardown. The click
// helpers set a list's current item and call the matching handler by hand, so these tests need no
// shown window. A collection has to be chosen before entries can be added to it. The picture test
// and the last test show the window and use real mouse and key events instead.
class CollectionEditor : public EnvTest {
protected:
    void SetUp() override {
        EnvTest::SetUp();
        // Three environments of their own, so that entries can be added freely.
        alpha_ = AddEnvironment("Alpha Glade", false);
        beta_ = AddEnvironment("Beta Brook", false);
        gamma_ = AddEnvironment("Gamma Grove", false);
    }
    // The window goes first, while everything the base class set up still stands; the base
    // teardown follows.
    void TearDown() override {
        editor_.reset();
        EnvTest::TearDown();
    }

    // Must run before any click helper, since they all go through editor_. The callback handed to
    // the window counts how often it asks for a menu refresh. The reference stays good until the
    // next Open or the teardown.
    frmEnvironmentManager& Open() {
        editor_ = std::make_unique<frmEnvironmentManager>(nullptr, [this] { ++menuRefreshes_; });
        // The unique_ptr owns the window. If closing it also deleted it, the pointer would delete
        // it a second time.
        editor_->setAttribute(Qt::WA_DeleteOnClose, false);
        return *editor_;
    }

    // Compares the first column exactly, letter case included, and returns the first match. Null
    // means the row is not listed, which some tests check on purpose.
    static QTreeWidgetItem* Item(QTreeWidget* list, const QString& text) {
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(0) == text) return list->topLevelItem(i);
        return nullptr;
    }
    static QStringList Texts(QTreeWidget* list) {
        QStringList out;
        for (int i = 0; i < list->topLevelItemCount(); ++i) out << list->topLevelItem(i)->text(0);
        return out;
    }
    // A click on an item: it becomes the highlighted one, then the list's click handler runs.
    void ClickCollection(const QString& name) {
        QTreeWidgetItem* item = Item(editor_->ListView3, name);
        // A failed ASSERT leaves only this helper. The calling test goes on with whatever was
        // selected before, so its later failures may only follow from this one.
        ASSERT_NE(item, nullptr) << name.toStdString();
        editor_->ListView3->setCurrentItem(item);
        editor_->SelectCollection(item);
    }
    void ClickCandidate(const QString& name) {
        QTreeWidgetItem* item = Item(editor_->ListView2, name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        editor_->ListView2->setCurrentItem(item);
        editor_->SelectCandidateEnvironment(item);
    }
    void ClickEntry(const QString& name) {
        QTreeWidgetItem* item = Item(editor_->ListView1, name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        editor_->ListView1->setCurrentItem(item);
        editor_->SelectCollectionEntry(item);
    }
    // Falls back to 0, the value the window also holds in lSelectedCollectionId while no real
    // collection is selected.
    std::int64_t CollectionId(const std::string& name) { return Scalar("select colid from c where colname = ?", {name}).toInt(0); }
    // Places count from 0, so the fallback of -1 can stand for "not in this collection".
    std::int64_t Order(std::int64_t colid, std::int64_t epk) {
        return Scalar("select eplayorder from cd where colid = ? and epk = ?", {colid, epk}).toInt(-1);
    }
    // With -1 as the fallback, a query that yields no number cannot pass for a count of 0.
    std::int64_t Rows(const std::string& sql, const std::vector<Value>& params = {}) { return Scalar(sql, params).toInt(-1); }
    // A new collection with the given environments added through the window, selected.
    std::int64_t MakeWalk(const std::vector<QString>& candidates) {
        // Answers the name prompt of CreateCollection and lives only as long as this helper, so
        // tests that need further answers make their own.
        ml::ui::ScriptedAnswers answers;
        answers.type(QStringLiteral("Walk"));
        editor_->CreateCollection();
        // Creating a collection lists it without selecting it. Without this click the additions
        // below would not go to Walk.
        ClickCollection(QStringLiteral("Walk"));
        for (const QString& c : candidates) {
            ClickCandidate(c);
            // The amount, unit and mode controls are read at this moment, so a test that wants
            // other values in the new rows sets them before calling MakeWalk.
            editor_->AddEnvironmentToCollection();
        }
        return CollectionId("Walk");
    }

    std::unique_ptr<frmEnvironmentManager> editor_;
    // Goes up by one for each collection created, renamed or deleted; refused names and plain
    // selections leave it alone.
    int menuRefreshes_ = 0;
    std::int64_t alpha_ = 0, beta_ = 0, gamma_ = 0;
};

TEST_F(CollectionEditor, OpeningFillsTheListsAndSelectsTheFirstCollectionWithEditingFramesDisabled) {
    // Counted before the window exists, so that a description row written while it opens would
    // show as a difference at the end.
    const std::int64_t descriptions = Rows("select count(*) from ed");
    frmEnvironmentManager& w = Open();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Manage Collections of Environments"));
    EXPECT_EQ(Texts(w.ListView3), (QStringList{"*No Collection", "Meadowlight Sampler"}));
    EXPECT_EQ(w.ListView3->currentItem(), w.ListView3->topLevelItem(0));
    EXPECT_EQ(ml::sCurrentCollectionName, "*No Collection");
    // The placeholder has a row of its own in the table, with id 47, yet selecting it leaves the
    // selected id at 0. That is how the window tells it from a real collection.
    EXPECT_EQ(w.lSelectedCollectionId, 0);
    for (QGroupBox* frame : {w.Frame2, w.Frame5, w.Frame8, w.Frame9, w.Frame10}) EXPECT_FALSE(frame->isEnabled());

    // Every environment, by name; the first one is the chosen candidate.
    EXPECT_EQ(w.ListView2->topLevelItemCount(), Rows("select count(*) from e"));
    // The expected order is worked out from the listed names themselves, so the check holds
    // whatever environments the folder brings along.
    const QStringList names = Texts(w.ListView2);
    QStringList sorted = names;
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    EXPECT_EQ(names, sorted);
    EXPECT_EQ(w.ListView2->currentItem(), w.ListView2->topLevelItem(0));
    // Alpha Glade sorts ahead of the other names, so the candidate chosen at opening is the
    // fixture's own.
    EXPECT_EQ(w.lChosenCandidatePk, alpha_);
    EXPECT_EQ(w.Combo1->currentText(), QStringLiteral("Minutes"));
    EXPECT_TRUE(w.Option3->isChecked());
    EXPECT_EQ(w.Text1->text(), QStringLiteral("1"));
    // Opening writes nothing.
    EXPECT_EQ(Rows("select count(*) from ed"), descriptions);
}

TEST_F(CollectionEditor, SelectingACollectionShowsItsNotesRuleAndEntriesInPlayOrder) {
    frmEnvironmentManager& w = Open();
    ClickCollection(QStringLiteral("Meadowlight Sampler"));
    EXPECT_EQ(w.lSelectedCollectionId, 48);
    EXPECT_EQ(ml::sCurrentCollectionName, "Meadowlight Sampler");
    for (QGroupBox* frame : {w.Frame2, w.Frame5, w.Frame8, w.Frame9, w.Frame10}) EXPECT_TRUE(frame->isEnabled());
    EXPECT_EQ(w.Text2->toPlainText(), QStringLiteral("A short tour of the environments that come with Meadowlight."));
    EXPECT_TRUE(w.Check1->isChecked());
    EXPECT_EQ(w.Text1->text(), QStringLiteral("2"));
    // The amount and unit last shown are also kept in program-wide state, which has to agree with
    // the controls.
    EXPECT_EQ(ml::lEntryAmount, 2);
    EXPECT_EQ(ml::lEntryUnit, 1);
    // The shipped rows carry ISO dates.
    EXPECT_EQ(w.DTPicker1->date(), QDate(2025, 1, 1));
    EXPECT_EQ(w.DTPicker2->date(), QDate(2035, 12, 31));

    QStringList expected;
    // The expected names come from the same query function the rest of the program can call, which
    // ties the list to that play order instead of to fixed names.
    for (const auto& e : ml::environments::CollectionEntryNames(*ml::oConn, 48)) expected << QString::fromStdString(e.name);
    // Without this, two empty lists would compare equal and the test would prove nothing.
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(Texts(w.ListView1), expected);
    // Showing the collection wrote nothing back into its end dates.
    EXPECT_EQ(Rows("select count(*) from cd where colid = 48 and ePlayEndDate <> '2035-12-31'"), 0);
}

TEST_F(CollectionEditor, ACollectionWithAnApostropheIsCreatedRenamedAndDeleted) {
    frmEnvironmentManager& w = Open();
    ml::ui::ScriptedAnswers answers;
    // Blanks at both ends are cut off before the name is stored, while the apostrophe has to reach
    // the table unchanged.
    answers.type(QStringLiteral("  O'Brien's Evening  "));
    w.CreateCollection();
    EXPECT_EQ(Rows("select count(*) from c where colname = ?", {"O'Brien's Evening"}), 1);
    EXPECT_TRUE(Item(w.ListView3, QStringLiteral("O'Brien's Evening")));
    EXPECT_EQ(ml::sCurrentCollectionName, "*No Collection");  // listed, not selected
    EXPECT_EQ(menuRefreshes_, 1);

    // The same name in other letters is taken.
    answers.type(QStringLiteral("o'brien's evening"));
    w.CreateCollection();
    EXPECT_EQ(answers.prompts().back(), QStringLiteral("Name exists.  Please choose a different name."));
    EXPECT_EQ(Rows("select count(*) from c where colname = ?", {"O'Brien's Evening"}), 1);
    // A refused name changes nothing in the collections, so no menu refresh is asked for.
    EXPECT_EQ(menuRefreshes_, 1);

    ClickCollection(QStringLiteral("O'Brien's Evening"));
    // Kept because the name changes below and the row is deleted later; the id is what the
    // remaining queries can rely on.
    const std::int64_t colid = w.lSelectedCollectionId;
    ClickCandidate(QStringLiteral("Beta Brook"));
    // Gives the collection one entry, so the later check that deleting it also clears its rows in
    // cd has something to clear.
    w.AddEnvironmentToCollection();

    // Renaming makes no exception for the collection's own name: it counts as taken like any
    // other.
    answers.type(QStringLiteral("O'Brien's Evening"));  // its own name
    w.RenameCollection();
    EXPECT_EQ(answers.prompts().back(), QStringLiteral("A collection with this name already exists."));

    answers.type(QStringLiteral(" Kate's Dawn "));
    w.RenameCollection();
    // The rename prompt starts out with the current name. It is still the old one here, which also
    // shows that the refused attempt before it changed nothing.
    EXPECT_EQ(answers.shown().back().defaultText, QStringLiteral("O'Brien's Evening"));
    EXPECT_EQ(Scalar("select colname from c where colid = ?", {colid}).toText(""), "Kate's Dawn");
    EXPECT_TRUE(Item(w.ListView3, QStringLiteral("Kate's Dawn")));
    EXPECT_EQ(menuRefreshes_, 2);

    ClickCollection(QStringLiteral("Kate's Dawn"));
    // A No at the question must leave the row in place; only the Yes further down deletes it.
    answers.answer(ml::vbNo);
    w.RemoveCollection();
    EXPECT_EQ(answers.prompts().back(), QStringLiteral("Delete Collection named Kate's Dawn"));
    EXPECT_EQ(Rows("select count(*) from c where colid = ?", {colid}), 1);

    answers.answer(ml::vbYes);
    w.RemoveCollection();
    EXPECT_EQ(Rows("select count(*) from c where colid = ?", {colid}), 0);
    EXPECT_EQ(Rows("select count(*) from cd where colid = ?", {colid}), 0);
    EXPECT_FALSE(Item(w.ListView3, QStringLiteral("Kate's Dawn")));
    EXPECT_EQ(w.ListView1->topLevelItemCount(), 0);
    EXPECT_FALSE(w.Frame5->isEnabled());
    EXPECT_EQ(menuRefreshes_, 3);

    // The removed collection takes no new entries.
    ClickCandidate(QStringLiteral("Gamma Grove"));
    // The deleted collection's id must no longer be the selected one, or this would leave an entry
    // in cd whose collection does not exist.
    w.AddEnvironmentToCollection();
    EXPECT_EQ(Rows("select count(*) from cd where colid = ?", {colid}), 0);
}

TEST_F(CollectionEditor, ThePlaceholderCanBeNeitherRenamedNorDeleted) {
    frmEnvironmentManager& w = Open();
    ClickCollection(QStringLiteral("*No Collection"));
    ml::ui::ScriptedAnswers answers;
    // Answers are laid ready although no question is expected. If one did come up it would be
    // answered and recorded, and the check that nothing was shown would fail.
    answers.type(QStringLiteral("Something Else"));
    answers.answer(ml::vbYes);
    w.RenameCollection();
    w.RemoveCollection();
    EXPECT_TRUE(answers.shown().empty());
    EXPECT_EQ(Scalar("select colname from c where colid = 47").toText(""), "*No Collection");
    for (QGroupBox* frame : {w.Frame2, w.Frame5, w.Frame8, w.Frame9, w.Frame10}) EXPECT_FALSE(frame->isEnabled());
}

TEST_F(CollectionEditor, EntriesAreAddedOnceRemovedWithLaterOnesRenumberedAndMoved) {
    frmEnvironmentManager& w = Open();
    // Another collection holds Gamma at place 5; it keeps its place throughout.
    AddCollection(60, "Other", {{gamma_, 5}});
    // Has to come before MakeWalk, because the amount is read each time an environment is added.
    w.Text1->clear();  // an empty amount is stored as 0
    // Beta Brook is given twice on purpose. The second try adds no row and uses up no place, so
    // Gamma Grove gets place 2 and not 3.
    const std::int64_t walk = MakeWalk({QStringLiteral("Alpha Glade"), QStringLiteral("Beta Brook"),
                                        QStringLiteral("Beta Brook"), QStringLiteral("Gamma Grove")});
    EXPECT_EQ(Texts(w.ListView1), (QStringList{"Alpha Glade", "Beta Brook", "Gamma Grove"}));
    EXPECT_EQ(Order(walk, alpha_), 0);
    EXPECT_EQ(Order(walk, beta_), 1);
    EXPECT_EQ(Order(walk, gamma_), 2);
    EXPECT_EQ(Scalar("select ePlayIterationValue from cd where colid = ? and epk = ?", {walk, alpha_}).toText("?"), "0");
    EXPECT_EQ(Scalar("select ePlayIterationType from cd where colid = ? and epk = ?", {walk, alpha_}).toInt(-1), 1);
    EXPECT_TRUE(w.Frame5->isEnabled());

    // An amount that is no number adds nothing.
    AddEnvironment("Delta Dune", false);
    w.Text1->setText(QStringLiteral("soon"));
    // Delta Dune was put into the table after the window had filled its candidate list, so its key
    // is set directly instead of through a click.
    w.lChosenCandidatePk = Scalar("select pk from e where a = 'Delta Dune'").toInt(0);
    w.AddEnvironmentToCollection();
    EXPECT_EQ(Rows("select count(*) from cd where colid = ?", {walk}), 3);

    // Moving: the first entry up and the last one down change nothing.
    ClickEntry(QStringLiteral("Alpha Glade"));
    w.MoveEntryUp();
    ClickEntry(QStringLiteral("Gamma Grove"));
    w.MoveEntryDown();
    EXPECT_EQ(Texts(w.ListView1), (QStringList{"Alpha Glade", "Beta Brook", "Gamma Grove"}));
    // Gamma Grove is still the chosen entry after the move that did nothing. It swaps places with
    // its neighbour: Gamma goes from 2 to 1 and Beta from 1 to 2.
    w.MoveEntryUp();
    EXPECT_EQ(Texts(w.ListView1), (QStringList{"Alpha Glade", "Gamma Grove", "Beta Brook"}));
    // The highlight follows the moved entry to its new row, so repeated moves keep acting on the
    // same entry.
    EXPECT_EQ(w.ListView1->currentItem()->text(0), QStringLiteral("Gamma Grove"));
    EXPECT_EQ(Order(walk, gamma_), 1);
    EXPECT_EQ(Order(walk, beta_), 2);

    // Removing the first entry renumbers the later ones; the other collection keeps its place.
    ClickEntry(QStringLiteral("Alpha Glade"));
    // Taking out place 0 closes the gap: Gamma goes from 1 to 0 and Beta from 2 to 1. Renumbering
    // must be limited to this collection, or Gamma's place 5 in the other one would drop to 4.
    w.RemoveEnvironmentFromCollection();
    EXPECT_EQ(Texts(w.ListView1), (QStringList{"Gamma Grove", "Beta Brook"}));
    EXPECT_EQ(Order(walk, alpha_), -1);
    EXPECT_EQ(Order(walk, gamma_), 0);
    EXPECT_EQ(Order(walk, beta_), 1);
    EXPECT_EQ(Order(60, gamma_), 5);
    // The removed entry is still the chosen one: a second removal changes nothing.
    w.RemoveEnvironmentFromCollection();
    EXPECT_EQ(Rows("select count(*) from cd where colid = ?", {walk}), 2);
}

TEST_F(CollectionEditor, TheRepeatBoxWritesEveryRowOfTheCollectionAndShowingItWritesNothing) {
    frmEnvironmentManager& w = Open();
    // The last value is the repeat flag. The row goes in after the window has filled its lists, so
    // the click on Other further down relies on the list being filled again in between.
    AddCollection(60, "Other", {{alpha_, 0, "1", 0, 0, Value(1)}});
    const std::int64_t walk = MakeWalk({QStringLiteral("Alpha Glade"), QStringLiteral("Beta Brook")});
    // Entries added carry no repeat value until the box changes; a head without one shows unticked.
    EXPECT_EQ(Rows("select count(*) from cd where colid = ? and ePlayRepeat is null", {walk}), 2);
    ClickCollection(QStringLiteral("Walk"));
    EXPECT_FALSE(w.Check1->isChecked());
    EXPECT_EQ(Rows("select count(*) from cd where colid = ? and ePlayRepeat is null", {walk}), 2);

    // The change signal comes only when the state really changes. The box is unticked here, so
    // this one call must write both rows of Walk.
    w.Check1->setChecked(true);
    EXPECT_EQ(Rows("select count(*) from cd where colid = ? and ePlayRepeat = 1", {walk}), 2);
    w.Check1->setChecked(false);
    EXPECT_EQ(Rows("select count(*) from cd where colid = ? and ePlayRepeat = 0", {walk}), 2);
    // The write is limited to the selected collection; the other one keeps its 1.
    EXPECT_EQ(Scalar("select ePlayRepeat from cd where colid = 60").toInt(-1), 1);

    // Selecting a collection that repeats ticks the box without writing.
    ClickCollection(QStringLiteral("Other"));
    EXPECT_TRUE(w.Check1->isChecked());
    // Showing Other flipped the box from unticked to ticked, which emits the change signal. Had
    // that been taken for an edit against the earlier selection, Walk's rows would now hold 1.
    EXPECT_EQ(Rows("select count(*) from cd where colid = ? and ePlayRepeat = 0", {walk}), 2);
}

TEST_F(CollectionEditor, TheDescriptionOfAnEnvironmentIsInsertedOnceThenUpdated) {
    const std::int64_t descriptions = Rows("select count(*) from ed");
    frmEnvironmentManager& w = Open();
    ClickCollection(QStringLiteral("Meadowlight Sampler"));
    ClickCandidate(QStringLiteral("Beta Brook"));
    ClickCandidate(QStringLiteral("Gamma Grove"));
    EXPECT_EQ(Rows("select count(*) from ed"), descriptions);  // showing writes nothing
    w.Text3->setPlainText(QStringLiteral("Water over stones,\nand a wren."));
    // The first text made the row in ed; this second one must find and update it. Inserting on
    // every change would give two rows for Gamma.
    w.Text3->setPlainText(QStringLiteral("Water over stones, and a wren's song."));
    EXPECT_EQ(Rows("select count(*) from ed where eid = ?", {gamma_}), 1);
    EXPECT_EQ(Scalar("select edesc from ed where eid = ?", {gamma_}).toText(""), "Water over stones, and a wren's song.");
    // Beta has no description, so the box is emptied. That is a text change too, and it must
    // neither store an empty row for Beta nor wipe Gamma's text; the count at the end covers the
    // first.
    ClickCandidate(QStringLiteral("Beta Brook"));
    EXPECT_EQ(w.Text3->toPlainText(), QString());
    ClickCandidate(QStringLiteral("Gamma Grove"));
    EXPECT_EQ(w.Text3->toPlainText(), QStringLiteral("Water over stones, and a wren's song."));
    EXPECT_EQ(Rows("select count(*) from ed"), descriptions + 1);
}

TEST_F(CollectionEditor, CollectionNotesAreStoredOnEveryChange) {
    frmEnvironmentManager& w = Open();
    const std::int64_t walk = MakeWalk({});
    // Notes have no save button in this test: the change of text alone stores them, and only for
    // the selected collection, as the shipped one's notes show below.
    w.Text2->setPlainText(QStringLiteral("For Sunday's walk"));
    EXPECT_EQ(Scalar("select colnotes from c where colid = ?", {walk}).toText(""), "For Sunday's walk");
    EXPECT_EQ(Scalar("select colnotes from c where colid = 48").toText(""),
              "A short tour of the environments that come with Meadowlight.");
}

TEST_F(CollectionEditor, RuleControlsWriteTheChosenEntryOnly) {
    frmEnvironmentManager& w = Open();
    const std::int64_t walk = MakeWalk({QStringLiteral("Alpha Glade"), QStringLiteral("Beta Brook")});
    // Mode 0 plays for an amount of time and mode 1 between dates; -1 means the entry has no row.
    const auto mode = [&](std::int64_t epk) {
        return Scalar("select ePlayMode from cd where colid = ? and epk = ?", {walk, epk}).toInt(-1);
    };
    // A column name cannot be bound as a parameter, so it is joined into the statement. Pass only
    // fixed names from this test, never input.
    const auto text = [&](const char* column, std::int64_t epk) {
        return Scalar(std::string("select ") + column + " from cd where colid = ? and epk = ?", {walk, epk}).toText("");
    };

    ClickEntry(QStringLiteral("Alpha Glade"));
    // Writes the mode at once and opens the frame with the date controls; no Apply is needed.
    w.Option5->setChecked(true);
    EXPECT_EQ(mode(alpha_), 1);
    EXPECT_TRUE(w.Frame8->isEnabled());
    // The end date is stored as soon as it changes, in the program's short date form.
    w.DTPicker2->setDate(QDate(2027, 3, 4));
    EXPECT_EQ(text("ePlayEndDate", alpha_), ml::engine::FormatShortDate(QDate(2027, 3, 4)).toStdString());
    // Clicking another entry while the dates option shows leaves the first entry's mode alone.
    ClickEntry(QStringLiteral("Beta Brook"));
    // Showing Beta switches the option back to "Play for". If that switch were stored against the
    // entry chosen before, Alpha's mode would fall from 1 to 0.
    EXPECT_EQ(mode(alpha_), 1);
    EXPECT_EQ(mode(beta_), 0);
    EXPECT_TRUE(w.Option3->isChecked());

    // The index in the box is the stored unit: index 2 gives type 2, in the row and in the shared
    // state alike.
    w.Combo1->setCurrentIndex(2);
    EXPECT_EQ(Scalar("select ePlayIterationType from cd where colid = ? and epk = ?", {walk, beta_}).toInt(-1), 2);
    EXPECT_EQ(ml::lEntryUnit, 2);

    // Apply: the dates and an amount that is a number; a text that is none puts the last one back.
    w.DTPicker1->setDate(QDate(2026, 5, 6));
    w.Text1->setText(QStringLiteral("45"));
    w.ApplyPlaybackRules();
    EXPECT_EQ(text("ePlayIterationValue", beta_), "45");
    EXPECT_EQ(text("ePlayStartDate", beta_), ml::engine::FormatShortDate(QDate(2026, 5, 6)).toStdString());
    w.Text1->setText(QStringLiteral("forever"));
    w.DTPicker1->setDate(QDate(2026, 7, 8));
    // The parts are handled one by one. "forever" is refused and the box returns to 45, the last
    // good amount, yet the new start date of 8 July is still stored.
    w.ApplyPlaybackRules();
    EXPECT_EQ(w.Text1->text(), QStringLiteral("45"));
    EXPECT_EQ(text("ePlayIterationValue", beta_), "45");
    EXPECT_EQ(text("ePlayStartDate", beta_), ml::engine::FormatShortDate(QDate(2026, 7, 8)).toStdString());

    // Showing the first entry again brings back its dates option.
    ClickEntry(QStringLiteral("Alpha Glade"));
    EXPECT_TRUE(w.Option5->isChecked());
    EXPECT_EQ(w.DTPicker2->date(), QDate(2027, 3, 4));
    // Choosing "Play for" by hand writes mode 0.
    w.Option3->setChecked(true);
    EXPECT_EQ(mode(alpha_), 0);
    EXPECT_FALSE(w.Frame8->isEnabled());
}

TEST_F(CollectionEditor, ACandidateRemovedWhileTheWindowIsOpenIsNeverAdded) {
    frmEnvironmentManager& w = Open();
    const std::int64_t walk = MakeWalk({});
    // The row is deleted behind the window's back, so Beta is still listed and can be clicked.
    // Adding therefore has to look in the table and not trust the list.
    Exec("delete from e where pk = ?", {beta_});
    ClickCandidate(QStringLiteral("Beta Brook"));
    w.AddEnvironmentToCollection();
    // Chosen earlier, removed afterwards: also refused.
    ClickCandidate(QStringLiteral("Gamma Grove"));
    // The other order: the key was good when it was chosen and is gone by the time it is used, so
    // a check made only at the click would not be enough.
    Exec("delete from e where pk = ?", {gamma_});
    w.AddEnvironmentToCollection();
    EXPECT_EQ(Rows("select count(*) from cd where colid = ?", {walk}), 0);
}

TEST_F(CollectionEditor, AnEntryWhoseRowIsGoneChangesNothing) {
    frmEnvironmentManager& w = Open();
    const std::int64_t walk = MakeWalk({QStringLiteral("Alpha Glade")});
    // The list still shows the entry while its row is gone. Each handler below has to cope with
    // finding nothing and must not put the row back.
    Exec("delete from cd where colid = ?", {walk});
    ClickEntry(QStringLiteral("Alpha Glade"));  // beeps, keeps the controls
    w.MoveEntryUp();
    w.MoveEntryDown();
    w.RemoveEnvironmentFromCollection();
    w.ApplyPlaybackRules();
    EXPECT_EQ(Rows("select count(*) from cd where colid = ?", {walk}), 0);
}

// A picture of the window over the complete shipped folder after clicks on a collection, one of
// its entries and a candidate, checked for what it shows: every row of the three lists drawn
// whole (the clicked ones highlighted), the chosen entry's notes, and every caption of the
// window's frames, labels and buttons whole. The picture goes to the test's folder, or to
// MEADOWLIGHT_SCREENSHOT_DIR when it names one.
class CollectionEditorPicture : public CollectionEditor {
protected:
    // The collection "Day and Night" and the notes the picture test looks at are not made by the
    // test; they come with the complete folder.
    bool FullFolder() const override { return true; }
    // A click with the mouse on the row of a list.
    static void ClickRow(QTreeWidget* list, const QString& text) {
        QTreeWidgetItem* item = Item(list, text);
        ASSERT_NE(item, nullptr) << text.toStdString();
        // A row outside the visible part has a rectangle outside the viewport, and a click at its
        // centre would miss it.
        list->scrollToItem(item);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(item).center());
        // Lets the window finish what the click set off, such as refilling another list, before
        // the next row is looked up.
        QApplication::processEvents();
    }
};

TEST_F(CollectionEditorPicture, ShowsTheListsTheNotesAndWholeCaptions) {
    frmEnvironmentManager& w = Open();
    w.show();
    // Row rectangles and the picture mean something only once the window is laid out on the
    // screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // The order matters: choosing the collection fills the entry list that the second click needs,
    // and the candidate comes last because its notes are the ones shown in Text3.
    ClickRow(w.ListView3, QStringLiteral("Day and Night"));
    ClickRow(w.ListView1, QStringLiteral("Rainy Afternoon"));
    ClickRow(w.ListView2, QStringLiteral("Rainy Afternoon"));
    ASSERT_EQ(ml::sCurrentCollectionName, "Day and Night");
    // An empty box would make the later count of drawn letters pointless, so the test stops here.
    ASSERT_FALSE(w.Text3->toPlainText().isEmpty());

    const QImage shot = w.grab().toImage();
    EXPECT_TRUE(pictures::Save(shot, dir_.path(), "collection-editor"));
    EXPECT_TRUE(pictures::NotBlank(shot));
    // Every row of the lists is drawn whole; the clicked one on the highlight.
    for (QTreeWidget* list : {w.ListView3, w.ListView1, w.ListView2}) {
        SCOPED_TRACE(list->objectName().toStdString());
        ASSERT_GT(list->topLevelItemCount(), 0);
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = list->topLevelItem(i);
            SCOPED_TRACE(item->text(0).toStdString());
            const QRect row = list->visualItemRect(item);
            // Rows scrolled out of view or cut off at the edge cannot be drawn whole, so only rows
            // lying entirely inside the viewport are checked.
            if (!list->viewport()->rect().contains(row)) continue;
            // The row's rectangle is in viewport coordinates, the picture in window coordinates.
            const QRect area(list->viewport()->mapTo(&w, row.topLeft()), row.size());
            const bool current = item == list->currentItem();
            // The letters on the highlight have a colour of their own; looking for the plain text
            // colour there would find nothing.
            const QColor text = list->palette().color(current ? QPalette::HighlightedText : QPalette::Text);
            EXPECT_TRUE(pictures::ShowsTextWhole(shot, area, text, pictures::InkSize(list->font(), item->text(0))));
            if (current) {
                // The highlight may be drawn in the active or the inactive colour, depending on
                // focus, and at most one of the three lists has the focus. The better match of the
                // two counts.
                const double highlight =
                    std::max(pictures::ShareNear(shot, area, list->palette().color(QPalette::Active, QPalette::Highlight), 4),
                             pictures::ShareNear(shot, area, list->palette().color(QPalette::Inactive, QPalette::Highlight), 4));
                // Half is enough, because the letters cover part of the highlighted row.
                EXPECT_GE(highlight, 0.5);
            }
        }
    }
    // The chosen environment's notes show in their box: letters stand out from its background.
    EXPECT_GE(pictures::DrawnPixels(shot, pictures::AreaIn(w.Text3->viewport(), &w).adjusted(0, 0, -16, 0)), 100);
    // The captions of the frames, the labels and the buttons are drawn whole.
    auto colourOf = [](const QWidget* c, QPalette::ColorRole role) {
        // Disabled controls draw their captions in another colour, so the colour is taken from the
        // group that matches the control's state.
        return c->palette().color(c->isEnabled() ? QPalette::Active : QPalette::Disabled, role);
    };
    for (const QGroupBox* frame : w.findChildren<QGroupBox*>()) {
        if (!frame->isVisible() || frame->title().isEmpty()) continue;
        SCOPED_TRACE(frame->title().toStdString());
        // Only the strip at the top of the frame that holds the title, so that texts inside the
        // frame are not taken for it. A font 15 pixels high gives a strip of 17.
        const QRect title(frame->mapTo(&w, QPoint(0, 0)), QSize(frame->width(), frame->fontMetrics().height() + 2));
        EXPECT_TRUE(pictures::ShowsTextWhole(shot, title, colourOf(frame, QPalette::WindowText),
                                             pictures::InkSize(frame->font(), frame->title())));
    }
    for (const QLabel* label : w.findChildren<QLabel*>()) {
        if (label->isVisible() && !label->text().isEmpty()) {
            EXPECT_TRUE(pictures::LabelShowsItsText(shot, label, &w));
        }
    }
    for (const QPushButton* button : w.findChildren<QPushButton*>()) {
        if (!button->isVisible() || button->text().isEmpty()) continue;
        SCOPED_TRACE(button->text().toStdString());
        // Two pixels come off each side to keep the button's border out of the search: a button of
        // 80 by 24 leaves 76 by 20.
        EXPECT_TRUE(pictures::ShowsTextWhole(shot, pictures::AreaIn(button, &w).adjusted(2, 2, -2, -2),
                                             colourOf(button, QPalette::ButtonText),
                                             pictures::InkSize(button->font(), button->text())));
    }
}

// The candidate chosen by the mouse or by the keyboard is the one whose notes show, the one typing
// stores to and the one "Add Environment to Collection" adds (real clicks and keys on the window).
TEST_F(CollectionEditor, TheCandidateChosenByMouseOrKeyboardIsShownTypedIntoAndAdded) {
    Exec("insert into ed (eid, edesc) values (?, 'Alpha notes')", {alpha_});
    Exec("insert into ed (eid, edesc) values (?, 'Beta notes')", {beta_});
    frmEnvironmentManager& w = Open();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    {
        ml::ui::ScriptedAnswers answers;
        answers.type(QStringLiteral("Walk"));
        // A real click on the button opens the name prompt, so the answer has to be in place
        // before it.
        QTest::mouseClick(w.Command1, Qt::LeftButton);
    }
    QTreeWidgetItem* walk = Item(w.ListView3, QStringLiteral("Walk"));
    ASSERT_NE(walk, nullptr);
    QTest::mouseClick(w.ListView3->viewport(), Qt::LeftButton, {}, w.ListView3->visualItemRect(walk).center());
    const std::int64_t colid = CollectionId("Walk");
    ASSERT_EQ(w.lSelectedCollectionId, colid);

    // A click on Alpha, then the Down key: Beta is chosen.
    QTreeWidgetItem* alpha = Item(w.ListView2, QStringLiteral("Alpha Glade"));
    ASSERT_NE(alpha, nullptr);
    QTest::mouseClick(w.ListView2->viewport(), Qt::LeftButton, {}, w.ListView2->visualItemRect(alpha).center());
    EXPECT_EQ(w.Text3->toPlainText(), QStringLiteral("Alpha notes"));
    // The key moves the current row without any mouse click, so the choice has to follow the
    // current item and not only clicks.
    QTest::keyClick(w.ListView2, Qt::Key_Down);
    ASSERT_EQ(w.ListView2->currentItem()->text(0), QStringLiteral("Beta Brook"));
    EXPECT_EQ(w.Text3->toPlainText(), QStringLiteral("Beta notes"));

    // Typing stores on Beta's description, Alpha's stays.
    w.Text3->moveCursor(QTextCursor::End);
    QTest::keyClicks(w.Text3, QStringLiteral(" and more"));
    EXPECT_EQ(Scalar("select edesc from ed where eid = ?", {beta_}).toText(""), "Beta notes and more");
    EXPECT_EQ(Scalar("select edesc from ed where eid = ?", {alpha_}).toText(""), "Alpha notes");

    QTest::mouseClick(w.Command4, Qt::LeftButton);
    EXPECT_EQ(Rows("select count(*) from cd where colid = ?", {colid}), 1);
    // The first entry of the new collection gets place 0. Alpha, chosen by the earlier click, must
    // not have been added in its stead.
    EXPECT_EQ(Order(colid, beta_), 0);
    EXPECT_EQ(Order(colid, alpha_), -1);

    // Up again by keyboard: Alpha's notes show and Alpha is added next.
    QTest::keyClick(w.ListView2, Qt::Key_Up);
    EXPECT_EQ(w.Text3->toPlainText(), QStringLiteral("Alpha notes"));
    QTest::mouseClick(w.Command4, Qt::LeftButton);
    // Beta already holds place 0, so Alpha follows at 1.
    EXPECT_EQ(Order(colid, alpha_), 1);
}

}  // namespace
