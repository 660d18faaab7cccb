// The commands of the "Environment" menu: New, Clone, Rename, Reset, Remove and Merge, on a real
// small program folder, with the user's answers scripted.
#include <gtest/gtest.h>

#include <QString>

#include <string>
#include <vector>

#include "state/ProgramState.h"
#include "shell/ui/MsgBox.h"
#include "engine/Engine.h"
#include "environments/EnvFixture.h"
#include "environments/EnvironmentCommands.h"
#include "store/database.h"

namespace {

using envtest::EnvTest;
using envtest::Value;
using namespace ml;
using namespace ml::environments;

// Runs the environment commands against a real database with scripted dialog answers, then checks
// the tables, the captions and the prompts that were shown. An environment consists of a row in e,
// a sound table named after its key, pictures linked by its name and a description linked by its
// pk, so a command has to keep all four in step. The class replaces the environment services with
// counters, which show which views a command refreshed. A test scripts its answers before calling
// the command, because the command asks while it runs.
class EnvironmentCommandsTest : public EnvTest {
protected:
    void SetUp() override {
        EnvTest::SetUp();
        // The back pointer is set before the service is installed, since its methods use it
        // without a check.
        counting_.test = this;
        installed_.push_back(context_.Install<ml::context::EnvironmentServices>(counting_));
    }

    // The environment menu, the browser grid and the browser page the commands refresh, counted.
    struct CountingEnvironments : ml::context::EnvironmentServices {
        // Points to the running test, where the counters live; null until SetUp has run.
        EnvironmentCommandsTest* test = nullptr;
        void RefreshMenuEnvironments() override { ++test->menuRebuilds_; }
        void SetupEnvironmentPreview() override { ++test->gridRebuilds_; }
        void ShowBrowserAtEnd() override { ++test->browserShown_; }
    } counting_;

    // A result that holds no integer comes back as -1, which no count(*) can give, so it is not
    // mistaken for an empty table.
    std::int64_t Count(const std::string& sql, const std::vector<Value>& params = {}) {
        return Scalar(sql, params).toInt(-1);
    }
    // Sound tables are named by key, so "3" here asks whether environment 3 has its table.
    bool TableExists(const std::string& name) {
        return Count("select count(*) from sqlite_master where type = 'table' and name = ?", {name}) == 1;
    }
    // Turns a key into the number that descriptions are stored under.
    std::int64_t PkOf(const std::string& key) { return Count("select pk from e where b = ?", {key}); }

    int menuRebuilds_ = 0;
    int gridRebuilds_ = 0;
    int browserShown_ = 0;
};

TEST_F(EnvironmentCommandsTest, NewMakesTheNextKeyWithOneDefaultRowPerCatalogueSound) {
    ASSERT_EQ(Count("select count(*) from e"), 2);
    // Table 1 has one row per catalogue sound and serves as the measure for the new table.
    const std::int64_t sounds = Count("select count(*) from [1]");
    ASSERT_GT(sounds, 0);
    // Gives the existing rows values that differ from the defaults, so a plain copy of them would
    // fail the checks below.
    Exec("update [1] set d = 13, g = 1, StartTime = '08:00', endtime = '09:00', UseTime = 1");

    ui::ScriptedAnswers answers;
    // No to the question that Yes would use to silence the sounds outside the loops; the name is
    // asked for as well.
    answers.answer(vbNo);
    answers.type("Evening Pond");
    EXPECT_EQ(NewEnvironment(), "3");

    EXPECT_EQ(Count("select count(*) from [3]"), sounds);
    // Every row must carry all the defaults at once, so this count has to equal the number of
    // sounds.
    EXPECT_EQ(Count("select count(*) from [3] where d = 80 and e = 50 and g = -1 and h = -1 and i = -1 and "
                    "UseTime = 0 and UseDate = 0 and StartTime = '' and endtime = ''"),
              sounds);
    // Counts the exceptions, so 0 means that the rule holds: loops and brainwaves get 0 in c, the
    // other sounds 500.
    EXPECT_EQ(Count("select count(*) from [3] where (a = 'Sound Loops' or a = 'Brainwaves') and c <> 0"), 0);
    EXPECT_EQ(Count("select count(*) from [3] where a <> 'Sound Loops' and a <> 'Brainwaves' and c <> 500"), 0);
    // The sounds keep playing at their files' own rate.
    EXPECT_EQ(Count("select count(*) from [3] where Frequency <> 0"), 0);

    auto env = store::ReadEnvironment(*oConn, "3");
    ASSERT_TRUE(env);
    EXPECT_EQ(env->a, "Evening Pond");
    EXPECT_EQ(env->RandomRate, 1000);
    EXPECT_EQ(env->PopulationDensity, 2500);
    EXPECT_EQ(env->MaxChannels, 150);
    EXPECT_EQ(Count("select mastervolume from e where b = '3'"), 10000);
    // New writes the two flags with different values, volume -1 and frequency 1. Reset sets the
    // frequency flag to -1 instead.
    EXPECT_EQ(env->applyallVolume, -1);
    EXPECT_EQ(env->applyallFrequency, 1);
    EXPECT_EQ(menuRebuilds_, 1);
    EXPECT_EQ(gridRebuilds_, 1);
    EXPECT_EQ(browserShown_, 1);
    // The new environment is not made current.
    EXPECT_EQ(sCurrentEnvKey, "1");
}

TEST_F(EnvironmentCommandsTest, NewWithNeverPlaySilencesEverySoundOutsideTheLoops) {
    ui::ScriptedAnswers answers;
    answers.answer(vbYes);
    answers.type("Quiet");
    ASSERT_EQ(NewEnvironment(), "3");
    EXPECT_EQ(Count("select count(*) from [3] where a <> 'Sound Loops' and a <> 'Brainwaves' and g <> 1"), 0);
    // The loop categories keep -1 even after a Yes, so the answer does not silence the whole
    // environment.
    EXPECT_EQ(Count("select count(*) from [3] where (a = 'Sound Loops' or a = 'Brainwaves') and g <> -1"), 0);
    // Without at least one sound outside the loops, the first check would pass on an empty set.
    EXPECT_GT(Count("select count(*) from [3] where g = 1"), 0);
}

TEST_F(EnvironmentCommandsTest, NewWhoseKeySortsFirstAsTextStillCopiesEverySound) {
    // Keys 1 .. 9 exist; the new key 10 sorts before "2" as text.
    for (int k = 3; k <= 9; ++k) AddEnvironment("Env " + std::to_string(k));
    // With key 1 gone, "10" comes first in text order. If New took the first key in that order as
    // its source after adding its own row, it would copy its own empty table.
    Exec("DELETE * FROM e where b = '1'");
    Exec("DROP TABLE [1]");
    ui::ScriptedAnswers answers;
    answers.answer(vbNo);
    answers.type("Ten");
    // Eight environments remain at this point, keys 2 to 9, so the new key cannot be the row count
    // plus one, which would be 9 and in use.
    ASSERT_EQ(NewEnvironment(), "10");
    EXPECT_EQ(Count("select count(*) from [10]"), Count("select count(*) from [2]"));
    // Two empty tables would also be equal, so the copy must hold rows.
    EXPECT_GT(Count("select count(*) from [10]"), 0);
}

TEST_F(EnvironmentCommandsTest, NewAndCloneCancelledOrGivenAUsedNameMakeNothing) {
    // A table left under the next key survives a cancelled New.
    Exec("create table [3] (pk text(40))");
    struct Case {
        bool clone;
        QString typed;
        bool messageShown;
    };
    // An empty name ends New silently but makes Clone show the message. A used name gives the
    // message in both.
    const std::vector<Case> cases = {
        {false, "", false},              // Cancel
        {false, "   ", false},           // blanks only
        {false, "spring meadow", true},  // in use (names compare without case)
        {true, "", true},
        {true, "Spring Meadow", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString() + (c.clone ? " clone" : " new"));
        ui::ScriptedAnswers answers;
        // New puts its yes or no question as well as asking for a name, while Clone asks for the
        // name alone.
        if (!c.clone) answers.answer(vbNo);
        answers.type(c.typed);
        EXPECT_EQ(c.clone ? CloneEnvironment() : NewEnvironment(), "");
        EXPECT_EQ(Count("select count(*) from e"), 2);
        EXPECT_TRUE(TableExists("3"));
        const auto prompts = answers.prompts();
        // Searches all prompts, because the message is not the only one shown.
        const bool shown = std::find(prompts.begin(), prompts.end(),
                                     QStringLiteral("Environments must have a unique name.  Operation cancelled.")) !=
                           prompts.end();
        EXPECT_EQ(shown, c.messageShown);
    }
    EXPECT_EQ(menuRebuilds_, 0);
}

TEST_F(EnvironmentCommandsTest, CloneCopiesTheCurrentTableUnchangedWithFreshMainSettings) {
    // Marks one row with values New would never write, so the comparison below tells a true copy
    // from fresh defaults.
    Exec("update [1] set d = 17, h = 1, i = 4, g = 1 where pk = (select min(pk) from [1])");
    // These main settings belong to the source and must not turn up in the clone.
    Exec("update e set RandomRate = 4321, MaxChannels = 12, applyallVolume = 1 where b = '1'");
    ui::ScriptedAnswers answers;
    answers.type("Meadow Copy");
    ASSERT_EQ(CloneEnvironment(), "3");

    EXPECT_EQ(Count("select count(*) from [3]"), Count("select count(*) from [1]"));
    // Rows are paired by pk and must agree in every listed column. One changed value or a new pk
    // would make this count smaller than the source table.
    EXPECT_EQ(Count("select count(*) from [1] s, [3] t where s.pk = t.pk and s.d = t.d and s.g = t.g and "
                    "s.h = t.h and s.i = t.i and s.c = t.c"),
              Count("select count(*) from [1]"));
    auto env = store::ReadEnvironment(*oConn, "3");
    ASSERT_TRUE(env);
    EXPECT_EQ(env->RandomRate, 1000);
    EXPECT_EQ(env->PopulationDensity, 2500);
    EXPECT_EQ(env->MaxChannels, 150);
    // Clone leaves this flag unset, where New writes -1.
    EXPECT_FALSE(env->applyallVolume.has_value());
    EXPECT_EQ(menuRebuilds_, 1);
    // Clone rebuilds the menu but not the preview grid, unlike New, which does both.
    EXPECT_EQ(gridRebuilds_, 0);
}

TEST_F(EnvironmentCommandsTest, CloneWithoutACurrentEnvironmentMakesNothing) {
    sCurrentEnvKey.clear();
    ui::ScriptedAnswers answers;
    answers.type("Orphan");
    EXPECT_EQ(CloneEnvironment(), "");
    EXPECT_EQ(Count("select count(*) from e"), 2);
    // The check for a current environment must come before any table is made, or an empty one
    // would be left behind.
    EXPECT_FALSE(TableExists("3"));
}

TEST_F(EnvironmentCommandsTest, ANameWithAnApostropheRoundTripsThroughNewCloneAndRename) {
    // The names hold a lone apostrophe, both kinds of quote with a statement between them, and an
    // apostrophe at the very end. They must reach the database as plain text.
    const std::string names[] = {"Grandma's Porch", "O'Brien's \"Bay\"; drop table e --", "It's'"};
    {
        ui::ScriptedAnswers answers;
        answers.answer(vbNo);
        answers.type(QString::fromStdString(names[0]));
        ASSERT_EQ(NewEnvironment(), "3");
    }
    EXPECT_EQ(store::ReadEnvironment(*oConn, "3")->a, names[0]);
    {
        ui::ScriptedAnswers answers;
        answers.type(QString::fromStdString(names[1]));
        // The current environment is still 1, since New does not switch to what it makes.
        ASSERT_EQ(CloneEnvironment(), "4");
    }
    EXPECT_EQ(store::ReadEnvironment(*oConn, "4")->a, names[1]);

    // Pictures are linked by name, so this row shows whether the rename finds a quoted name and
    // writes another one.
    Exec("insert into imagedata (location, environment) values ('x.jpg', ?)", {names[0]});
    // Rename works on the current environment, so key and name are both set by hand.
    sCurrentEnvKey = "3";
    sCurrentEnvName = names[0];
    {
        ui::ScriptedAnswers answers;
        answers.type(QString::fromStdString(names[2]));
        RenameEnvironment();
    }
    EXPECT_EQ(store::ReadEnvironment(*oConn, "3")->a, names[2]);
    EXPECT_EQ(Count("select count(*) from imagedata where environment = ?", {names[2]}), 1);
    // Two environments from the fixture plus the two made here: the table e survived and the
    // rename added no row.
    EXPECT_EQ(Count("select count(*) from e"), 4);
}

TEST_F(EnvironmentCommandsTest, RenameCarriesPicturesAndDescriptionAlong) {
    const std::int64_t pk = PkOf("1");
    // Counted before the rename, because afterwards no picture carries the old name.
    const std::int64_t pictures = Count("select count(*) from imagedata where environment = 'Spring Meadow'");
    const std::string description = Scalar("select edesc from ed where eid = ?", {pk}).toText("");
    ui::ScriptedAnswers answers;
    answers.type("Early Meadow");
    RenameEnvironment();

    EXPECT_EQ(answers.shown().front().prompt,
              QStringLiteral("Please enter a new name for current selected Environment Spring Meadow"));
    EXPECT_EQ(store::ReadEnvironment(*oConn, "1")->a, "Early Meadow");
    EXPECT_EQ(sCurrentEnvName, "Early Meadow");
    EXPECT_EQ(Count("select count(*) from imagedata where environment = 'Spring Meadow'"), 0);
    EXPECT_EQ(Count("select count(*) from imagedata where environment = 'Early Meadow'"), pictures);
    // The description hangs on the pk, which a rename leaves alone, so it must read the same
    // without being rewritten.
    EXPECT_EQ(Scalar("select edesc from ed where eid = ?", {pk}).toText(""), description);
    // The window shows the loading message while the stored main caption holds the lasting text,
    // so the two differ here.
    EXPECT_EQ(engine::Host().caption, "Finished Loading New Environment Early Meadow");
    EXPECT_EQ(sMainCaption, "Current Environment: Early Meadow");
}

TEST_F(EnvironmentCommandsTest, RenameRefusesANameInUseAndChangesNothing) {
    const std::string other = store::ReadEnvironment(*oConn, "2")->a;
    // The first name is the environment's own: typing it unchanged is refused just like the name
    // of environment 2.
    for (const std::string& typed : {std::string("Spring Meadow"), other}) {
        SCOPED_TRACE(typed);
        ui::ScriptedAnswers answers;
        answers.type(QString::fromStdString(typed));
        RenameEnvironment();
        ASSERT_EQ(answers.prompts().size(), 1u);
        EXPECT_EQ(answers.prompts()[0], QStringLiteral("This environment name already exists.   Please choose another "
                                                       "name or select Merge Environment to merge these two."));
        EXPECT_EQ(store::ReadEnvironment(*oConn, "1")->a, "Spring Meadow");
        EXPECT_EQ(sCurrentEnvName, "Spring Meadow");
    }
}

TEST_F(EnvironmentCommandsTest, ResetRestoresTheDefaults) {
    // Moves each column away from its default first, so that a column Reset skips would stand out.
    Exec("update [1] set c = 1, d = 3, e = 9, g = 1, Frequency = 8000, ApplyRandomPan = 1, StartTime = '01:00', "
         "UseTime = 1");
    Exec("update e set RandomRate = 700, MaxChannels = 9, PopulationDensity = 40, applyallpan = 1 where b = '1'");
    ui::ScriptedAnswers answers;
    answers.answer(vbYes);
    ResetEnvironment();

    const std::int64_t sounds = Count("select count(*) from [1]");
    // Reset's defaults are not New's: d becomes 70 and not 80, and Frequency takes the sound's own
    // SamplingRate where New stores 0.
    EXPECT_EQ(Count("select count(*) from [1] where d = 70 and e = 50 and g = -1 and ApplyRandomPan = 0 and "
                    "StartTime = '' and Frequency = SamplingRate"),
              sounds);
    EXPECT_EQ(Count("select count(*) from [1] where UseTime = 1"), sounds);  // left as it was
    EXPECT_EQ(Count("select count(*) from [1] where (a = 'Sound Loops' or a = 'Brainwaves') and c <> 0"), 0);
    EXPECT_EQ(Count("select count(*) from [1] where a <> 'Sound Loops' and a <> 'Brainwaves' and c <> 500"), 0);
    auto env = store::ReadEnvironment(*oConn, "1");
    EXPECT_EQ(env->RandomRate, 1000);
    EXPECT_EQ(env->MaxChannels, 150);
    // Twice the 2500 that New and Clone write.
    EXPECT_EQ(env->PopulationDensity, 5000);
    EXPECT_EQ(env->applyallPan, -1);
    EXPECT_EQ(env->applyallFrequency, -1);
    EXPECT_EQ(answers.prompts().back(), QStringLiteral("Environment parameters successfully reset to defaulit values."));
    // The flag must be down again once the command returns.
    EXPECT_FALSE(bResettingEnvironment);
}

TEST_F(EnvironmentCommandsTest, ResetAnsweredNoOrWithoutAnEnvironmentChangesNothing) {
    Exec("update [1] set d = 3");
    {
        ui::ScriptedAnswers answers;
        answers.answer(vbNo);
        ResetEnvironment();
        EXPECT_EQ(answers.prompts().back(), QStringLiteral("Reset operation cancelled."));
    }
    sCurrentEnvKey.clear();
    {
        ui::ScriptedAnswers answers;
        answers.answer(vbYes);
        ResetEnvironment();
        // The question is asked before the current environment is looked at, so a Yes is followed
        // by a second message.
        EXPECT_EQ(answers.prompts().size(), 2u);
    }
    // Covers both attempts: every row still has the 3 written at the start.
    EXPECT_EQ(Count("select count(*) from [1] where d <> 3"), 0);
}

TEST_F(EnvironmentCommandsTest, RemoveRefusesAnEnvironmentInACollectionAndNamesIt) {
    const std::int64_t pk = AddEnvironment("Held");
    const std::string key = std::to_string(pk);
    // One entry is enough to hold the environment; the collection need not be the current one or
    // playing.
    AddCollection(90, "Night Walk", {{pk, 0}});
    sCurrentEnvKey = key;
    sCurrentEnvName = "Held";
    ui::ScriptedAnswers answers;
    answers.answer(vbYes);
    RemoveEnvironment();
    // The user confirms first and is then told of the collection, so the refusal is the second
    // prompt.
    ASSERT_EQ(answers.prompts().size(), 2u);
    EXPECT_EQ(answers.prompts()[1], QStringLiteral("This Environment belongs to collection Night Walk.  Please remove "
                                                   "it from this collection first before deleting it."));
    // The check comes before any deletion: row, table and current key are all still there.
    EXPECT_TRUE(store::ReadEnvironment(*oConn, key));
    EXPECT_TRUE(TableExists(key));
    EXPECT_EQ(sCurrentEnvKey, key);
}

TEST_F(EnvironmentCommandsTest, RemoveDeletesRowPicturesDescriptionAndTable) {
    const std::int64_t pk = AddEnvironment("Doomed");
    const std::string key = std::to_string(pk);
    Exec("insert into imagedata (location, environment) values ('a.jpg', 'Doomed')");
    // The description uses the numeric pk, while the sound table is named by the key text made
    // from the same number.
    Exec("insert into ed (eid, edesc) values (?, 'soon gone')", {pk});
    // Taken after the insert above, so the picture of the doomed environment is included and the
    // count must fall by exactly one.
    const std::int64_t otherPictures = Count("select count(*) from imagedata");
    sCurrentEnvKey = key;
    sCurrentEnvName = "Doomed";
    ui::ScriptedAnswers answers;
    answers.answer(vbYes);
    RemoveEnvironment();

    EXPECT_FALSE(store::ReadEnvironment(*oConn, key));
    EXPECT_FALSE(TableExists(key));
    EXPECT_EQ(Count("select count(*) from imagedata where environment = 'Doomed'"), 0);
    EXPECT_EQ(Count("select count(*) from imagedata"), otherPictures - 1);
    EXPECT_EQ(Count("select count(*) from ed where eid = ?", {pk}), 0);
    EXPECT_TRUE(TableExists("1"));
    EXPECT_EQ(answers.prompts().back(), QStringLiteral("Environment Doomed successfully deleted."));
    // Nothing else is chosen in its place; an empty key means that no environment is current.
    EXPECT_EQ(sCurrentEnvKey, "");
    EXPECT_EQ(engine::Host().caption, "No Environment Selected.");
    EXPECT_EQ(gridRebuilds_, 1);
}

TEST_F(EnvironmentCommandsTest, RemoveAnsweredNoOrWithoutAnEnvironmentDeletesNothing) {
    {
        ui::ScriptedAnswers answers;
        answers.answer(vbNo);
        RemoveEnvironment();
    }
    sCurrentEnvKey.clear();
    {
        ui::ScriptedAnswers answers;
        answers.answer(vbYes);
        RemoveEnvironment();
        // Unlike Reset, Remove adds no message after the question when no environment is current.
        EXPECT_EQ(answers.prompts().size(), 1u);
    }
    EXPECT_EQ(Count("select count(*) from e"), 2);
    EXPECT_TRUE(TableExists("1"));
}

TEST_F(EnvironmentCommandsTest, WithoutADatabaseEachCommandReportsInsteadOfThrowing) {
    oConn.reset();
    // The plus turns each lambda into a plain function pointer, which gives the list a single
    // element type.
    for (auto command : {+[] { NewEnvironment(); }, +[] { CloneEnvironment(); }, +[] { RenameEnvironment(); },
                         +[] { ResetEnvironment(); }, +[] { RemoveEnvironment(); }}) {
        ui::ScriptedAnswers answers;
        // Answers and a name are supplied for every command, so none stops early for want of input
        // before it needs the connection.
        answers.answer(vbYes);
        answers.type("Anything");
        EXPECT_NO_THROW(command());
        // Staying silent is not enough: the user has to be shown something.
        EXPECT_FALSE(answers.prompts().empty());
    }
}

TEST_F(EnvironmentCommandsTest, MergeOnlySaysItIsNotAvailable) {
    ui::ScriptedAnswers answers;
    MergeEnvironment();
    // Exactly one prompt, so Merge asks nothing before it gives its message.
    ASSERT_EQ(answers.prompts().size(), 1u);
    EXPECT_EQ(answers.prompts()[0], QStringLiteral("Yet To Be Implemented"));
}

}  // namespace
