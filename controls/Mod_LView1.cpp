/*
 * Fills tree lists from query results and sorts them by a chosen column. Qt orders rows by
 * comparing cell texts, so a number or date sort first replaces the cell texts by keys whose text
 * order is the wanted order, sorts, and then puts the texts back. The sort settings live as
 * dynamic properties on the list widget, where both the column sort and the fill find them. A fill
 * adds its rows in query order and applies the stored sort once at the end.
 */
#include "controls/Mod_LView1.h"

#include <QCursor>
#include <QDateTime>
#include <QHeaderView>
#include <QLocale>
#include <QStringList>

#include <cmath>
#include <vector>

#include "controls/OleColor.h"
#include "state/Steps.h"

namespace ml::Mod_LView1 {
namespace {

// Names of the dynamic properties that hold the sort settings. A list that was never sorted lacks
// them, and the missing values read as 0, 0 and false: column 0, ascending, sorting off.
const char* const kSortKey = "mlSortKey";
const char* const kSortOrder = "mlSortOrder";
const char* const kSorted = "mlSorted";

using platform::db::Value;

bool NullOrEmpty(const Value& v) { return v.isNull() || v.toText("").empty(); }

QString Trimmed(const Value& v) { return QString::fromStdString(TrimBlanks(v.toText(""))); }

// The fixed-point form of a number >= 0: at least 30 integer digits, zero-padded, a decimal
// separator and 30 decimal digits.
QString FixedKey(double x) {
    // The width 61 is 30 integer digits, the point and 30 decimals. Equal lengths make text order
    // agree with number order: 2 becomes 29 zeros and "2" before the point, 10 becomes 28 zeros
    // and "10", so 2 sorts first.
    QString s = QString::asprintf("%061.30f", x);
    const QChar sep = QLocale().decimalPoint().at(0);
    if (sep != QLatin1Char('.')) s.replace(QLatin1Char('.'), sep);
    return s;
}

// Negative numbers must sort below the others and in reverse order of their size. The "&" comes
// before every digit in character order, and the inverted digits turn the order round: -2 ends its
// integer part in 97 and -10 in 89, so -10 sorts before -2.
QString KeyOfNumber(double x) {
    if (x >= 0) return FixedKey(x);
    return QStringLiteral("&") + InvertDigits(FixedKey(-x));
}

// The text of the sort's cell: the item text for column 0, sub-item k otherwise.
QString CellText(const QTreeWidgetItem* item, int k) { return item->text(k); }

}  // namespace

// Called by Qt's item sort for each pair it compares. It reads the texts on show, which is why the
// number and date sorts can work by swapping texts for keys. An item outside a list compares by
// column 0.
bool ListViewItem::operator<(const QTreeWidgetItem& other) const {
    const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
    return QString::compare(text(column), other.text(column), Qt::CaseInsensitive) < 0;
}

QVariant TagOf(const QTreeWidgetItem* item) { return item ? item->data(0, kTagRole) : QVariant(); }

QString TagText(const QTreeWidgetItem* item) {
    const QVariant v = TagOf(item);
    return v.isValid() ? v.toString() : QString();
}

bool IsChecked(const QTreeWidgetItem* item) { return item && item->data(0, kCheckedRole).toBool(); }

void SetItemColor(QTreeWidgetItem* item, std::int32_t color) {
    const QColor c = OleToQColor(color);
    for (int i = 0; i < std::max(1, item->columnCount()); ++i) item->setForeground(i, c);
    // The number itself is kept beside the brush so that ItemColor can return it unchanged.
    item->setData(0, Qt::UserRole + 3, color);
}

// An item that was never coloured reports 0, which is black in this colour form.
std::int32_t ItemColor(const QTreeWidgetItem* item) {
    const QVariant v = item->data(0, Qt::UserRole + 3);
    return v.isValid() ? v.toInt() : 0;
}

// Example: "-12.5" becomes " 87.4". A second pass brings the digits back but not the minus sign,
// since a blank stays a blank.
QString InvertDigits(const QString& sText) {
    QString out = sText;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out.at(i);
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            out[i] = QChar('9' - (c.unicode() - '0'));
        else if (c == QLatin1Char('-'))
            out[i] = QLatin1Char(' ');
    }
    return out;
}

// The user's locale is tried first, so it decides where a text can be read both ways; the plain
// form with "." is the fallback. Infinity and NaN are turned away because they have no digits to
// build a key from. The empty result sorts before every number key.
QString NumberKeyOfText(const QString& text) {
    const QString t = text.trimmed();
    bool ok = false;
    double x = QLocale().toDouble(t, &ok);
    if (!ok) x = t.toDouble(&ok);
    if (!ok || !std::isfinite(x)) return QString();
    return KeyOfNumber(x);
}

QString NumberKeyOfSubItem(const QString& text) {
    // The leading numeric part: blanks skipped, a sign, digits with one "." point; 0 without digits.
    qsizetype i = 0;
    while (i < text.size() && (text.at(i) == QLatin1Char(' ') || text.at(i) == QLatin1Char('\t'))) ++i;
    QString number;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) number += text.at(i++);
    bool point = false;
    bool digits = false;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // isDigit also accepts the digits of other scripts; the bound keeps to 0 to 9.
        if (c.isDigit() && c.unicode() < 128) {
            number += c;
            digits = true;
        } else if (c == QLatin1Char('.') && !point) {
            number += c;
            point = true;
        } else {
            break;
        }
    }
    double x = 0;
    if (digits) {
        bool ok = false;
        x = number.toDouble(&ok);
        if (!ok || !std::isfinite(x)) x = 0;
    }
    return KeyOfNumber(x);
}

// Formats are tried in order and the first that fits wins, the locale's own before the fixed ones,
// so a text such as 3/4/2024 is read the locale's way where that fits. The key has the largest
// unit first and a fixed width, so text order is time order: "2024-03-05 07:09" gives
// "20240305070900".
QString DateKey(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return QString();
    const QLocale locale;
    QDateTime dt;
    const QString dateTimeFormats[] = {locale.dateTimeFormat(QLocale::ShortFormat),
                                       locale.dateTimeFormat(QLocale::LongFormat),
                                       QStringLiteral("yyyy-MM-dd HH:mm:ss"), QStringLiteral("yyyy-MM-dd HH:mm"),
                                       QStringLiteral("M/d/yyyy h:mm:ss AP"), QStringLiteral("M/d/yyyy H:mm:ss")};
    for (const QString& f : dateTimeFormats) {
        dt = locale.toDateTime(t, f);
        if (dt.isValid()) break;
    }
    if (!dt.isValid()) dt = QDateTime::fromString(t, Qt::ISODate);
    if (!dt.isValid()) {
        QDate d;
        const QString dateFormats[] = {locale.dateFormat(QLocale::ShortFormat), locale.dateFormat(QLocale::LongFormat),
                                       QStringLiteral("yyyy-MM-dd"), QStringLiteral("M/d/yyyy"),
                                       QStringLiteral("d.M.yyyy")};
        for (const QString& f : dateFormats) {
            d = locale.toDate(t, f);
            if (d.isValid()) break;
        }
        // A date without a time counts as midnight and sorts ahead of later times on the same day.
        if (d.isValid()) dt = QDateTime(d, QTime(0, 0));
    }
    if (!dt.isValid()) return QString();
    return dt.toString(QStringLiteral("yyyyMMddHHmmss"));
}

SortSettings SortSettingsOf(const QTreeWidget* lvList) {
    SortSettings s;
    s.key = lvList->property(kSortKey).toInt();
    s.order = lvList->property(kSortOrder).toInt();
    s.sorted = lvList->property(kSorted).toBool();
    return s;
}

void ApplySort(QTreeWidget* lvList) {
    const SortSettings s = SortSettingsOf(lvList);
    // The stored column may lie beyond the columns of a list that has since been rebuilt with
    // fewer; the items then stay in their present order.
    if (!s.sorted || s.key < 0 || s.key >= lvList->columnCount()) return;
    lvList->sortItems(s.key, s.order == 1 ? Qt::DescendingOrder : Qt::AscendingOrder);
}

// Reads the result forward from its present row and leaves it at the end, so the caller must
// reposition it to read it again.
void FillListViewFromRecordset(QTreeWidget* lvList, platform::db::Recordset& rsData, bool bColorGroups,
                               bool bRebuildColumns, bool /*bHideKeyColumn*/, int lTooltipField) {
    if (rsData.eof()) {
        Step([&] { lvList->clear(); });
        return;
    }
    lvList->clear();
    const int n = static_cast<int>(rsData.fieldCount());
    if (bRebuildColumns) {
        QStringList headers;
        // The bound k + 1 < n leaves out the last field, the row key. Fields Name, Size, ID give
        // the headers Name and Size. A query of one field still gets one column, without a new
        // header text.
        for (int k = 0; k + 1 < n; ++k) headers << QString::fromStdString(rsData.fieldName(static_cast<std::size_t>(k)));
        lvList->setColumnCount(std::max(1, n - 1));
        lvList->setHeaderLabels(headers);
    }
    // The empty start value makes the first filled row open a group and flip groupOn to true,
    // hence blue. Values A, A, B give blue, blue, green.
    bool groupOn = false;
    std::string groupValue;
    QTreeWidgetItem* last = nullptr;
    for (; !rsData.eof(); rsData.moveNext()) {
        // Constructing the item with the list as parent appends it and hands it to the list, which
        // deletes it on clear().
        auto* item = new ListViewItem(lvList);
        last = item;
        const Value& first = rsData.field(std::size_t{0});
        if (!NullOrEmpty(first)) {
            item->setText(0, Trimmed(first));
            const Value& key = rsData.field(static_cast<std::size_t>(n - 1));
            if (!key.isNull()) item->setData(0, kTagRole, Trimmed(key));
            item->setData(0, kCheckedRole, true);
            if (lTooltipField >= 0 && lTooltipField < n) {
                // The item's tooltip: it shows wherever the pointer rests on the row.
                const Value& tip = rsData.field(static_cast<std::size_t>(lTooltipField));
                if (!tip.isNull())
                    for (int k = 0; k < std::max(1, n - 1); ++k) item->setToolTip(k, QString::fromStdString(tip.toText("")));
            }
            const std::string value = first.toText("");
            if (value != groupValue) {
                groupOn = !groupOn;
                groupValue = value;
            }
            if (bColorGroups) SetItemColor(item, groupOn ? kGroupBlue : kGroupGreen);
        } else {
            // A row whose first field is null or empty gets no tag, check mark, tooltip or colour,
            // but its further columns are still filled below.
            item->setText(0, QString());
        }
        for (int k = 1; k + 1 < n; ++k) {
            const Value& v = rsData.field(static_cast<std::size_t>(k));
            item->setText(k, NullOrEmpty(v) ? QString() : Trimmed(v));
        }
        // An empty first field ends the running group here: A, empty, A colours the two A rows
        // blue and green, although their values are equal.
        if (bColorGroups) groupValue = first.toText("");
    }
    // Selecting before the sort ties the selection to the query's last row, which may end up
    // anywhere in the sorted list.
    if (last) {
        lvList->setCurrentItem(last);
        last->setSelected(true);
    }
    ApplySort(lvList);
    // The columns after the first fit their header and contents; the last fills the width.
    lvList->setUpdatesEnabled(false);
    QHeaderView* header = lvList->header();
    header->setStretchLastSection(true);
    for (int k = 1; k < lvList->columnCount(); ++k) lvList->resizeColumnToContents(k);
    lvList->setUpdatesEnabled(true);
}

void SortListViewByColumn(QTreeWidget* lvList, int chColumn, const QString& sSortType) {
    const QCursor pointer = lvList->cursor();
    Step([&] { lvList->setCursor(Qt::WaitCursor); });
    Step([&] { lvList->setUpdatesEnabled(false); });
    const int k = chColumn - 1;
    const QString type = sSortType.toUpper();
    const bool date = type == QStringLiteral("DATE");
    const bool number = type == QStringLiteral("NUMBER");
    // The direction flips whichever column was sorted before. A list with no stored settings
    // counts as ascending, so its first sort here is descending.
    auto flipAndSort = [&] {
        Step([&] {
            SortSettings s = SortSettingsOf(lvList);
            lvList->setProperty(kSortOrder, s.order == 1 ? 0 : 1);
            lvList->setProperty(kSortKey, k);
            lvList->setProperty(kSorted, true);
            ApplySort(lvList);
        });
    };
    if (!date && !number) {
        flipAndSort();
    } else {
        // Each cell keeps "text NUL tag" in its tag while it shows its key.
        const int count = lvList->topLevelItemCount();
        // The sort changes the row numbers, so the items are gathered by pointer first and the
        // restoring loop walks these pointers.
        std::vector<QTreeWidgetItem*> items;
        for (int i = 0; i < count; ++i) items.push_back(lvList->topLevelItem(i));
        for (QTreeWidgetItem* item : items) {
            Step([&] {
                const QString text = CellText(item, k);
                const QVariant tag = item->data(k, kTagRole);
                // The third part tells an empty tag from no tag at all. A cell "5" with tag "id7"
                // stores "5", "id7" and "1". For the first column this role holds the row key, so
                // it must be put back after the sort.
                item->setData(k, kTagRole, text + QChar(0) + (tag.isValid() ? tag.toString() : QString()) +
                                               QChar(0) + (tag.isValid() ? QStringLiteral("1") : QString()));
                QString key;
                if (date)
                    key = DateKey(text);
                else
                    key = k == 0 ? NumberKeyOfText(text) : NumberKeyOfSubItem(text);
                item->setText(k, key);
            });
        }
        flipAndSort();
        for (QTreeWidgetItem* item : items) {
            Step([&] {
                const QStringList parts = item->data(k, kTagRole).toString().split(QChar(0));
                if (parts.size() < 3) return;
                item->setText(k, parts.at(0));
                // A tag that existed comes back as text; a cell that had none gets an invalid
                // value again, as TagText expects.
                if (parts.at(2).isEmpty())
                    item->setData(k, kTagRole, QVariant());
                else
                    item->setData(k, kTagRole, parts.at(1));
            });
        }
    }
    Step([&] { lvList->setUpdatesEnabled(true); });
    Step([&] { lvList->setCursor(pointer); });
}

}  // namespace ml::Mod_LView1
