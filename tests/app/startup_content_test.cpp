// The start-up on content it can mend or pass over: Null settings, an environment made by New or
// Clone, an e row without its table and a table without its e row.
#include <gtest/gtest.h>

#include <QAction>

#include <cmath>

#include "state/FrameState.h"
#include "environments/EnvironmentCommands.h"
#include "startup_fixture.h"
#include "store/schema.h"

namespace {

using startup_test::StartupTest;

class StartupContent : public StartupTest {
protected:
    // The program ends and starts again on the same folder.
    ml::startup::InitResult Restart() {
        ml::oConn.reset();
        form.reset();
        startup_test::ResetStartupGlobals();
        answers->clear();
        form = std::make_unique<ml::frmMain>();
        form->SetProgramEnd([this] { ++programEnds; });
        return Run();
    }
    // The cube view's keyboard sensitivity the start read, as the stored value it divides.
    static int Sensitivity() { return static_cast<int>(std::lround(1.0f / ml::sngKeyboardSensitivity)); }
};

TEST_F(StartupContent, AnEnvironmentMadeByNewOrCloneStartsAsTheCurrentOne) {
    ASSERT_EQ(Run(), ml::startup::InitResult::Completed);
    for (const char* item : {"mnuNewEnvironment", "mnuCloneEnvironment"}) {
        SCOPED_TRACE(item);
        if (std::string(item) == "mnuNewEnvironment") answers->answer(ml::vbNo);
        answers->type(QString::fromLatin1(item) + QStringLiteral(" Pond"));
        QAction* action = form->MenuItem(QString::fromLatin1(item));
        ASSERT_NE(action, nullptr);
        action->trigger();
        const std::string key = ml::Conn().execute("select max(pk) as k from e").field("k").toText("");
        EXPECT_EQ(ml::Conn().execute("select keyboardsensitivity as s from e where b = ?", {key}).field("s").toInt(-1), 1000);
        // Quitting with it current: the next start makes it current.
        ml::Conn().execute("update master set defaultenvironment = ?", {key});
        ASSERT_EQ(Restart(), ml::startup::InitResult::Completed);
        EXPECT_EQ(ml::sCurrentEnvKey, key);
        EXPECT_EQ(programEnds, 0);
        EXPECT_EQ(Sensitivity(), 1000);
    }
}

TEST_F(StartupContent, NullsInTheSettingColumnsReadAsTheirDesignValues) {
    WithDatabase([](platform::db::Connection& c) {
        c.execute("update master set timerinterval = null, cuberate = null, totalprocessed = null, backgroundcolor = null, "
                  "defaultcolor = null, defaultLineColor = null, defaultIsPlaying = null, defaultDoNotPlay = null, "
                  "defaultCanPlay = null, defaulttextcolor = null, defaultEnvironment = null");
        c.execute("update e set keyboardsensitivity = null, PopulationDensity = null, MaxChannels = null, "
                  "RandomRate = null, FadeRate = null");
        // Text where a number belongs reads as a Null does.
        c.execute("update e set keyboardsensitivity = 'fast', MaxChannels = 'many' where b = '1'");
    });
    ASSERT_EQ(Run(), ml::startup::InitResult::Completed);
    EXPECT_EQ(programEnds, 0);
    EXPECT_EQ(ml::sCurrentEnvKey, "1");
    EXPECT_EQ(Sensitivity(), 1000);
    EXPECT_EQ(ml::lSlideInterval, 30);
    EXPECT_EQ(ml::lCanPlayColor, 0x00A00000);
}

TEST_F(StartupContent, AnEnvironmentWithoutItsTableAndATableWithoutItsEnvironmentArePassedOver) {
    WithDatabase([](platform::db::Connection& c) {
        c.execute("insert into e (a, b, RandomRate, PopulationDensity, MaxChannels) values ('Lost Lagoon', '416', 1000, 2500, 150)");
        store::CreateEnvironmentTable(c, "9");
        // The stored environment is the one without a table.
        c.execute("update master set defaultenvironment = '416'");
    });
    ASSERT_EQ(Run(), ml::startup::InitResult::Completed);
    EXPECT_EQ(programEnds, 0);
    EXPECT_NE(ml::sCurrentEnvKey, "416");
    EXPECT_FALSE(ml::sCurrentEnvKey.empty());
    int reports = 0;
    for (const QString& p : Prompts())
        if (p.startsWith(QStringLiteral("Parts of the database do not fit together"))) {
            ++reports;
            EXPECT_TRUE(p.contains(QStringLiteral("\"Lost Lagoon\" has lost its list of sounds"))) << p.toStdString();
            EXPECT_TRUE(p.contains(QStringLiteral("1 list(s) of sounds belong to no environment"))) << p.toStdString();
            EXPECT_FALSE(p.contains(QStringLiteral("416"))) << "no internal key in the text";
        }
    EXPECT_EQ(reports, 1);
    // Nothing is mended behind the user's back: the row and the table are still there.
    EXPECT_EQ(ml::Conn().execute("select count(*) as n from e where b = '416'").field("n").toInt(0), 1);
}

}  // namespace
