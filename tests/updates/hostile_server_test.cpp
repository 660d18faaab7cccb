// The player's checked fetches against an update server that misbehaves on purpose: each answer
// leaves the installed files as they were and no temporary file behind, ends within its deadline
// and says why. A fetch on the user-interface thread keeps events flowing and stops when asked.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <chrono>

#include "platform/crypto/Signature.h"
#include "platform/crypto/SignedFile.h"
#include "platform/database/Database.h"
#include "platform/http/Http.h"
#include "platform/http/LocalServer.h"
#include "platform/settings/ProgramConfig.h"
#include "platform/settings/ProgramFolder.h"
#include "store/schema.h"
#include "updates/CheckedFetch.h"
#include "version.h"

using namespace ml::updates;
using platform::crypto::kRoleDatabase;
using platform::crypto::kRoleDownloader;
using platform::crypto::kRolePlayer;
using platform::crypto::SignManifest;
using testhttp::LocalServer;
using testhttp::readFile;
using testhttp::Reply;
using testhttp::writeFile;

namespace {

// A local server answers with a file and its .sig manifest, and FetchProgram or FetchDatabase must
// refuse each bad pair without touching a temporary program folder. Every test has its own key
// pair: the public key goes into the settings the fetch reads, and the private key signs the
// manifests. After each refusal the tests compare the reason, the time taken, the files in the
// folder and the contents of .partial, where transfers in progress are kept. The last test covers
// the cleaning of that folder by RemoveLeftoverDownloads.
const std::string kPassword = "test-password";
// Replaces the normal deadline so that the trickled and endless bodies end soon. The tests allow
// four seconds on top, so a fetch must return in less than (3 + 4) * 1000 = 7000 ms.
constexpr long kDeadlineSeconds = 3;

// Starts from an installed player 2.0.0 with a valid manifest and no database, so any further file
// in the folder was put there by a fetch.
class HostileServer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(program.isValid());
        {
            // The block destroys the settings object, which writes the values to the file before
            // the reload below reads them.
            QSettings ini(program.filePath("Meadowlight.conf"), QSettings::IniFormat);
            ini.beginGroup("Meadowlight");
            ini.setValue("DatabasePassword", QString::fromStdString(kPassword));
            ini.setValue("UpdateServer", QString::fromStdString(server.base()));
            // Must be the partner of the private key used for signing, or every manifest would
            // fail on its signature and the cases would no longer reach their own reasons.
            ini.setValue("PublicKey", QString::fromStdString(keys.publicKeyHex));
            ini.endGroup();
        }
        platform::SetProgramFolderForTesting(program.path());
        platform::ReloadConfig();
        // The installed player, with the manifest of its version.
        writeFile(inProgram("Meadowlight"), installedPlayer);
        // This manifest sets the installed version, 2.0.0, against which an offered 2.0.0 or 1.9.0
        // is refused as not newer.
        writeFile(inProgram("Meadowlight.sig"), SignManifest(installedPlayer, kRolePlayer, "2.0.0", keys.privateKeyHex));
    }
    void TearDown() override {
        platform::SetProgramFolderForTesting(QString());
        platform::ReloadConfig();
    }
    std::string inProgram(const char* name) const { return program.filePath(name).toStdString(); }
    // Lists files only, so the folder .partial does not appear here; leftovers() looks inside it.
    std::string entries() const {
        return QDir(program.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name).join(' ').toStdString();
    }
    // Also gives an empty text when .partial was never created.
    std::string leftovers() const {
        return QDir(program.filePath(".partial"))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
            .join(' ')
            .toStdString();
    }
    // Builds a real encrypted database under the configured password, so that its bytes are a
    // genuine candidate for the fetch.
    std::string databaseBytes() {
        QTemporaryDir scratch;
        const std::string path = scratch.filePath("db.mdb").toStdString();
        {
            // The connection is closed at the end of this block, before the file is read, so the
            // bytes are complete.
            auto conn = platform::db::Connection::create(path, kPassword);
            store::CreateFixedTables(*conn);
        }
        return readFile(path);
    }

    QTemporaryDir program;
    LocalServer server;
    platform::crypto::KeyPair keys = platform::crypto::GenerateKeyPair();
    // The literal is split after \x7f because E is a hexadecimal digit and would otherwise be
    // taken into the escape.
    const std::string installedPlayer = "\x7f" "ELF installed player 2.0.0";
    const std::string newPlayer = "\x7f" "ELF new player 2.1.0";
};

// What the server answers for the file (its manifest is always the right one for newPlayer as
// the player in version 2.1.0, unless the case says otherwise).
struct Misbehaviour {
    const char* what;
    Reply file;
    std::string manifest;  // empty: the right manifest
    const char* reason;    // a part of the reason given
};

}  // namespace

TEST_F(HostileServer, EveryMisbehaviourLeavesTheInstalledPlayerAndEndsByItsDeadline) {
    platform::http::ScopedDeadlinesForTesting deadlines(kDeadlineSeconds, 2);
    const std::string rightManifest = SignManifest(newPlayer, kRolePlayer, "2.1.0", keys.privateKeyHex);
    // The right bytes, so in the cases that use this reply only the manifest can be the cause of
    // the refusal.
    Reply plain;
    plain.body = newPlayer;
    Reply trickled;
    trickled.trickle = true;
    Reply endless;
    endless.endless = true;
    Reply html;
    html.body = "<!DOCTYPE html><html><body><h1>Welcome</h1></body></html>";
    html.contentType = "text/html";
    // The reply redirects to the very path it is served under, so following it never reaches a
    // file.
    Reply loop;
    loop.status = 302;
    loop.location = "/Meadowlight/_Meadowlight";
    // In the first case the bytes match and 2.1.0 is newer, which leaves the role as the only
    // fault. Cases with an empty manifest get the right one, so there the transfer or the body
    // must fail.
    const Misbehaviour cases[] = {
        {"the right file signed for the downloader", plain, SignManifest(newPlayer, kRoleDownloader, "2.1.0", keys.privateKeyHex),
         "signed as the downloader"},
        {"an older signed version", plain, SignManifest(newPlayer, kRolePlayer, "1.9.0", keys.privateKeyHex), "not newer"},
        {"the installed version again", plain, SignManifest(newPlayer, kRolePlayer, "2.0.0", keys.privateKeyHex), "not newer"},
        {"a body trickled below the deadline", trickled, "", "deadline"},
        {"a body that never ends", endless, "", "deadline"},
        {"an HTML page with status 200", html, "", "not the bytes that were signed"},
        {"a redirect loop", loop, "", "redirected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.serve("/Meadowlight/_Meadowlight", c.file);
        server.serve("/Meadowlight/_Meadowlight.sig", c.manifest.empty() ? rightManifest : c.manifest);
        QElapsedTimer clock;
        clock.start();
        // The last argument is the installed player, whose manifest lies beside it and gives the
        // version to beat.
        const auto r = FetchProgram("_Meadowlight", program.filePath("_Meadowlight"), kRolePlayer,
                                    program.filePath("Meadowlight"));
        const qint64 ms = clock.elapsed();
        EXPECT_FALSE(r.ok);
        // Checking the reason keeps a case from passing because the fetch failed for some
        // unrelated cause.
        EXPECT_TRUE(r.message.contains(c.reason)) << r.message.toStdString();
        // A generous bound: the deadline plus the time to notice it, never the minutes of a
        // transfer without one.
        EXPECT_LT(ms, (kDeadlineSeconds + 4) * 1000);
        // Neither the offered player nor its manifest may appear under the name _Meadowlight.
        EXPECT_EQ(entries(), "Meadowlight Meadowlight.conf Meadowlight.sig");
        EXPECT_EQ(readFile(inProgram("Meadowlight")), installedPlayer);
        EXPECT_EQ(leftovers(), "");
    }
    // The well-behaved answer is kept, with its manifest beside it.
    server.serve("/Meadowlight/_Meadowlight", newPlayer);
    // The same folder that went through all the refusals now accepts a good pair, so the failures
    // left nothing that blocks a later fetch.
    server.serve("/Meadowlight/_Meadowlight.sig", rightManifest);
    const auto r = FetchProgram("_Meadowlight", program.filePath("_Meadowlight"), kRolePlayer, program.filePath("Meadowlight"));
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_EQ(readFile(inProgram("_Meadowlight")), newPlayer);
    EXPECT_EQ(readFile(inProgram("_Meadowlight.sig")), rightManifest);
}

TEST_F(HostileServer, TheDatabaseIsNeverStoredFromAMisbehavingServer) {
    platform::http::ScopedDeadlinesForTesting deadlines(kDeadlineSeconds, 2);
    const std::string db = databaseBytes();
    // The database is signed for the version of this build, and under its own role.
    const std::string rightManifest = SignManifest(db, kRoleDatabase, MEADOWLIGHT_VERSION_TEXT, keys.privateKeyHex);
    Reply plain;
    plain.body = db;
    Reply trickled;
    trickled.trickle = true;
    Reply html;
    html.body = "<html><body>Service unavailable</body></html>";
    Reply loop;
    loop.status = 301;
    loop.location = "/Meadowlight/main.wav";
    // The manifest signed for the player carries the high version 9.0, and the expected reason is
    // still the role.
    const Misbehaviour cases[] = {
        {"the database signed as the player", plain, SignManifest(db, kRolePlayer, "9.0", keys.privateKeyHex),
         "signed as the player"},
        {"a body trickled below the deadline", trickled, "", "deadline"},
        {"an HTML page with status 200", html, "", "not the bytes that were signed"},
        {"a redirect loop", loop, "", "redirected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.serve("/Meadowlight/main.wav", c.file);
        server.serve("/Meadowlight/main.wav.sig", c.manifest.empty() ? rightManifest : c.manifest);
        QElapsedTimer clock;
        clock.start();
        const auto r = FetchDatabase(program.filePath("main.mdb"));
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.message.contains(c.reason)) << r.message.toStdString();
        EXPECT_LT(clock.elapsed(), (kDeadlineSeconds + 4) * 1000);
        // main.mdb did not exist before, so its absence from the list shows that nothing was
        // stored.
        EXPECT_EQ(entries(), "Meadowlight Meadowlight.conf Meadowlight.sig");
        EXPECT_EQ(leftovers(), "");
    }
}

TEST_F(HostileServer, AFetchOnTheWindowThreadKeepsEventsFlowingAndStopsWhenTheWindowCloses) {
    const std::string db = databaseBytes();
    // A trickled body keeps the transfer going long enough for the window to close in the middle
    // of it.
    Reply trickled;
    trickled.trickle = true;
    server.serve("/Meadowlight/main.wav", trickled);
    server.serve("/Meadowlight/main.wav.sig", SignManifest(db, kRoleDatabase, MEADOWLIGHT_VERSION_TEXT, keys.privateKeyHex));

    QWidget window;
    // Must be shown before the fetch starts: the stop condition is that the window is not visible,
    // so a hidden one would ask for a stop from the outset.
    window.show();
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    // At 20 ms a tick, the 600 ms until the window closes have room for about 30, so more than 10
    // leaves a margin for a slow machine.
    ticker.start(20);
    // The user closes the window while the fetch runs.
    QTimer::singleShot(600, &window, [&] { window.close(); });

    QElapsedTimer clock;
    clock.start();
    // This call does not return until the fetch is over, so the ticker and the closing of the
    // window can only run if events are handled inside it.
    const auto r = FetchDatabase(program.filePath("main.mdb"), [&] { return !window.isVisible(); });
    // A stop on request is marked by its own flag; it still counts as not ok and still carries a
    // message.
    EXPECT_TRUE(r.stopped);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.message.isEmpty());
    EXPECT_GT(ticks, 10);  // the timer ran while the transfer did
    // No shortened deadline is set in this test, so the early end has to come from the stop
    // condition.
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(entries(), "Meadowlight Meadowlight.conf Meadowlight.sig");
    EXPECT_EQ(leftovers(), "");
}

TEST_F(HostileServer, LeftoversOfAProgramEndedBySignalGoAndFilesInUseStay) {
    const std::string folder = TemporaryFolder();
    ASSERT_FALSE(folder.empty());
    // The two planted files belong to no open descriptor, as if the program that wrote them had
    // ended.
    writeFile(folder + "/.main.mdb.AbC123", "left by a killed fetch");
    writeFile(folder + "/.buffer.msf.XyZ789", "left too");
    std::string inUse, error;
    // The descriptor stays open on purpose: that is what marks this file as in use.
    const int fd = platform::http::CreateTempFile(inProgram("snd.msf"), folder, inUse, error);
    ASSERT_GE(fd, 0) << error;
    // Counts the two planted files only; the one still held is passed over, as the listing
    // confirms.
    EXPECT_EQ(RemoveLeftoverDownloads(), 2);
    EXPECT_EQ(leftovers(), QFileInfo(QString::fromStdString(inUse)).fileName().toStdString());
    ::close(fd);
    // Nothing but the close lies between the two calls, so it alone turns the remaining file into
    // a leftover.
    EXPECT_EQ(RemoveLeftoverDownloads(), 1);
    EXPECT_EQ(leftovers(), "");
}
