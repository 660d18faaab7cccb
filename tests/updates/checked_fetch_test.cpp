// The start-up's checked fetches against a real server on 127.0.0.1: a fetched database, sound or
// downloader is kept only when its checks pass; otherwise nothing at the target changes and no
// temporary file is left.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "content/ContentBuilder.h"
#include "platform/crypto/Signature.h"
#include "platform/crypto/SignedFile.h"
#include "platform/database/Database.h"
#include "platform/http/LocalServer.h"
#include "platform/settings/ProgramConfig.h"
#include "platform/settings/ProgramFolder.h"
#include "store/schema.h"
#include "updates/CheckedFetch.h"
#include "version.h"

using namespace ml::updates;
using platform::crypto::GenerateKeyPair;
using platform::crypto::KeyPair;
using platform::crypto::SignHex;
using testhttp::LocalServer;
using testhttp::readFile;
using testhttp::writeFile;

namespace {

// Written to the settings file as DatabasePassword and used to make the databases that should
// open; the wrong-password case makes its database with another text.
const std::string kPassword = "test-password";

// Joins a temporary program folder, a local server and two key pairs. A test serves or places
// files, calls the code under test, then compares the result, its message and the folder's whole
// listing, so a leftover file fails the test as surely as a wrong answer.
class CheckedFetchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(program.isValid());
        ASSERT_TRUE(scratch.isValid());
        // The server and the keys are members, so they exist before SetUp runs and their address
        // and public key can go into the settings here.
        writeConfig(keys.publicKeyHex);
    }
    // The folder override and the loaded settings are not part of the fixture, while the temporary
    // folder is deleted with it. Both are reset here so that the next test does not start from a
    // folder that is gone.
    void TearDown() override {
        platform::SetProgramFolderForTesting(QString());
        platform::ReloadConfig();
    }
    // Can be called again within a test: it rewrites the three settings and reloads them, which is
    // how tests switch to an empty public key.
    void writeConfig(const std::string& publicKey) {
        {
            // The inner block matters: QSettings writes its pending values when it is destroyed,
            // so the file is complete before ReloadConfig reads it.
            QSettings ini(program.filePath("Meadowlight.conf"), QSettings::IniFormat);
            ini.beginGroup("Meadowlight");
            ini.setValue("DatabasePassword", QString::fromStdString(kPassword));
            ini.setValue("UpdateServer", QString::fromStdString(server.base()));
            ini.setValue("PublicKey", QString::fromStdString(publicKey));
            ini.endGroup();
        }
        platform::SetProgramFolderForTesting(program.path());
        platform::ReloadConfig();
    }
    std::string inProgram(const char* name) const { return program.filePath(name).toStdString(); }
    // The names in the program folder (or a subfolder), sorted and joined by blanks; the folder of
    // downloads in progress counts only when something was left in it.
    std::string programEntries(const char* sub = "") const {
        QStringList names = QDir(program.filePath(sub))
                                .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
        // An absent folder counts as empty too. If something was left in .partial, its name stays
        // in the list and the comparison with the expected names fails.
        if (QDir(program.filePath(".partial")).isEmpty()) names.removeAll(".partial");
        return names.join(' ').toStdString();
    }

    // The bytes of a new database made with the password; withMaster false leaves out every table
    // but one of its own.
    std::string makeDatabase(const std::string& password, bool withMaster = true) {
        // The counter gives each call a new path, because one test may make several databases: the
        // refusal test's case list uses db1 to db4 and the block after it db5.
        const std::string path = scratch.filePath(QString("db%1.mdb").arg(++made_)).toStdString();
        {
            // The connection is closed at the end of this block, before the file's bytes are read,
            // so that they are those of a finished database.
            auto conn = platform::db::Connection::create(path, password);
            if (withMaster)
                store::CreateFixedTables(*conn);
            else
                conn->execute("create table other (a Long)");
        }
        return readFile(path);
    }
    // Serves the body and, at the same address plus .sig, a manifest made from that body, the
    // role, the version and the signer's private key. The defaults describe a database of this
    // build's version, so a test changes just the part it wants refused.
    void serveSigned(const std::string& file, const std::string& body, const KeyPair& signer,
                     const char* role = platform::crypto::kRoleDatabase, const char* version = MEADOWLIGHT_VERSION_TEXT) {
        server.serve("/Meadowlight/" + file, body);
        server.serve("/Meadowlight/" + file + ".sig", platform::crypto::SignManifest(body, role, version, signer.privateKeyHex));
    }
    // Places a downloader and its manifest in the program folder, as the start-up finds them.
    void placeSigned(const char* name, const std::string& body, const KeyPair& signer,
                     const char* role = platform::crypto::kRoleDownloader, const char* version = "99.0.0") {
        writeFile(inProgram(name), body);
        writeFile(inProgram(name) + ".sig", platform::crypto::SignManifest(body, role, version, signer.privateKeyHex));
    }

    // Downloads are expected in program, and databases and sounds are prepared in scratch, so
    // preparing them does not disturb the listing of the program folder.
    QTemporaryDir program;
    QTemporaryDir scratch;
    LocalServer server;
    KeyPair keys = GenerateKeyPair();
    // A second valid pair whose public key is not in the settings: its signatures are well formed
    // but made by the wrong signer.
    KeyPair stranger = GenerateKeyPair();
    int made_ = 0;
};

}  // namespace

TEST_F(CheckedFetchTest, DatabaseIsKeptWhenSignedAndItOpensWithThePassword) {
    serveSigned("main.wav", makeDatabase(kPassword), keys);
    const auto r = FetchDatabase(program.filePath("main.mdb"));
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_TRUE(r.message.isEmpty());
    // Opening the stored file with the password and reading master repeats, from outside, what the
    // fetch must have established before keeping it.
    auto conn = platform::db::Connection::open(inProgram("main.mdb"), kPassword);
    EXPECT_NO_THROW(conn->execute("select * from master"));
    conn.reset();
    EXPECT_EQ(programEntries(), "Meadowlight.conf main.mdb");
    struct stat st {};
    ASSERT_EQ(::stat(inProgram("main.mdb").c_str(), &st), 0);
    // The mask covers the permissions of group and others: mode 0600 leaves 0 and passes, while
    // 0644 leaves 0044 and fails.
    EXPECT_EQ(st.st_mode & 0077, 0u);
}

// Each case spoils one thing and expects the message to name it. The bodies with a wrong password,
// no database or no master table are signed with the right key, so they pass the signature check
// and must be stopped by the check of their contents.
TEST_F(CheckedFetchTest, DatabaseThatFailsAnyCheckIsNeverStored) {
    struct Case {
        const char* what;
        std::string body;
        const KeyPair* signer;
        bool serveSignature;
        const char* messagePart;
    } cases[] = {
        {"signed by another key", makeDatabase(kPassword), &stranger, true, "signature"},
        {"made with another password", makeDatabase("other password"), &keys, true, "password"},
        {"not a database", "<html>this is not a database</html>", &keys, true, "not a database"},
        {"no settings table", makeDatabase(kPassword, false), &keys, true, "master"},
        {"no signature offered", makeDatabase(kPassword), &keys, false, "signature"},
    };
    // The right database signed as a program is refused too.
    {
        // Key, password and tables are all right here; the role in the manifest is the sole reason
        // for the refusal.
        const std::string body = makeDatabase(kPassword);
        serveSigned("main.wav", body, keys, platform::crypto::kRolePlayer);
        const auto r = FetchDatabase(program.filePath("main.mdb"));
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.message.contains("signed as the player")) << r.message.toStdString();
        EXPECT_EQ(programEntries(), "Meadowlight.conf");
    }
    // The cases share one target without clearing it between them, since each one ends by checking
    // that the folder holds nothing but the settings file. The case without a signature serves a
    // 404 explicitly, as the same address answered with a manifest in the case before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.serve("/Meadowlight/main.wav", c.body);
        if (c.serveSignature)
            server.serve("/Meadowlight/main.wav.sig", platform::crypto::SignManifest(c.body, platform::crypto::kRoleDatabase,
                                                                                     MEADOWLIGHT_VERSION_TEXT,
                                                                                     c.signer->privateKeyHex));
        else
            server.serve("/Meadowlight/main.wav.sig", "not found", 404);
        const auto r = FetchDatabase(program.filePath("main.mdb"));
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.message.contains(c.messagePart)) << r.message.toStdString();
        EXPECT_EQ(programEntries(), "Meadowlight.conf");
    }
}

// A missing database is filled only with one at least as new as the database this build ships:
// an older one, however well signed, lacks what this build expects of its tables.
TEST_F(CheckedFetchTest, DatabaseOlderThanThisBuildsOwnIsNeverStored) {
    const struct {
        const char* version;
        bool kept;
    } cases[] = {
        {"1.0", false},
        {"0.0.1", false},
        {MEADOWLIGHT_VERSION_TEXT, true},
        {"999.0", true},
    };
    // The accepted boundary case below uses the build's version text, so it tests the boundary
    // only while the shipped database's version is the same text.
    ASSERT_STREQ(kDatabaseVersion, MEADOWLIGHT_VERSION_TEXT);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        // A kept database from the case before would still be at the target; removing it makes
        // each fetch start with the database missing.
        QFile::remove(program.filePath("main.mdb"));
        serveSigned("main.wav", makeDatabase(kPassword), keys, platform::crypto::kRoleDatabase, c.version);
        const auto r = FetchDatabase(program.filePath("main.mdb"));
        // The version equal to the build's own is kept, unlike for programs and downloaders, where
        // an equal version is refused as not newer.
        EXPECT_EQ(r.ok, c.kept) << r.message.toStdString();
        if (c.kept) {
            EXPECT_EQ(programEntries(), "Meadowlight.conf main.mdb");
        } else {
            EXPECT_TRUE(r.message.contains(QStringLiteral("older than"))) << r.message.toStdString();
            EXPECT_TRUE(r.message.contains(QString::fromLatin1(c.version))) << r.message.toStdString();
            EXPECT_EQ(programEntries(), "Meadowlight.conf");
        }
    }
}

TEST_F(CheckedFetchTest, DatabaseFetchFailsClearlyWithoutAServerOrAKey) {
    {
        // Stands in for a server that cannot be reached; the settings point to it for this block,
        // so the fixture's own server sees no request.
        testhttp::RefusingPort port;
        QSettings ini(program.filePath("Meadowlight.conf"), QSettings::IniFormat);
        ini.setValue("Meadowlight/UpdateServer", QString::fromStdString(port.base()));
        // ini is still alive when the settings are reloaded, so its change has to be written out
        // explicitly first.
        ini.sync();
        platform::ReloadConfig();
        const auto r = FetchDatabase(program.filePath("main.mdb"));
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.message.contains("update server")) << r.message.toStdString();
    }
    // Puts the fixture's server address back as well as emptying the key, so the second failure
    // can come only from the missing key.
    writeConfig("");
    serveSigned("main.wav", makeDatabase(kPassword), keys);
    const auto r = FetchDatabase(program.filePath("main.mdb"));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.message.contains("public key")) << r.message.toStdString();
    // A good database and signature are on offer, yet no request may arrive: the key has to be
    // checked before anything is downloaded.
    EXPECT_EQ(server.requests(), 0);
    EXPECT_EQ(programEntries(), "Meadowlight.conf");
}

TEST_F(CheckedFetchTest, PlaceholderSoundIsKeptOnlyWhenItIsAWaveFile) {
    ASSERT_TRUE(QDir(program.path()).mkdir("snd"));
    const std::string wavePath = scratch.filePath("buffer.wav").toStdString();
    // 2205 zero samples at 22050 a second make a tenth of a second of silence.
    ASSERT_TRUE(content::WriteWave(wavePath, 22050, 1, std::vector<float>(2205, 0.0f)));
    const std::string wave = readFile(wavePath);
    const QString target = program.filePath("snd/buffer.msf");

    // The cut-off case keeps the first 60 bytes, so the file still begins like a wave file and
    // looking at its start is not enough. The 404 case sends a perfect wave file, so the status
    // alone must refuse it.
    struct Case {
        const char* what;
        std::string body;
        int status;
    } refused[] = {
        {"an error page", "<html><font>Server busy</font></html>", 200},
        {"a cut-off wave file", wave.substr(0, 60), 200},
        {"a wave file with an error status", wave, 404},
        {"an empty body", "", 200},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        server.serve("/Meadowlight/buffer.wav", c.body, c.status);
        const auto r = FetchPlaceholderSound(target);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.message.isEmpty());
        EXPECT_EQ(programEntries("snd"), "");
    }

    // No signature is served for the sound: the fetch succeeds on the status and the form of the
    // file alone.
    server.serve("/Meadowlight/buffer.wav", wave);
    const auto r = FetchPlaceholderSound(target);
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_EQ(readFile(target.toStdString()), wave);
    EXPECT_EQ(programEntries("snd"), "buffer.msf");
}

TEST_F(CheckedFetchTest, SignedDownloaderIsInstalledExecutable) {
    const std::string program1 = "#!/bin/sh\necho new downloader\n";
    writeFile(inProgram("MeadowlightFetch"), "old downloader");
    // The name with the leading underscore is the downloader waiting to be installed; the name
    // without it is the one in use, which the install replaces.
    placeSigned("_MeadowlightFetch", program1, keys, platform::crypto::kRoleDownloader, "5.0.0");

    const auto r = InstallDownloaderIfPresent(program.path());
    EXPECT_EQ(r.outcome, DownloaderInstall::Installed) << r.message.toStdString();
    EXPECT_EQ(readFile(inProgram("MeadowlightFetch")), program1);
    struct stat st {};
    ASSERT_EQ(::stat(inProgram("MeadowlightFetch").c_str(), &st), 0);
    // All three execute bits must be set: 0755 passes, 0744 gives 0100 and fails.
    EXPECT_EQ(st.st_mode & 0111, 0111u);
    // Its manifest stays beside it and records the installed version.
    EXPECT_EQ(programEntries(), "Meadowlight.conf MeadowlightFetch MeadowlightFetch.sig");
    // The answer 5.0.0 differs from the 1.0 passed in, so it must come from the manifest beside
    // the downloader.
    EXPECT_EQ(platform::crypto::InstalledVersion(inProgram("MeadowlightFetch"), platform::crypto::kRoleDownloader,
                                                 keys.publicKeyHex, "1.0"),
              "5.0.0");

    // The first install used up the waiting file and its manifest, so a second call finds nothing
    // and is not an error.
    EXPECT_EQ(InstallDownloaderIfPresent(program.path()).outcome, DownloaderInstall::NothingToInstall);

    // The same downloader again, or an older one, is a replay: refused.
    for (const char* version : {"5.0.0", "4.9.9"}) {
        // Signed with the right key and role, so the version alone decides: 5.0.0 equals the
        // installed one and 4.9.9 is below it. The body differs from program1, so a wrongly
        // accepted replay would show in the contents.
        placeSigned("_MeadowlightFetch", "#!/bin/sh\necho replayed\n", keys, platform::crypto::kRoleDownloader, version);
        const auto replay = InstallDownloaderIfPresent(program.path());
        EXPECT_EQ(replay.outcome, DownloaderInstall::Rejected);
        EXPECT_TRUE(replay.message.contains("not newer")) << replay.message.toStdString();
        EXPECT_EQ(readFile(inProgram("MeadowlightFetch")), program1);
    }
}

TEST_F(CheckedFetchTest, DownloaderThatFailsItsCheckIsDeletedAndNeverMadeExecutable) {
    struct Case {
        const char* what;
        const KeyPair* signer;  // nullptr: no signature file
        bool tamperAfterSigning;
        const char* role;
        const char* version;
    } cases[] = {
        {"signed by another key", &stranger, false, platform::crypto::kRoleDownloader, "99.0"},
        {"changed after signing", &keys, true, platform::crypto::kRoleDownloader, "99.0"},
        {"without a signature", nullptr, false, platform::crypto::kRoleDownloader, "99.0"},
        {"the player signed as the player", &keys, false, platform::crypto::kRolePlayer, "99.0"},
        {"older than this build", &keys, false, platform::crypto::kRoleDownloader, "0.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Written anew for each case and set to 0644, so an execute bit found afterwards can only
        // have come from the install.
        writeFile(inProgram("MeadowlightFetch"), "old downloader");
        ::chmod(inProgram("MeadowlightFetch").c_str(), 0644);
        // Without a signer no manifest is written. None is left from the case before either,
        // because the listing below requires the rejected file and its .sig to be gone.
        if (c.signer)
            placeSigned("_MeadowlightFetch", "#!/bin/sh\necho bad\n", *c.signer, c.role, c.version);
        else
            writeFile(inProgram("_MeadowlightFetch"), "#!/bin/sh\necho bad\n");
        // Replaces the body but leaves the manifest, which still describes the earlier text.
        if (c.tamperAfterSigning) writeFile(inProgram("_MeadowlightFetch"), "#!/bin/sh\necho worse\n");

        const auto r = InstallDownloaderIfPresent(program.path());
        EXPECT_EQ(r.outcome, DownloaderInstall::Rejected);
        EXPECT_TRUE(r.message.contains("_MeadowlightFetch")) << r.message.toStdString();
        EXPECT_EQ(programEntries(), "Meadowlight.conf MeadowlightFetch");
        EXPECT_EQ(readFile(inProgram("MeadowlightFetch")), "old downloader");
        struct stat st {};
        ASSERT_EQ(::stat(inProgram("MeadowlightFetch").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0111, 0u);
    }
}

TEST_F(CheckedFetchTest, DownloaderIsRejectedWhenNoKeyIsSet) {
    writeConfig("");
    // The signature is genuine and the version 99.0.0 is new enough, so the empty key is what
    // causes the rejection; the waiting file is deleted all the same.
    placeSigned("_MeadowlightFetch", "#!/bin/sh\n", keys);
    EXPECT_EQ(InstallDownloaderIfPresent(program.path()).outcome, DownloaderInstall::Rejected);
    EXPECT_EQ(programEntries(), "Meadowlight.conf");
}

TEST_F(CheckedFetchTest, ServerAddressIsTheBaseAndTheProductFolder) {
    // The base is the UpdateServer setting, which the fixture filled with the local server's
    // address.
    EXPECT_EQ(ServerAddress("main.wav"), QString::fromStdString(server.base()) + "/Meadowlight/main.wav");
}

TEST_F(CheckedFetchTest, ProgramFileIsKeptExecutableOnlyWhenItsSignatureVerifies) {
    writeFile(inProgram("_Meadowlight"), "older program");
    ::chmod(inProgram("_Meadowlight").c_str(), 0644);
    // The literal is split because a hex escape takes in all hex digits that follow: unsplit, the
    // E would join it as \x7fE, which does not fit in a char.
    const std::string good = "\x7f" "ELF new program";

    // The installed program has no manifest beside it, and the case that offers this build's
    // version must still be refused as not newer.
    writeFile(inProgram("Meadowlight"), "installed program");
    const auto fetch = [&] {
        // The first path is where the download goes; the last is the installed program that its
        // version is measured against.
        return FetchProgram("_Meadowlight", program.filePath("_Meadowlight"), platform::crypto::kRolePlayer,
                            program.filePath("Meadowlight"));
    };
    struct Case {
        const char* what;
        std::string body;
        const KeyPair* signer;
        const char* role;
        const char* version;
        const char* reason;
    } refused[] = {
        {"signed by another key", good, &stranger, platform::crypto::kRolePlayer, "99.0", "signature"},
        {"signed for the downloader", good, &keys, platform::crypto::kRoleDownloader, "99.0", "signed as the downloader"},
        {"the installed version again", good, &keys, platform::crypto::kRolePlayer, MEADOWLIGHT_VERSION_TEXT, "not newer"},
        {"an older version", good, &keys, platform::crypto::kRolePlayer, "0.9", "not newer"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        serveSigned("_Meadowlight", c.body, *c.signer, c.role, c.version);
        const auto r = fetch();
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.message.contains(c.reason)) << r.message.toStdString();
        // A refused download must leave the earlier waiting program untouched, unlike a rejected
        // downloader, which is deleted. The listing also shows that no manifest was stored for it.
        EXPECT_EQ(readFile(inProgram("_Meadowlight")), "older program");
        EXPECT_EQ(programEntries(), "Meadowlight Meadowlight.conf _Meadowlight");
    }

    serveSigned("_Meadowlight", good, keys, platform::crypto::kRolePlayer, "99.0");
    const auto r = fetch();
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_EQ(readFile(inProgram("_Meadowlight")), good);
    struct stat st {};
    ASSERT_EQ(::stat(inProgram("_Meadowlight").c_str(), &st), 0);
    // The file was set to 0644 at the start, so the execute bits must come from the successful
    // fetch.
    EXPECT_EQ(st.st_mode & 0111, 0111u);
    // The manifest goes beside it, for the downloader that puts it in place.
    EXPECT_EQ(platform::crypto::CheckSignedFile(good, readFile(inProgram("_Meadowlight.sig")), keys.publicKeyHex,
                                                platform::crypto::kRolePlayer, platform::crypto::VersionRule::NewerThan,
                                                MEADOWLIGHT_VERSION_TEXT),
              "");
}
