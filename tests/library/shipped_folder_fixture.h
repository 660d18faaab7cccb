#pragma once
// A small program folder made by the content builder, with its database open as the program's
// connection and environment "1" current. Every test puts the program's state back.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "content/ContentBuilder.h"
#include "platform/settings/ProgramConfig.h"
#include "platform/settings/ProgramFolder.h"
#include "state/ProgramState.h"

namespace librarytest {

class ShippedFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        content::BuildProgramFolder(dir_.path().toStdString(), {});
        platform::SetProgramFolderForTesting(dir_.path());
        platform::ReloadConfig();
        ml::oConn = platform::db::Connection::open(dir_.filePath("main.mdb").toStdString(),
                                                   platform::Config().databasePassword.toStdString());
        ml::sCurrentEnvKey = "1";
    }
    void TearDown() override
    {
        ml::sCurrentEnvKey.clear();
        ml::sCurrentSoundKey.clear();
        ml::sCurrentSoundName.clear();
        ml::sCurrentCategory.clear();
        ml::oConn.reset();
        platform::SetProgramFolderForTesting({});
    }

    QTemporaryDir dir_;
};

}  // namespace librarytest
