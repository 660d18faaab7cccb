/*
 * Checks two sources of text values against real files: user settings addressed by application,
 * section and key, and a configuration file read from a folder. The settings tests share a fixture
 * that points the store at a file in a fresh temporary folder, so no test sees what another one
 * saved. The configuration tests redirect nothing and hand a temporary folder of their own
 * straight to the loader.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "platform/settings/ProgramConfig.h"
#include "platform/settings/UserSettings.h"

namespace {

// The folder is a member, so it exists before SetUp names a file in it and is deleted only after
// TearDown has turned the store away from it.
class UserSettingsStore : public ::testing::Test {
protected:
    void SetUp() override { platform::SetUserSettingsFileForTesting(dir.filePath("settings.ini")); }
    void TearDown() override { platform::SetUserSettingsFileForTesting(QString()); }
    QTemporaryDir dir;
};

TEST_F(UserSettingsStore, ReturnsTheDefaultUntilAValueIsSaved) {
    EXPECT_EQ(platform::GetSetting(platform::kAppTitle, "startup", "item", "Scenery"), "Scenery");
    ASSERT_TRUE(platform::SaveSetting(platform::kAppTitle, "startup", "item", "background"));
    EXPECT_EQ(platform::GetSetting(platform::kAppTitle, "startup", "item", "Scenery"), "background");
}

TEST_F(UserSettingsStore, ComparesApplicationSectionAndKeyWithoutCase) {
    ASSERT_TRUE(platform::SaveSetting("Meadowlight Player", "didyouknow", "1", "False"));
    // The fallback "True" differs from the saved "False", so a lookup that misses because of
    // letter case cannot pass unnoticed.
    EXPECT_EQ(platform::GetSetting("MEADOWLIGHT PLAYER", "DidYouKnow", "1", "True"), "False");
    // Another application keeps its own keys.
    EXPECT_EQ(platform::GetSetting(platform::kRecorderApp, "DidYouKnow", "1", "True"), "True");
}

TEST_F(UserSettingsStore, KeepsValuesAsTextIncludingSeparators) {
    const QString folder = "/home/user/My Pictures/";
    ASSERT_TRUE(platform::SaveSetting(platform::kAppTitle, "tempKey", "defdir", folder));
    EXPECT_EQ(platform::GetSetting(platform::kAppTitle, "tempkey", "DEFDIR"), folder);
    ASSERT_TRUE(platform::SaveSetting(platform::kAppTitle, "a/b", "c\\d", "x"));
    EXPECT_EQ(platform::GetSetting(platform::kAppTitle, "a/b", "c\\d"), "x");
    // A store that joined section and key into one path could mix up "a/b" with section "a" and
    // key "b"; this lookup must find nothing.
    EXPECT_EQ(platform::GetSetting(platform::kAppTitle, "a", "b"), "");
}

TEST(ProgramConfigFile, IsCreatedWithDefaultsAndOwnerOnlyMode) {
    QTemporaryDir dir;
    const auto config = platform::LoadProgramConfig(dir.path());
    EXPECT_EQ(config.databasePassword, "Ploverkintashmedgo");
    const QString path = dir.filePath("Meadowlight.conf");
    ASSERT_TRUE(QFile::exists(path));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask drops the file type bits from st_mode, leaving the permissions: 0600 is read and
    // write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(ProgramConfigFile, ReadsValuesThatTheUserChanged) {
    QTemporaryDir dir;
    QFile f(dir.filePath("Meadowlight.conf"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The address is written with a trailing slash and expected back without it. The script entry
    // is left out, so its value has to come from the defaults.
    f.write("[Meadowlight]\nDatabasePassword=other\nUpdateServer=https://example.org/\n");
    f.close();
    const auto config = platform::LoadProgramConfig(dir.path());
    EXPECT_EQ(config.databasePassword, "other");
    EXPECT_EQ(config.updateServer, "https://example.org");
    EXPECT_EQ(config.fileScript, platform::DefaultProgramConfig().fileScript);
}

}  // namespace
