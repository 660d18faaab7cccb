// The build's signing: a key pair whose private key stays in the build folder, its public key in
// the program folder's Meadowlight.conf, and the local update server's files signed for their
// roles so that the programs accept them.

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include "content/ContentBuilder.h"
#include "content/Signing.h"
#include "platform/crypto/Signature.h"
#include "platform/crypto/SignedFile.h"
#include "platform/settings/ProgramConfig.h"
#include "version.h"

namespace {

std::string readAll(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(BuildSigning, TheProgramFolderGetsThePublicKeyAndNeverThePrivateOne) {
    QTemporaryDir build;
    const QString program = build.filePath("program");
    content::BuildOptions options;
    options.full = false;
    content::BuildProgramFolder(program.toStdString(), options);
    EXPECT_TRUE(platform::LoadProgramConfig(program).publicKey.isEmpty());  // as the folder is laid out

    const std::string keyFile = build.filePath("signing/update-signing.key").toStdString();
    const std::string privateKey = content::LoadOrMakeSigningKey(keyFile);
    EXPECT_EQ(content::LoadOrMakeSigningKey(keyFile), privateKey);  // made once, then kept
    struct stat st {};
    ASSERT_EQ(::stat(keyFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    content::WritePublicKeySetting(program.toStdString(), privateKey);
    const auto config = platform::LoadProgramConfig(program);
    EXPECT_EQ(config.publicKey.toStdString(), platform::crypto::PublicKeyOf(privateKey));
    EXPECT_FALSE(config.databasePassword.isEmpty());
    ASSERT_EQ(::stat((program + "/Meadowlight.conf").toUtf8().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const QString server = build.filePath("update-server");
    content::BuildServerFolder(server.toStdString(), program.toStdString(), privateKey);

    // No file of the program folder or the server holds the private key.
    for (const QString& root : {program, server}) {
        QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            EXPECT_EQ(readAll(file).find(privateKey), std::string::npos) << file.toStdString();
        }
    }
    // The server's database is signed as the database, in this build's version, for its bytes.
    const std::string db = readAll(server + "/Meadowlight/main.wav");
    EXPECT_EQ(db, readAll(program + "/main.mdb"));
    EXPECT_EQ(platform::crypto::CheckSignedFile(db, readAll(server + "/Meadowlight/main.wav.sig"),
                                                config.publicKey.toStdString(), platform::crypto::kRoleDatabase,
                                                platform::crypto::VersionRule::AtLeast, MEADOWLIGHT_VERSION_TEXT),
              "");
    EXPECT_EQ(readAll(server + "/Meadowlight/CurrentVersion.txt"), MEADOWLIGHT_VERSION_TEXT "\n");
    EXPECT_EQ(readAll(server + "/Meadowlight/buffer.wav"), readAll(program + "/snd/buffer.msf"));
    // Every sound of the folder lies behind the file script by its key.
    QDirIterator sounds(program + "/snd", {"*.msf"}, QDir::Files);
    int served = 0;
    while (sounds.hasNext()) {
        const QFileInfo fi(sounds.next());
        if (fi.completeBaseName() == "buffer") continue;
        EXPECT_EQ(readAll(server + "/files/" + fi.completeBaseName()), readAll(fi.absoluteFilePath()));
        ++served;
    }
    EXPECT_GT(served, 0);
}

TEST(BuildSigning, AKeyFileThatHoldsNoKeyIsAnError) {
    QTemporaryDir dir;
    const QString file = dir.filePath("update-signing.key");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a key\n");
    }
    EXPECT_THROW(content::LoadOrMakeSigningKey(file.toStdString()), std::runtime_error);
}

}  // namespace
