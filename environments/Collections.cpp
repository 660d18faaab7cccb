/*
 * Reads and writes the collection tables through the caller's connection, and works out how long
 * an entry plays and which one comes next. Entry rows pass through EntryFromRow, and a lookup that
 * finds nothing gives nullopt or an empty result. Writers whose steps depend on each other hold a
 * Transaction and commit as the last step, which keeps names unique and play orders without gaps.
 * CollectionHead keeps its last answer between calls, tied to the connection's write mark.
 */
#include "environments/Collections.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace ml {

std::int32_t lEntryAmount = 0;
std::int32_t lEntryUnit = 0;
std::int32_t lEntryTicks = 0;

namespace environments {
namespace {

using platform::db::Recordset;
using platform::db::Transaction;
using platform::db::Value;

// Strips spaces only; tabs and line breaks stay. A text of nothing but spaces gives an empty
// string.
std::string Trim(std::string_view s) {
    const auto first = s.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(' ');
    return std::string(s.substr(first, last - first + 1));
}

// Compares byte by byte after a check of the lengths. The casts matter: tolower is undefined for a
// negative char, which a byte above 127 can be.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Takes the row the query put first, so the caller's order by decides which entry wins.
std::optional<store::CollectionEntry> FirstEntry(Recordset rs) {
    if (rs.eof()) return std::nullopt;
    return EntryFromRow(rs);
}

}  // namespace

// ---- Durations ----------------------------------------------------------------------------------

std::int64_t UnitSeconds(std::int64_t unit) {
    switch (unit) {
        case 0: return 1;
        case 1: return 60;
        case 2: return 3600;
        case 3: return 86400;
        // An unknown unit makes the whole duration 0, so in EntryHasEnded an entry with amount 5
        // and unit 7 ends at its first tick (1 > 0).
        default: return 0;
    }
}

// Examples: " 10 " gives 10, "2.5" gives 2, "3.5" gives 4, and "10 min" gives 0 because the number
// must fill the whole trimmed text.
std::int32_t EntryAmount(std::string_view text) {
    const std::string t = Trim(text);
    if (t.empty()) return 0;
    double v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // from_chars reads a point as the decimal mark whatever the locale. It also accepts "inf" and
    // "nan", which isfinite turns away. A number too large for a double, such as 1e999, comes back
    // as an error and counts 0, not the maximum.
    if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v)) return 0;
    const double rounded = std::nearbyint(v);  // the default rounding mode: a half to the even neighbour
    // Clamped before the cast, since casting a double outside the 32-bit range is undefined.
    // 3000000000 becomes 2147483647.
    if (rounded >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (rounded <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(rounded);
}

// The comparison is strict: amount 2 with unit 1 lasts 120, so tick 120 still belongs to the entry
// and tick 121 moves on.
bool EntryHasEnded(std::int64_t ticks, std::int64_t amount, std::int64_t unit) {
    // Wide arithmetic: a long entry (many days) cannot overflow the product.
    return amount > 0 && ticks > amount * UnitSeconds(unit);
}

// ---- Readers ---------------------------------------------------------------------------------

store::CollectionEntry EntryFromRow(const Recordset& rs) {
    store::CollectionEntry e = store::CollectionEntryFromRow(rs);
    // A null mode must not read as 0, or HeadSteps would take the entry for one that plays for a
    // duration.
    if (rs.field("ePlayMode").isNull()) e.ePlayMode = -1;
    return e;
}

std::optional<store::CollectionRecord> FindCollectionById(Connection& conn, std::int64_t colid) {
    Recordset rs = conn.execute("select * from c where colid = ?", {Value(colid)});
    if (rs.eof()) return std::nullopt;
    return store::CollectionRecordFromRow(rs);
}

std::optional<store::CollectionRecord> FindCollectionByName(Connection& conn, std::string_view name) {
    Recordset rs = conn.execute("select * from c where colname = ?", {Value(name)});
    if (rs.eof()) return std::nullopt;
    return store::CollectionRecordFromRow(rs);
}

std::optional<store::CollectionEntry> CollectionHead(Connection& conn, std::int64_t colid) {
    // The collection step asks for the head once a second; the entries change only by this
    // program's own writes, so the last answer stands until the connection changes any row.
    struct Kept {
        Connection::WriteMark mark;
        std::int64_t colid = 0;
        std::optional<store::CollectionEntry> head;
    };
    // One answer is kept for the whole program; asking for another collection replaces it.
    static Kept kept;
    // Taken before the read, so the answer is never filed under a mark newer than the data it came
    // from.
    const Connection::WriteMark mark = conn.writeMark();
    if (kept.head && kept.mark == mark && kept.colid == colid) return kept.head;
    // Play order 0 sorts first when it exists; otherwise the lowest play order stands in for it.
    auto head = FirstEntry(conn.execute("select * from cd where colid = ? order by eplayorder asc", {Value(colid)}));
    // No entry may also be a read that failed while errors were ignored: that is not kept.
    if (head) kept = {mark, colid, head};
    return head;
}

std::optional<store::CollectionEntry> EntryAt(Connection& conn, std::int64_t colid, std::int64_t playOrder) {
    return FirstEntry(
        conn.execute("select * from cd where colid = ? and eplayorder = ?", {Value(colid), Value(playOrder)}));
}

std::vector<store::CollectionEntry> CollectionEntries(Connection& conn, std::int64_t colid) {
    std::vector<store::CollectionEntry> out;
    for (Recordset rs = conn.execute("select * from cd where colid = ? order by eplayorder asc", {Value(colid)});
         !rs.eof(); rs.moveNext())
        out.push_back(EntryFromRow(rs));
    return out;
}

std::optional<std::int64_t> NextPlayOrder(Connection& conn, std::int64_t colid, std::int64_t place, bool repeat) {
    // With play orders 0, 1, 2, place 1 gives 2. Place 2 finds no entry 3 and gives 0 when
    // repeating, else nullopt. The 0 is returned without looking that entry up, so a repeating
    // collection with no entries gives 0 as well.
    if (EntryAt(conn, colid, place + 1)) return place + 1;
    if (repeat) return 0;
    return std::nullopt;
}

std::vector<store::CollectionRecord> CollectionsByName(Connection& conn) {
    std::vector<store::CollectionRecord> out;
    for (Recordset rs = conn.execute("select * from c order by colname asc"); !rs.eof(); rs.moveNext())
        out.push_back(store::CollectionRecordFromRow(rs));
    return out;
}

std::optional<store::CollectionEntry> FindEntry(Connection& conn, std::int64_t colid, std::int64_t environmentPk) {
    return FirstEntry(conn.execute("select * from cd where colid = ? and epk = ?", {Value(colid), Value(environmentPk)}));
}

// The join drops entries without an environment, so an index in this list can differ from the
// entry's play order. Identify an entry by its epk, not by its position here.
std::vector<NamedEntry> CollectionEntryNames(Connection& conn, std::int64_t colid) {
    std::vector<NamedEntry> out;
    for (Recordset rs = conn.execute(
             "select a.a as name, a.pk as pk from e a, cd b where b.colid = ? and b.epk = a.pk order by b.eplayorder asc",
             {Value(colid)});
         !rs.eof(); rs.moveNext())
        out.push_back({rs.field("name").toText(""), rs.field("pk").toInt(0)});
    return out;
}

std::string EnvironmentDescriptionText(Connection& conn, std::int64_t environmentPk) {
    Recordset rs = conn.execute("select * from ed where eid = ?", {Value(environmentPk)});
    if (rs.eof()) return {};
    return rs.field("edesc").toText("");
}

// When several collections hold the environment, the one whose name sorts first is given.
std::optional<std::string> CollectionHoldingEnvironment(Connection& conn, std::int64_t environmentPk) {
    Recordset rs = conn.execute(
        "select c.colname as colname from c, cd where cd.colid = c.colid and cd.epk = ? order by c.colname",
        {Value(environmentPk)});
    if (rs.eof()) return std::nullopt;
    return rs.field("colname").toText("");
}

// ---- Writers ------------------------------------------------------------------------------------

std::string CollectionNameAsStored(std::string_view typed) { return Trim(typed); }

bool IsPlaceholderCollection(std::string_view name) { return EqualsNoCase(Trim(name), kPlaceholderCollection); }

NameResult CreateCollection(Connection& conn, std::string_view typedName, std::int64_t* colid) {
    const std::string name = CollectionNameAsStored(typedName);
    if (name.empty()) return NameResult::Empty;
    // The test for the name and the insert under one lock: names stay unique.
    Transaction tx(conn);
    if (FindCollectionByName(conn, name)) return NameResult::Exists;
    conn.execute("insert into c (colname) values (?)", {Value(name)});
    if (colid) {
        // The new id is read back by name, which finds this row because the name was free a moment
        // ago. This happens before the commit, still under the lock. On Empty or Exists the
        // caller's colid is left as it was.
        if (auto made = FindCollectionByName(conn, name)) *colid = made->colid;
    }
    tx.commit();
    return NameResult::Done;
}

NameResult RenameCollection(Connection& conn, std::int64_t colid, std::string_view typedName) {
    const auto current = FindCollectionById(conn, colid);
    if (!current) return NameResult::NotFound;
    if (IsPlaceholderCollection(current->colname)) return NameResult::Placeholder;
    const std::string name = CollectionNameAsStored(typedName);
    if (name.empty()) return NameResult::Empty;
    Transaction tx(conn);
    // A match with the same colid is the collection itself. Letting it pass allows a rename that
    // changes only the letter case, such as "rain" to "Rain".
    if (auto other = FindCollectionByName(conn, name); other && other->colid != colid) return NameResult::Exists;
    conn.execute("update c set colname = ? where colid = ?", {Value(name), Value(colid)});
    tx.commit();
    return NameResult::Done;
}

NameResult RemoveCollection(Connection& conn, std::int64_t colid) {
    const auto current = FindCollectionById(conn, colid);
    if (!current) return NameResult::NotFound;
    if (IsPlaceholderCollection(current->colname)) return NameResult::Placeholder;
    // The entries and the row go together: never entries of a collection that is gone.
    Transaction tx(conn);
    conn.execute("delete from cd where colid = ?", {Value(colid)});
    conn.execute("delete from c where colid = ?", {Value(colid)});
    tx.commit();
    return NameResult::Done;
}

// Notes are stored as given, untrimmed, unlike names. An unknown colid matches no row and changes
// nothing.
void SetCollectionNotes(Connection& conn, std::int64_t colid, std::string_view notes) {
    conn.execute("update c set colnotes = ? where colid = ?", {Value(notes), Value(colid)});
}

namespace {
// Only a blank text is replaced. Other text is kept, trimmed, even when it is no number;
// EntryAmount counts such a text as 0.
std::string StoredAmount(const EntrySettings& s) {
    const std::string t = Trim(s.amount);
    return t.empty() ? std::string("0") : t;
}
}  // namespace

bool AddEntry(Connection& conn, std::int64_t colid, std::int64_t environmentPk, const EntrySettings& s) {
    // The play order is read and used under one lock, so that no other writer takes it meanwhile.
    Transaction tx(conn);
    // An environment stands in a collection once. The removals, moves and single-value updates
    // below rely on this, since they address an entry by colid and epk alone.
    if (!conn.execute("select * from cd where colid = ? and epk = ?", {Value(colid), Value(environmentPk)}).eof())
        return false;
    Recordset rs = conn.execute("select max(eplayorder) as maxp from cd where colid = ?", {Value(colid)});
    // A max over no rows still returns one row, holding null, so an empty collection starts at 0.
    // With a highest order of 4 the new entry gets 5.
    const Value& maxp = rs.eof() ? Value() : rs.field("maxp");
    const std::int64_t position = maxp.isNull() ? 0 : maxp.toInt(-1) + 1;
    conn.execute(
        "insert into cd (colid, epk, ePlayMode, ePlayStartDate, ePlayEndDate, ePlayIterationValue, "
        "ePlayIterationType, eplayorder) values (?, ?, ?, ?, ?, ?, ?, ?)",
        {Value(colid), Value(environmentPk), Value(s.mode), Value(s.startDate), Value(s.endDate), Value(StoredAmount(s)),
         Value(s.unit), Value(position)});
    tx.commit();
    return true;
}

bool RemoveEntry(Connection& conn, std::int64_t colid, std::int64_t environmentPk) {
    // The removal and the closing of its gap go together.
    Transaction tx(conn);
    Recordset rs = conn.execute("select * from cd where colid = ? and epk = ?", {Value(colid), Value(environmentPk)});
    if (rs.eof()) return false;
    // Read before the delete, because the row itself holds the order. Removing order 1 from 0, 1,
    // 2, 3 leaves 0, 2, 3, and the update below turns these into 0, 1, 2.
    const std::int64_t order = EntryFromRow(rs).eplayorder;
    conn.execute("delete from cd where epk = ? and colid = ?", {Value(environmentPk), Value(colid)});
    conn.execute("update cd set eplayorder = eplayorder - 1 where colid = ? and eplayorder > ?",
                 {Value(colid), Value(order)});
    tx.commit();
    return true;
}

bool MoveEntry(Connection& conn, std::int64_t colid, std::int64_t environmentPk, int direction) {
    if (direction != -1 && direction != 1) return false;
    // Both halves of the swap, or neither: never two entries on one play order.
    Transaction tx(conn);
    Recordset rs = conn.execute("select * from cd where colid = ? and epk = ?", {Value(colid), Value(environmentPk)});
    if (rs.eof()) return false;
    const std::int64_t order = EntryFromRow(rs).eplayorder;
    // The nearest entry before (or after) it in the same collection.
    Recordset other = conn.execute(direction < 0 ? "select * from cd where colid = ? and eplayorder < ? order by eplayorder desc"
                                                 : "select * from cd where colid = ? and eplayorder > ? order by eplayorder asc",
                                   {Value(colid), Value(order)});
    if (other.eof()) return false;
    // Both orders are held in variables before the first update overwrites one. Moving the entry
    // at 2 by -1, with a neighbour at 1, writes 1 to the entry and then 2 to the neighbour. The
    // second update finds the neighbour by epk, since between the two statements both rows carry
    // order 1.
    const store::CollectionEntry neighbour = EntryFromRow(other);
    conn.execute("update cd set eplayorder = ? where colid = ? and epk = ?",
                 {Value(neighbour.eplayorder), Value(colid), Value(environmentPk)});
    conn.execute("update cd set eplayorder = ? where colid = ? and epk = ?",
                 {Value(order), Value(colid), Value(neighbour.epk)});
    tx.commit();
    return true;
}

void SetEntryMode(Connection& conn, std::int64_t colid, std::int64_t environmentPk, std::int64_t mode) {
    conn.execute("update cd set ePlayMode = ? where epk = ? and colid = ?", {Value(mode), Value(environmentPk), Value(colid)});
}

void SetEntryUnit(Connection& conn, std::int64_t colid, std::int64_t environmentPk, std::int64_t unit) {
    conn.execute("update cd set ePlayIterationType = ? where epk = ? and colid = ?",
                 {Value(unit), Value(environmentPk), Value(colid)});
}

void SetEntryStartDate(Connection& conn, std::int64_t colid, std::int64_t environmentPk, std::string_view date) {
    conn.execute("update cd set ePlayStartDate = ? where epk = ? and colid = ?",
                 {Value(date), Value(environmentPk), Value(colid)});
}

void SetEntryEndDate(Connection& conn, std::int64_t colid, std::int64_t environmentPk, std::string_view date) {
    conn.execute("update cd set ePlayEndDate = ? where epk = ? and colid = ?",
                 {Value(date), Value(environmentPk), Value(colid)});
}

void SetEntryAmount(Connection& conn, std::int64_t colid, std::int64_t environmentPk, std::string_view amount) {
    // Filled only to reach StoredAmount, so that this function and AddEntry store an amount by the
    // same rule.
    EntrySettings s;
    s.amount = std::string(amount);
    conn.execute("update cd set ePlayIterationValue = ? where epk = ? and colid = ?",
                 {Value(StoredAmount(s)), Value(environmentPk), Value(colid)});
}

// The flag lives in the entry rows, so for a collection without entries there is no row to hold it
// and nothing is written.
void SetCollectionRepeat(Connection& conn, std::int64_t colid, bool repeat) {
    conn.execute("update cd set ePlayRepeat = ? where colid = ?", {Value(repeat ? 1 : 0), Value(colid)});
}

// An empty text is stored as a row too. EnvironmentDescriptionText gives "" both for that row and
// for no row, so readers see no difference.
void SetEnvironmentDescription(Connection& conn, std::int64_t environmentPk, std::string_view text) {
    // The test for a row and the insert under one lock: one description per environment.
    Transaction tx(conn);
    if (conn.execute("select * from ed where eid = ?", {Value(environmentPk)}).eof())
        conn.execute("insert into ed (eid, edesc) values (?, ?)", {Value(environmentPk), Value(text)});
    else
        conn.execute("update ed set edesc = ? where eid = ?", {Value(text), Value(environmentPk)});
    tx.commit();
}

}  // namespace environments
}  // namespace ml
