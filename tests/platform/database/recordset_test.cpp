// Result sets and field values: moving over rows, fields by name, all rows as (column, row), and
// the Null-aware readers.

#include <gtest/gtest.h>

#include "support/TempDatabase.h"
#include "platform/database/Database.h"

using namespace platform::db;
using dbtest::kPassword;
using dbtest::TempFolder;

namespace {

// Exercises result sets and single values mostly in memory, on a small table of three columns and
// three rows. A Recordset carries a current row that moveNext, moveFirst and getRows shift, so the
// checks within a test depend on the calls before them. Only the last test goes through a
// database, to see that values keep their kinds when stored and read.
Recordset threeRows() {
    // Column n holds a Null, a number and a numeric text.
    return Recordset({"a", "Loaded", "n"},
                     {{Value("x"), Value(1), Value()}, {Value("y"), Value(0), Value(2.5)}, {Value("z"), Value(1), Value("7")}});
}

}  // namespace

TEST(Recordset, FieldsAreFoundByNameWithoutCaseAndByIndex) {
    Recordset rs = threeRows();
    EXPECT_EQ(rs.field("LOADED").asInt(), 1);
    EXPECT_EQ(rs.field("loaded").asInt(), 1);
    EXPECT_EQ(rs.field(std::size_t{0}).asText(), "x");
    EXPECT_TRUE(rs.hasField("A"));
    EXPECT_FALSE(rs.hasField("b"));
    EXPECT_THROW(rs.field("b"), DbError);
    // The columns have indexes 0 to 2, so 3 is the first one outside.
    EXPECT_THROW(rs.field(std::size_t{3}), DbError);
}

TEST(Recordset, MovesToTheEndAndBackToTheFirstRow) {
    Recordset rs = threeRows();
    std::string seen;
    for (; !rs.eof(); rs.moveNext()) seen += rs.field("a").asText();
    EXPECT_EQ(seen, "xyz");
    // After the loop there is no current row, and reading a field then is an error instead of an
    // empty value.
    EXPECT_THROW(rs.field("a"), DbError);
    rs.moveNext();  // past the end stays at the end
    EXPECT_TRUE(rs.eof());
    rs.moveFirst();
    EXPECT_EQ(rs.field("a").asText(), "x");
    // A set with no columns and one with a column but no rows both start at the end.
    EXPECT_TRUE(Recordset().eof());
    EXPECT_TRUE(Recordset({"a"}, {}).eof());
}

TEST(Recordset, GetRowsGivesColumnsOfTheRemainingRows) {
    Recordset rs = threeRows();
    rs.moveNext();
    auto m = rs.getRows();
    // The outer index is the column and the inner one the row: 3 columns, and 2 rows because the
    // first was skipped.
    ASSERT_EQ(m.size(), 3u);
    ASSERT_EQ(m[0].size(), 2u);
    EXPECT_EQ(m[0][0].asText(), "y");
    EXPECT_EQ(m[0][1].asText(), "z");
    EXPECT_EQ(m[1][1].asInt(), 1);
    EXPECT_TRUE(rs.eof());
    // getRows has moved to the end, so nothing remains, yet the outer vector still has its columns
    // and [0] can be read.
    EXPECT_EQ(rs.getRows()[0].size(), 0u);
    rs.moveFirst();
    EXPECT_EQ(rs.getRows()[0].size(), 3u);
}

TEST(Value, ReadersApplyTheirFallbacksAndStrictReadersRefuseNull) {
    const Value null;
    EXPECT_EQ(null.toInt(125), 125);
    EXPECT_EQ(null.toDouble(1.5), 1.5);
    EXPECT_EQ(null.toText("none"), "none");
    // The unary plus turns each lambda into a plain function pointer; the braced list needs one
    // common type, and each lambda has its own.
    for (auto read : {+[](const Value& v) { (void)v.asInt(); }, +[](const Value& v) { (void)v.asDouble(); },
                      +[](const Value& v) { (void)v.asText(); }}) {
        try {
            read(null);
            ADD_FAILURE() << "a Null was read";
        } catch (const DbError& e) {
            EXPECT_EQ(e.kind(), ErrorKind::NullRead);
        }
    }
    EXPECT_EQ(Value("12").asInt(), 12);
    EXPECT_EQ(Value(" 12 ").toInt(0), 12);
    EXPECT_EQ(Value("2.5").toDouble(0), 2.5);
    // Text that is no number takes the fallback here, while the strict reader in the next check
    // throws.
    EXPECT_EQ(Value("abc").toInt(-1), -1);
    EXPECT_THROW((void)Value("abc").asInt(), DbError);
    EXPECT_EQ(Value(7).asText(), "7");
    EXPECT_EQ(Value(2.5).toText(""), "2.5");
    EXPECT_EQ(Value(2.5).toInt(0), 2);  // halves to even
    EXPECT_EQ(Value(3.5).toInt(0), 4);
    // Empty text is a value and not a Null, so the fallback is not used.
    EXPECT_EQ(Value("").toText("x"), "");
}

TEST(Value, StoredValuesComeBackWithTheirKinds) {
    TempFolder dir;
    auto c = Connection::create(dir.file("v.mdb"), kPassword);
    c->execute("create table v ([t] text(10), [n] Long, [d] Double)");
    // 1 << 40 does not fit in 32 bits, so the Long column has to keep 64-bit integers. 0.25 is
    // exact in binary, which allows the plain equality check below.
    c->execute("insert into v (t, n, d) values (?, ?, ?)", {Value("12"), Value(std::int64_t{1} << 40), Value(0.25)});
    c->execute("insert into v (t, n, d) values (null, null, null)");
    Recordset rs = c->execute("select * from v");
    // The text "12" must not come back as a number just because it looks like one.
    EXPECT_TRUE(std::holds_alternative<std::string>(rs.field("t").raw()));
    EXPECT_EQ(rs.field("n").asInt(), std::int64_t{1} << 40);
    EXPECT_EQ(rs.field("d").asDouble(), 0.25);
    rs.moveNext();
    EXPECT_TRUE(rs.field("t").isNull());
    EXPECT_TRUE(rs.field("n").isNull());
    EXPECT_TRUE(rs.field("d").isNull());
}
