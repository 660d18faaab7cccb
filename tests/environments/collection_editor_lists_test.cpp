// The collection editor's three lists are filled as every list of the program is filled: the
// query's first field is the row's text under a header named by the field, the last field the
// row's hidden key (also its tooltip), no column for the key; a click on a row finds its key there.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <memory>

#include "controls/Mod_LView1.h"
#include "environments/EnvFixture.h"
#include "environments/frmEnvironmentManager.h"
#include "shell/ui/MsgBox.h"
#include "state/ProgramState.h"

namespace {

using envtest::EnvTest;
using ml::environments::frmEnvironmentManager;

QTreeWidgetItem* Item(QTreeWidget* list, const QString& text) {
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(0) == text) return list->topLevelItem(i);
    return nullptr;
}

void ClickRow(QTreeWidget* list, QTreeWidgetItem* item) {
    list->scrollToItem(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(item).center());
}

}  // namespace

TEST_F(EnvTest, TheCollectionEditorsListsKeepEachRowsKeyHiddenAsEveryListDoes) {
    const std::int64_t alder = AddEnvironment("Alder Wood", false);
    const std::int64_t brook = AddEnvironment("Brook Side", false);
    AddCollection(41, "Evening Walk", {{alder, 0}, {brook, 1}});
    auto editor = std::make_unique<frmEnvironmentManager>(nullptr, [] {});
    editor->setAttribute(Qt::WA_DeleteOnClose, false);
    editor->show();
    QApplication::processEvents();

    struct Case {
        QTreeWidget* list;
        const char* header;
        QString row;
        QString key;
    };
    QTreeWidgetItem* walk = Item(editor->ListView3, "Evening Walk");
    ASSERT_NE(walk, nullptr);
    ClickRow(editor->ListView3, walk);
    const std::string alderKey = Scalar("select b from e where pk = ?", {alder}).toText("");
    const Case cases[] = {
        {editor->ListView3, "Collection Name", "Evening Walk", "41"},
        {editor->ListView2, "Environment Name", "Alder Wood", QString::fromStdString(alderKey)},
        {editor->ListView1, "Environment Name", "Brook Side", QString::number(brook)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list->objectName().toStdString());
        EXPECT_EQ(c.list->columnCount(), 1);
        EXPECT_EQ(c.list->headerItem()->text(0), c.header);
        QTreeWidgetItem* item = Item(c.list, c.row);
        ASSERT_NE(item, nullptr);
        EXPECT_NE(dynamic_cast<ml::Mod_LView1::ListViewItem*>(item), nullptr);
        EXPECT_EQ(ml::Mod_LView1::TagText(item), c.key);
        EXPECT_EQ(item->toolTip(0), c.key);
    }
    // A click on an entry chooses it by its key: its removal takes that entry.
    ClickRow(editor->ListView1, Item(editor->ListView1, "Brook Side"));
    {
        ml::ui::ScriptedAnswers answers;
        answers.answer(ml::vbYes);
        QTest::mouseClick(editor->findChild<QPushButton*>("Command5"), Qt::LeftButton);
    }
    EXPECT_EQ(Scalar("select count(*) from cd where colid = 41 and epk = ?", {brook}).toInt(-1), 0);
    EXPECT_EQ(Scalar("select count(*) from cd where colid = 41 and epk = ?", {alder}).toInt(-1), 1);
    editor.reset();
}
