// The real player: started in a program folder of its own under the offscreen platform with
// SDL's dummy output, left to play for a few seconds, then asked to end as the system asks a
// program to end (SIGTERM). It stores the current environment and leaves no process behind.
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <csignal>

#include "shell/desktop/Processes.h"
#include "startup_fixture.h"

namespace {

// The processes of this user whose environment names the program folder.
std::vector<qint64> ProcessesOfFolder(const QString& folder) {
    std::vector<qint64> found;
    const QByteArray needle = "MEADOWLIGHT_HOME=" + folder.toUtf8();
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok) continue;
        QFile env("/proc/" + entry + "/environ");
        if (!env.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& var : env.readAll().split('\0'))
            if (var == needle) found.push_back(pid);
    }
    return found;
}

TEST(StartupProgram, PlaysThenEndsOnTerminationStoringTheEnvironmentAndLeavingNoProcess) {
    const QString binary = QStringLiteral(MEADOWLIGHT_PROGRAM_DIR) + "/Meadowlight";
    if (!QFileInfo(binary).isExecutable()) GTEST_SKIP() << "the player is not built: " << binary.toStdString();
    if (ml::IsAnotherInstanceRunning()) GTEST_SKIP() << "another player runs for this user";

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

    QProcess player;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("MEADOWLIGHT_HOME", folder);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("SDL_AUDIODRIVER", "dummy");
    env.insert("XDG_CONFIG_HOME", dir.path() + "/xdg");
    env.insert("XDG_RUNTIME_DIR", dir.path());
    player.setProcessEnvironment(env);
    player.setProcessChannelMode(QProcess::MergedChannels);
    player.start(binary, {});
    ASSERT_TRUE(player.waitForStarted(10000));
    // It plays: still running after a few seconds.
    EXPECT_FALSE(player.waitForFinished(4000)) << player.readAll().toStdString();
    ASSERT_EQ(player.state(), QProcess::Running);
    EXPECT_EQ(sql("select defaultEnvironment from master"), "2");
    // Whatever the row holds now, the close request stores the environment that plays.
    sql("update master set defaultEnvironment = '1'");

    ::kill(static_cast<pid_t>(player.processId()), SIGTERM);
    ASSERT_TRUE(player.waitForFinished(15000));
    EXPECT_EQ(player.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(player.exitCode(), 0);
    EXPECT_EQ(sql("select defaultEnvironment from master"), "2");

    QElapsedTimer waited;
    waited.start();
    while (!ProcessesOfFolder(folder).empty() && waited.elapsed() < 5000) QThread::msleep(50);
    EXPECT_TRUE(ProcessesOfFolder(folder).empty());
}

}  // namespace
