/*
 * Prepares what a build needs to offer signed updates. The private key is loaded or made first,
 * then its public half is written into the settings of the program folder, and the server folder
 * is filled with copies signed by the same key. The three steps share no state beyond the key text
 * that the caller passes on, so using one key for both later steps is up to the caller. Failures
 * noticed here leave as std::runtime_error through one helper.
 */
#include "content/Signing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <cstdio>
#include <stdexcept>

#include <sys/stat.h>

#include "platform/crypto/Signature.h"
#include "platform/crypto/SignedFile.h"
#include "version.h"

namespace content {
namespace {

// This call doesn't return, and the callers count on that: the code after a failed check runs on
// as if the check had passed.
void fail(const std::string& what) { throw std::runtime_error("Signing the build failed: " + what); }

QString q(const std::string& s) { return QString::fromStdString(s); }

// QFile::copy refuses to replace an existing file, so the target is removed first. The result of
// the removal is ignored because a missing target is normal, and one that can't be removed makes
// the copy fail.
void copyFile(const QString& from, const QString& to) {
    QFile::remove(to);
    if (!QFile::copy(from, to)) fail("cannot copy " + from.toStdString() + " to " + to.toStdString());
}

// Signs a file where it lies, under a role and the version of this build. Errors from the crypto
// code are passed on with the common prefix.
void signAs(const QString& path, const char* role, const std::string& privateKeyHex) {
    try {
        platform::crypto::SignFileAs(path.toStdString(), role, MEADOWLIGHT_VERSION_TEXT, privateKeyHex);
    } catch (const std::exception& e) {
        fail(e.what());
    }
}

}  // namespace

std::string LoadOrMakeSigningKey(const std::string& keyFile) {
    if (keyFile.empty()) fail("no key file given");
    QFile file(q(keyFile));
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) fail("cannot read the key file " + keyFile);
        // Trimming drops the line break that is written after the key when the file is made.
        const std::string key = file.readAll().trimmed().toStdString();
        try {
            // The result is thrown away: the call serves as a check, as it throws when the text
            // can't be used as a private key.
            platform::crypto::PublicKeyOf(key);
        } catch (const std::exception&) {
            fail("the key file " + keyFile + " holds no private key");
        }
        return key;
    }
    if (!QDir().mkpath(QFileInfo(q(keyFile)).absolutePath())) fail("cannot make the folder of " + keyFile);
    const platform::crypto::KeyPair pair = platform::crypto::GenerateKeyPair();
    // Created with mode 0600 before the key is written into it.
    const mode_t old = ::umask(077);
    // NewOnly makes the open fail if the file has appeared since the exists() test, so a key that
    // is already there isn't overwritten.
    const bool created = file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
    ::umask(old);
    // Tested only after the old umask is back. The mask belongs to the whole process, and fail()
    // would leave it narrowed.
    if (!created) fail("cannot write the key file " + keyFile);
    const QByteArray bytes = QByteArray::fromStdString(pair.privateKeyHex + "\n");
    // The flush pushes buffered bytes out here, so that a full disk is reported and not lost when
    // the file closes.
    if (file.write(bytes) != bytes.size() || !file.flush()) fail("cannot write the key file " + keyFile);
    file.close();
    ::chmod(keyFile.c_str(), 0600);
    return pair.privateKeyHex;
}

void WritePublicKeySetting(const std::string& programFolder, const std::string& privateKeyHex) {
    const QString path = q(programFolder) + QStringLiteral("/Meadowlight.conf");
    {
        // The inner block ends the life of this object before the mode is set below, so it can't
        // write the file again afterwards.
        QSettings ini(path, QSettings::IniFormat);
        ini.beginGroup(QStringLiteral("Meadowlight"));
        ini.setValue(QStringLiteral("PublicKey"), q(platform::crypto::PublicKeyOf(privateKeyHex)));
        ini.endGroup();
        // Writes now, so that status() can report a failure. Left to the destructor, it would pass
        // unnoticed.
        ini.sync();
        if (ini.status() != QSettings::NoError) fail("cannot write " + path.toStdString());
    }
    ::chmod(QFile::encodeName(path).constData(), 0600);
}

void BuildServerFolder(const std::string& serverFolder, const std::string& programFolder,
                       const std::string& privateKeyHex) {
    const QString server = QDir(q(serverFolder)).absolutePath();
    const QString program = QDir(q(programFolder)).absolutePath();
    const QString product = server + QStringLiteral("/Meadowlight");
    const QString files = server + QStringLiteral("/files");
    if (!QDir().mkpath(product) || !QDir().mkpath(files)) fail("cannot make the server folder " + serverFolder);

    {
        QFile version(product + QStringLiteral("/CurrentVersion.txt"));
        if (!version.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            version.write(MEADOWLIGHT_VERSION_TEXT "\n") < 0)
            fail("cannot write the server's version file");
    }
    copyFile(program + QStringLiteral("/main.mdb"), product + QStringLiteral("/main.wav"));
    // The copy is signed under its offered name, after copying. A later change to the copied file
    // needs a new signature.
    signAs(product + QStringLiteral("/main.wav"), platform::crypto::kRoleDatabase, privateKeyHex);
    copyFile(program + QStringLiteral("/snd/buffer.msf"), product + QStringLiteral("/buffer.wav"));

    // The programs, when they are built beside the content.
    const struct {
        const char* installed;
        const char* offered;
        const char* role;
    } programs[] = {{"Meadowlight", "_Meadowlight", platform::crypto::kRolePlayer},
                    {"MeadowlightFetch", "MeadowlightFetch", platform::crypto::kRoleDownloader}};
    for (const auto& p : programs) {
        const QString built = program + QLatin1Char('/') + QLatin1String(p.installed);
        // A program that hasn't been built is skipped without an error, so a server folder can be
        // made from the content alone.
        if (!QFileInfo(built).isFile()) continue;
        const QString offered = product + QLatin1Char('/') + QLatin1String(p.offered);
        copyFile(built, offered);
        signAs(offered, p.role, privateKeyHex);
    }

    // Sounds and pictures behind the file script, by key.
    for (const QFileInfo& fi : QDir(program + QStringLiteral("/snd")).entryInfoList({QStringLiteral("*.msf")}, QDir::Files))
        if (fi.completeBaseName() != QLatin1String("buffer"))
            copyFile(fi.absoluteFilePath(), files + QLatin1Char('/') + fi.completeBaseName());
    // Pictures land in the same folder as the sounds, without their ending. A picture and a sound
    // must not share a base name, since the later copy replaces the earlier one.
    for (const QFileInfo& fi : QDir(program + QStringLiteral("/Images")).entryInfoList({QStringLiteral("*.jpg")}, QDir::Files))
        copyFile(fi.absoluteFilePath(), files + QLatin1Char('/') + fi.fileName().remove(QStringLiteral(".jpg")));
}

}  // namespace content
