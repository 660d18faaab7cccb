#include "updates/CheckedFetch.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/crypto/Signature.h"
#include "platform/database/Database.h"
#include "platform/http/Http.h"
#include "platform/settings/ProgramConfig.h"
#include "platform/sound/SoundFile.h"

namespace ml::updates {
namespace {

constexpr std::uint64_t kMaxSignatureBytes = 4096;
constexpr std::uint64_t kMaxDownloaderBytes = 256ull * 1024ull * 1024ull;
constexpr std::uint64_t kMaxPlaceholderSamples = 200'000'000ull;

std::string native(const QString& path) { return QFile::encodeName(path).toStdString(); }
QString text(const std::string& s) { return QString::fromStdString(s); }

bool statusOk(long status) { return status >= 200 && status < 300; }

FetchResult failed(const QString& message) { return FetchResult{false, message}; }

QString describe(const platform::http::FileResult& r, const QString& what) {
    using Outcome = platform::http::FileResult::Outcome;
    switch (r.outcome) {
        case Outcome::RequestFailed:
            return QStringLiteral("%1 could not be fetched from the update server: %2").arg(what, text(r.error));
        case Outcome::FileFailed:
            return QStringLiteral("%1 could not be stored: %2").arg(what, text(r.error));
        case Outcome::Refused:
            return text(r.error);
        case Outcome::Stored:
            break;
    }
    return QString();
}

// Removes what SQLite may have left beside a database file that was opened for a check.
void removeDatabaseCompanions(const std::string& path) {
    ::unlink((path + "-wal").c_str());
    ::unlink((path + "-shm").c_str());
    ::unlink((path + "-journal").c_str());
}

// Opens the file with the password and reads the settings table; an empty text when it does.
std::string checkDatabase(const std::string& path, const std::string& password) {
    using platform::db::ErrorKind;
    std::string verdict;
    try {
        auto conn = platform::db::Connection::open(path, password);
        conn->execute("select * from master");
    } catch (const platform::db::DbError& e) {
        switch (e.kind()) {
            case ErrorKind::WrongPassword:
                verdict = "The database from the update server does not open with the database password setting.";
                break;
            case ErrorKind::Damaged:
                verdict = "The file from the update server is damaged or is not a database.";
                break;
            case ErrorKind::Statement:
                verdict = "The database from the update server has no settings table (master).";
                break;
            default:
                verdict = "The database from the update server cannot be opened.";
                break;
        }
    }
    removeDatabaseCompanions(path);
    return verdict;
}

std::string installBytes(const std::string& data, const std::string& target, mode_t mode) {
    return platform::http::WriteFileBeside(data, target, static_cast<unsigned>(mode));
}

}  // namespace

QString ServerAddress(const QString& file) {
    return platform::Config().updateServer + QStringLiteral("/Meadowlight/") + file;
}

namespace {

// Fetches <file>.sig and <file> from the product folder; stores the file at the target only when the
// signature verifies against the public key setting and extraCheck (may be empty) accepts it.
// `what` names the file in the middle of a sentence ("the database").
FetchResult fetchSigned(const QString& file, const QString& target, unsigned mode, const QString& what,
                        const std::function<std::string(const std::string&)>& extraCheck) {
    QString capitalWhat = what;
    if (!capitalWhat.isEmpty()) capitalWhat[0] = capitalWhat[0].toUpper();
    const std::string key = platform::Config().publicKey.toStdString();
    if (!platform::crypto::ParsePublicKey(key))
        return failed(QStringLiteral("%1 cannot be fetched: no valid public key is set to check it.").arg(capitalWhat));

    const auto sig = platform::http::Get(ServerAddress(file + QStringLiteral(".sig")).toStdString(),
                                         platform::http::Options{.maxBodyBytes = kMaxSignatureBytes});
    if (!sig.ok)
        return failed(QStringLiteral("%1 could not be fetched from the update server: %2").arg(capitalWhat, text(sig.error)));
    if (!statusOk(sig.status) || !platform::crypto::ParseSignature(sig.body))
        return failed(
            QStringLiteral("The update server offers no valid signature for %1 (HTTP %2).").arg(what).arg(sig.status));

    const std::string whatText = what.toStdString();
    const std::string capitalText = capitalWhat.toStdString();
    const auto result = platform::http::DownloadToFile(
        ServerAddress(file).toStdString(), native(target),
        [&](const std::string& temp, long status) -> std::string {
            if (!statusOk(status))
                return "The update server did not send " + whatText + " (HTTP " +
                       std::to_string(status) + ").";
            if (!platform::crypto::VerifyFileWithSignature(temp, sig.body, key))
                return capitalText + " from the update server failed its signature check.";
            return extraCheck ? extraCheck(temp) : std::string();
        },
        {}, mode);
    if (!result.stored()) return failed(describe(result, capitalWhat));
    return FetchResult{true, QString()};
}

}  // namespace

FetchResult FetchDatabase(const QString& targetMdb) {
    const std::string password = platform::Config().databasePassword.toStdString();
    return fetchSigned(QStringLiteral("main.wav"), targetMdb, 0600, QStringLiteral("the database"),
                       [&](const std::string& temp) { return checkDatabase(temp, password); });
}

FetchResult FetchProgram(const QString& serverFile, const QString& targetPath) {
    return fetchSigned(serverFile, targetPath, 0755, QStringLiteral("the program file %1").arg(serverFile), {});
}

FetchResult FetchPlaceholderSound(const QString& targetPath) {
    const auto result = platform::http::DownloadToFile(
        ServerAddress(QStringLiteral("buffer.wav")).toStdString(), native(targetPath),
        [](const std::string& temp, long status) -> std::string {
            if (!statusOk(status))
                return "The update server did not send the placeholder sound (HTTP " + std::to_string(status) + ").";
            if (!platform::sound::decodeWaveFile(temp, kMaxPlaceholderSamples).sound)
                return "The placeholder sound from the update server is not a WAVE file that can be played.";
            return {};
        });
    if (!result.stored()) return failed(describe(result, QStringLiteral("The placeholder sound")));
    return FetchResult{true, QString()};
}

InstallResult InstallDownloaderIfPresent(const QString& programFolder) {
    const std::string folder = native(programFolder);
    const std::string fresh = folder + "/" + kNewDownloaderName;
    const std::string sigPath = fresh + ".sig";
    const std::string installed = folder + "/" + kDownloaderName;

    struct stat st {};
    if (::lstat(fresh.c_str(), &st) != 0) return {};

    const auto reject = [&](const QString& why) {
        const bool deleted = ::unlink(fresh.c_str()) == 0 || errno == ENOENT;
        ::unlink(sigPath.c_str());
        return InstallResult{DownloaderInstall::Rejected,
                             QStringLiteral("The new downloader %1 %2: %3")
                                 .arg(kNewDownloaderName,
                                      deleted ? QStringLiteral("was deleted") : QStringLiteral("was refused"), why)};
    };
    if (!S_ISREG(st.st_mode)) return reject(QStringLiteral("it is not a regular file."));

    const std::string key = platform::Config().publicKey.toStdString();
    const auto data = platform::crypto::ReadWholeFile(fresh, kMaxDownloaderBytes);
    const auto sig = platform::crypto::ReadWholeFile(sigPath, kMaxSignatureBytes);
    if (!data) return reject(QStringLiteral("it cannot be read or is too large."));
    if (!sig) return reject(QStringLiteral("it has no signature."));
    if (!platform::crypto::Verify(*data, *sig, key))
        return reject(QStringLiteral("its signature does not verify against the public key setting."));

    // Install exactly the bytes that were verified.
    const std::string error = installBytes(*data, installed, 0755);
    if (!error.empty())
        return InstallResult{DownloaderInstall::Kept,
                             QStringLiteral("The new downloader could not be installed (%1); it is kept for the next start.")
                                 .arg(text(error))};
    ::unlink(fresh.c_str());
    ::unlink(sigPath.c_str());
    return InstallResult{DownloaderInstall::Installed, QString()};
}

}  // namespace ml::updates
