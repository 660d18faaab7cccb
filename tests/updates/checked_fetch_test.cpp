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
#include "platform/database/Database.h"
#include "platform/http/LocalServer.h"
#include "platform/settings/ProgramConfig.h"
#include "platform/settings/ProgramFolder.h"
#include "store/schema.h"
#include "updates/CheckedFetch.h"

using namespace ml::updates;
using platform::crypto::GenerateKeyPair;
using platform::crypto::KeyPair;
using platform::crypto::SignHex;
using testhttp::LocalServer;
using testhttp::readFile;
using testhttp::writeFile;

namespace {

const std::string kPassword = "test-password";

class CheckedFetchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(program.isValid());
        ASSERT_TRUE(scratch.isValid());
        writeConfig(keys.publicKeyHex);
    }
    void TearDown() override {
        platform::SetProgramFolderForTesting(QString());
        platform::ReloadConfig();
    }
    void writeConfig(const std::string& publicKey) {
        {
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
    // The names in the program folder (or a subfolder), sorted and joined by blanks.
    std::string programEntries(const char* sub = "") const {
        return QDir(program.filePath(sub))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)
            .join(' ')
            .toStdString();
    }

    // The bytes of a new database made with the password; withMaster false leaves out every table
    // but one of its own.
    std::string makeDatabase(const std::string& password, bool withMaster = true) {
        const std::string path = scratch.filePath(QString("db%1.mdb").arg(++made_)).toStdString();
        {
            auto conn = platform::db::Connection::create(path, password);
            if (withMaster)
                store::CreateFixedTables(*conn);
            else
                conn->execute("create table other (a Long)");
        }
        return readFile(path);
    }
    void serveSigned(const std::string& file, const std::string& body, const KeyPair& signer) {
        server.serve("/Meadowlight/" + file, body);
        server.serve("/Meadowlight/" + file + ".sig", SignHex(body, signer.privateKeyHex) + "\n");
    }

    QTemporaryDir program;
    QTemporaryDir scratch;
    LocalServer server;
    KeyPair keys = GenerateKeyPair();
    KeyPair stranger = GenerateKeyPair();
    int made_ = 0;
};

}  // namespace

TEST_F(CheckedFetchTest, DatabaseIsKeptWhenSignedAndItOpensWithThePassword) {
    serveSigned("main.wav", makeDatabase(kPassword), keys);
    const auto r = FetchDatabase(program.filePath("main.mdb"));
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_TRUE(r.message.isEmpty());
    auto conn = platform::db::Connection::open(inProgram("main.mdb"), kPassword);
    EXPECT_NO_THROW(conn->execute("select * from master"));
    conn.reset();
    EXPECT_EQ(programEntries(), "Meadowlight.conf main.mdb");
    struct stat st {};
    ASSERT_EQ(::stat(inProgram("main.mdb").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);
}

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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.serve("/Meadowlight/main.wav", c.body);
        if (c.serveSignature)
            server.serve("/Meadowlight/main.wav.sig", SignHex(c.body, c.signer->privateKeyHex));
        else
            server.serve("/Meadowlight/main.wav.sig", "not found", 404);
        const auto r = FetchDatabase(program.filePath("main.mdb"));
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.message.contains(c.messagePart)) << r.message.toStdString();
        EXPECT_EQ(programEntries(), "Meadowlight.conf");
    }
}

TEST_F(CheckedFetchTest, DatabaseFetchFailsClearlyWithoutAServerOrAKey) {
    {
        testhttp::RefusingPort port;
        QSettings ini(program.filePath("Meadowlight.conf"), QSettings::IniFormat);
        ini.setValue("Meadowlight/UpdateServer", QString::fromStdString(port.base()));
        ini.sync();
        platform::ReloadConfig();
        const auto r = FetchDatabase(program.filePath("main.mdb"));
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.message.contains("update server")) << r.message.toStdString();
    }
    writeConfig("");
    serveSigned("main.wav", makeDatabase(kPassword), keys);
    const auto r = FetchDatabase(program.filePath("main.mdb"));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.message.contains("public key")) << r.message.toStdString();
    EXPECT_EQ(server.requests(), 0);
    EXPECT_EQ(programEntries(), "Meadowlight.conf");
}

TEST_F(CheckedFetchTest, PlaceholderSoundIsKeptOnlyWhenItIsAWaveFile) {
    ASSERT_TRUE(QDir(program.path()).mkdir("snd"));
    const std::string wavePath = scratch.filePath("buffer.wav").toStdString();
    ASSERT_TRUE(content::WriteWave(wavePath, 22050, 1, std::vector<float>(2205, 0.0f)));
    const std::string wave = readFile(wavePath);
    const QString target = program.filePath("snd/buffer.msf");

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

    server.serve("/Meadowlight/buffer.wav", wave);
    const auto r = FetchPlaceholderSound(target);
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_EQ(readFile(target.toStdString()), wave);
    EXPECT_EQ(programEntries("snd"), "buffer.msf");
}

TEST_F(CheckedFetchTest, SignedDownloaderIsInstalledExecutable) {
    const std::string program1 = "#!/bin/sh\necho new downloader\n";
    writeFile(inProgram("MeadowlightFetch"), "old downloader");
    writeFile(inProgram("_MeadowlightFetch"), program1);
    platform::crypto::SignFile(inProgram("_MeadowlightFetch"), keys.privateKeyHex);

    const auto r = InstallDownloaderIfPresent(program.path());
    EXPECT_EQ(r.outcome, DownloaderInstall::Installed) << r.message.toStdString();
    EXPECT_EQ(readFile(inProgram("MeadowlightFetch")), program1);
    struct stat st {};
    ASSERT_EQ(::stat(inProgram("MeadowlightFetch").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0111, 0111u);
    EXPECT_EQ(programEntries(), "Meadowlight.conf MeadowlightFetch");

    EXPECT_EQ(InstallDownloaderIfPresent(program.path()).outcome, DownloaderInstall::NothingToInstall);
}

TEST_F(CheckedFetchTest, DownloaderThatFailsItsCheckIsDeletedAndNeverMadeExecutable) {
    struct Case {
        const char* what;
        const KeyPair* signer;  // nullptr: no signature file
        bool tamperAfterSigning;
    } cases[] = {
        {"signed by another key", &stranger, false},
        {"changed after signing", &keys, true},
        {"without a signature", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(inProgram("MeadowlightFetch"), "old downloader");
        ::chmod(inProgram("MeadowlightFetch").c_str(), 0644);
        writeFile(inProgram("_MeadowlightFetch"), "#!/bin/sh\necho bad\n");
        if (c.signer) platform::crypto::SignFile(inProgram("_MeadowlightFetch"), c.signer->privateKeyHex);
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
    writeFile(inProgram("_MeadowlightFetch"), "#!/bin/sh\n");
    platform::crypto::SignFile(inProgram("_MeadowlightFetch"), keys.privateKeyHex);
    EXPECT_EQ(InstallDownloaderIfPresent(program.path()).outcome, DownloaderInstall::Rejected);
    EXPECT_EQ(programEntries(), "Meadowlight.conf");
}

TEST_F(CheckedFetchTest, ServerAddressIsTheBaseAndTheProductFolder) {
    EXPECT_EQ(ServerAddress("main.wav"), QString::fromStdString(server.base()) + "/Meadowlight/main.wav");
}

TEST_F(CheckedFetchTest, ProgramFileIsKeptExecutableOnlyWhenItsSignatureVerifies) {
    writeFile(inProgram("_Meadowlight"), "older program");
    ::chmod(inProgram("_Meadowlight").c_str(), 0644);
    const std::string good = "\x7f" "ELF new program";

    serveSigned("_Meadowlight", good + "x", stranger);
    auto r = FetchProgram("_Meadowlight", program.filePath("_Meadowlight"));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.message.contains("signature")) << r.message.toStdString();
    EXPECT_EQ(readFile(inProgram("_Meadowlight")), "older program");
    EXPECT_EQ(programEntries(), "Meadowlight.conf _Meadowlight");

    serveSigned("_Meadowlight", good, keys);
    r = FetchProgram("_Meadowlight", program.filePath("_Meadowlight"));
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_EQ(readFile(inProgram("_Meadowlight")), good);
    struct stat st {};
    ASSERT_EQ(::stat(inProgram("_Meadowlight").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0111, 0111u);
}
