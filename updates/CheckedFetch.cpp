/*
 * Fetches files from the update server into temporary files, tests them there and lets them reach
 * their targets only when the tests accept them. The public fetches copy the settings they need,
 * then hand their work to runKeepingEventsFlowing, which runs it in place or on a worker thread
 * and returns only when it has finished. For the database and program files, fetchSigned gets the
 * small manifest first and the large file second, so a missing or bad signature costs no long
 * transfer. InstallDownloaderIfPresent uses no network: it checks a file already lying in the
 * program folder, then installs, deletes or keeps it.
 */
#include "updates/CheckedFetch.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <atomic>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/crypto/Signature.h"
#include "platform/crypto/SignedFile.h"
#include "platform/database/Database.h"
#include "platform/http/Http.h"
#include "platform/settings/ProgramConfig.h"
#include "platform/settings/ProgramFolder.h"
#include "platform/sound/SoundFile.h"
#include "version.h"

namespace ml::updates {
namespace {

using platform::http::TransferKind;

// Limits the manifest both when it is fetched and when InstallDownloaderIfPresent reads it from
// disk, so the two ways accept the same sizes.
constexpr std::uint64_t kMaxManifestBytes = 4096;
// 268,435,456 bytes. The new downloader is held in memory as a whole between its check and its
// installation, so this also bounds the memory used; a larger file is rejected.
constexpr std::uint64_t kMaxDownloaderBytes = 256ull * 1024ull * 1024ull;
constexpr std::uint64_t kMaxPlaceholderSamples = 200'000'000ull;

// The system calls below (stat, lstat, unlink) take bytes, so the path is put into the encoding
// used for file names first.
std::string native(const QString& path) { return QFile::encodeName(path).toStdString(); }
QString text(const std::string& s) { return QString::fromStdString(s); }

// 200 to 299 pass; 304 and 404 do not. A completed transfer can still carry an error page, so this
// is tested apart from the success of the transfer itself.
bool statusOk(long status) { return status >= 200 && status < 300; }

// For failures nobody asked for: stopped stays false, so a caller can tell them from a stop
// request.
FetchResult failed(const QString& message) { return FetchResult{false, false, message}; }

// Lets one wording serve inside a sentence and at its start. The guard is needed because an empty
// text has no s[0] to change.
QString capitalised(QString s) {
    if (!s.isEmpty()) s[0] = s[0].toUpper();
    return s;
}

QString describe(const platform::http::FileResult& r, const QString& what) {
    using Outcome = platform::http::FileResult::Outcome;
    switch (r.outcome) {
        case Outcome::RequestFailed:
            return QStringLiteral("%1 could not be fetched from the update server: %2").arg(what, text(r.error));
        case Outcome::FileFailed:
            return QStringLiteral("%1 could not be stored: %2").arg(what, text(r.error));
        case Outcome::Stopped:
            return QStringLiteral("The download of %1 was stopped.").arg(what.toLower());
        // The acceptance callbacks below return whole sentences, so a refusal is passed on without
        // a frame around it.
        case Outcome::Refused:
            return text(r.error);
        case Outcome::Stored:
            break;
    }
    return QString();
}

FetchResult resultOf(const platform::http::FileResult& r, const QString& what) {
    if (r.stored()) return FetchResult{true, false, QString()};
    return FetchResult{false, r.outcome == platform::http::FileResult::Outcome::Stopped, describe(r, what)};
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
    // Stays empty unless a DbError is caught; an empty verdict accepts the file.
    std::string verdict;
    try {
        // The connection lives only in this block, so it is gone before the companion files are
        // removed. The select shows that the table exists; its rows are not looked at.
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
    // Needed after success and failure alike: the file checked is a temporary one, and companions
    // made under its temporary name would stay behind when that name goes.
    removeDatabaseCompanions(path);
    return verdict;
}

// Runs the work. On the thread of the application object the work runs on a worker thread while
// a local event loop keeps the windows painting and answering; the caller's stop request is asked
// on this thread (it may look at windows) and handed to the worker as a flag. Anywhere else the
// work runs in place.
FetchResult runKeepingEventsFlowing(const std::function<FetchResult(const StopRequest&)>& work,
                                    const StopRequest& stop) {
    QCoreApplication* app = QCoreApplication::instance();
    // Here the work gets the caller's stop function itself, which is then asked on the thread that
    // runs the transfer.
    if (!app || QThread::currentThread() != app->thread()) return work(stop);
    // The calling thread sets the flag and the worker reads it with no other lock between them,
    // hence the atomic value.
    auto stopFlag = std::make_shared<std::atomic<bool>>(false);
    FetchResult result;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(100);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        // Once set, the flag stays set and stop() is not asked again, so a request that is true
        // for just one poll still counts. An empty stop function is allowed and leaves the flag
        // false.
        if (stop && !*stopFlag && stop()) *stopFlag = true;
    });
    // The references to work and result stay valid because wait() below holds this frame until the
    // worker has ended.
    std::unique_ptr<QThread> worker(
        QThread::create([&, stopFlag] { result = work([stopFlag] { return stopFlag->load(); }); }));
    // Queued, so that quit arrives as an event of this thread. If the worker ends between the
    // isFinished test and exec, the event is still pending and ends the loop; a direct call to
    // quit before exec would be lost and the loop would run on.
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    poll.start();
    worker->start();
    // AllEvents lets clicks and keys through, which a stop button needs. Other handlers of the
    // program can therefore run before this function returns, and callers must expect that.
    if (!worker->isFinished()) loop.exec(QEventLoop::AllEvents);
    // The finished signal comes shortly before the thread is really over. Waiting makes the result
    // complete for reading and lets the QThread be destroyed, which must not happen while it runs.
    worker->wait();
    return result;
}

// What a fetch needs of the settings, read on the calling thread before the work starts.
struct Settings {
    std::string publicKey;
    std::string password;
    std::string tempFolder;
};

// Returns copies, so the key and the password a fetch works with stay those of its beginning even
// if the settings change while events are handled.
Settings currentSettings() {
    const auto& config = platform::Config();
    return Settings{config.publicKey.toStdString(), config.databasePassword.toStdString(), TemporaryFolder()};
}

// Fetches <file>.sig and <file> from the product folder; stores the file at the target only when
// its manifest passes (role, digest, version rule) and extraCheck (may be empty) accepts it; the
// manifest is returned in `manifest` for the caller to keep.
FetchResult fetchSigned(const QString& file, const std::string& target, unsigned mode, const QString& what,
                        const char* role, platform::crypto::VersionRule rule, const std::string& reference,
                        const Settings& settings, const StopRequest& stop,
                        const std::function<std::string(const std::string&)>& extraCheck, std::string* manifest) {
    const QString capitalWhat = capitalised(what);
    // Tested before any request: without a usable key no manifest could pass, so nothing is asked
    // of the server.
    if (!platform::crypto::ParsePublicKey(settings.publicKey))
        return failed(QStringLiteral("%1 cannot be fetched: no valid public key is set to check it.").arg(capitalWhat));

    auto small = platform::http::OptionsFor(TransferKind::SmallText);
    small.maxBodyBytes = kMaxManifestBytes;
    small.stopRequested = stop;
    const auto sig = platform::http::Get(ServerAddress(file + QStringLiteral(".sig")).toStdString(), small);
    // Comes before the test of ok, so that a stop is reported as a stop and not as a failure of
    // the server.
    if (sig.stopped) return FetchResult{false, true, QStringLiteral("The download of %1 was stopped.").arg(what)};
    if (!sig.ok)
        return failed(QStringLiteral("%1 could not be fetched from the update server: %2").arg(capitalWhat, text(sig.error)));
    // The manifest must be accepted under the public key before the large transfer begins. Its
    // role, version and digest are compared later by CheckSignedFile, which needs the file itself.
    if (!statusOk(sig.status) || !platform::crypto::ReadManifest(sig.body, settings.publicKey))
        return failed(QStringLiteral("The update server offers no valid signature for %1 (HTTP %2).")
                          .arg(what)
                          .arg(sig.status));

    const std::string capitalText = capitalWhat.toStdString();
    auto options = platform::http::OptionsFor(TransferKind::DatabaseOrProgram);
    options.stopRequested = stop;
    options.tempFolder = settings.tempFolder;
    // The callback looks at the temporary file and returns why it is refused; an empty text
    // accepts it. The order matters: the status first, so that an error page is reported as such
    // and not as a wrong digest, then the signature, and only then extraCheck, so that SQLite
    // opens no file its manifest does not match.
    const auto result = platform::http::DownloadToFile(
        ServerAddress(file).toStdString(), target,
        [&](const std::string& temp, long status) -> std::string {
            if (!statusOk(status))
                return "The update server did not send " + what.toStdString() + " (HTTP " + std::to_string(status) + ").";
            // Uses the limit of the transfer itself, so a file of a size the download allowed is
            // not turned away here.
            const auto data = platform::crypto::ReadWholeFile(temp, options.maxBodyBytes);
            if (!data) return capitalText + " from the update server cannot be read.";
            const std::string why =
                platform::crypto::CheckSignedFile(*data, sig.body, settings.publicKey, role, rule, reference);
            if (!why.empty()) return capitalText + " from the update server was refused: " + why + ".";
            return extraCheck ? extraCheck(temp) : std::string();
        },
        options, mode);
    // Left untouched when nothing was stored, so the caller must look at the result before using
    // the text.
    if (result.stored() && manifest) *manifest = sig.body;
    return resultOf(result, capitalWhat);
}

}  // namespace

// The build's own version text is the lowest database version accepted: a database signed with the
// same version passes, an older one is refused.
const char* const kDatabaseVersion = MEADOWLIGHT_VERSION_TEXT;

QString ServerAddress(const QString& file) {
    return platform::Config().updateServer + QStringLiteral("/Meadowlight/") + file;
}

std::string TemporaryFolder() { return platform::http::TemporaryFolderIn(native(platform::ProgramFolder())); }

int RemoveLeftoverDownloads() { return platform::http::RemoveLeftoverTemporaryFiles(TemporaryFolder()); }

FetchResult FetchDatabase(const QString& targetMdb, const StopRequest& stop) {
    const Settings settings = currentSettings();
    const std::string target = native(targetMdb);
    // The database is fetched only when none is installed, so there is no installed version to
    // compare with; it must not be older than the database this build ships, whose tables and rows
    // this build expects.
    return runKeepingEventsFlowing(
        [=](const StopRequest& stopNow) {
            // Whatever its name suggests, main.wav is treated as a database and opened as one by
            // checkDatabase. Mode 0600 leaves it to its owner alone, and the null pointer at the
            // end means that its manifest is not kept.
            return fetchSigned(QStringLiteral("main.wav"), target, 0600, QStringLiteral("the database"),
                               platform::crypto::kRoleDatabase, platform::crypto::VersionRule::AtLeast,
                               std::string(kDatabaseVersion),
                               settings, stopNow,
                               [&](const std::string& temp) { return checkDatabase(temp, settings.password); }, nullptr);
        },
        stop);
}

FetchResult FetchProgram(const QString& serverFile, const QString& targetPath, const char* role,
                         const QString& installedPath, const StopRequest& stop) {
    const Settings settings = currentSettings();
    const std::string target = native(targetPath);
    const std::string installed = native(installedPath);
    struct stat st {};
    // An empty path or a failing stat counts as not installed. This decides what happens to equal
    // versions: if the server offers the version already installed, NewerThan refuses it; with no
    // file there, AtLeast still accepts a file of this build's own version.
    const bool replacing = !installed.empty() && ::stat(installed.c_str(), &st) == 0;
    const auto rule = replacing ? platform::crypto::VersionRule::NewerThan : platform::crypto::VersionRule::AtLeast;
    const std::string reference =
        replacing ? platform::crypto::InstalledVersion(installed, role, settings.publicKey, MEADOWLIGHT_VERSION_TEXT)
                  : std::string(MEADOWLIGHT_VERSION_TEXT);
    const QString what = QStringLiteral("the program file %1").arg(serverFile);
    return runKeepingEventsFlowing([=](const StopRequest& stopNow) -> FetchResult {
        std::string manifest;
        FetchResult r = fetchSigned(serverFile, target, 0755, what, role, rule, reference, settings, stopNow, {}, &manifest);
        if (!r.ok) return r;
        // Written second, so that a manifest is stored only for a program file already in place.
        // When this fails the program file is removed as well, and none stays at the target
        // without the record of its role and version.
        const std::string error = platform::http::WriteFileBeside(manifest, target + ".sig", 0644, settings.tempFolder);
        if (!error.empty()) {
            ::unlink(target.c_str());
            return failed(QStringLiteral("The signature of %1 could not be stored: %2").arg(what, text(error)));
        }
        return r;
    }, stop);
}

FetchResult FetchPlaceholderSound(const QString& targetPath, const StopRequest& stop) {
    const Settings settings = currentSettings();
    const std::string target = native(targetPath);
    const std::string address = ServerAddress(QStringLiteral("buffer.wav")).toStdString();
    return runKeepingEventsFlowing([=](const StopRequest& stopNow) {
        auto options = platform::http::OptionsFor(TransferKind::Sound);
        options.stopRequested = stopNow;
        options.tempFolder = settings.tempFolder;
        const auto result = platform::http::DownloadToFile(
            address, target,
            [](const std::string& temp, long status) -> std::string {
                if (!statusOk(status))
                    return "The update server did not send the placeholder sound (HTTP " + std::to_string(status) + ").";
                // Decodes the temporary file, up to 200,000,000 samples, only to learn whether a
                // sound comes out; the decoded data is then dropped and the file itself is what
                // gets stored.
                if (!platform::sound::decodeWaveFile(temp, kMaxPlaceholderSamples).sound)
                    return "The placeholder sound from the update server is not a WAVE file that can be played.";
                return {};
            },
            options);
        return resultOf(result, QStringLiteral("The placeholder sound"));
    }, stop);
}

InstallResult InstallDownloaderIfPresent(const QString& programFolder) {
    const std::string folder = native(programFolder);
    const std::string fresh = folder + "/" + kNewDownloaderName;
    const std::string sigPath = fresh + ".sig";
    const std::string installed = folder + "/" + kDownloaderName;

    struct stat st {};
    // lstat looks at the entry itself and not at what a link points to, so a symbolic link fails
    // the regular-file test below. When there is no entry, the default result, NothingToInstall,
    // is returned.
    if (::lstat(fresh.c_str(), &st) != 0) return {};

    const auto reject = [&](const QString& why) {
        // A file that is already gone counts as deleted. A directory of this name cannot be
        // unlinked, so it stays and the message says that it was refused.
        const bool deleted = ::unlink(fresh.c_str()) == 0 || errno == ENOENT;
        ::unlink(sigPath.c_str());
        return InstallResult{DownloaderInstall::Rejected,
                             QStringLiteral("The new downloader %1 %2: %3")
                                 .arg(kNewDownloaderName,
                                      deleted ? QStringLiteral("was deleted") : QStringLiteral("was refused"), why)};
    };
    // Has to come before the read, because reading a pipe or a device could block or find no end.
    if (!S_ISREG(st.st_mode)) return reject(QStringLiteral("it is not a regular file."));

    const std::string key = platform::Config().publicKey.toStdString();
    // Both files are read once, and the steps below use only these copies; a change on disk after
    // this point alters neither what is checked nor what is written.
    const auto data = platform::crypto::ReadWholeFile(fresh, kMaxDownloaderBytes);
    const auto sig = platform::crypto::ReadWholeFile(sigPath, kMaxManifestBytes);
    if (!data) return reject(QStringLiteral("it cannot be read or is too large."));
    if (!sig) return reject(QStringLiteral("it has no signature."));
    const std::string installedVersion =
        platform::crypto::InstalledVersion(installed, platform::crypto::kRoleDownloader, key, MEADOWLIGHT_VERSION_TEXT);
    // NewerThan also refuses a copy of the version already installed, so such a copy is deleted
    // like one with a bad signature.
    const std::string why = platform::crypto::CheckSignedFile(*data, *sig, key, platform::crypto::kRoleDownloader,
                                                              platform::crypto::VersionRule::NewerThan, installedVersion);
    if (!why.empty()) return reject(text(why) + QLatin1Char('.'));

    // Install exactly the bytes that were verified, then the manifest that records their version.
    const std::string tempFolder = TemporaryFolder();
    // The manifest is written only when the program was, and the first error ends the attempt. The
    // new files are removed only after both writes, so an error leaves them in place for another
    // try.
    std::string error = platform::http::WriteFileBeside(*data, installed, 0755, tempFolder);
    if (error.empty()) error = platform::http::WriteFileBeside(*sig, installed + ".sig", 0644, tempFolder);
    if (!error.empty())
        return InstallResult{DownloaderInstall::Kept,
                             QStringLiteral("The new downloader could not be installed (%1); it is kept for the next start.")
                                 .arg(text(error))};
    ::unlink(fresh.c_str());
    ::unlink(sigPath.c_str());
    return InstallResult{DownloaderInstall::Installed, QString()};
}

}  // namespace ml::updates
