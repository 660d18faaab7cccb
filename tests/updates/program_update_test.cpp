// Updates > "Meadowlight Application" in the main window against a real server on 127.0.0.1: the
// version check, the hand-over of a signed new player to the real downloader, which replaces the
// player and starts it, and the new players that are never run.

#include <QFileInfo>
#include <QMenuBar>
#include <QProcess>
#include <QSettings>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/frame_fixture.h"
#include "platform/crypto/Signature.h"
#include "platform/crypto/SignedFile.h"
#include "platform/http/LocalServer.h"
#include "platform/process/ProcessList.h"
#include "updates/DownloadControl.h"
#include "updates/ProgramUpdate.h"

namespace {

using testhttp::readFile;
using testhttp::writeFile;
namespace crypto = platform::crypto;

// A program that records in ran.txt beside itself that it ran, and which one it was.
std::string StandIn(const std::string& name) { return "#!/bin/sh\necho " + name + " >> \"$(dirname \"$0\")/ran.txt\"\n"; }

// Runs the update command in the real main window, with a script as the installed player and a
// server whose files each test chooses. The script writes its name to ran.txt when run, so a test
// can tell from that file which program was started. Message boxes and window captions are
// recorded while the command works and are checked afterwards.
class ProgramUpdateTest : public frame_test::FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        {
            QSettings ini(folder + "/Meadowlight.conf", QSettings::IniFormat);
            ini.beginGroup("Meadowlight");
            ini.setValue("UpdateServer", QString::fromStdString(server.base()));
            // The public half of the test's own key pair goes into the configuration, so manifests
            // made by sign() are accepted and those made with another key are not.
            ini.setValue("PublicKey", QString::fromStdString(keys.publicKeyHex));
            ini.endGroup();
        }
        platform::ReloadConfig();
        writeProgram("Meadowlight", StandIn("old"));
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        // The command changes the caption while it works and a refused update puts it back, so the
        // title at the end would not show what was displayed. Each change is recorded here
        // instead.
        QObject::connect(form.get(), &QWidget::windowTitleChanged, [this](const QString& t) { captions.push_back(t); });
        captionBefore = form->windowTitle();
    }
    void TearDown() override {
        // A downloader still running must not outlive its folder.
        EXPECT_TRUE(QTest::qWaitFor([] { return !ml::updates::OurDownloaderRuns(); }, 60000));
        FrameTest::TearDown();
    }

    std::string path(const std::string& relative) const { return (folder + "/").toStdString() + relative; }
    bool exists(const std::string& relative) const { return std::filesystem::exists(path(relative)); }
    void writeProgram(const std::string& relative, const std::string& content) {
        writeFile(path(relative), content);
        // Without the execute permission the script could not be started, and a missing ran.txt
        // would prove nothing.
        std::filesystem::permissions(path(relative), std::filesystem::perms(0755));
    }
    // The update server offers this version file and this player with its manifest.
    void offer(const std::string& version, const std::string& program, const std::string& manifest) {
        // The version file and the manifest are set separately, so their versions may differ; one
        // of the refused cases depends on that.
        server.serve("/Meadowlight/CurrentVersion.txt", version);
        server.serve("/Meadowlight/_Meadowlight", program);
        server.serve("/Meadowlight/_Meadowlight.sig", manifest);
    }
    // Signs with the key whose public half is configured. The role and version become part of the
    // manifest, so a case can make just one of them wrong.
    std::string sign(const std::string& data, const char* role, const char* version) const {
        return crypto::SignManifest(data, role, version, keys.privateKeyHex);
    }

    // Updates > "Meadowlight Application", clicked with the mouse.
    void clickGetLatest() {
        QMenuBar* bar = form->menuBar();
        QMenu* menu = bar->findChild<QMenu*>("mnuUpdates");
        ASSERT_NE(menu, nullptr);
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
        // The item's position is asked for only once the menu is visible and laid out. An
        // assertion that fails in this helper ends the helper, not the test that called it.
        ASSERT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }, 5000));
        QAction* item = form->MenuItem("mnuGetLatest");
        ASSERT_NE(item, nullptr);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    }

    bool sawCaption(const QString& caption) const { return std::find(captions.begin(), captions.end(), caption) != captions.end(); }

    testhttp::LocalServer server;
    // Made when the fixture is constructed, so the keys exist before SetUp writes the public one
    // to the configuration.
    crypto::KeyPair keys = crypto::GenerateKeyPair();
    ml::ui::ScriptedAnswers boxes;
    std::vector<QString> captions;
    QString captionBefore;
};

TEST_F(ProgramUpdateTest, TheServersVersionTextIsComparedAsTextWithTheRunningVersion) {
    // The table below is written around 1.8.14. With another running version its cases would no
    // longer mean what their names say.
    ASSERT_EQ(ml::updates::RunningVersionText(), "1.8.14");
    // Blanks, line ends and anything from a comma on are dropped before comparing: "1.8.14,abc\n"
    // gives 1.8.14 and counts as current. Any other text counts as a new version, even the lower
    // 1.8.13, or 1.08.14, which is equal only as numbers.
    const struct {
        const char* name;
        std::string served;
        bool current;
        const char* shown;  // the version text in the caption of a new version
    } cases[] = {
        {"the running version", "1.8.14\r\n", true, nullptr},
        {"the running version between blanks", "   1.8.14  \n", true, nullptr},
        {"the running version before a comma", "1.8.14,abc\n", true, nullptr},
        {"a lower version", "1.8.13\n", false, "1.8.13"},
        {"the running version written otherwise", "1.08.14\n", false, "1.08.14"},
        {"an empty file", "", false, ""},
        {"a server error page", "<p>Not found</font>\n", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The flag stays set after a command, so it is cleared in each round; otherwise the check
        // below would pass on the value left by the round before.
        ml::bAppUpdateRunning = false;
        boxes.clear();
        captions.clear();
        // A round that finds the version current replaces this file with the served text, so each
        // round starts from the same installed copy.
        writeFile(path("CurrentVersion.txt"), "1.8.14\n");
        // The server offers a version file and no program.
        server.serve("/Meadowlight/CurrentVersion.txt", c.served);

        clickGetLatest();

        EXPECT_TRUE(ml::bAppUpdateRunning);
        EXPECT_EQ(programEnds, 0);
        EXPECT_EQ(form->windowTitle(), captionBefore);
        EXPECT_FALSE(exists("_CurrentVersion.txt"));
        EXPECT_FALSE(exists("_Meadowlight"));
        // Has to be an assertion, because front() below must not be called on an empty vector.
        ASSERT_EQ(boxes.prompts().size(), 1u);
        if (c.current) {
            EXPECT_EQ(boxes.prompts().front(), "You have the most current version of Meadowlight.   Version 1.8.14");
            EXPECT_TRUE(captions.empty());
            // The server's copy of the version file takes the place of the installed one.
            EXPECT_EQ(readFile(path("CurrentVersion.txt")), c.served);
        } else {
            // The text in shown is null for the current cases and is read only in this branch. For
            // an empty version the caption ends in the blank after "Meadowlight".
            EXPECT_TRUE(sawCaption(QStringLiteral("Downloading new version of Meadowlight ") + c.shown));
            EXPECT_TRUE(boxes.prompts().front().startsWith(ml::updates::kNotInstalled)) << boxes.prompts().front().toStdString();
        }
    }
}

TEST_F(ProgramUpdateTest, AnUnreachableServerDownloadsAndStartsNothing) {
    testhttp::RefusingPort refusing;
    {
        QSettings ini(folder + "/Meadowlight.conf", QSettings::IniFormat);
        ini.setValue("Meadowlight/UpdateServer", QString::fromStdString(refusing.base()));
    }
    platform::ReloadConfig();
    clickGetLatest();
    // The failure is told in a message box, and the window caption does not change at any time, as
    // the empty list of captions below confirms.
    EXPECT_EQ(boxes.prompts(), std::vector<QString>{"Meadowlight can not connect to Vendomar Server."});
    EXPECT_TRUE(ml::bAppUpdateRunning);
    EXPECT_EQ(programEnds, 0);
    EXPECT_TRUE(captions.empty());
    EXPECT_FALSE(exists("_Meadowlight"));
    EXPECT_EQ(readFile(path("Meadowlight")), StandIn("old"));
}

TEST_F(ProgramUpdateTest, ASignedNewerPlayerIsHandedToTheDownloaderWhichReplacesThePlayerAndStartsIt) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "the downloader's message needs a display";
    const QString built = QStringLiteral(MEADOWLIGHT_PROGRAM_DIR "/MeadowlightFetch");
    ASSERT_TRUE(QFileInfo::exists(built)) << "MeadowlightFetch is not built";
    // The real downloader is put beside the player in the test's folder, so the files it replaces
    // are the test's own.
    ASSERT_TRUE(QFile::copy(built, folder + "/MeadowlightFetch"));
    const std::string fresh = StandIn("new");
    offer("1.8.15\n", fresh, sign(fresh, crypto::kRolePlayer, "1.8.15"));

    // The downloader shows its message on the virtual display, where the test answers it.
    const QByteArray platformBefore = qgetenv("QT_QPA_PLATFORM");
    // A started process inherits the environment, so the downloader opens its window through xcb.
    // This process chose its platform when its application object was made and is not affected;
    // the old value is put back right after the click.
    qputenv("QT_QPA_PLATFORM", "xcb");
    clickGetLatest();
    qputenv("QT_QPA_PLATFORM", platformBefore);

    EXPECT_TRUE(sawCaption("Downloading new version of Meadowlight 1.8.15"));
    EXPECT_TRUE(boxes.prompts().empty());
    // The player ended through its ordinary unload, and the downloader was left running.
    EXPECT_EQ(programEnds, 1);
    EXPECT_TRUE(form->isHidden());
    EXPECT_EQ(readFile(path("CurrentVersion.txt")), "1.8.15\n");

    // The downloader waits for its message to be confirmed before it touches the player. Its window
    // is found by the downloader's process (other tests' windows may share the display), and the
    // key goes to it as the focused window.
    const QString downloader = QFileInfo(folder + "/MeadowlightFetch").canonicalFilePath();
    qint64 pid = 0;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (const platform::process::ProcessInfo& p : platform::process::ListProcesses())
            if (p.exePath == downloader) pid = p.pid;
        return pid != 0;
    }, 30000)) << "the downloader was not started";
    QProcess find;
    // With --sync the search waits for a window to appear, and timeout ends it after 60 seconds.
    // The 70 seconds allowed below are longer, so a search without result finishes with empty
    // output and fails at the window check.
    find.start("timeout", {"60", "xdotool", "search", "--sync", "--onlyvisible", "--pid", QString::number(pid)});
    ASSERT_TRUE(find.waitForFinished(70000));
    // The search prints one window per line; the first is used.
    const QString window = QString::fromLatin1(find.readAllStandardOutput()).split('\n').first().trimmed();
    ASSERT_FALSE(window.isEmpty()) << "the downloader's message did not show";
    // Checked before the key is sent: until the message is confirmed, the old player must be
    // intact and nothing may have been started.
    EXPECT_EQ(readFile(path("Meadowlight")), StandIn("old"));
    EXPECT_FALSE(exists("ran.txt"));
    // Focusing and pressing the key are chained in one call, and --sync holds the key back until
    // the window has the focus.
    ASSERT_EQ(QProcess::execute("xdotool", {"windowfocus", "--sync", window, "key", "Return"}), 0);

    ASSERT_TRUE(QTest::qWaitFor([this] { return exists("ran.txt"); }, 60000)) << "the new player was not started";
    // The shell creates ran.txt before echo writes to it, so the wait above can end on an empty
    // file. The pause lets the text arrive.
    QTest::qWait(50);
    // The exact text also shows that the new player ran once and the old one not at all.
    EXPECT_EQ(readFile(path("ran.txt")), "new\n");
    EXPECT_EQ(readFile(path("Meadowlight")), fresh);
    EXPECT_TRUE(QFileInfo(folder + "/Meadowlight").isExecutable());
    EXPECT_FALSE(exists("_Meadowlight"));
    EXPECT_FALSE(exists("_Meadowlight.sig"));
    // The installed player's manifest records its version: the same player is not taken again.
    EXPECT_EQ(crypto::InstalledVersion(path("Meadowlight"), crypto::kRolePlayer, keys.publicKeyHex, "1.0"), "1.8.15");
}

// Each case spoils one thing in an otherwise good update, and all must end alike: the downloaded
// files gone, the old player untouched, the window still open and one message shown. The rounds
// share one form, server and folder, so each begins by removing what the last one left.
TEST_F(ProgramUpdateTest, ANewPlayerThatFailsItsCheckIsDeletedAndNeverRun) {
    const crypto::KeyPair otherKeys = crypto::GenerateKeyPair();
    const std::string fresh = StandIn("new");
    enum Fault { OtherKey, Tampered, SignedAsDownloader, OlderThanRunning, SameAsRunning, OlderThanInstalled,
                 NoManifest, StaleFileAndNoneOffered, NoDownloader };
    const struct {
        const char* name;
        Fault fault;
    } cases[] = {
        {"signed with another key", OtherKey},
        {"changed after signing", Tampered},
        {"signed as the downloader", SignedAsDownloader},
        {"older than the running player", OlderThanRunning},
        {"the running player's version", SameAsRunning},
        {"older than the installed player's manifest", OlderThanInstalled},
        {"without a manifest", NoManifest},
        {"a file left by an earlier attempt, none offered", StaleFileAndNoneOffered},
        {"a good player but no downloader to hand it to", NoDownloader},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        captions.clear();
        std::filesystem::remove(path("ran.txt"));
        // The manifest of version 1.9.0 from the older-than-installed case would otherwise have
        // later cases refused for that reason, hiding the fault they are about.
        std::filesystem::remove(path("Meadowlight.sig"));
        // A downloader that records that it was started and does nothing else.
        std::filesystem::remove(path("MeadowlightFetch"));
        // If this script were started it would add "downloader" to ran.txt, which is how a wrong
        // hand-over would be noticed.
        if (c.fault != NoDownloader) writeProgram("MeadowlightFetch", StandIn("downloader"));
        // Withdraws the files of the round before. Cases that call offer() replace these answers;
        // the others rely on the 404 for what they do not serve.
        server.serve("/Meadowlight/_Meadowlight", "", 404);
        server.serve("/Meadowlight/_Meadowlight.sig", "", 404);
        switch (c.fault) {
            case OtherKey:
                offer("1.8.15", fresh, crypto::SignManifest(fresh, crypto::kRolePlayer, "1.8.15", otherKeys.privateKeyHex));
                break;
            case Tampered:
                // The manifest is genuine but belongs to other content: "new" was signed and
                // "evil" is served.
                offer("1.8.15", StandIn("evil"), sign(fresh, crypto::kRolePlayer, "1.8.15"));
                break;
            case SignedAsDownloader:
                // Key, content and version are right; only the role is not the player's.
                offer("1.8.15", fresh, sign(fresh, crypto::kRoleDownloader, "1.8.15"));
                break;
            case OlderThanRunning:
                // 1.8.13 differs from 1.8.14 as text, so the download goes ahead, and it is the
                // signed version that has to stop it.
                offer("1.8.13", fresh, sign(fresh, crypto::kRolePlayer, "1.8.13"));
                break;
            case SameAsRunning:
                // Serving 1.8.14 would end the command with the message that the version is
                // current. 1.08.14 gets past the text comparison, so the manifest's 1.8.14 is
                // judged and refused for not being newer.
                offer("1.08.14", fresh, sign(fresh, crypto::kRolePlayer, "1.8.14"));
                break;
            case OlderThanInstalled:
                // The offered 1.8.15 is newer than the running 1.8.14 but older than the 1.9.0
                // recorded for the installed file, so that manifest alone decides.
                crypto::SignFileAs(path("Meadowlight"), crypto::kRolePlayer, "1.9.0", keys.privateKeyHex);
                offer("1.8.15", fresh, sign(fresh, crypto::kRolePlayer, "1.8.15"));
                break;
            case NoManifest:
                server.serve("/Meadowlight/CurrentVersion.txt", "1.8.15");
                server.serve("/Meadowlight/_Meadowlight", fresh);
                break;
            case StaleFileAndNoneOffered:
                // The file left behind is correctly signed and newer, so nothing in it gives cause
                // for refusal. It must still not be used, and must be deleted, because the server
                // answers 404 for the player.
                writeProgram("_Meadowlight", fresh);
                crypto::SignFileAs(path("_Meadowlight"), crypto::kRolePlayer, "1.8.15", keys.privateKeyHex);
                server.serve("/Meadowlight/CurrentVersion.txt", "1.8.15");
                break;
            case NoDownloader:
                offer("1.8.15", fresh, sign(fresh, crypto::kRolePlayer, "1.8.15"));
                break;
        }

        clickGetLatest();

        EXPECT_FALSE(exists("_Meadowlight"));
        EXPECT_FALSE(exists("_Meadowlight.sig"));
        EXPECT_EQ(readFile(path("Meadowlight")), StandIn("old"));
        // The count is not reset between rounds, so zero covers the earlier ones too.
        EXPECT_EQ(programEnds, 0);
        EXPECT_FALSE(form->isHidden());
        EXPECT_EQ(form->windowTitle(), captionBefore);
        // The version texts served here have no line end, so the file's content can be appended to
        // the caption as it is. A match also shows that the version file was replaced although the
        // player was refused.
        const std::string offered = readFile(path("CurrentVersion.txt"));
        EXPECT_TRUE(sawCaption(QStringLiteral("Downloading new version of Meadowlight ") + QString::fromStdString(offered)))
            << offered;
        ASSERT_EQ(boxes.prompts().size(), 1u);
        EXPECT_TRUE(boxes.prompts().front().startsWith(ml::updates::kNotInstalled)) << boxes.prompts().front().toStdString();
        // Neither the downloader nor the new player ran.
        QTest::qWait(200);
        // That something did not happen cannot be waited for; the pause gives a wrongly started
        // program time to leave its line.
        EXPECT_FALSE(exists("ran.txt")) << readFile(path("ran.txt"));
    }
}

}  // namespace
