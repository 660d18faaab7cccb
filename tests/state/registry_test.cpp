/*
 * Checks the table of setting keys against a settings file in a temporary folder: the defaults,
 * names that differ only in case, numbers kept as text, and the separation of the player's and the
 * recorder's settings.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "state/Registry.h"
#include "platform/settings/ProgramFolder.h"
#include "platform/settings/UserSettings.h"

namespace {

using namespace ml::registry;

class PlayerSettings : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetUserSettingsFileForTesting(dir.filePath("settings.ini"));
        platform::SetProgramFolderForTesting("/opt/meadow");
    }
    // Both overrides outlive the fixture object, so they are reset here, before the destructor of
    // dir removes the folder they point into.
    void TearDown() override {
        platform::SetUserSettingsFileForTesting(QString());
        platform::SetProgramFolderForTesting(QString());
    }
    QTemporaryDir dir;
};

// The two folder defaults are built from the program folder set in SetUp, with a closing slash:
// "/opt/meadow" gives "/opt/meadow/Images/".
TEST_F(PlayerSettings, EachKeyHasItsDefaultUntilSaved) {
    const struct {
        const Key* key;
        const char* expected;
    } cases[] = {
        {&kStartupItem, "Scenery"},
        {&kTipsAtStart, "True"},
        {&kPictureImportFolder, "/opt/meadow/Images/"},
        {&kFileDialogFolder, "/opt/meadow/"},
        {&kPicturePathsRebuilt, ""},
        {&kSamplerCount, "0"},
        {&kOwnerName, ""},
        {&kRecorderChannels, "1"},
        {&kWaveAutomaticSave, "True"},
    };
    for (const auto& c : cases) EXPECT_EQ(Read(*c.key), QString::fromLatin1(c.expected)) << c.key->section << "/" << c.key->key;
}

TEST_F(PlayerSettings, TipsKeyWrittenInOneCaseIsReadInAnother) {
    // The tips box writes "didyouknow"; the main window reads "DidYouKnow".
    ASSERT_TRUE(platform::SaveSetting("Meadowlight Player", "didyouknow", "1", BoolText(false)));
    // The fallback passed here is "True", so a lookup that missed the differently written section
    // would return true and fail the check.
    EXPECT_FALSE(IsTrueText(platform::GetSetting("Meadowlight Player", "DidYouKnow", "1", "True")));
    EXPECT_FALSE(IsTrueText(Read(kTipsAtStart)));
}

TEST_F(PlayerSettings, SamplerCountIsKeptAsDecimalText) {
    ASSERT_TRUE(Save(kSamplerCount, QString::number(301)));
    EXPECT_EQ(Read(kSamplerCount).toInt(), 301);
}

TEST_F(PlayerSettings, RecorderKeysBelongToTheirOwnApplication) {
    // The same section and key saved under the player's name must not reach the recorder, which
    // still reads its default of 1.
    ASSERT_TRUE(platform::SaveSetting("Meadowlight Player", "StartUp", "Channels", "2"));
    EXPECT_EQ(Read(kRecorderChannels), "1");
}

}  // namespace
