#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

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
         QStringLiteral(R"(Exec="/opt/100%% \\$HOME \\`x\\` back\\\\slash/Meadowlight")")},
    };
    for (const auto& c : cases) {
        QString text;
        ASSERT_TRUE(StartupEntryText(c.path, &text));
        EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("\nType=Application\n")));
        EXPECT_TRUE(text.split(QLatin1Char('\n')).contains(c.exec)) << text.toStdString();
    }
}

TEST(AutostartEntry, APathThatCannotStandInAnEntryIsRefused) {
    QString text, error;
    EXPECT_FALSE(StartupEntryText(QStringLiteral("Meadowlight"), &text, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(StartupEntryText(QStringLiteral("/opt/a\nExec=/bin/evil"), &text, &error));
}

class LaunchAtLogon : public ::testing::Test {
protected:
    void SetUp() override {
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
    EXPECT_TRUE(QString::fromUtf8(file.readAll()).contains(QStringLiteral("\nExec=\"/opt/Meadow light/Meadowlight\"\n")));
    file.close();

    ASSERT_TRUE(SetStartupStub(QStringLiteral("/opt/other/Meadowlight"), &error));  // arming again replaces it
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(file.readAll()).contains(QStringLiteral("\nExec=\"/opt/other/Meadowlight\"\n")));
    file.close();

    EXPECT_TRUE(RemoveStartupStub(&error));
    EXPECT_FALSE(StartupStubExists());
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
    ASSERT_TRUE(QDir().mkpath(config.filePath(QStringLiteral("autostart/Meadowlight.desktop/x"))));
    error.clear();
    EXPECT_FALSE(RemoveStartupStub(&error));
    EXPECT_FALSE(error.isEmpty());
}

}  // namespace
