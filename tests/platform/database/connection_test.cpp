// Opening, keying, sharing and the error modes of a connection, on real encrypted files.

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/TempDatabase.h"
#include "platform/database/Database.h"

using namespace platform::db;
using dbtest::kPassword;
using dbtest::TempFolder;

namespace {

// A file with one small table "t" (k text, v integer) holding the row ('a', 0).
std::string makeDatabase(const TempFolder& dir, const std::string& name = "main.mdb") {
    const std::string path = dir.file(name);
    // The file is keyed with kPassword, so tests that reopen it must pass the same one. The rest
    // of a test relies on the single row with v = 0.
    auto c = Connection::create(path, kPassword);
    c->execute("create table t ([k] text(40), [v] Long)");
    c->execute("insert into t (k, v) values ('a', 0)");
    return path;
}

// Returns the kind of error that opening gives. A successful open also comes back as Other, so a
// caller must expect some other kind for the result to mean anything.
ErrorKind openError(const std::string& path, const std::string& password) {
    try {
        Connection::open(path, password);
    } catch (const DbError& e) {
        return e.kind();
    }
    return ErrorKind::Other;
}

// Gives up, for the calling process, the capabilities that override file modes (held by the
// superuser); a process without them is left as it is.
bool dropFileRights() {
    // A pid of 0 means the calling thread. Version 3 of the interface spreads each set over two
    // 32-bit words, hence an array for the data.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    // The present sets are read first, so that only the three bits below change and everything
    // else is written back as it was.
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
        // Capability n is bit n % 32 of word n / 32: CAP_FOWNER, number 3, is the bit of value 8
        // in word 0.
        const unsigned bit = 1u << (cap % 32);
        data[cap / 32].effective &= ~bit;
        // Clearing the effective bit alone would not last, since a capability that is still
        // permitted can be made effective again.
        data[cap / 32].permitted &= ~bit;
        data[cap / 32].inheritable &= ~bit;
    }
    return ::syscall(SYS_capset, &header, data) == 0;
}

void writeFile(const std::string& path, const std::string& bytes) {
    // The stream closes on return, so the bytes are in the file when the caller opens it. Zero
    // bytes are written like any others because the string carries its own length.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

}  // namespace

TEST(Connection, OpensAFileMadeWithThePasswordAndReadsItsRows) {
    TempFolder dir;
    const std::string path = makeDatabase(dir);
    auto c = Connection::open(path, kPassword);
    Recordset rs = c->execute("select * from t");
    ASSERT_FALSE(rs.eof());
    EXPECT_EQ(rs.field("k").asText(), "a");
}

TEST(Connection, MissingFileIsReportedAndNotCreated) {
    TempFolder dir;
    const std::string path = dir.file("main.mdb");
    try {
        Connection::open(path, kPassword);
        // FAIL records the failure and returns from the test; it does not throw, so the catch
        // below cannot swallow it.
        FAIL() << "opened a missing file";
    } catch (const DbError& e) {
        EXPECT_EQ(e.kind(), ErrorKind::FileMissing);
        EXPECT_NE(std::string(e.what()).find("does not exist"), std::string::npos) << e.what();
    }
    // Guards against an open that makes an empty database where the file was missing.
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(Connection, WrongPasswordIsReportedAsSuch) {
    TempFolder dir;
    const std::string path = makeDatabase(dir);
    try {
        Connection::open(path, "not the password");
        FAIL() << "opened with a wrong password";
    } catch (const DbError& e) {
        EXPECT_EQ(e.kind(), ErrorKind::WrongPassword);
        EXPECT_NE(std::string(e.what()).find("password was not accepted"), std::string::npos) << e.what();
        // The message may speak of a password but must not repeat the text that was tried, since
        // that text is a key.
        EXPECT_EQ(std::string(e.what()).find("not the password"), std::string::npos) << "the error shows the key";
    }
    // The file is left as it was: the right password still opens it.
    EXPECT_NO_THROW(Connection::open(path, kPassword));
}

TEST(Connection, DamagedOrForeignFilesAreReportedAsDamaged) {
    TempFolder dir;
    const std::string good = makeDatabase(dir, "good.mdb");
    std::string head;
    {
        std::ifstream in(good, std::ios::binary);
        // Keeps only the first 100 bytes of a valid encrypted file, like a copy that was cut off.
        head.assign(100, '\0');
        in.read(head.data(), 100);
    }
    // Each content must be reported as Damaged and not as WrongPassword, though the password
    // cannot be applied to it either. The picture is given with a length of 8 for its signature
    // and filled with zeros to 2048 bytes.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"text file", std::string(4096, 'x')},
        {"first bytes of a database only", head},
        {"a picture", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(2040, '\0')},
    };
    for (const auto& c : cases) {
        const std::string path = dir.file("damaged.mdb");
        writeFile(path, c.bytes);
        try {
            Connection::open(path, kPassword);
            // Unlike FAIL, this lets the loop go on with the remaining cases.
            ADD_FAILURE() << c.name << ": opened";
        } catch (const DbError& e) {
            EXPECT_EQ(e.kind(), ErrorKind::Damaged) << c.name << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find("damaged or is not a database"), std::string::npos) << e.what();
        }
        std::filesystem::remove(path);
    }
}

TEST(Connection, AnUnencryptedDatabaseIsNotAcceptedWithThePassword) {
    TempFolder dir;
    const std::string path = dir.file("plain.mdb");
    {
        auto c = Connection::create(path, "");  // an empty key leaves the file unencrypted
        c->execute("create table t (k text)");
    }
    // A file without encryption is told apart from a damaged one: it counts as a wrong password.
    // The block above ends the creating connection's scope before this open.
    EXPECT_EQ(openError(path, kPassword), ErrorKind::WrongPassword);
}

TEST(Connection, CreateRefusesAnExistingFile) {
    TempFolder dir;
    const std::string path = makeDatabase(dir);
    // Creating over an existing file must throw and not replace it; the row read below shows that
    // the table survived.
    EXPECT_THROW(Connection::create(path, kPassword), DbError);
    // and the existing file is untouched
    auto c = Connection::open(path, kPassword);
    EXPECT_FALSE(c->execute("select * from t").eof());
}

// Parent and child take turns through two pipes: a byte to the child lets it write, a byte back
// says the write is done. The parent reads 0, then 1, then 2 over one connection that stays open,
// so a value kept from an earlier read would show up as a failure.
TEST(Connection, AWriteOfAnotherProcessIsSeenByTheNextStatementWithoutReopening) {
    TempFolder dir;
    const std::string path = makeDatabase(dir);
    auto player = Connection::open(path, kPassword);
    const std::string query = "select v from t where k = 'a'";
    // This first read matters: it gives the connection a statement and data that the later reads
    // must not reuse unchanged.
    ASSERT_EQ(player->execute(query).field("v").asInt(), 0);

    // End 0 is for reading and end 1 for writing. Both pipes are made before the fork so that both
    // processes hold them.
    int toChild[2], toParent[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(toParent), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The downloader: its own connection, held open while the player reads.
        int status = 0;
        try {
            auto fetch = Connection::open(path, kPassword);
            char go;
            // Waits for the parent's go-ahead. The child leaves through _exit, which skips the
            // exit handlers and stream flushing it inherited from the test program. Codes 3, 4 and
            // 5 mark a failed pipe step and 2 an exception.
            if (::read(toChild[0], &go, 1) != 1) ::_exit(3);
            fetch->execute("update t set v = 1 where k = 'a'");
            // Sent only after the update has returned, so the parent cannot read too early.
            if (::write(toParent[1], "w", 1) != 1) ::_exit(4);
            if (::read(toChild[0], &go, 1) != 1) ::_exit(5);
            fetch->execute("update t set v = 2 where k = 'a'");
            if (::write(toParent[1], "w", 1) != 1) ::_exit(4);
        } catch (...) {
            status = 2;
        }
        ::_exit(status);
    }
    char ack;
    ASSERT_EQ(::write(toChild[1], "g", 1), 1);
    ASSERT_EQ(::read(toParent[0], &ack, 1), 1);
    EXPECT_EQ(player->execute(query).field("v").asInt(), 1);
    // The player writes in between; the other process keeps its connection and writes again.
    player->execute("update t set k = 'a' where k = 'a'");
    ASSERT_EQ(::write(toChild[1], "g", 1), 1);
    ASSERT_EQ(::read(toParent[0], &ack, 1), 1);
    EXPECT_EQ(player->execute(query).field("v").asInt(), 2);
    int status = -1;
    ::waitpid(pid, &status, 0);
    // Any failed step in the child ends with a code other than 0, so its errors reach the test
    // here.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) ::close(fd);
}

TEST(Connection, ASecondConnectionSeesTheFirstOnesWriteAndBothCanWrite) {
    TempFolder dir;
    const std::string path = makeDatabase(dir);
    auto a = Connection::open(path, kPassword);
    auto b = Connection::open(path, kPassword);
    // Lets b read the old 0 first, so the 7 below has to come from a fresh look at the file.
    EXPECT_EQ(b->execute("select v from t").field("v").asInt(), 0);
    a->execute("update t set v = 7");
    EXPECT_EQ(b->execute("select v from t").field("v").asInt(), 7);
    b->execute("update t set v = 8");
    EXPECT_EQ(a->execute("select v from t").field("v").asInt(), 8);
}

TEST(Connection, ExecuteRefusesASecondStatementAndRunsNeitherPart) {
    TempFolder dir;
    auto c = Connection::open(makeDatabase(dir), kPassword);
    // Anything after the first ';' other than white space is refused, even a second ';' or a
    // comment.
    const char* refused[] = {
        "update t set v = 5; drop table t",
        "update t set v = 5;;",
        "update t set v = 5; -- a comment",
        "update t set v = 5 ; update t set v = 6 ;",
    };
    for (const char* sql : refused) {
        try {
            c->execute(sql);
            ADD_FAILURE() << "ran: " << sql;
        } catch (const DbError& e) {
            EXPECT_EQ(e.kind(), ErrorKind::MultipleStatements) << sql;
        }
    }
    // Still 0 and not 5: the text is refused as a whole before its first statement runs.
    EXPECT_EQ(c->execute("select v from t").field("v").asInt(), 0);
    // A trailing ';' (with white space around it) is one statement.
    EXPECT_NO_THROW(c->execute("update t set v = 3;"));
    EXPECT_NO_THROW(c->execute("update t set v = 4 ;  \n"));
    EXPECT_EQ(c->execute("select v from t;").field("v").asInt(), 4);
    // A ';' inside a text value is part of the value.
    c->execute("update t set k = 'x; drop table t'");
    EXPECT_EQ(c->execute("select k from t").field("k").asText(), "x; drop table t");
}

TEST(Connection, ApostrophesRoundTripQuotedAndBound) {
    TempFolder dir;
    auto c = Connection::open(makeDatabase(dir), kPassword);
    // Holds a single apostrophe, pairs that are already doubled and an unmatched one. All must
    // come back in the same number, so doubled ones may not be merged into one.
    const std::string name = "O'Brien's ''rain'' 'x";
    c->execute("insert into t (k, v) values ('" + quoteText(name) + "', 1)");
    EXPECT_EQ(c->execute("select v from t where k = '" + quoteText(name) + "'").field("v").asInt(), 1);
    // A bound value is passed without quoteText; quoting it as well would store the extra
    // apostrophes.
    c->execute("insert into t (k, v) values (?, ?)", {Value(name + "2"), Value(2)});
    EXPECT_EQ(c->execute("select v from t where k = ?", {Value(name + "2")}).field("v").asInt(), 2);
    Recordset rs = c->execute("select k from t where v = 1");
    EXPECT_EQ(rs.field("k").asText(), name);
}

TEST(Connection, BoundValuesMustMatchThePlaceholders) {
    TempFolder dir;
    auto c = Connection::open(makeDatabase(dir), kPassword);
    // Too few values and, on the next line, too many are both errors; a missing one is not taken
    // as Null.
    EXPECT_THROW(c->execute("select * from t where k = ?"), DbError);
    EXPECT_THROW(c->execute("select * from t", {Value(1)}), DbError);
    // Null is bound as Null.
    c->execute("update t set v = ?", {Value()});
    EXPECT_TRUE(c->execute("select v from t").field("v").isNull());
}

TEST(Connection, FailingStatementThrowsOutsideAndIsSkippedInsideAnErrorsIgnoredScope) {
    TempFolder dir;
    auto c = Connection::open(makeDatabase(dir), kPassword);
    try {
        c->execute("select * from [99]");
        FAIL();
    } catch (const DbError& e) {
        EXPECT_EQ(e.kind(), ErrorKind::Statement);
        EXPECT_NE(std::string(e.what()).find("99"), std::string::npos);
    }
    {
        // While this object lives, a failing statement does not throw. It gives a recordset
        // already at its end and leaves the error in lastError.
        ErrorsIgnored ignore(*c);
        Recordset rs = c->execute("select * from [99]");
        EXPECT_TRUE(rs.eof());
        ASSERT_TRUE(c->lastError().has_value());
        EXPECT_EQ(c->lastError()->kind(), ErrorKind::Statement);
        {
            // Ending the inner scope must not switch errors back on for the outer one: the failing
            // update after it still has to pass without throwing.
            ErrorsIgnored nested(*c);
            c->execute("select 1; select 2");
            EXPECT_EQ(c->lastError()->kind(), ErrorKind::MultipleStatements);
        }
        c->execute("update t set v = 9");  // the next statement still runs
        c->execute("update nosuchtable set v = 1");
    }
    // 9 shows that the update between the failing statements took effect.
    EXPECT_EQ(c->execute("select v from t").field("v").asInt(), 9);
    EXPECT_THROW(c->execute("select * from [99]"), DbError);
    // The last error outlives the scope and stays until it is cleared here.
    c->clearLastError();
    EXPECT_FALSE(c->lastError().has_value());
}

TEST(Connection, CachedStatementsFollowTableChanges) {
    TempFolder dir;
    auto c = Connection::open(makeDatabase(dir), kPassword);
    c->execute("create table [12] ([x] Long)");
    c->execute("insert into [12] (x) values (1)");
    // Running this text now lets it be cached; the same text is used again after the table is
    // dropped and after it is made anew.
    EXPECT_EQ(c->execute("select * from [12]").fieldCount(), 1u);
    c->execute("DROP TABLE [12]");
    EXPECT_THROW(c->execute("select * from [12]"), DbError);
    c->execute("create table [12] ([x] Long, [y] text(5))");
    Recordset rs = c->execute("select * from [12]");
    // A statement kept from the first table would still report one column.
    EXPECT_EQ(rs.fieldCount(), 2u);
    EXPECT_TRUE(rs.eof());
    // Many different statements (more than the cache holds) keep working.
    for (int i = 0; i < 200; ++i) c->execute("insert into [12] (x, y) values (" + std::to_string(i) + ", 'r')");
    // Exactly the 200 rows of the loop: the row inserted earlier went with the dropped table.
    EXPECT_EQ(c->execute("select count(*) as cnt from [12]").field("cnt").asInt(), 200);
    EXPECT_EQ(c->execute("select x from [12] where x = 150").field("x").asInt(), 150);
}

TEST(Connection, ChangesCountsTheRowsOfTheLastWrite) {
    TempFolder dir;
    auto c = Connection::open(makeDatabase(dir), kPassword);
    c->execute("insert into t (k, v) values ('b', 0)");
    c->execute("update t set v = 1");
    // The update touched both rows. The earlier insert is not added in, which would give 3.
    EXPECT_EQ(c->changes(), 2);
}

TEST(Connection, TheWriteMarkChangesWithEveryRowWrittenAndDiffersBetweenConnections) {
    TempFolder dir;
    const std::string path = makeDatabase(dir);
    auto c = Connection::open(path, kPassword);
    auto other = Connection::open(path, kPassword);
    // Neither has written yet, so the marks differ by connection alone and one cannot be mistaken
    // for the other's.
    EXPECT_NE(c->writeMark(), other->writeMark());
    Connection::WriteMark mark = c->writeMark();
    c->execute("select * from t");
    c->execute("update t set v = 1 where k = 'none'");
    EXPECT_EQ(c->writeMark(), mark) << "reads and writes that change no row keep the mark";
    // Each kind of row change, a delete of every row without a condition among them.
    for (const char* sql : {"insert into t (k, v) values ('b', 0)", "update t set v = 2", "delete from t"}) {
        c->execute(sql);
        EXPECT_NE(c->writeMark(), mark) << sql;
        // The mark moves along, so each statement is compared with the state just before it and
        // not with the start.
        mark = c->writeMark();
    }
}

TEST(Connection, AWriteWaitsForAnotherProcessThatHoldsTheFileForAMoment) {
    TempFolder dir;
    const std::string path = makeDatabase(dir);
    auto player = Connection::open(path, kPassword);
    int toParent[2];
    ASSERT_EQ(::pipe(toParent), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int status = 0;
        try {
            auto fetch = Connection::open(path, kPassword);
            // IMMEDIATE takes the write lock at once instead of at the first write.
            fetch->execute("BEGIN IMMEDIATE");
            fetch->execute("update t set v = 1");
            // Sent when the lock is held and the row changed but not committed, so the parent's
            // write is sure to be tried during the pause that follows.
            if (::write(toParent[1], "l", 1) != 1) ::_exit(4);
            ::usleep(600 * 1000);
            fetch->execute("COMMIT");
        } catch (...) {
            status = 2;
        }
        ::_exit(status);
    }
    char ack;
    ASSERT_EQ(::read(toParent[0], &ack, 1), 1);
    // Reading goes on while the other process writes; the write waits for its turn.
    EXPECT_EQ(player->execute("select v from t").field("v").asInt(), 0);
    EXPECT_NO_THROW(player->execute("update t set v = v + 10"));
    // The waiting update adds to the committed 1 and gives 11; 10 would mean that it had worked
    // from the old 0.
    EXPECT_EQ(player->execute("select v from t").field("v").asInt(), 11);
    int status = -1;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    ::close(toParent[0]);
    ::close(toParent[1]);
}

TEST(Connection, AReadOnlyFileIsRefusedAtOpen) {
    TempFolder dir;
    const std::string path = makeDatabase(dir);
    std::filesystem::permissions(path, std::filesystem::perms::owner_read);
    // The open runs in a child without the rights that let the superuser write any file, so the
    // file's mode binds it whoever runs the tests.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child reports through its exit code: 0 for a refusal of kind Other, 1 if the file
    // opened, 2 for another kind of error and 3 if the rights could not be given up. Dropping them
    // here leaves the test program's own rights alone.
    if (pid == 0) {
        if (!dropFileRights()) ::_exit(3);
        try {
            Connection::open(path, kPassword);
        } catch (const DbError& e) {
            ::_exit(e.kind() == ErrorKind::Other ? 0 : 2);
        }
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "child status " << status;
    EXPECT_NE(WEXITSTATUS(status), 1) << "a read-only file was opened";
    EXPECT_NE(WEXITSTATUS(status), 2) << "refused with another kind of error";
    EXPECT_NE(WEXITSTATUS(status), 3) << "the child could not give up its file rights";
    // Catches any remaining code, after the checks above have given the known ones a message.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Transaction, ChangesTakeEffectTogetherOnlyWhenCommitted) {
    TempFolder dir;
    const std::string path = makeDatabase(dir);
    auto c = Connection::open(path, kPassword);
    auto other = Connection::open(path, kPassword);
    // Reads v over the connection it is given, so the same row can be compared from inside and
    // outside the transaction.
    auto value = [&](Connection& on) { return on.execute("select v from t where k = 'a'").field("v").asInt(); };
    {
        // Ended without commit (an early return or an exception): nothing of it stays.
        Transaction tx(*c);
        EXPECT_TRUE(c->inTransaction());
        c->execute("update t set v = 1");
        // Creating a table belongs to the transaction too; after the rollback, selecting from t2
        // must fail.
        c->execute("create table t2 ([x] Long)");
        EXPECT_EQ(value(*c), 1);
        EXPECT_EQ(value(*other), 0);  // the other program does not see half a change
    }
    EXPECT_FALSE(c->inTransaction());
    EXPECT_EQ(value(*c), 0);
    EXPECT_THROW(c->execute("select * from t2"), DbError);
    try {
        Transaction tx(*c);
        c->execute("update t set v = 2");
        // Throws, so commit is never reached. Unwinding destroys tx, which rolls back the 2 before
        // the catch is entered.
        c->execute("insert into nowhere values (1)");
        tx.commit();
    } catch (const DbError&) {
    }
    EXPECT_EQ(value(*c), 0);
    {
        Transaction tx(*c);
        c->execute("update t set v = 3");
        {
            // A scope inside another: its own part rolls back alone.
            Transaction inner(*c);
            c->execute("update t set v = 4");
        }
        // Back to the outer scope's 3, not to the 0 from before both.
        EXPECT_EQ(value(*c), 3);
        {
            Transaction inner(*c);
            c->execute("insert into t (k, v) values ('b', 5)");
            // Keeps the inner part within the outer transaction; the new row becomes visible to
            // the other connection only after the outer commit.
            inner.commit();
        }
        tx.commit();
        tx.commit();  // a second commit does nothing
    }
    EXPECT_EQ(value(*other), 3);
    EXPECT_EQ(other->execute("select v from t where k = 'b'").field("v").asInt(), 5);
}

TEST(Transaction, WhileOneProgramChangesTheOtherWaitsAndThenWrites) {
    TempFolder dir;
    const std::string path = makeDatabase(dir);
    auto c = Connection::open(path, kPassword);
    auto other = Connection::open(path, kPassword);
    // Declared outside the block so that it can be joined after the transaction has ended. Joining
    // inside, before the commit, would wait for a write that is itself waiting for that commit.
    std::thread later;
    {
        Transaction tx(*c);
        c->execute("update t set v = 1");
        // The other program's write waits for the commit (the busy time-out is several seconds).
        later = std::thread([&] { other->execute("update t set v = v + 10"); });
        // Gives the thread time to reach its update while the transaction is still open.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        tx.commit();
    }
    later.join();
    // 1 from the transaction plus 10 from the waiting write. A write based on the value before the
    // commit would give 10.
    EXPECT_EQ(c->execute("select v from t").field("v").asInt(), 11);
}
