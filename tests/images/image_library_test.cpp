/*
 * Exercises the image library's list, preview, note boxes and removal commands against a database,
 * checking the table rows, the controls and the recorded prompts together. A refill reads a table
 * into its tree list; choosing a row puts its path or key into global state, and the removals and
 * the two text boxes then act on that state rather than on an argument. So a test refills first,
 * selects second and acts third. Message boxes are answered from a queue that has to be loaded
 * before the command that asks. The second fixture repeats the path with real clicks and key
 * presses.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTreeWidget>

#include "ImagesFixture.h"
#include "shell/ui/MsgBox.h"
#include "images/PictureDisplay.h"

namespace {

using imagestest::ImagesTest;

// The library with three pictures over two environments, one name with an apostrophe.
class ImageLibrary : public ImagesTest {
protected:
    // The base SetUp has to come first, because it provides the connection and the folder used
    // here. Existing rows are deleted so that the tests can compare exact counts. Both a picture
    // path and an environment name carry an apostrophe, which would break any statement that
    // pasted them between quotes instead of binding them.
    void SetUp() override {
        ImagesTest::SetUp();
        ml::Conn().execute("delete from imagedata");
        a = MakePicture("o'brien.png", 80, 60);
        b = MakePicture("b.png");
        c = MakePicture("c.png");
        Add(a, "Farmer's Field");
        Add(b, "Farmer's Field");
        Add(c, "Quiet Bay");
        BuildPage();
        list = Control<QTreeWidget>("ListView1");
    }
    void Add(const QString& path, const std::string& env) {
        ml::Conn().execute("insert into imagedata (location, environment) values (?, ?)", {path.toStdString(), env});
    }
    // Gives "environment|file name", for example "Quiet Bay|c.png", so that an expectation does
    // not depend on the folder the test runs in.
    QString Row(int i) const { return list->topLevelItem(i)->text(0) + "|" + QFileInfo(list->topLevelItem(i)->text(1)).fileName(); }

    // Full paths as stored in the location column: a and b share "Farmer's Field", c is alone in
    // "Quiet Bay".
    QString a, b, c;
    QTreeWidget* list = nullptr;
};

TEST_F(ImageLibrary, TheRefillListsEveryRowByEnvironmentColoursTheGroupsAndShowsTheFirstRow) {
    ml::images::UpdatePicLib();
    ASSERT_EQ(list->topLevelItemCount(), 3);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "Farmer's Field");
    EXPECT_EQ(list->topLevelItem(2)->text(0), "Quiet Bay");
    // Rows 0 and 1 share an environment and row 2 does not, so the pair of checks shows that the
    // colour follows the environment and not the row.
    EXPECT_EQ(list->topLevelItem(0)->foreground(0).color(), list->topLevelItem(1)->foreground(0).color());
    EXPECT_NE(list->topLevelItem(0)->foreground(0).color(), list->topLevelItem(2)->foreground(0).color());
    EXPECT_EQ(list->topLevelItem(2)->toolTip(1), c);
    // Nothing was selected before: the first row is selected and shown in the preview.
    EXPECT_EQ(list->currentItem(), list->topLevelItem(0));
    EXPECT_EQ(QString::fromStdString(ml::sSelectedImagePath), list->topLevelItem(0)->text(1));
    // isHidden reads the label's own flag and so works on a page that is not on screen; isVisible
    // would also need every parent to be shown.
    EXPECT_FALSE(Control<QLabel>("Image6")->isHidden());
}

TEST_F(ImageLibrary, NotesAndAddressBelongToTheFileAndAreStoredOnlyWhenShortEnough) {
    // With this fourth row the path of a occurs twice, so the counts of 2 below hold only if an
    // edit is stored by path and not by single row.
    Add(a, "Quiet Bay");  // the same picture in a second environment
    ml::images::UpdatePicLib();
    ml::images::SelectEnvironmentImage(list->topLevelItem(0));
    ml::ui::ScriptedAnswers answers;
    auto* notes = Control<QPlainTextEdit>("Text1");
    auto* url = Control<QLineEdit>("Text6");
    // Setting the text fires the box's change signal, which stores it at once; there is no save
    // step. 254 characters is the longest text accepted.
    notes->setPlainText(QString(254, 'n'));
    // The box holds 2 + 254 + 2 = 258 characters, yet 254 are stored without a prompt: the blanks
    // are trimmed before the length is tested.
    url->setText("  " + QString(254, 'u') + "  ");
    const std::string path = ml::sSelectedImagePath;
    EXPECT_EQ(Count("select pid from imagedata where location = ? and length(comments) = 254", {path}), 2);
    EXPECT_EQ(Count("select pid from imagedata where location = ? and length(url) = 254", {path}), 2);
    EXPECT_TRUE(answers.prompts().empty());

    notes->setPlainText(QString(255, 'x'));
    url->setText(QString(255, 'y'));
    EXPECT_EQ(answers.prompts(), (std::vector<QString>{"Comments must be under 255 characters in length.",
                                                        "UR: must be under 255 characters in length."}));
    // A refused text leaves the earlier one in the table; it is neither cut to fit nor cleared.
    EXPECT_EQ(Count("select pid from imagedata where location = ? and length(comments) = 254", {path}), 2);
    EXPECT_EQ(Count("select pid from imagedata where location = ? and length(url) = 254", {path}), 2);
}

TEST_F(ImageLibrary, RemoveDeletesOnlyTheSelectedRowAndAsksFirst) {
    ml::images::UpdatePicLib();
    ml::images::SelectEnvironmentImage(list->topLevelItem(0));  // o'brien.png in "Farmer's Field"
    ml::ui::ScriptedAnswers answers;
    // Declining comes first, to show that the question is asked before anything is deleted. The
    // same selection then serves the second call, so a refusal must not drop it.
    answers.answer(ml::vbNo);
    ml::images::RemoveEnvironmentImage();
    EXPECT_EQ(Count("select pid from imagedata"), 3);
    answers.answer(ml::vbYes);
    ml::images::RemoveEnvironmentImage();
    ASSERT_EQ(answers.prompts().size(), 2u);
    EXPECT_EQ(answers.prompts()[1], "Remove reference to image file " + a);
    EXPECT_EQ(Count("select pid from imagedata where location = ?", {a.toStdString()}), 0);
    // The test does not refill here. The count falls from 3 to 2 because the removal refreshes the
    // list itself.
    EXPECT_EQ(list->topLevelItemCount(), 2);
    EXPECT_TRUE(QFileInfo::exists(a));  // the file stays
}

TEST_F(ImageLibrary, RemoveAllEmptiesTheEnvironmentOfTheSelectedRowWhateverItsName) {
    ml::images::UpdatePicLib();
    ml::images::SelectEnvironmentImage(list->topLevelItem(0));
    ml::ui::ScriptedAnswers answers;
    answers.answer(ml::vbYes);
    ml::images::RemoveAllEnvironmentImages();
    EXPECT_EQ(answers.prompts().at(0), "Remove all images assigned to Environment Farmer's Field");
    EXPECT_EQ(Count("select pid from imagedata where environment = ?", {std::string("Farmer's Field")}), 0);
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(Row(0), "Quiet Bay|c.png");
    // The selection's row has gone: the command has no environment to empty and says so.
    answers.clear();
    // The list is not refilled after this delete and still shows its one row, yet the command
    // answers as if nothing were selected.
    ml::Conn().execute("delete from imagedata");
    ml::images::RemoveAllEnvironmentImages();
    EXPECT_EQ(answers.prompts(), (std::vector<QString>{"Please select an image to remove first."}));
}

// No refill runs in this test, so no row has been selected. Each of the three commands must then
// give the same prompt once and leave the table alone.
TEST_F(ImageLibrary, WithoutASelectionTheRemovalsChangeNothing) {
    ml::ui::ScriptedAnswers answers;
    ml::images::RemoveEnvironmentImage();
    ml::images::RemoveAllEnvironmentImages();
    ml::images::RemoveSoundImage();
    EXPECT_EQ(answers.prompts(), std::vector<QString>(3, "Please select an image to remove first."));
    EXPECT_EQ(Count("select pid from imagedata"), 3);
}

// The refill remembers a row number, not a picture. Row 2 was current and two rows remain, so 2 is
// past the end and is lowered to 1, which is b; the selected path has to follow the highlighted
// row.
TEST_F(ImageLibrary, TheRefillKeepsThePositionAndLowersItWhenTheListShrankByOne) {
    ml::images::UpdatePicLib();
    list->setCurrentItem(list->topLevelItem(2));
    ml::Conn().execute("delete from imagedata where location = ?", {c.toStdString()});
    ml::images::UpdatePicLib();
    EXPECT_EQ(list->currentItem(), list->topLevelItem(1));
    EXPECT_EQ(QString::fromStdString(ml::sSelectedImagePath), b);
}

// With no row to show, the refill leaves the text boxes as they were instead of clearing them.
TEST_F(ImageLibrary, AnEmptyTableGivesAnEmptyListAndKeepsTheBoxes) {
    ml::images::UpdatePicLib();
    Control<QLineEdit>("Text6")->setText("kept");
    ml::Conn().execute("delete from imagedata");
    ml::images::UpdatePicLib();
    EXPECT_EQ(list->topLevelItemCount(), 0);
    EXPECT_EQ(Control<QLineEdit>("Text6")->text(), "kept");
}

TEST_F(ImageLibrary, AMissingPictureLeavesThePreviewEmptyWithoutAMessage) {
    ml::Conn().execute("update imagedata set location = '/nowhere/gone.jpg' where location = ?", {b.toStdString()});
    ml::images::UpdatePicLib();
    ml::ui::ScriptedAnswers answers;
    // The row is searched for by its text, so the test does not depend on where the changed path
    // lands in the list.
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (list->topLevelItem(i)->text(1) == "/nowhere/gone.jpg") ml::images::SelectEnvironmentImage(list->topLevelItem(i));
    }
    // The path is still taken as the selection although no file is there, so commands that work on
    // the selection can reach such a row.
    EXPECT_EQ(ml::sSelectedImagePath, "/nowhere/gone.jpg");
    EXPECT_TRUE(Control<QLabel>("Image6")->isHidden());
    EXPECT_TRUE(answers.prompts().empty());
}

// The last part of the stored path is looked up in the Images folder, with either kind of slash as
// separator.
TEST_F(ImageLibrary, APathStoredOnAnotherMachineFindsItsFileInTheImagesFolder) {
    const QString inImages = folder + "/Images/default.jpg";
    ASSERT_TRUE(QFileInfo::exists(inImages));
    EXPECT_EQ(ml::images::ResolvePicturePath("C:\\Program Files\\Meadowlight\\Images\\default.jpg"), inImages);
    EXPECT_EQ(ml::images::ResolvePicturePath("/elsewhere/Images/default.jpg"), inImages);
    // Here the last part is "..", which exists inside any folder as a directory. A plain existence
    // test would accept it, so the path has to come back unchanged.
    EXPECT_EQ(ml::images::ResolvePicturePath("C:\\x\\.."), "C:\\x\\..");
}

// ---- Sound pictures ----------------------------------------------------------------------------

TEST_F(ImageLibrary, AssociatingASecondPictureReplacesTheSoundsOneRowAndEveryImageLink) {
    // AssociateImageFile receives just the file; the sound it belongs to is taken from these two
    // globals, so they must be set before the call.
    ml::sCurrentSoundKey = "1020";
    ml::sCurrentSoundName = "Bell's toll";
    ml::ui::ScriptedAnswers answers;
    answers.answer(ml::vbNo);  // no copy
    EXPECT_EQ(ml::images::AssociateImageFile(folder + "/first.jpg"), folder + "/first.jpg");
    answers.answer(ml::vbNo);
    // Covers three things at once: an apostrophe in the path, the .jpeg spelling and an extension
    // in capitals.
    EXPECT_EQ(ml::images::AssociateImageFile(folder + "/sec'ond.JPEG"), folder + "/sec'ond.JPEG");
    EXPECT_EQ(Count("select pk from imagedatasounds where pk = '1020'"), 1);
    EXPECT_EQ(Scalar("select location from imagedatasounds where pk = '1020'"), (folder + "/sec'ond.JPEG").toStdString());
    EXPECT_EQ(Scalar("select sound from imagedatasounds where pk = '1020'"), "Bell's toll");
    // Each value of b names a table that may hold the sound, and the link has to be changed in all
    // that do. The brackets let a name made of digits, such as 1, stand as a table name.
    for (auto rs = ml::Conn().execute("select b from e"); !rs.eof(); rs.moveNext()) {
        const std::string b = rs.field("b").toText("");
        if (Count("select pk from [" + b + "] where pk = '1020'") == 0) continue;
        EXPECT_EQ(Scalar("select ImageLink from [" + b + "] where pk = '1020'"), (folder + "/sec'ond.JPEG").toStdString());
    }
}

TEST_F(ImageLibrary, AnUnsupportedTypeIsRefusedAfterTheCopyQuestionAndAKnownNameIsNotCopied) {
    ml::sCurrentSoundKey = "1024";
    ml::sCurrentSoundName = "Wave";
    const std::string before = Scalar("select location from imagedatasounds where pk = '1024'");
    ml::ui::ScriptedAnswers answers;
    // The copy question precedes the format check, so an answer must be queued even though the
    // file is refused. The empty result and the unchanged location show that nothing was stored.
    answers.answer(ml::vbNo);
    EXPECT_EQ(ml::images::AssociateImageFile(folder + "/b.png"), "");
    EXPECT_EQ(answers.prompts(), (std::vector<QString>{"Make copy of file to Meadowlight/Images folder ?",
                                                        "This file format is not supported for viewing."}));
    EXPECT_EQ(Scalar("select location from imagedatasounds where pk = '1024'"), before);

    // default.jpg is in the Images folder already: no question, the chosen path is stored.
    answers.clear();
    // Just the file name is matched against the Images folder. The chosen path, not the one in
    // that folder, is returned.
    const QString chosen = folder + "/elsewhere/default.jpg";
    EXPECT_EQ(ml::images::AssociateImageFile(chosen), chosen);
    EXPECT_TRUE(answers.prompts().empty());
}

TEST_F(ImageLibrary, TheCopyGoesIntoTheImagesFolderAndIsTheStoredPath) {
    ml::sCurrentSoundKey = "1024";
    ml::sCurrentSoundName = "Wave";
    const QString source = MakePicture("fresh.jpg");
    ml::ui::ScriptedAnswers answers;
    answers.answer(ml::vbYes);
    EXPECT_EQ(ml::images::AssociateImageFile(source), folder + "/Images/fresh.jpg");
    EXPECT_TRUE(QFileInfo::exists(folder + "/Images/fresh.jpg"));
    // The source must survive: the file is copied, not moved.
    EXPECT_TRUE(QFileInfo::exists(source));
}

TEST_F(ImageLibrary, RemovingASoundPictureClearsItsLinksAndRow) {
    ml::images::UpdatePicPerSoundLib();
    auto* sounds = Control<QTreeWidget>("ListView3");
    ASSERT_GT(sounds->topLevelItemCount(), 0);
    ml::images::SelectSoundImage(sounds->topLevelItem(0));
    // Copied before the removal, because the global may name another sound once the list has been
    // refreshed.
    const std::string key = ml::sSelectedSoundImageKey;
    ASSERT_FALSE(key.empty());
    ml::ui::ScriptedAnswers answers;
    answers.answer(ml::vbYes);
    ml::images::RemoveSoundImage();
    EXPECT_EQ(Count("select pk from imagedatasounds where pk = ?", {key}), 0);
    EXPECT_EQ(Count("select pk from [1] where pk = ? and ImageLink is not null and ImageLink <> ''", {key}), 0);
}

// Both kinds of picture share the same boxes. An environment picture is selected first, so its
// path is at hand to be written to by mistake; the later sound selection must take over.
TEST_F(ImageLibrary, TypingWhileASoundPictureIsShownStoresNothingOnAnEnvironmentPicture) {
    ml::images::UpdatePicLib();
    ml::images::SelectEnvironmentImage(list->topLevelItem(0));
    ml::images::UpdatePicPerSoundLib();
    ml::images::SelectSoundImage(Control<QTreeWidget>("ListView3")->topLevelItem(0));
    Control<QPlainTextEdit>("Text1")->setPlainText("typed");
    EXPECT_EQ(Count("select pid from imagedata where comments = 'typed'"), 0);
}

}  // namespace

namespace {

// The sound pictures' list and the shared boxes, used as the user uses them.
class SoundPictureNotes : public ImageLibrary {
protected:
    // The location is a database value rather than a string so that Null can be stored too.
    void AddSoundPicture(const std::string& pk, const platform::db::Value& location, const std::string& sound) {
        ml::Conn().execute("insert into imagedatasounds (pk, location, sound) values (?, ?, ?)", {pk, location, sound});
    }
    // Focus and typed keys need an active window. A failed ASSERT in a helper like this leaves the
    // helper, not the calling test.
    void ShowPage() {
        page->show();
        page->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    }
    // Item views take mouse events on their viewport, and visualItemRect is in the viewport's
    // coordinates, so the click goes there.
    void ClickRow(QTreeWidget* l, int row) {
        QTreeWidgetItem* item = l->topLevelItem(row);
        ASSERT_NE(item, nullptr);
        const QRect r = l->visualItemRect(item);
        QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, r.center());
    }
};

TEST_F(SoundPictureNotes, NotesTypedForASoundPictureAreStoredOnThatSoundsRowOnly) {
    struct Case {
        const char* what;
        platform::db::Value location;
    };
    // Without its blank this path ends in the name of an environment picture, and a Null path
    // equals nothing in SQL. Storing by path would miss the row in both cases; storing by pk does
    // not.
    const std::string trailing = (folder + "/b.png ").toStdString();
    const Case cases[] = {{"path with a trailing blank", trailing}, {"Null path", platform::db::Value()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ml::Conn().execute("delete from imagedatasounds");
        ml::Conn().execute("update imagedata set comments = null, url = null");
        AddSoundPicture("robin", c.location, "Robin");
        ShowPage();
        ml::images::UpdatePicLib();
        ClickRow(list, 0);  // an environment picture first
        ml::images::UpdatePicPerSoundLib();
        auto* sounds = Control<QTreeWidget>("ListView3");
        ClickRow(sounds, 0);
        auto* notes = Control<QPlainTextEdit>("Text1");
        auto* url = Control<QLineEdit>("Text6");
        notes->setFocus();
        QTest::keyClicks(notes, "bird");
        url->setFocus();
        QTest::keyClicks(url, "x");
        EXPECT_EQ(Count("select pid from imagedata where comments is not null and comments <> ''"), 0);
        EXPECT_EQ(Count("select pid from imagedata where url is not null and url <> ''"), 0);
        EXPECT_EQ(Scalar("select comments from imagedatasounds where pk = 'robin'"), "bird");
        // Comparing the last character alone makes the check independent of text that was in the
        // box before the typing.
        EXPECT_EQ(Scalar("select url from imagedatasounds where pk = 'robin'").back(), 'x');
    }
}

TEST_F(SoundPictureNotes, AnImageRowChosenWithTheKeyboardIsShownAsAClickShowsIt) {
    ShowPage();
    ml::images::UpdatePicLib();
    ASSERT_EQ(list->currentItem(), list->topLevelItem(0));
    // Changed after the refill, so "second" can appear in the box only if choosing the row reads
    // the table again.
    ml::Conn().execute("update imagedata set comments = 'second' where location = ?",
                       {list->topLevelItem(1)->text(1).toStdString()});
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(QString::fromStdString(ml::sSelectedImagePath), list->topLevelItem(1)->text(1));
    EXPECT_EQ(Control<QPlainTextEdit>("Text1")->toPlainText(), "second");
    EXPECT_FALSE(Control<QLabel>("Image6")->pixmap().isNull());
}

}  // namespace
