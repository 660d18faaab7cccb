// The shared list routines: filling a list from a query result, sorting by a column, the digit
// inverter.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QTreeWidget>

#include "controls/Mod_LView1.h"

namespace {

using ml::Mod_LView1::FillListViewFromRecordset;
using ml::Mod_LView1::SortListViewByColumn;
using platform::db::Recordset;
using platform::db::Value;

// The names and the values of each row go in the same order, and the tests put the key field last,
// because the fill turns that field into the item's tag instead of a column.
Recordset Result(std::vector<std::string> names, std::vector<std::vector<Value>> rows) {
    return Recordset(std::move(names), std::move(rows));
}

// Reads one column from top to bottom, so comparing with a vector checks the order and the number
// of rows at once. The column counts from 0 here, but from 1 in SortListViewByColumn.
std::vector<QString> Texts(QTreeWidget& list, int column = 0) {
    std::vector<QString> out;
    for (int i = 0; i < list.topLevelItemCount(); ++i) out.push_back(list.topLevelItem(i)->text(column));
    return out;
}

TEST(ListViewFill, TwoFieldQueryGivesOneColumnAndKeepsTheKeyInTheTag) {
    QTreeWidget list;
    Recordset rs = Result({"Collection Name", "ColID"}, {{"  Morning ", 7}, {"Evening", 12}});
    FillListViewFromRecordset(&list, rs, false, true, true, 1);
    ASSERT_EQ(list.columnCount(), 1);
    EXPECT_EQ(list.headerItem()->text(0), "Collection Name");
    ASSERT_EQ(list.topLevelItemCount(), 2);
    // The blanks around the stored "  Morning " are trimmed on the way into the item, while the
    // numeric key 7 comes back as the text "7".
    EXPECT_EQ(list.topLevelItem(0)->text(0), "Morning");
    EXPECT_EQ(ml::Mod_LView1::TagText(list.topLevelItem(0)), "7");
    EXPECT_EQ(ml::Mod_LView1::TagText(list.topLevelItem(1)), "12");
    EXPECT_EQ(list.topLevelItem(0)->toolTip(0), "7");
    EXPECT_TRUE(ml::Mod_LView1::IsChecked(list.topLevelItem(0)));
    // The last row is the selected one.
    EXPECT_EQ(list.currentItem(), list.topLevelItem(1));
}

TEST(ListViewFill, GroupsOfEqualFirstFieldAlternateBlueAndGreen) {
    QTreeWidget list;
    std::vector<std::vector<Value>> rows;
    // These rows form three runs: 0-1, 2-4 and 5. The colour changes where the first field differs
    // from the row above, giving blue, green and blue; the equal keys and second fields play no
    // part.
    for (const char* v : {"A", "A", "B", "B", "B", "A"}) rows.push_back({v, "x", "k"});
    Recordset rs = Result({"Name", "Other", "pk"}, rows);
    FillListViewFromRecordset(&list, rs, true, true, true, 1);
    const std::int32_t B = ml::Mod_LView1::kGroupBlue, G = ml::Mod_LView1::kGroupGreen;
    const std::vector<std::int32_t> expected{B, B, G, G, G, B};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(ml::Mod_LView1::ItemColor(list.topLevelItem(i)), expected[i]) << i;
    EXPECT_EQ(list.topLevelItem(0)->foreground(0).color(), QColor(0, 0, 255));
    EXPECT_EQ(list.topLevelItem(2)->foreground(0).color(), QColor(0, 255, 0));
}

TEST(ListViewFill, NullFirstFieldGivesABlankItemWithItsSubItems) {
    QTreeWidget list;
    // The first and third fields are null, but the row still has a key, "9". Four fields make
    // three columns.
    Recordset rs = Result({"Name", "Path", "Size", "pk"}, {{Value(), " a.jpg ", Value(), "9"}});
    FillListViewFromRecordset(&list, rs, true, true, true, 1);
    QTreeWidgetItem* item = list.topLevelItem(0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(0), "");
    // A null first field keeps the key out of the item altogether: no tag, no tooltip and no check
    // mark, although the row supplied "9".
    EXPECT_FALSE(ml::Mod_LView1::TagOf(item).isValid());
    EXPECT_FALSE(ml::Mod_LView1::IsChecked(item));
    EXPECT_EQ(item->toolTip(0), "");
    EXPECT_EQ(item->text(1), "a.jpg");
    EXPECT_EQ(item->text(2), "");
    EXPECT_EQ(list.columnCount(), 3);
}

TEST(ListViewFill, EmptyResultEmptiesTheListAndKeepsItsHeaders) {
    QTreeWidget list;
    Recordset full = Result({"Environment Name", "Image Path", "pid"}, {{"Garden", "g.jpg", 1}});
    FillListViewFromRecordset(&list, full, false, true, true, 1);
    // This result has another field name and one column fewer, so the header texts checked below
    // can only come from the first fill.
    Recordset empty = Result({"Other", "pid"}, {});
    FillListViewFromRecordset(&list, empty, false, true, true, 1);
    EXPECT_EQ(list.topLevelItemCount(), 0);
    EXPECT_EQ(list.headerItem()->text(0), "Environment Name");
    EXPECT_EQ(list.headerItem()->text(1), "Image Path");
}

TEST(ListViewSort, SameColumnTwiceSortsOneWayThenTheOther) {
    QTreeWidget list;
    Recordset rs = Result({"Name", "pk"}, {{"beta", 1}, {"Alpha", 2}, {"gamma", 3}});
    FillListViewFromRecordset(&list, rs, false, true, true, 1);
    SortListViewByColumn(&list, 1, "");  // the first click flips the list's ascending default
    EXPECT_EQ(Texts(list), (std::vector<QString>{"gamma", "beta", "Alpha"}));
    SortListViewByColumn(&list, 1, "");
    EXPECT_EQ(Texts(list), (std::vector<QString>{"Alpha", "beta", "gamma"}));
}

TEST(ListViewSort, NumberModeSortsNegativesFirstAndRestoresTextsAndTags) {
    QTreeWidget list;
    // As plain text "10" would come before "2", so the expected order shows a comparison by value.
    // The last row has a null key, to see how a missing tag survives the sort.
    Recordset rs = Result({"Value", "pk"}, {{"10", "a"}, {"-5", "b"}, {"abc", "c"}, {"2", Value()}});
    FillListViewFromRecordset(&list, rs, false, true, true, 1);
    // Descending is the list's direction before the click, so the click sorts ascending.
    list.setProperty("mlSortOrder", 1);
    SortListViewByColumn(&list, 1, "number");
    EXPECT_EQ(Texts(list), (std::vector<QString>{"abc", "-5", "2", "10"}));
    EXPECT_EQ(ml::Mod_LView1::TagText(list.topLevelItem(0)), "c");
    EXPECT_EQ(ml::Mod_LView1::TagText(list.topLevelItem(1)), "b");
    // The null key is still an invalid tag after the sort and has not become an empty string.
    EXPECT_FALSE(ml::Mod_LView1::TagOf(list.topLevelItem(2)).isValid());
    EXPECT_EQ(ml::Mod_LView1::TagText(list.topLevelItem(3)), "a");

    const QString sep = QLocale().decimalPoint();
    // A negative key starts with "&" and holds 9 minus each digit, over 30 whole and 30 decimal
    // places: the 5 becomes 4 and each padding 0 becomes 9. Larger magnitudes thus get smaller
    // keys, which puts -10 before -5. The separator comes from the locale, so the expected text
    // must use it too.
    EXPECT_EQ(ml::Mod_LView1::NumberKeyOfText("-5"), "&" + QString(29, '9') + "4" + sep + QString(30, '9'));
    // An empty key sorts before the others, which is why "abc" leads the ascending order above.
    EXPECT_EQ(ml::Mod_LView1::NumberKeyOfText("abc"), "");
    // A sub-item is read by its leading number; text without digits counts as 0.
    EXPECT_EQ(ml::Mod_LView1::NumberKeyOfSubItem(" 12kg"), ml::Mod_LView1::NumberKeyOfText("12"));
    EXPECT_EQ(ml::Mod_LView1::NumberKeyOfSubItem("abc"), ml::Mod_LView1::NumberKeyOfText("0"));
}

TEST(ListViewSort, DateModeSortsSubItemsByDateAndRestoresThem) {
    QTreeWidget list;
    Recordset rs = Result({"Name", "Date", "pk"},
                          {{"x", "2023-05-01", 1}, {"y", "not a date", 2}, {"z", "2021-12-31 23:59:00", 3}});
    FillListViewFromRecordset(&list, rs, false, true, true, 1);
    // Only this cell gets a tag of its own. It has to travel with row "x" to the bottom, and the
    // other rows must not pick it up.
    list.topLevelItem(0)->setData(1, ml::Mod_LView1::kTagRole, "cell-tag");
    list.setProperty("mlSortOrder", 1);
    // Column 2 counted from 1 is the "Date" column, read below as index 1. The text that is no
    // date comes first, then 2021, then 2023.
    SortListViewByColumn(&list, 2, "Date");
    EXPECT_EQ(Texts(list), (std::vector<QString>{"y", "z", "x"}));
    EXPECT_EQ(Texts(list, 1), (std::vector<QString>{"not a date", "2021-12-31 23:59:00", "2023-05-01"}));
    EXPECT_EQ(list.topLevelItem(2)->data(1, ml::Mod_LView1::kTagRole).toString(), "cell-tag");
    EXPECT_FALSE(list.topLevelItem(0)->data(1, ml::Mod_LView1::kTagRole).isValid());
    // Year, month, day, hour, minute and second run together with fixed widths, so comparing keys
    // as text compares the times.
    EXPECT_EQ(ml::Mod_LView1::DateKey("2021-12-31 23:59:00"), "20211231235900");
}

TEST(ListViewSort, DigitInverter) {
    // Each digit d becomes 9 - d, so 0123.5 turns into 9876.4. The leading minus becomes a space,
    // while the point, the comma and letters stay as they are.
    EXPECT_EQ(ml::Mod_LView1::InvertDigits("-0123.5"), " 9876.4");
    EXPECT_EQ(ml::Mod_LView1::InvertDigits("a9,0"), "a0,9");
}

}  // namespace
