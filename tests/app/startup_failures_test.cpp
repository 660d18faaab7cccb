// What the start-up does when a file it needs cannot be fetched, when the sound output cannot be
// opened, and when a failure it does not absorb ends it.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "startup_fixture.h"

namespace {

using startup_test::StartupTest;

// Finds the part anywhere in a prompt, unlike PromptShown, which matches only the start. An empty
// list gives false, so an EXPECT_FALSE on it also passes when nothing was shown.
bool AnyPromptContains(const std::vector<QString>& prompts, const QString& part) {
    for (const QString& p : prompts)
        if (p.contains(part)) return true;
    return false;
}

TEST_F(StartupTest, MissingDatabaseWithTheServerUnreachableSaysSoAndEndsTheProgram) {
    // Without the file the start has to fetch it, and the closed port makes that fetch fail
    // without any outside network.
    ASSERT_TRUE(QFile::remove(Path("main.mdb")));
    EXPECT_EQ(ml::startup::LoadMainWindow(*form), ml::startup::LoadResult::Ended);
    EXPECT_TRUE(AnyPromptContains(Prompts(), "could not download its database"));
    EXPECT_FALSE(AnyPromptContains(Prompts(), "sound output"));
    EXPECT_EQ(programEnds, 1);
    EXPECT_FALSE(form->isVisible());
    // Nothing half-fetched is left where the database belongs.
    for (const QString& f : QDir(folder).entryList(QDir::Files)) EXPECT_FALSE(f.startsWith("main.mdb")) << f.toStdString();
    // A failed database fetch opens no help page, unlike the sound output failure below.
    EXPECT_TRUE(opened.empty());
}

TEST_F(StartupTest, FailedFetchOfThePlaceholderSaysSoInsteadOfBlamingTheSoundOutput) {
    ASSERT_TRUE(QFile::remove(Path("snd/buffer.msf")));
    // vbOK accepts the offered download, so the fetch is tried and fails; vbCancel in the next
    // test declines it and leads to the sound output message instead. Answers have to be queued
    // before Run().
    answers->answer(ml::vbOK);
    EXPECT_EQ(Run(), ml::startup::InitResult::ProgramEnded);
    const std::vector<QString> prompts = Prompts();
    // Guards the two indexed reads below: the question comes first, the failure report second.
    ASSERT_GE(prompts.size(), 2u);
    EXPECT_EQ(prompts[0], ml::startup::MissingPlaceholderPrompt());
    EXPECT_TRUE(prompts[0].contains("127.0.0.1"));
    EXPECT_TRUE(prompts[1].startsWith("Meadowlight could not download the missing core file snd/buffer.msf"));
    EXPECT_FALSE(AnyPromptContains(prompts, ml::startup::NoSoundOutputMessage()));
    EXPECT_FALSE(QFileInfo::exists(Path("snd/buffer.msf")));
    EXPECT_EQ(programEnds, 1);
}

// No channel can be made: the message names the sound output (no other runtime to install), the
// help page opens and the program ends through its exit.
TEST_F(StartupTest, SoundOutputThatCannotBeOpenedIsReportedAndEndsTheProgram) {
    struct Case {
        const char* name;
        // The fixture is passed in so that a lambda without captures can reach its folder and
        // answers.
        std::function<void(StartupTest&)> prepare;
    };
    const Case cases[] = {
        {"no device", [](StartupTest&) {
             // An empty pointer stands for a device that cannot be opened. ResetStartupGlobals()
             // removes this factory again before the next case.
             ml::engine::SetDeviceFactory([](const platform::sound::DeviceList&, int) {
                 return std::unique_ptr<platform::sound::Device>();
             });
         }},
        {"placeholder fetch declined", [](StartupTest& t) {
             QFile::remove(t.Path("snd/buffer.msf"));
             t.answers->answer(ml::vbCancel);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework has already run SetUp once, so each round first takes that state down and
        // builds a fresh one; the framework's own TearDown ends the last round. prepare has to
        // come after SetUp, which would otherwise restore the placeholder and drop the device
        // factory.
        TearDown();
        SetUp();
        c.prepare(*this);
        EXPECT_EQ(Run(), ml::startup::InitResult::ProgramEnded);
        ASSERT_FALSE(Prompts().empty());
        EXPECT_EQ(Prompts().back(), ml::startup::NoSoundOutputMessage());
        EXPECT_FALSE(Prompts().back().contains("DirectX"));
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0], ml::startup::SoundHelpAddress());
        EXPECT_TRUE(opened[0].startsWith("http://127.0.0.1:"));
        EXPECT_EQ(programEnds, 1);
        // A completed start leaves Timer1 enabled, so this shows that the failed one left it
        // unarmed.
        EXPECT_FALSE(ml::engine::Timer1().Enabled());
    }
}

TEST_F(StartupTest, FailureTheSequenceDoesNotAbsorbIsShownWithItsTextAndEndsTheProgram) {
    startup_test::SetConfKey(folder, "DatabasePassword", "not-the-password");
    // SetUp has already loaded the configuration, so the changed key takes effect only after this
    // reload.
    platform::ReloadConfig();
    EXPECT_EQ(ml::startup::LoadMainWindow(*form), ml::startup::LoadResult::Ended);
    ASSERT_EQ(Prompts().size(), 1u);
    EXPECT_FALSE(Prompts()[0].isEmpty());
    // The message may explain the failure but must not repeat the configured password.
    EXPECT_FALSE(Prompts()[0].contains("not-the-password"));
    EXPECT_EQ(programEnds, 1);
    EXPECT_FALSE(form->isVisible());
}

TEST_F(StartupTest, DownloaderThatFailsItsSignatureIsDeletedAndNeverInstalled) {
    QFile fresh(Path("_MeadowlightFetch"));
    ASSERT_TRUE(fresh.open(QIODevice::WriteOnly));
    // If it were run in the program folder, the script would leave a file named ran there, which
    // the test looks for below.
    fresh.write("#!/bin/sh\ntouch ran\n");
    fresh.close();
    QFile sig(Path("_MeadowlightFetch.sig"));
    ASSERT_TRUE(sig.open(QIODevice::WriteOnly));
    // The signature file is present but was not made by signing the script, so the rejection comes
    // from its content, not from its absence.
    sig.write(QByteArray(64, 'x'));
    sig.close();
    // A rejected downloader does not end the start: it is deleted and reported, and the sequence
    // completes.
    ASSERT_EQ(Run(), ml::startup::InitResult::Completed);
    EXPECT_FALSE(QFileInfo::exists(Path("_MeadowlightFetch")));
    EXPECT_FALSE(QFileInfo::exists(Path("MeadowlightFetch")));
    EXPECT_FALSE(QFileInfo::exists(Path("ran")));
    EXPECT_TRUE(AnyPromptContains(Prompts(), "_MeadowlightFetch"));
}

}  // namespace
