#pragma once
// The shared routines of the program's lists (a QTreeWidget in report view, one header section per
// column): filling a list from a query result, sorting it by a clicked column, and the digit
// inverter of the number sort.
//
// The contract of a list filled from a query of n fields: field 0 is the item's text (column 1),
// fields 1..n-2 are the further columns headed by their field names, and the last field, the
// row's key, is kept hidden in the item's tag (TagOf). Each cell also has a tag of its own (the
// sort keeps a cell's text there while it sorts by a key); the item's tag is the tag of its first
// cell.
//
// The list's own sort settings (key column, direction, on/off) are kept on the list and persist
// between calls; while sorting is on, a fill sorts its new items by them as the list shows them.

#include <QColor>
#include <QString>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <QVariant>

#include "platform/database/Database.h"

namespace ml::Mod_LView1 {

// Item roles: the cell's tag, and the item's check mark (kept on the first cell; the lists show
// no check boxes).
inline constexpr int kTagRole = Qt::UserRole + 1;
inline constexpr int kCheckedRole = Qt::UserRole + 2;

// An item of a filled list: text comparisons ignore case, as the lists sort their texts.
class ListViewItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem& other) const override;
};

// The item's tag (a Null tag is an invalid QVariant) and the tag as text ("" for none).
QVariant TagOf(const QTreeWidgetItem* item);
QString TagText(const QTreeWidgetItem* item);
bool IsChecked(const QTreeWidgetItem* item);
// The text colour of an item (all its cells), a colour value 0x00BBGGRR.
void SetItemColor(QTreeWidgetItem* item, std::int32_t color);
std::int32_t ItemColor(const QTreeWidgetItem* item);

// The group colours of the fill: pure blue and pure green.
inline constexpr std::int32_t kGroupBlue = 0x00FF0000;
inline constexpr std::int32_t kGroupGreen = 0x0000FF00;

// Fills the list from the query result positioned at its first row (see the contract above). An
// empty result empties the list and keeps its headers. bColorGroups colours runs of equal field 0
// blue, green, blue, ...; bRebuildColumns makes the headers from the field names; bHideKeyColumn
// has no effect (the last field never gets a column); lTooltipField names the field whose value
// becomes each item's tooltip. The last row ends up selected. The first column keeps its width.
void FillListViewFromRecordset(QTreeWidget* lvList, platform::db::Recordset& rsData, bool bColorGroups,
                               bool bRebuildColumns, bool bHideKeyColumn, int lTooltipField);

// Sorts the list by the column whose 1-based index is chColumn, flipping the direction on every
// call. sSortType "DATE" or "NUMBER" (any case) sorts by a date or number key built from each
// cell and gives every cell its text and tag back afterwards; any other text sorts by text.
void SortListViewByColumn(QTreeWidget* lvList, int chColumn, const QString& sSortType);

// Each digit d becomes 9 - d, "-" becomes a blank, every other character stays.
QString InvertDigits(const QString& sText);

// The list's sort settings.
struct SortSettings {
    int key = 0;        // 0 the item text, k sub-item k
    int order = 0;      // 0 ascending, 1 descending
    bool sorted = false;
};
SortSettings SortSettingsOf(const QTreeWidget* lvList);
// Applies the stored sort settings to the items when sorting is on (a fill calls it).
void ApplySort(QTreeWidget* lvList);

// The keys of the number and date sorts (exposed for the tests of the keys).
QString NumberKeyOfText(const QString& text);     // the item text: "" when not a number
QString NumberKeyOfSubItem(const QString& text);  // a sub-item: its leading numeric part, else 0
QString DateKey(const QString& text);             // "YYYYMMDDHhNnSs", "" when not a date

}  // namespace ml::Mod_LView1
