// Changes made of several statements are all or nothing. A child process runs the environment
// commands and the collection editor's operations one after another on a real database file and
// is killed with SIGKILL at a random moment; every time, the file holds a consistent state (each e
// row has its table and each table its row, no half-written change) and the player starts on it.
#include <gtest/gtest.h>

#include <QFile>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "environments/Collections.h"
#include "environments/EnvironmentCommands.h"
#include "startup_fixture.h"
#include "store/database.h"
#include "store/schema.h"

// POSIX leaves it to the program to declare environ; RunAndKill copies it so that the child keeps
// the parent's whole environment and gains three variables.
extern char** environ;

namespace {

using platform::db::Connection;
using platform::db::Value;

// RunAndKill sets these three variables and the child reads them back. The values travel as text,
// so the descriptor and the seed go through to_string there and atoi here.
constexpr const char* kFolderVariable = "ML_INTERRUPT_FOLDER";
constexpr const char* kReadyVariable = "ML_INTERRUPT_READY_FD";
constexpr const char* kSeedVariable = "ML_INTERRUPT_SEED";

// ---- The child: runs commands until it is killed ---------------------------------------------------

std::vector<std::string> Column(Connection& c, const std::string& sql) {
    std::vector<std::string> out;
    // The result set lives only as long as the loop, so the read is over before the caller starts
    // a command that writes to the same tables.
    for (auto rs = c.execute(sql); !rs.eof(); rs.moveNext()) out.push_back(rs.field(std::size_t{0}).toText(""));
    return out;
}

// Run only as the child of the test below (it is disabled in a normal run).
TEST(InterruptedChangesChild, DISABLED_RunsCommandsUntilKilled) {
    // Without the variable the child stops here, before it opens a database; this is what happens
    // when someone runs the disabled test by hand.
    const QByteArray folder = qgetenv(kFolderVariable);
    ASSERT_FALSE(folder.isEmpty());
    platform::SetProgramFolderForTesting(QString::fromLocal8Bit(folder));
    platform::ReloadConfig();
    // The order matters: the program folder is set and the configuration reloaded first, because
    // the password comes from that configuration.
    ml::oConn = Connection::open((folder + "/main.mdb").toStdString(), platform::Config().databasePassword.toStdString());
    ml::DX8Sound::SetSoundFolder((folder + "/snd").toStdString());
    ml::engine::SetDeviceFactory([](const platform::sound::DeviceList&, int) {
        platform::sound::DeviceOptions o;
        o.outputRate = 44100;
        return platform::sound::Device::createOffline(o);
    });
    // The channel count is set before the next two calls, which size the fade arrays and set up
    // the sound from it.
    ml::lChannelCount = 8;
    ml::engine::ResizeFadeArrays(ml::lChannelCount);
    ml::engine::SetupDX8Sound(ml::lChannelCount, "buffer.msf");
    ml::ui::ScriptedAnswers answers;
    // The same seed gives the same sequence of random numbers, but how far the loop gets before
    // the kill still depends on timing.
    std::mt19937 rng(static_cast<unsigned>(std::atoi(qgetenv(kSeedVariable).constData())));
    // An empty list yields an empty string and draws no number, which also avoids a modulo by
    // zero; the cases below test for that empty string.
    auto pick = [&](const std::vector<std::string>& from) -> std::string {
        return from.empty() ? std::string() : from[rng() % from.size()];
    };

    // The byte goes out only after the whole setup, so the parent's delay measures time spent in
    // the loop and not time spent opening the database or the sound.
    const int ready = std::atoi(qgetenv(kReadyVariable).constData());
    ASSERT_EQ(::write(ready, "R", 1), 1);
    ::close(ready);

    Connection& c = ml::Conn();
    namespace env = ml::environments;
    // The loop has no end condition: a kill is the expected way out. The counter goes into the
    // names, so each pass types a name not used by an earlier pass.
    for (int i = 0;; ++i) {
        const QString n = QString::number(i);
        // The keys are read again in each pass, because the commands before may have added or
        // removed environments.
        const std::vector<std::string> keys = Column(c, "select b from e");
        ml::sCurrentEnvKey = pick(keys);
        switch (rng() % 11) {
            case 0:
                // Answers are queued before the command that asks for them, since it runs on this
                // same thread. Yes and No are both drawn, so that either way through New can be
                // interrupted.
                answers.answer(rng() % 2 ? ml::vbYes : ml::vbNo);
                answers.type("New " + n);
                env::NewEnvironment();
                break;
            case 1:
                answers.type("Clone " + n);
                env::CloneEnvironment();
                break;
            case 2:
                answers.type("Renamed " + n);
                env::RenameEnvironment();
                break;
            case 3:
                answers.answer(ml::vbYes);
                env::ResetEnvironment();
                break;
            case 4:
                // This break leaves only the switch. It comes before the answer is queued, so no
                // unused Yes is left over for a later command.
                if (ml::sCurrentEnvKey == "1") break;  // the catalogue stays
                answers.answer(ml::vbYes);
                env::RemoveEnvironment();
                break;
            case 5: env::CreateCollection(c, "Collection " + n.toStdString()); break;
            case 6: {
                const std::string colid = pick(Column(c, "select colid from c"));
                const std::string pk = pick(Column(c, "select pk from e"));
                // Nothing here prevents drawing a pair that is already in the collection; the
                // parent checks that no pair is stored twice.
                if (!colid.empty() && !pk.empty()) env::AddEntry(c, std::stoll(colid), std::stoll(pk), env::EntrySettings{});
                break;
            }
            case 7: {
                // Both keys are joined into one text so that a single draw takes them from the
                // same row: "12:7" has its colon at index 2 and splits into collection 12 and
                // environment 7.
                const std::string row = pick(Column(c, "select colid || ':' || epk from cd"));
                if (!row.empty())
                    env::RemoveEntry(c, std::stoll(row.substr(0, row.find(':'))), std::stoll(row.substr(row.find(':') + 1)));
                break;
            }
            case 8: {
                // The entry may already be first or last when it is moved, so moves past either
                // end are tried as well.
                const std::string row = pick(Column(c, "select colid || ':' || epk from cd"));
                if (!row.empty())
                    env::MoveEntry(c, std::stoll(row.substr(0, row.find(':'))), std::stoll(row.substr(row.find(':') + 1)),
                                   rng() % 2 ? 1 : -1);
                break;
            }
            case 9: {
                // Collection 47 is left out of the draw, so this loop never asks for its removal.
                const std::string colid = pick(Column(c, "select colid from c where colid <> 47"));
                if (!colid.empty()) env::RemoveCollection(c, std::stoll(colid));
                break;
            }
            case 10: {
                const std::string pk = pick(Column(c, "select pk from e"));
                if (!pk.empty()) env::SetEnvironmentDescription(c, std::stoll(pk), "Notes " + n.toStdString());
                break;
            }
        }
    }
}

// ---- The parent ------------------------------------------------------------------------------------

class InterruptedChanges : public startup_test::StartupTest {
protected:
    // Gives -1 when the query returns no row, a value that no count(*) can have.
    std::int64_t Int(Connection& c, const std::string& sql, const std::vector<Value>& params = {}) {
        auto rs = c.execute(sql, params);
        return rs.eof() ? -1 : rs.field(std::size_t{0}).toInt(-1);
    }

    // Starts the child on the program folder and kills it after the given time. Returns false
    // when the child ended by itself (it failed).
    bool RunAndKill(unsigned seed, std::chrono::microseconds after) {
        int fds[2];
        if (::pipe(fds) != 0) return false;
        std::vector<std::string> vars;
        // envp holds pointers into these strings, so vars must be complete before the first
        // pointer is taken; a later push_back could move them. All of it is built before the fork,
        // because the child of a process with several threads should make only simple system calls
        // until execve.
        for (char** e = environ; *e; ++e) vars.emplace_back(*e);
        vars.push_back(std::string(kFolderVariable) + "=" + folder.toStdString());
        // The child can use the same descriptor number, since a plain pipe stays open across fork
        // and execve.
        vars.push_back(std::string(kReadyVariable) + "=" + std::to_string(fds[1]));
        vars.push_back(std::string(kSeedVariable) + "=" + std::to_string(seed));
        std::vector<char*> envp;
        for (auto& v : vars) envp.push_back(v.data());
        envp.push_back(nullptr);
        // After the fork this link leads to the test program itself, so the child is the same
        // binary, narrowed to one test by the filter.
        std::string self = "/proc/self/exe";
        std::string filter = "--gtest_filter=InterruptedChangesChild.DISABLED_RunsCommandsUntilKilled";
        std::string disabled = "--gtest_also_run_disabled_tests";
        char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            // Only standard output is silenced; what the child writes to standard error still
            // appears in the parent's output.
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::execve(argv[0], argv, envp.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        // The parent has closed its copy of the write end by now. If the child dies early, the
        // pipe therefore reports its end: poll returns 1, read returns 0 and started stays false,
        // without waiting out the 60 seconds.
        pollfd p{fds[0], POLLIN, 0};
        char byte = 0;
        const bool started = ::poll(&p, 1, 60000) == 1 && ::read(fds[0], &byte, 1) == 1;
        ::close(fds[0]);
        if (started) std::this_thread::sleep_for(after);
        ::kill(pid, SIGKILL);
        // The kill is sent whether or not the child got ready, so this wait cannot hang on a child
        // that is stuck. If the child has already ended, its pid stays reserved until this call
        // collects it.
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A child that failed and exited by itself before the kill has a normal exit status, so it
        // counts as false even though it had sent its byte.
        return started && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

    // The consistency of the file: the e rows and their tables, each command's change whole.
    void ExpectConsistent(Connection& c, const std::string& run) {
        SCOPED_TRACE(run);
        const store::EnvironmentTableCheck tables = store::CheckEnvironmentTables(c);
        EXPECT_TRUE(tables.rowsWithoutTable.empty()) << "an e row without its table";
        EXPECT_TRUE(tables.tablesWithoutRow.empty()) << "a table without its e row";
        // Each environment table is expected to be as long as one of the two templates. The at
        // calls throw if templateSizes is empty, so the test fills it before its first check.
        const std::set<std::int64_t> sizes = {templateSizes.at("1"), templateSizes.at("2")};
        for (auto rs = c.execute("select * from e"); !rs.eof(); rs.moveNext()) {
            const std::string key = rs.field("b").toText("");
            SCOPED_TRACE("environment " + key);
            // New writes the apply-to-all settings last: 50 is its first master volume.
            EXPECT_NE(rs.field("mastervolume").toInt(0), 50) << "New stopped half-way";
            // The key becomes part of a table name in the queries below, so rows whose key or
            // table cannot be used are passed over here.
            if (!store::IsEnvironmentKey(key) || !tables.usable(key)) continue;
            const std::int64_t rows = Int(c, "select count(*) from [" + key + "]");
            EXPECT_TRUE(sizes.count(rows)) << "a table with " << rows << " rows (copy cut short)";
            // Reset: every row or none at volume 70, and the settings row with them.
            const std::int64_t reset = Int(c, "select count(*) from [" + key + "] where d = 70");
            // The template holds 75 in this column, so a row at 70 shows a reset. With 40 rows, 0
            // or 40 at 70 pass and 17 fail.
            EXPECT_TRUE(reset == 0 || reset == rows) << reset << " of " << rows << " rows reset";
            // Only Reset writes 5000. A clone (no master volume of its own) may copy reset rows.
            const bool settingsReset = rs.field("PopulationDensity").toInt(0) == 5000;
            // The pair is checked in both directions: reset settings demand that all rows are
            // reset, and all rows reset demand reset settings. The second direction leaves out
            // rows with a null master volume, which is the clone's case.
            if (settingsReset) {
                EXPECT_EQ(reset, rows) << "Reset half-way";
            }
            if (reset == rows && rows > 0 && !rs.field("mastervolume").isNull()) {
                EXPECT_TRUE(settingsReset) << "Reset half-way";
            }
        }
        // Pictures are tied to an environment by its name, in column a, while ed and cd refer to
        // its pk. A rename must therefore change e and imagedata together.
        EXPECT_EQ(Int(c, "select count(*) from imagedata where environment not in (select a from e)"), 0)
            << "pictures of a name no environment has (Rename or Remove half-way)";
        EXPECT_EQ(Int(c, "select count(*) from ed where eid not in (select pk from e)"), 0) << "Remove half-way";
        // The inner query lists the environments with more than one ed row, so 0 means that each
        // has at most one.
        EXPECT_EQ(Int(c, "select count(*) from (select eid from ed group by eid having count(*) > 1)"), 0);
        EXPECT_EQ(Int(c, "select count(*) from cd where colid not in (select colid from c)"), 0)
            << "entries of a removed collection";
        EXPECT_EQ(Int(c, "select count(*) from cd where epk not in (select pk from e)"), 0);
        EXPECT_EQ(Int(c, "select count(*) from (select colid from cd group by colid, epk having count(*) > 1)"), 0);
        // Play orders 0 .. n - 1, each once.
        EXPECT_EQ(Int(c, "select count(*) from (select colid from cd group by colid having count(distinct eplayorder) "
                         "<> count(*) or min(eplayorder) <> 0 or max(eplayorder) <> count(*) - 1)"),
                  0)
            << "play orders with a gap or a double";
    }

    // A coarse fingerprint of the file. The highest pk helps to show an environment that was
    // removed while another was added, but a rename or a moved entry leaves all five numbers
    // alike.
    std::vector<std::int64_t> Counts(Connection& c) {
        std::vector<std::int64_t> out;
        for (const char* sql : {"select count(*) from e", "select count(*) from c", "select count(*) from cd",
                                "select count(*) from ed", "select max(pk) from e"})
            out.push_back(Int(c, sql));
        return out;
    }

    std::map<std::string, std::int64_t> templateSizes;
    std::vector<std::int64_t> templateCounts;
};

TEST_F(InterruptedChanges, AKillAtAnyMomentLeavesTheStateBeforeOrAfterAndThePlayerStarts) {
    const QString db = Path("main.mdb");
    const QString saved = Path("main.template");
    {
        // The block closes this connection before the file is copied, so that the template is
        // complete in the one file.
        auto c = Connection::open(db.toStdString(), platform::Config().databasePassword.toStdString());
        // Values no command writes, so that a half-made change shows.
        for (const char* key : {"1", "2"}) {
            c->execute(std::string("update [") + key + "] set d = 75");
            templateSizes[key] = Int(*c, std::string("select count(*) from [") + key + "]");
        }
        // 2400 differs from the 5000 of Reset, and 10000 is neither the 50 of New nor null, so the
        // checks can tell an untouched row from a half-changed one.
        c->execute("update e set PopulationDensity = 2400, mastervolume = 10000");
        // Rows without an owner are cleared from the starting data, so any found later come from
        // an interrupted command.
        c->execute("delete from imagedata where environment not in (select a from e)");
        c->execute("delete from ed where eid not in (select pk from e)");
        c->execute("delete from cd where colid not in (select colid from c) or epk not in (select pk from e)");
        // The template must pass the same checks itself, or a failure after a kill would prove
        // nothing.
        ExpectConsistent(*c, "template");
        templateCounts = Counts(*c);
    }
    ASSERT_TRUE(QFile::copy(db, saved));

    constexpr int kRuns = 100;
    // The fixed seed gives the same series of delays each time, from 0 to 149999 microseconds.
    std::mt19937 rng(20240612);
    // Counts the runs whose fingerprint moved. The final check needs more than 50 of 100, so the
    // test cannot pass merely because the kills came before any work was done.
    int changedRuns = 0;
    for (int run = 0; run < kRuns; ++run) {
        // The start-up at the end of the previous pass left a connection open; it is released
        // before its file is removed.
        ml::oConn.reset();
        // The side files go too: SQLite could otherwise apply the log of the last run to the fresh
        // copy. The main file must go because QFile::copy does not overwrite.
        for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(db + suffix);
        ASSERT_TRUE(QFile::copy(saved, db));
        const std::chrono::microseconds after(rng() % 150000);
        ASSERT_TRUE(RunAndKill(static_cast<unsigned>(run), after)) << "the child ended by itself in run " << run;

        const std::string name = "run " + std::to_string(run) + ", killed after " + std::to_string(after.count()) + " us";
        {
            // Opening the file and reading it lets SQLite recover from the kill, so the checks see
            // what a user would get at the next start.
            auto c = Connection::open(db.toStdString(), platform::Config().databasePassword.toStdString());
            ExpectConsistent(*c, name);
            if (Counts(*c) != templateCounts) ++changedRuns;
        }
        // The player's start on what the kill left (the window's start-up run again, as after a change
        // of the sound output; its connection is closed before the file is replaced).
        answers->clear();
        EXPECT_EQ(Run(), ml::startup::InitResult::Completed) << name;
        EXPECT_EQ(programEnds, 0) << name;
        EXPECT_FALSE(PromptShown("Parts of the database do not fit together")) << name;
        // Stops at the first failing run, so that one fault is not reported again for each run
        // that follows.
        if (HasFailure()) break;
    }
    // Most kills came after some change had been made.
    EXPECT_GT(changedRuns, kRuns / 2);
}

}  // namespace
