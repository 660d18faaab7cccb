// The Sounds menu reaches the sound library's commands.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QTimer>

#include "app/frame_fixture.h"
#include "store/database.h"

using frame_test::FrameTest;

TEST_F(FrameTest, TheSoundsMenuRenamesTheSelectedSoundInEveryEnvironment)
{
    ml::sCurrentEnvKey = "1";
    const auto sounds = store::ReadSounds(*ml::oConn, "1");
    ASSERT_FALSE(sounds.empty());
    ml::sCurrentSoundKey = sounds.front().pk;
    ml::sCurrentSoundName = sounds.front().b;
    ml::ui::ScriptedAnswers answers;
    // The answer is queued first because the rename asks for the new name while trigger() is still
    // running.
    answers.type("Meadow Lark at Dawn");
    auto* rename = form->findChild<QAction*>("mnuRenameSound");
    ASSERT_NE(rename, nullptr);
    rename->trigger();
    // One rename has to reach the row with this pk in each environment's table, not just in the
    // current environment "1".
    for (const auto& env : store::ReadEnvironments(*ml::oConn))
        EXPECT_EQ(store::ReadSound(*ml::oConn, env.b, sounds.front().pk)->b, "Meadow Lark at Dawn");
}

TEST_F(FrameTest, SoundsImportOpensTheFileDialogForSoundFiles)
{
    bool seen = false;
    // trigger() below blocks in the dialog, so the timer is armed first and fires inside the
    // dialog's event loop; reject() then lets trigger() return.
    QTimer::singleShot(100, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        seen = dialog != nullptr && dialog->windowTitle() == "Open files...";
        if (dialog) dialog->reject();
    });
    form->findChild<QAction*>("mnuImportSound")->trigger();
    EXPECT_TRUE(seen);
}
