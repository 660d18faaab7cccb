// The "Environment" menu's commands on the started player: what they never do to the
// environments that exist.
#include <gtest/gtest.h>

#include <QAction>

#include "startup_fixture.h"

namespace {

using startup_test::StartupTest;

class EnvironmentMenu : public StartupTest {
protected:
    void SetUp() override {
        StartupTest::SetUp();
        ASSERT_EQ(Run(), ml::startup::InitResult::Completed);
        answers->clear();
    }
    void Choose(const char* item) {
        QAction* action = form->MenuItem(QString::fromLatin1(item));
        ASSERT_NE(action, nullptr) << item;
        action->trigger();
    }
    std::int64_t Count(const std::string& sql, const std::vector<platform::db::Value>& params = {}) {
        auto rs = ml::Conn().execute(sql, params);
        return rs.eof() ? -1 : rs.field(std::size_t{0}).toInt(-1);
    }
    // Every row of e with its pk, name and key, and every table of the file.
    std::vector<std::string> Snapshot() {
        std::vector<std::string> out;
        for (auto rs = ml::Conn().execute("select pk || '|' || a || '|' || b from e order by pk"); !rs.eof(); rs.moveNext())
            out.push_back(rs.field(std::size_t{0}).toText(""));
        for (auto rs = ml::Conn().execute("select name from sqlite_master where type = 'table' order by name"); !rs.eof();
             rs.moveNext())
            out.push_back("table " + rs.field(std::size_t{0}).toText(""));
        out.push_back(std::to_string(Count("select count(*) from [1]")));
        return out;
    }
};

// A key that max(cint(b)) cannot read once made the new key fall back to "1", and the undo of the
// failed creation then dropped environment 1 and its table.
TEST_F(EnvironmentMenu, NewAndCloneStopWithAMessageWhenTheNewKeyCannotBeComputed) {
    for (const char* bad : {"40000", "", "Pond"}) {
        SCOPED_TRACE(std::string("b = '") + bad + "'");
        ml::Conn().execute("insert into e (a, b) values ('Odd key', ?)", {bad});
        const std::vector<std::string> before = Snapshot();
        for (const char* item : {"mnuNewEnvironment", "mnuCloneEnvironment"}) {
            SCOPED_TRACE(item);
            answers->clear();
            answers->answer(ml::vbNo);
            answers->type(QStringLiteral("Fresh"));
            answers->type(QStringLiteral("Fresh"));
            Choose(item);
            EXPECT_TRUE(PromptShown(QStringLiteral("A new environment cannot be made"))) << item;
            EXPECT_EQ(Snapshot(), before);
        }
        ml::Conn().execute("delete from e where a = 'Odd key'");
    }
    // With the keys readable again, New makes the next key.
    answers->clear();
    answers->answer(ml::vbNo);
    answers->type(QStringLiteral("Fresh"));
    Choose("mnuNewEnvironment");
    EXPECT_EQ(Count("select count(*) from e where a = 'Fresh' and b = '3'"), 1);
}

// An entry of a collection that is gone holds the environment for no collection: Remove goes on
// and takes the entry along, so that no entry names a removed environment.
TEST_F(EnvironmentMenu, RemoveIsNotStoppedByAnEntryOfACollectionThatIsGoneAndTakesItAlong) {
    const std::int64_t pk = Count("select pk from e where b = '2'");
    ml::Conn().execute("insert into cd (colid, epk, ePlayMode, eplayorder) values (9999, ?, 0, 0)", {pk});
    ml::Conn().execute("insert into cd (colid, epk, ePlayMode, eplayorder) values (48, ?, 0, 99)", {pk});
    ml::sCurrentEnvKey = "2";
    answers->answer(ml::vbYes);
    Choose("mnuRemoveEnvironment");
    // A collection that exists still holds it: refused.
    EXPECT_TRUE(PromptShown(QStringLiteral("This Environment belongs to collection Meadowlight Sampler")));
    EXPECT_EQ(Count("select count(*) from e where b = '2'"), 1);

    ml::Conn().execute("delete from cd where epk = ? and colid <> 9999", {pk});
    answers->clear();
    ml::sCurrentEnvKey = "2";
    answers->answer(ml::vbYes);
    Choose("mnuRemoveEnvironment");
    EXPECT_FALSE(PromptShown(QStringLiteral("This Environment belongs to collection")));
    EXPECT_EQ(Count("select count(*) from e where b = '2'"), 0);
    EXPECT_EQ(Count("select count(*) from cd where epk = ?", {pk}), 0);
    EXPECT_EQ(Count("select count(*) from sqlite_master where name = '2'"), 0);
}

}  // namespace
