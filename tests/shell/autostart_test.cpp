/*
 * Checks how the program registers itself to start at logon, by writing a desktop entry into the
 * user's autostart folder, testing for it and removing it again. The two text tests build the
 * entry in memory; the fixture tests point XDG_CONFIG_HOME at a temporary folder first, so arming
 * and disarming work on real files there. The last test hands the written entry to gio and waits
 * for a marker file, which ties the quoting expected in the first test to what a real loader makes
 * of it.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include "shell/desktop/LaunchAtLogon.h"

namespace {

using namespace mod_regapi;

TEST(AutostartEntry, TheExecLineQuotesAndEscapesAPathWithBlanksAndQuotes) {
    const struct {
        QString path;
        QString exec;  // as it stands in the file
    } cases[] = {
        {QStringLiteral("/usr/lib/meadowlight/Meadowlight"), QStringLiteral(R"(Exec="/usr/lib/meadowlight/Meadowlight")")},
        {QStringLiteral(R"(/home/ann/My Programs/Ann's "best"/Meadowlight)"),
         QStringLiteral(R"(Exec="/home/ann/My Programs/Ann's \\"best\\"/Meadowlight")")},
        {QStringLiteral(R"(/opt/100% $HOME `x` back\slash/Meadowlight)"),
         QStringLiteral(R"(Exec=/usr/bin/env "/opt/100%% \\$HOME \\`x\\` back\\\\slash/Meadowlight")")},
    };
    for (const auto& c : cases) {
        QString text;
        ASSERT_TRUE(StartupEntryText(c.path, &text));
        EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("\nType=Application\n")));
        // Comparing whole lines, not a substring, also catches anything left before or after the
        // expected Exec text.
        EXPECT_TRUE(text.split(QLatin1Char('\n')).contains(c.exec)) << text.toStdString();
    }
}

TEST(AutostartEntry, APathThatCannotStandInAnEntryIsRefused) {
    QString text, error;
    EXPECT_FALSE(StartupEntryText(QStringLiteral("Meadowlight"), &text, &error));
    EXPECT_FALSE(error.isEmpty());
    // Written as it is, the line feed would end the Exec line and let the rest of the path stand
    // as a second Exec key.
    EXPECT_FALSE(StartupEntryText(QStringLiteral("/opt/a\nExec=/bin/evil"), &text, &error));
}

class LaunchAtLogon : public ::testing::Test {
protected:
    void SetUp() override {
        // qgetenv gives a null array for an unset variable and an empty one for a variable set to
        // nothing; TearDown relies on that difference to restore the exact state.
        old = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    }
    void TearDown() override {
        if (old.isNull()) qunsetenv("XDG_CONFIG_HOME");
        else qputenv("XDG_CONFIG_HOME", old);
    }
    QTemporaryDir config;
    QByteArray old;
};

TEST_F(LaunchAtLogon, ArmingWritesTheUsersAutostartEntryAndDisarmingRemovesIt) {
    const QString entry = config.filePath(QStringLiteral("autostart/Meadowlight.desktop"));
    EXPECT_EQ(StartupEntryPath(), entry);
    EXPECT_FALSE(StartupStubExists());
    EXPECT_TRUE(RemoveStartupStub());  // never armed: nothing to do, no failure

    QString error;
    ASSERT_TRUE(SetStartupStub(QStringLiteral("/opt/Meadow light/Meadowlight"), &error)) << error.toStdString();
    EXPECT_TRUE(StartupStubExists());
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The line feeds on both sides pin the complete line. This path holds a blank, which needs the
    // quotes but no escape.
    EXPECT_TRUE(QString::fromUtf8(file.readAll()).contains(QStringLiteral("\nExec=\"/opt/Meadow light/Meadowlight\"\n")));
    // The same QFile is opened again after the second arming, and open() fails on a file that is
    // still open.
    file.close();

    ASSERT_TRUE(SetStartupStub(QStringLiteral("/opt/other/Meadowlight"), &error));  // arming again replaces it
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(file.readAll()).contains(QStringLiteral("\nExec=\"/opt/other/Meadowlight\"\n")));
    file.close();

    EXPECT_TRUE(RemoveStartupStub(&error));
    EXPECT_FALSE(StartupStubExists());
    // Removing an entry that is already gone counts as success, as it did before the first arming.
    EXPECT_TRUE(RemoveStartupStub(&error));
}

TEST_F(LaunchAtLogon, AWriteOrRemovalThatFailsIsReported) {
    // A file where the autostart folder should be: the entry cannot be written.
    QFile blocker(config.filePath(QStringLiteral("autostart")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString error;
    EXPECT_FALSE(SetStartupStub(QStringLiteral("/opt/Meadowlight"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(StartupStubExists());

    // A folder in the entry's place: it cannot be removed as a file.
    ASSERT_TRUE(QFile::remove(blocker.fileName()));
    // The inner folder x makes the entry's place a folder with content, so removing it as an empty
    // folder would fail too.
    ASSERT_TRUE(QDir().mkpath(config.filePath(QStringLiteral("autostart/Meadowlight.desktop/x"))));
    // Drops the text left by the failed write, so that the check below sees what the removal
    // itself reports.
    error.clear();
    EXPECT_FALSE(RemoveStartupStub(&error));
    EXPECT_FALSE(error.isEmpty());
}

// The desktop's own loader (GLib, through gio) loads the written entry and starts the program, also
// from a program folder whose path holds "%" and the characters the Exec rules escape.
TEST_F(LaunchAtLogon, TheDesktopLoadsAndStartsTheEntryOfAFolderWhosePathHoldsAPercentSign) {
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (gio.isEmpty()) GTEST_SKIP() << "gio (the desktop's launcher) is not installed";
    const QString folders[] = {QStringLiteral("plain"), QStringLiteral("100% sure"),
                               QStringLiteral(R"(50%off $HOME `x` "q" back\slash)")};
    for (const QString& name : folders) {
        SCOPED_TRACE(name.toStdString());
        const QString folder = config.filePath(name);
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString marker = config.filePath(QStringLiteral("started.txt"));
        // A marker left from the previous folder would end the wait at once and hide a program
        // that did not start.
        QFile::remove(marker);
        // A stand-in for the player: it writes the path it was started as.
        const QString program = folder + QStringLiteral("/Meadowlight");
        {
            QFile script(program);
            ASSERT_TRUE(script.open(QIODevice::WriteOnly));
            // For a script, $0 is the path the shell was given, so the marker records how the
            // entry's path came out after unescaping.
            script.write("#!/bin/sh\nprintf '%s' \"$0\" > \"$MARKER\"\n");
            // The script must be closed before it is started: Linux refuses to execute a file that
            // is open for writing.
            script.close();
            ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        QString error;
        ASSERT_TRUE(SetStartupStub(program, &error)) << error.toStdString();
        QProcess launch;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The script learns where to write through this variable, which passes from gio to the
        // program it launches.
        env.insert(QStringLiteral("MARKER"), marker);
        launch.setProcessEnvironment(env);
        launch.start(gio, {QStringLiteral("launch"), StartupEntryPath()});
        ASSERT_TRUE(launch.waitForFinished(20000));
        EXPECT_EQ(launch.exitCode(), 0) << launch.readAllStandardError().toStdString();
        // gio can return before the program has run, so its exit code says nothing about the
        // marker, which is polled for up to ten seconds.
        QElapsedTimer waited;
        waited.start();
        while (!QFile::exists(marker) && waited.elapsed() < 10000) QThread::msleep(20);
        // The shell creates the marker when it sets up the redirection, before printf fills it;
        // the pause leaves time for the text.
        QThread::msleep(50);
        QFile started(marker);
        ASSERT_TRUE(started.open(QIODevice::ReadOnly)) << "the program was not started";
        EXPECT_EQ(QString::fromUtf8(started.readAll()), program);
    }
}

}  // namespace
