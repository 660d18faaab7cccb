// The statement dialect of the programs, run on a real encrypted file: every form must be accepted
// and mean what it means in the program's SQL.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TempDatabase.h"
#include "platform/database/Database.h"

using namespace platform::db;
using dbtest::kPassword;
using dbtest::TempFolder;

namespace {

// Each test gets a new encrypted database, runs SQL text on it through one connection and reads
// the outcome back as values, lists of rows or the kind of a DbError. SetUp fills e with three
// rows and creates the empty tables 1, 9 and 10, whose names are numerals, so a statement has to
// tell a table name from a number by its place. GoogleTest builds a new fixture object for each
// test, so nothing carries over between tests. Within a test the statements build on one another
// and their order matters.
class Dialect : public ::testing::Test {
protected:
    void SetUp() override {
        conn = Connection::create(dir.file("main.mdb"), kPassword);
        conn->execute("CREATE TABLE e ([pk] INTEGER PRIMARY KEY AUTOINCREMENT, [a] text(255), [b] text(50))");
        conn->execute("CREATE TABLE cd ([colid] Long, [epk] Long, [eplayorder] Long)");
        // The autoincrement pk follows the order of this list: 'Env 1' gets 1, 'Env 9' gets 2 and
        // 'Env 10' gets 3. The join on e.pk further down counts on that.
        for (const char* key : {"1", "9", "10"}) {
            conn->execute(std::string("insert into e (a, b) values ('Env ") + key + "', '" + key + "')");
            makeSoundTable(key);
        }
    }

    void makeSoundTable(const std::string& key) {
        // The name goes in bare, as in CREATE TABLE 10, so the setup itself needs numerals
        // accepted as table names. The lengths 40 for pk, 50 for b and 10 for StartDate are the
        // limits that the overlong text test runs into.
        conn->execute("CREATE TABLE " + key +
                      " ([pk] text(40) CONSTRAINT aba Primary Key, [a] text(50), [b] text(50), [c] Long, [h] long, "
                      "[i] long, [Loaded] Integer, [StartDate] text(10), [ImageLink] text(255))");
    }

    std::vector<std::string> column(const std::string& sql, const std::string& name) {
        std::vector<std::string> out;
        // A Null becomes <null>, so it cannot be mistaken for empty text in a comparison.
        for (Recordset rs = conn->execute(sql); !rs.eof(); rs.moveNext()) out.push_back(rs.field(name).toText("<null>"));
        return out;
    }

    std::int64_t count(const std::string& table) {
        // The brackets serve e and the numeral names alike. A count without grouping yields one
        // row even for an empty table, so the field can be read at once.
        return conn->execute("select count(*) as cnt from [" + table + "]").field("cnt").asInt();
    }

    // Declared before conn and therefore destroyed after it: the connection is gone before the
    // folder object that holds its file.
    TempFolder dir;
    std::unique_ptr<Connection> conn;
};

using Strings = std::vector<std::string>;

}  // namespace

// One row passes through insert, two updates, a copy and a delete. The pairs depend on their
// order, since the copy in the fourth needs the row from the first.
TEST_F(Dialect, BareAndBracketedTableNamesHaveTheSameEffect) {
    const struct {
        const char* bare;
        const char* bracketed;
    } pairs[] = {
        {"insert into 10 (pk, a, b, loaded) values ('k1', 'Birds', 'Robin', 0)",
         "insert into [10] (pk, a, b, loaded) values ('k1', 'Birds', 'Robin', 0)"},
        {"update 10 set loaded = 1 where pk = 'k1';", "update [10] set loaded = 1 where pk = 'k1';"},
        {"update 10 set h = 0, i = 0 ;", "update [10] set h = 0, i = 0 ;"},
        {"INSERT INTO 9 SELECT * FROM 10", "INSERT INTO [9] SELECT * FROM [10]"},
        {"delete * from 9 where pk = 'k1';", "delete * from [9] where pk = 'k1';"},
    };
    // Run every bare form on table 10/9, then every bracketed form on the same tables after a
    // reset, and compare the rows after each step.
    auto snapshot = [&] {
        // Table 9 is listed before table 10 and rows go by pk, so the text is the same for the
        // same contents. After the first insert the only entry is 10:k1:0:N, where N stands for
        // the h not yet set.
        Strings rows;
        for (const char* t : {"9", "10"})
            for (Recordset rs = conn->execute(std::string("select * from [") + t + "] order by pk"); !rs.eof(); rs.moveNext())
                rows.push_back(std::string(t) + ":" + rs.field("pk").asText() + ":" + rs.field("loaded").toText("N") +
                               ":" + rs.field("h").toText("N"));
        return rows;
    };
    std::vector<Strings> afterBare, afterBracketed;
    for (const auto& p : pairs) {
        conn->execute(p.bare);
        afterBare.push_back(snapshot());
    }
    // Without this reset the second round would insert 'k1' into table 10 while it is still there
    // and break the primary key.
    conn->execute("delete from [9]");
    conn->execute("delete from [10]");
    for (const auto& p : pairs) {
        conn->execute(p.bracketed);
        afterBracketed.push_back(snapshot());
    }
    EXPECT_EQ(afterBare, afterBracketed);
    // Equal snapshots would also result if both spellings did the same wrong thing, so two states
    // are checked against written rows. Index 3 follows the copy, with the row in both tables;
    // index 4 follows the delete from 9.
    EXPECT_EQ(afterBare[3], (Strings{"9:k1:1:0", "10:k1:1:0"}));
    EXPECT_EQ(afterBare[4], (Strings{"10:k1:1:0"}));

    // Counting a bare and a bracketed table, reading and dropping both ways.
    EXPECT_EQ(conn->execute("select count(*) as cnt from 10 where loaded = 1").field("cnt").asInt(), 1);
    EXPECT_EQ(conn->execute("Select * from 10 where pk = 'k1'").field("b").asText(), "Robin");
    EXPECT_EQ(conn->execute("select * from [10] where pk = 'k1'").field("b").asText(), "Robin");
    conn->execute("DROP TABLE 9");
    conn->execute("DROP TABLE [10];");
    // Table 9 was dropped by its bare name and table 10 by its bracketed one, so reading either
    // must now fail.
    EXPECT_THROW(conn->execute("select * from 9"), DbError);
    EXPECT_THROW(conn->execute("select * from [10]"), DbError);
}

TEST_F(Dialect, NumbersOutsideTableNamePlacesStayNumbers) {
    conn->execute("insert into cd (colid, epk, eplayorder) values (12, 10, 0)");
    EXPECT_EQ(conn->execute("select * from cd where colid = 12").field("epk").asInt(), 10);
    EXPECT_EQ(conn->execute("select colid from cd where colid in (12, 13)").field("colid").asInt(), 12);
    EXPECT_EQ(conn->execute("select 10 as ten from cd").field("ten").asInt(), 10);
    // Two tables in one query, with aliases.
    Recordset rs = conn->execute(
        "select a.a as [Environment Name], a.pk from e a, cd b where b.colid = 12 and b.epk = a.pk order by "
        "b.eplayorder asc");
    EXPECT_TRUE(rs.eof());  // epk 10 is no e.pk
    // 3 is the pk of the last row SetUp inserted, so the same join now finds 'Env 10'.
    conn->execute("update cd set epk = 3 where colid = 12");
    rs = conn->execute(
        "select a.a as [Environment Name], a.pk from e a, cd b where b.colid = 12 and b.epk = a.pk order by "
        "b.eplayorder asc");
    ASSERT_FALSE(rs.eof());
    EXPECT_EQ(rs.field("environment name").asText(), "Env 10");
    // A numeral table in the comma list of a FROM.
    conn->execute("insert into [10] (pk, a, b) values ('s', 'x', 'y')");
    // The cross join pairs the one row of e whose b is '10' with the one row of table 10, giving
    // 1. The quoted '10' stays text while the bare 10 after the comma is a table.
    EXPECT_EQ(conn->execute("select count(*) as n from e, 10 where e.b = '10'").field("n").asInt(), 1);
}

TEST_F(Dialect, KeywordsInsideTextValuesAreLeftAlone) {
    const std::string values[] = {"delete * from 10", "select top 5 * from [9]", "it's [bracketed] \"quoted\"",
                                  "cint(b); drop table e", "-- not a comment", "/* nor this */"};
    for (const auto& v : values) {
        // The third value has an apostrophe of its own, which would end the literal after "it" if
        // the value went in without quoteText.
        conn->execute("update e set a = '" + quoteText(v) + "' where b = '1'");
        EXPECT_EQ(conn->execute("select a from e where b = '1'").field("a").asText(), v);
    }
    EXPECT_EQ(count("9"), 0);
    // Still three rows: the "drop table e" inside a value stayed text.
    EXPECT_EQ(conn->execute("select count(*) as cnt from [e]").field("cnt").asInt(), 3);
}

TEST_F(Dialect, DeleteStarFromDeletesTheMatchingRows) {
    conn->execute("insert into cd (colid, epk, eplayorder) values (5, 1, 0)");
    conn->execute("insert into cd (colid, epk, eplayorder) values (6, 1, 0)");
    // The star names no columns; the where clause alone decides which rows go.
    conn->execute("delete * from cd where colid = 5;");
    EXPECT_EQ(column("select colid from cd", "colid"), (Strings{"6"}));
    conn->execute("DELETE * FROM [e] where [b] = '9';");
    EXPECT_EQ(column("select b from e order by b", "b"), (Strings{"1", "10"}));
}

TEST_F(Dialect, TopLimitsTheRowsAfterOrdering) {
    // Makes rows with eplayorder 0 to 4 and epk 10 to 14, so the epk in a result tells which row
    // was picked.
    for (int order = 0; order < 5; ++order)
        conn->execute("insert into cd (colid, epk, eplayorder) values (48, " + std::to_string(order + 10) + ", " +
                      std::to_string(order) + ")");
    // The filter leaves 0, 1 and 2, descending order puts 2 first, and its epk is 12. A limit
    // applied before the sort could pick another row.
    EXPECT_EQ(column("select top 1 * from cd where eplayorder < 3 and colid = 48 order by eplayorder desc", "epk"),
              (Strings{"12"}));
    EXPECT_EQ(column("select top 1 * from cd where eplayorder > 1 and colid = 48 order by eplayorder ASC", "epk"),
              (Strings{"12"}));
    EXPECT_EQ(column("select top 2 epk from cd order by eplayorder desc;", "epk"), (Strings{"14", "13"}));
    // All five rows have colid 48, so distinct leaves a single row for the limit.
    EXPECT_EQ(column("select distinct top 1 colid from cd order by colid", "colid"), (Strings{"48"}));
    // The limit belongs to the inner select: it yields 10 and 11, and the outer query returns
    // both.
    EXPECT_EQ(column("select epk from cd where epk in (select top 2 epk from cd order by epk) order by epk", "epk"),
              (Strings{"10", "11"}));
    EXPECT_TRUE(column("select top 1 * from cd where colid = 1 order by eplayorder", "epk").empty());
}

// The range applies to the rounded number: 32767.5 becomes 32768 and fails, -32768.6 becomes
// -32769 and fails. Text is converted like a number, with blanks around it ignored. Empty text is
// an error, but Null passes through as Null.
TEST_F(Dialect, CintHasTheSixteenBitRangeAndRoundsHalvesToEven) {
    const struct {
        Value in;
        const char* expected;  // "error" for a failing call, "<null>" for Null
    } cases[] = {
        {Value(2.5), "2"},         {Value(3.5), "4"},          {Value(-2.5), "-2"},
        {Value(2.4999), "2"},      {Value(-0.6), "-1"},        {Value("12"), "12"},
        {Value(" 7 "), "7"},       {Value("1.5"), "2"},        {Value(32767), "32767"},
        {Value(-32768), "-32768"}, {Value(32767.5), "error"},  {Value(-32768.6), "error"},
        {Value(40000), "error"},   {Value("40000"), "error"},  {Value(1e10), "error"},
        {Value("abc"), "error"},   {Value(""), "error"},       {Value(), "<null>"},
    };
    for (const auto& c : cases) {
        std::string got;
        try {
            // The value is bound as a parameter, so text and numbers reach cint in their own kinds
            // without being spelled out in the SQL.
            got = conn->execute("select cint(?) as v", {c.in}).field("v").toText("<null>");
        } catch (const DbError& e) {
            got = "error";
            EXPECT_EQ(e.kind(), ErrorKind::Statement);
        }
        EXPECT_EQ(got, c.expected) << "cint(" << c.in.toText("Null") << ")";
    }
}

TEST_F(Dialect, MinAndMaxOfATextColumnCompareAsTextAndCintAsNumbers) {
    // b holds '1', '9' and '10'. As text '10' sorts between '1' and '9', so the maximum is '9';
    // only cint makes it 10.
    EXPECT_EQ(conn->execute("select min(b) as minb from e").field("minb").asText(), "1");
    EXPECT_EQ(conn->execute("select max(b) as maxb from e").field("maxb").asText(), "9");
    EXPECT_EQ(conn->execute("select max(cint(b)) as maxb from [e]").field("maxb").asInt(), 10);
    // Numbers written bare into a text column are stored as text and still compare as text.
    conn->execute("insert into e (a, b) values ('x', 100)");
    // '100' begins with 1 and stays below '9', though as a number it would be the largest.
    EXPECT_EQ(conn->execute("select max(b) as maxb from e").field("maxb").asText(), "9");
    EXPECT_EQ(conn->execute("select * from e where b = 100").field("a").asText(), "x");
}

TEST_F(Dialect, TextComparesGroupsAndSortsWithoutRegardToCase) {
    conn->execute("insert into [1] (pk, a, b) values ('k1', 'Birds', 'robin')");
    conn->execute("insert into [1] (pk, a, b) values ('k2', 'birds', 'Robin')");
    conn->execute("insert into [1] (pk, a, b) values ('k3', 'BIRDS', 'apple')");
    conn->execute("insert into [1] (pk, a, b) values ('k4', 'Insects', 'Banana')");
    EXPECT_EQ(conn->execute("select count(*) as n from [1] where a = 'bIrDs'").field("n").asInt(), 3);
    // In byte order capitals come first and 'Banana' would lead; without regard to case 'apple'
    // does.
    EXPECT_EQ(column("select b from [1] order by b", "b").front(), "apple");
    EXPECT_EQ(column("select b from [1] where a = 'insects' order by b", "b"), (Strings{"Banana"}));
    // Grouping folds the spellings of one category together.
    Recordset rs = conn->execute("select count(a), [a] as CategoryName from [1] group by a order by a asc");
    // The three spellings of birds form one group and Insects the other; grouping by exact
    // spelling would give four.
    ASSERT_EQ(rs.rowCount(), 2u);
    // count(a) has no alias, so it is read by position. The ascending order puts the birds group
    // with its 3 rows first.
    EXPECT_EQ(rs.field(std::size_t{0}).asInt(), 3);
    // Keys differing only in case are one key, as in the program's files.
    EXPECT_THROW(conn->execute("insert into [1] (pk, a, b) values ('K1', 'x', 'y')"), DbError);
    // A bracketed alias and a name in another case read the same field.
    EXPECT_EQ(conn->execute("select a as [Environment Name], b  from e order by a asc").field("ENVIRONMENT NAME").asText(),
              "Env 1");
    EXPECT_EQ(conn->execute("select * from [E] order by A asc").field("A").asText(), "Env 1");
}

TEST_F(Dialect, OverlongTextIsRefusedAndChangesNothing) {
    // This key fills pk exactly and must be accepted. Its row is the one that the refused
    // statements below have to leave unchanged.
    const std::string key40(40, 'k');
    conn->execute("insert into [1] (pk, a, b) values ('" + key40 + "', 'a', 'b')");
    try {
        conn->execute("insert into [1] (pk, a, b) values ('" + key40 + "x', 'a', 'b')");
        FAIL() << "a 41-character key was stored";
    } catch (const DbError& e) {
        EXPECT_EQ(e.kind(), ErrorKind::Statement);
        // The message must name the column as well as the reason.
        EXPECT_NE(std::string(e.what()).find("pk"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("too small"), std::string::npos) << e.what();
    }
    // Eleven characters for a text(10) column.
    EXPECT_THROW(conn->execute("update [1] set StartDate = '12/31/20245'"), DbError);
    // A bound value is measured like a literal: 51 characters do not fit text(50).
    EXPECT_THROW(conn->execute("update [1] set b = ?", {Value(std::string(51, 'b'))}), DbError);
    EXPECT_EQ(count("1"), 1);
    EXPECT_EQ(conn->execute("select b from [1]").field("b").asText(), "b");
    // The length counts characters, not bytes.
    const std::string accents = [] {
        std::string s;
        // Fifty characters of two bytes each in UTF-8 make 100 bytes, which a limit of 50 bytes
        // would refuse.
        for (int i = 0; i < 50; ++i) s += "\xc3\xa9";  // é
        return s;
    }();
    conn->execute("update [1] set b = ?", {Value(accents)});
    EXPECT_EQ(conn->execute("select b from [1]").field("b").asText(), accents);
}

TEST_F(Dialect, EmptyTextNullAndColumnArithmeticAreValues) {
    conn->execute("insert into [1] (pk, a, b, c, ImageLink, StartDate) values ('k', 'a', 'b', 5, 'x.jpg', '1/1/2024')");
    // One update assigns empty text, a Null and an expression on the column's old value, 5 + 1 =
    // 6.
    conn->execute("update [1] set [startdate]='', imagelink = null, c = c + 1 where pk = 'k';");
    Recordset rs = conn->execute("select * from [1] where pk = 'k'");
    EXPECT_EQ(rs.field("StartDate").asText(), "");
    EXPECT_FALSE(rs.field("StartDate").isNull());
    EXPECT_TRUE(rs.field("ImageLink").isNull());
    EXPECT_EQ(rs.field("c").asInt(), 6);
    // Equality finds the empty text, which it could not do if a Null had been stored.
    EXPECT_EQ(conn->execute("select * from [1] where [startdate]=''").rowCount(), 1u);
}

TEST_F(Dialect, DoubleQuotedAndBracketedNamesAreNames) {
    conn->execute("insert into [1] (\"pk\", [a], b) values ('k', 'a', 'b')");
    // Taken as a text value, "pk" would give the word pk itself; the stored k shows that it was
    // read as a column.
    EXPECT_EQ(conn->execute("select \"pk\" from [1]").field("pk").asText(), "k");
    EXPECT_EQ(conn->execute("select [pk] as [The Key] from \"1\"").field("the key").asText(), "k");
}

TEST_F(Dialect, MalformedStatementsFailAsStatements) {
    // An open quote, an open bracket, texts without a statement, a misspelt keyword and a percent
    // limit. 2147483648 is one more than a signed 32-bit number can hold.
    const char* bad[] = {"select * from e where a = 'unterminated", "select [a from e", "", "   ;", "selec * from e",
                         "select top 5 percent * from e",
                         // Lengths beyond any number: a database error, never another exception.
                         "create table t (a text(99999999999999999999))", "create table t (a text(2147483648))",
                         "create table t (a text(0))", "select top 99999999999999999999 * from e"};
    for (const char* sql : bad) {
        try {
            conn->execute(sql);
            // ADD_FAILURE does not leave the test, so the remaining statements still run.
            ADD_FAILURE() << "ran: " << sql;
        } catch (const DbError& e) {
            EXPECT_EQ(e.kind(), ErrorKind::Statement) << sql;
        }
    }
}
