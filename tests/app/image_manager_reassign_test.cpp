// The Image Manager's "Add New" and "Re-Assign All in Category" buttons choose the environment in
// the re-assign dialog of the sound library, driven as the user drives it: the real file dialog,
// the real dialog's list and its "Ok" and "Cancel" buttons.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <optional>
#include <vector>

#include "app/frame_fixture.h"
#include "images/ImageLibrary.h"
#include "images/ImageManagerPanel.h"
#include "library/frmReAssign.h"

namespace {

using frame_test::FrameTest;

class ImageManagerReassign : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        ml::Conn().execute("delete from imagedata");
        form->Context().pictures().ShowManageImages();
        QApplication::processEvents();
    }

    QString MakePicture(const QString& name) {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(QColor(30, 120, 200));
        const QString path = folder + "/" + name;
        EXPECT_TRUE(image.save(path));
        return path;
    }
    QPushButton* Button(const char* name) { return form->Frame2->findChild<QPushButton*>(QString::fromLatin1(name)); }
    int Count(const std::string& sql, const std::vector<platform::db::Value>& params = {}) {
        return static_cast<int>(ml::Conn().execute(sql, params).rowCount());
    }
    void ClickRow(QTreeWidget* list, int row) {
        QTreeWidgetItem* item = list->topLevelItem(row);
        ASSERT_NE(item, nullptr);
        list->scrollToItem(item);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(item).center());
    }

    // Answers the modal windows the click opens, in order, each as soon as it is the active modal
    // window; each answer returns true when it is done with its window.
    using Answer = std::function<bool(QWidget*)>;
    void ClickAnswering(QPushButton* button, std::vector<Answer> answers) {
        std::size_t next = 0;
        QTimer watch;
        watch.setInterval(20);
        QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || next >= answers.size()) return;
            if (answers[next](modal)) ++next;
        });
        watch.start();
        // A dialog left open would hold the test for ever; the guard closes whatever is left.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &guard, [] {
            while (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        });
        guard.start(15000);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(next, answers.size()) << "not every expected window was answered";
    }

    // The file dialog: the names written into its name box as the user types them (each in
    // quotes), then "Open".
    static Answer ChooseFiles(const QString& dir, const QString& typed) {
        return [dir, typed](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            if (!dialog) return false;
            // The dialog reads its folder in the background, and a change of folder starts that
            // again: the folder is set once, and until the names are taken the next tick tries.
            if (QDir(dialog->directory()) != QDir(dir)) dialog->setDirectory(dir);
            // The name box takes the names (selectFile leaves a box that has the focus alone).
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!name) return false;
            if (name->text() != typed) name->setText(typed);
            if (dialog->selectedFiles().size() != typed.count(QLatin1Char('"')) / 2) return false;
            static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept, reached through QDialog
            return !dialog->isVisible();
        };
    }
    // The re-assign dialog: the entry chosen in its list (or none), then "Ok" or "Cancel".
    static Answer Reassign(std::optional<QString> entry, bool ok, QStringList* offered = nullptr) {
        return [entry, ok, offered](QWidget* modal) {
            auto* dialog = qobject_cast<ml::frmReAssign*>(modal);
            if (!dialog) return false;
            QComboBox* list = dialog->Combo1();
            if (offered) {
                offered->clear();
                for (int i = 0; i < list->count(); ++i) *offered << list->itemText(i);
            }
            if (entry) list->setCurrentIndex(list->findText(*entry));
            QTest::mouseClick(dialog->findChild<QPushButton*>(ok ? QStringLiteral("Command1") : QStringLiteral("Command2")),
                              Qt::LeftButton);
            return true;
        };
    }
};

// "Add New": the files chosen go to the environment chosen, one row per file, also for a file
// already in the library and a name with a quote; "Ok" on "Default Values" leaves the dialog open;
// the list shows the new rows.
TEST_F(ImageManagerReassign, AddNewPutsTheChosenFilesIntoTheChosenEnvironment) {
    const QString a = MakePicture("a.jpg");
    const QString quoted = MakePicture("x'y.jpg");
    ml::Conn().execute("insert into imagedata (location, environment) values (?, 'Spring Meadow')", {a.toStdString()});
    ml::images::UpdatePicLib();
    QStringList offered;
    ClickAnswering(Button("Command8"),
                   {ChooseFiles(folder, "\"a.jpg\" \"x'y.jpg\""), Reassign(std::nullopt, true, &offered),
                    Reassign(QStringLiteral("Forest Night"), true)});
    EXPECT_EQ(offered.value(0), QStringLiteral("Default Values"));
    EXPECT_TRUE(offered.contains(QStringLiteral("Forest Night")));
    EXPECT_EQ(Count("select pid from imagedata where location = ?", {a.toStdString()}), 2);
    EXPECT_EQ(Count("select pid from imagedata where location = ? and environment = 'Forest Night'",
                    {quoted.toStdString()}),
              1);
    EXPECT_EQ(form->Frame2->ListView1->topLevelItemCount(), 3);
}

// "Re-Assign All in Category": every picture of the environment selected in the list moves to
// the one chosen; "Cancel" moves nothing; the list is refilled.
TEST_F(ImageManagerReassign, ReassignAllMovesEveryPictureOfTheSelectedEnvironment) {
    const std::pair<const char*, const char*> rows[] = {
        {"Quiet Bay", "a.png"}, {"Quiet Bay", "b.png"}, {"Meadow", "c.png"}};
    for (auto [env, file] : rows)
        ml::Conn().execute("insert into imagedata (location, environment) values (?, ?)",
                           {MakePicture(file).toStdString(), std::string(env)});
    ml::images::UpdatePicLib();
    QTreeWidget* list = form->Frame2->ListView1;
    struct Case {
        std::optional<QString> chosen;  // nothing: "Cancel"
        int quietBayAfter;
        int movedAfter;
    };
    const Case cases[] = {{std::nullopt, 2, 0}, {QStringLiteral("Forest Night"), 0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen ? c.chosen->toStdString() : "cancelled");
        // The row of "Quiet Bay" (the list is ordered by environment: Meadow, Quiet Bay, Quiet Bay).
        ClickRow(list, 1);
        ASSERT_EQ(list->currentItem()->text(0), QStringLiteral("Quiet Bay"));
        ClickAnswering(Button("Command11"), {Reassign(c.chosen, c.chosen.has_value())});
        EXPECT_EQ(Count("select pid from imagedata where environment = 'Quiet Bay'"), c.quietBayAfter);
        EXPECT_EQ(Count("select pid from imagedata where environment = 'Forest Night'"), c.movedAfter);
        EXPECT_EQ(Count("select pid from imagedata where environment = 'Meadow'"), 1);
        EXPECT_EQ(list->topLevelItemCount(), 3);
    }
}

}  // namespace
