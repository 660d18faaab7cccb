// The image library's orders and choices as the user makes them with the mouse: the two display
// modes of the slideshow, sorting by a column header, and which sound picture the list shows after
// it shrank.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QHeaderView>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>

#include "ImagesFixture.h"
#include "shell/ui/MsgBox.h"

namespace {

using imagestest::ImagesTest;

class LibraryOrder : public ImagesTest {
protected:
    void SetUp() override {
        ImagesTest::SetUp();
        ml::Conn().execute("delete from imagedata");
        ml::Conn().execute("delete from imagedatasounds");
    }
    void Show() {
        BuildPage();
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        ml::images::UpdatePicLib();
    }
    static void ClickHeader(QTreeWidget* list, int section) {
        QHeaderView* header = list->header();
        const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }
    static void ClickRow(QTreeWidget* list, int row) {
        QTreeWidgetItem* item = list->topLevelItem(row);
        ASSERT_NE(item, nullptr);
        list->scrollToItem(item);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(item).center());
    }
    static QStringList Column(QTreeWidget* list, int column) {
        QStringList out;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const QString text = list->topLevelItem(i)->text(column);
            out << (column == 1 ? QFileInfo(text).fileName() : text);
        }
        return out;
    }
    std::string Master(const char* column) { return Scalar(std::string("select ") + column + " from master"); }
};

// A click on either display mode stores both of its columns and sets both flags; the other mode
// gives them back.
TEST_F(LibraryOrder, EachDisplayModeStoresItsTwoColumns) {
    Show();
    auto* withSound = Control<QRadioButton>("Option1");
    auto* byTimer = Control<QRadioButton>("Option2");
    ASSERT_NE(withSound, nullptr);
    ASSERT_NE(byTimer, nullptr);
    struct Case {
        QRadioButton* clicked;
        const char* usetimer;
        const char* changeimageonsound;
        bool timer;
        bool sound;
    };
    const Case cases[] = {{byTimer, "1", "0", true, false}, {withSound, "0", "1", false, true}, {byTimer, "1", "0", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clicked->objectName().toStdString());
        QTest::mouseClick(c.clicked, Qt::LeftButton, Qt::NoModifier, QPoint(8, c.clicked->height() / 2));
        ASSERT_TRUE(c.clicked->isChecked());
        EXPECT_EQ(Master("usetimer"), c.usetimer);
        EXPECT_EQ(Master("changeimageonsound"), c.changeimageonsound);
        EXPECT_EQ(ml::bChangeImageByTimer, c.timer);
        EXPECT_EQ(ml::bShowImageWithSound, c.sound);
    }
}

// Each header click sorts by its column as text, the direction flipping with every click (the
// list starts ascending, so the first click sorts descending), letter case not counted: the
// sort every list of the program has.
TEST_F(LibraryOrder, HeaderClicksSortTheEnvironmentPicturesOneWayThenTheOther) {
    const std::pair<const char*, const char*> rows[] = {
        {"Quiet Bay", "m.png"}, {"Alder Wood", "Z.png"}, {"meadow", "a.png"}};
    for (auto [env, file] : rows)
        ml::Conn().execute("insert into imagedata (location, environment) values (?, ?)",
                           {MakePicture(file).toStdString(), std::string(env)});
    Show();
    auto* list = Control<QTreeWidget>("ListView1");
    ASSERT_EQ(list->topLevelItemCount(), 3);
    const std::vector<std::pair<int, QStringList>> clicks = {
        {1, {"Z.png", "m.png", "a.png"}},
        {1, {"a.png", "m.png", "Z.png"}},
        {0, {"Quiet Bay", "meadow", "Alder Wood"}},
        {0, {"Alder Wood", "meadow", "Quiet Bay"}},
    };
    for (const auto& [section, expected] : clicks) {
        ClickHeader(list, section);
        EXPECT_EQ(Column(list, section), expected) << "section " << section;
    }
}

// "Re-Assign All in Category" moves every picture of the selected row's environment to the
// environment chosen, and no other; a cancelled choice moves none.
// The sound-picture list keeps the position of the selected row across a refill: the row now at
// that position is selected and shown, the first row when none was selected; a position beyond
// the shrunken list is not lowered, so nothing new is shown and the removed picture stays.
TEST_F(LibraryOrder, SoundPictureListKeepsThePositionAndDoesNotLowerIt) {
    struct Case {
        int clicked;         // row clicked before the removal
        int selectedAfter;   // row highlighted after it
        int shownAfter;      // index into the files of the picture shown after it (-1: the removed one)
    };
    const Case cases[] = {{0, 0, 1}, {1, 1, 2}, {2, 1, -1}};
    const char* files[] = {"one.png", "two.png", "three.png"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clicked);
        ml::Conn().execute("delete from imagedatasounds");
        int n = 0;
        for (const char* file : files) {
            // Titles order the list: "a", "b", "c".
            ml::Conn().execute("insert into imagedatasounds (pk, location, sound) values (?, ?, ?)",
                               {std::string("s") + std::to_string(n), MakePicture(file).toStdString(),
                                std::string(1, static_cast<char>('a' + n))});
            ++n;
        }
        page.reset();
        Show();
        auto* list = Control<QTreeWidget>("ListView3");
        ml::images::UpdatePicPerSoundLib();
        ASSERT_EQ(list->topLevelItemCount(), 3);
        ClickRow(list, c.clicked);
        ASSERT_EQ(QFileInfo(QString::fromStdString(ml::sSelectedSoundImagePath)).fileName(), files[c.clicked]);
        ml::ui::ScriptedAnswers answers;
        answers.answer(ml::vbYes);
        QTest::mouseClick(Control<QPushButton>("Command23"), Qt::LeftButton);
        ASSERT_EQ(list->topLevelItemCount(), 2);
        EXPECT_EQ(list->indexOfTopLevelItem(list->currentItem()), c.selectedAfter);
        const QString shown = QFileInfo(QString::fromStdString(ml::sSelectedSoundImagePath)).fileName();
        EXPECT_EQ(shown, QString::fromLatin1(files[c.shownAfter < 0 ? c.clicked : c.shownAfter]));
    }
}

}  // namespace
