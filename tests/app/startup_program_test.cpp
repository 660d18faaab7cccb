// The real player: started in a program folder of its own under the offscreen platform with
// SDL's dummy output, in a pid namespace of its own (so that no other player of this user can
// turn it away), left to play for a few seconds, then asked to end as the system asks a program
// to end (SIGTERM). It stores the current environment and leaves no process behind.
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <csignal>

#include "own_namespace.h"
#include "startup_fixture.h"

namespace {

TEST(StartupProgram, PlaysThenEndsOnTerminationStoringTheEnvironmentAndLeavingNoProcess) {
    const QString binary = QStringLiteral(MEADOWLIGHT_PROGRAM_DIR) + "/Meadowlight";
    ASSERT_TRUE(QFileInfo(binary).isExecutable()) << "the player is not built: " << binary.toStdString();

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path() + "/program";
    content::BuildOptions options;
    options.full = false;
    ASSERT_NO_THROW(content::BuildProgramFolder(folder.toStdString(), options));
    startup_test::SetConfKey(folder, "UpdateServer", "http://127.0.0.1:" + QString::number(startup_test::ClosedPort()));
    const std::string password = platform::LoadProgramConfig(folder).databasePassword.toStdString();
    auto sql = [&](const std::string& statement) {
        auto conn = platform::db::Connection::open((folder + "/main.mdb").toStdString(), password);
        auto rs = conn->execute(statement);
        return rs.eof() ? std::string() : rs.field(0).toText("<null>");
    };
    // No environment 99: the start takes the largest key, "2".
    sql("update master set defaultEnvironment = '99'");
    // The player's own settings: its sampler has run its course (it would switch to the sampler's
    // first environment), and no tips window.
    platform::SetUserSettingsFileForTesting(dir.path() + "/xdg/Meadowlight/settings.ini");
    ml::registry::Save(ml::registry::kSamplerCount, "100000");
    ml::registry::Save(ml::registry::kTipsAtStart, "False");
    platform::SetUserSettingsFileForTesting(QString());

    QProcess player;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("MEADOWLIGHT_HOME", folder);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("SDL_AUDIODRIVER", "dummy");
    env.insert("XDG_CONFIG_HOME", dir.path() + "/xdg");
    env.insert("XDG_RUNTIME_DIR", dir.path());
    player.setProcessEnvironment(env);
    player.setProcessChannelMode(QProcess::MergedChannels);
    app_test::StartInOwnPidNamespace(player, binary, {});
    ASSERT_TRUE(player.waitForStarted(10000));
    // It plays: still running after a few seconds.
    EXPECT_FALSE(player.waitForFinished(4000)) << player.readAll().toStdString();
    ASSERT_EQ(player.state(), QProcess::Running);
    EXPECT_EQ(sql("select defaultEnvironment from master"), "2");
    // Whatever the row holds now, the close request stores the environment that plays.
    sql("update master set defaultEnvironment = '1'");

    // The player itself, not the namespace around it, is asked to end.
    const std::vector<qint64> players = app_test::ProcessesOfFolder(folder, "Meadowlight");
    ASSERT_EQ(players.size(), 1u);
    ::kill(static_cast<pid_t>(players.front()), SIGTERM);
    ASSERT_TRUE(player.waitForFinished(15000));
    EXPECT_EQ(player.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(player.exitCode(), 0);
    EXPECT_EQ(sql("select defaultEnvironment from master"), "2");

    QElapsedTimer waited;
    waited.start();
    while (!app_test::ProcessesOfFolder(folder).empty() && waited.elapsed() < 5000) QThread::msleep(50);
    EXPECT_TRUE(app_test::ProcessesOfFolder(folder).empty());
}

}  // namespace
