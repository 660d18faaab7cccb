#pragma once
// The checked fetches from the update server: the database, the placeholder sound and program
// files, and the installation of a new downloader placed in the program folder. A fetched file is
// kept only when its checks pass; otherwise nothing at the target changes and no temporary file
// is left. Programs and the database carry a signed manifest "<file>.sig" that names their role
// and version beside their digest (platform/crypto/SignedFile.h): a file signed for another role,
// or not newer than the file it would replace, is refused.
//
// Every transfer has a deadline fitted to its kind. Called on the user-interface thread, a fetch
// runs its transfer on a worker thread and keeps the windows painting and answering meanwhile;
// a stop request ends it within a second.

#include <QString>

#include <functional>
#include <string>

namespace ml::updates {

// The address of a file in the product folder of the update server:
// platform::Config().updateServer + "/Meadowlight/" + file.
QString ServerAddress(const QString& file);

struct FetchResult {
    bool ok = false;
    bool stopped = false;  // the stop request ended the fetch
    QString message;       // why the fetch failed (empty when ok); safe to show
    explicit operator bool() const { return ok; }
};

// Asked at least once a second while a transfer runs; true ends the fetch.
using StopRequest = std::function<bool()>;

// The version of the database this build ships (its signed manifest names it): a fetched
// database must not be older.
extern const char* const kDatabaseVersion;

// Fetches main.wav with its manifest main.wav.sig; stores the database at targetMdb only when the
// manifest verifies against the public key setting, names the role "database" and the digest of
// the file, its version is not older than kDatabaseVersion, and the file opens with the password
// setting and has the `master` table.
FetchResult FetchDatabase(const QString& targetMdb, const StopRequest& stop = {});

// Fetches a program file of the product folder (a new player or the downloader) with its manifest
// <serverFile>.sig; stores it at targetPath, executable, with the manifest beside it as
// <targetPath>.sig, only when the manifest verifies and names `role` ("player" or "downloader")
// and the file's digest, and its version is newer than the version of installedPath (when that
// file exists) or not older than this build (when it does not).
FetchResult FetchProgram(const QString& serverFile, const QString& targetPath, const char* role,
                         const QString& installedPath, const StopRequest& stop = {});

// Fetches buffer.wav; stores it at targetPath only when it is a WAVE file that decodes.
FetchResult FetchPlaceholderSound(const QString& targetPath, const StopRequest& stop = {});

// The new downloader that may be placed in the program folder, its signature, and the installed
// downloader (no ".exe" on this system).
inline constexpr const char* kNewDownloaderName = "_MeadowlightFetch";
inline constexpr const char* kDownloaderName = "MeadowlightFetch";

enum class DownloaderInstall {
    NothingToInstall,  // no _MeadowlightFetch in the folder
    Installed,         // verified and put in place as MeadowlightFetch, executable
    Rejected,          // its check failed: it was deleted (with its .sig) and never run
    Kept,              // verified but could not be put in place: kept for the next start
};

struct InstallResult {
    DownloaderInstall outcome = DownloaderInstall::NothingToInstall;
    QString message;  // what happened, for Rejected and Kept
};

// Installs <programFolder>/_MeadowlightFetch as <programFolder>/MeadowlightFetch when its manifest
// _MeadowlightFetch.sig verifies against the public key setting, names the role "downloader" and
// the file's digest, and its version is newer than the installed downloader's. The bytes that
// were verified are the bytes installed; the manifest goes beside them as MeadowlightFetch.sig.
InstallResult InstallDownloaderIfPresent(const QString& programFolder);

// The program folder's folder of downloads in progress (made when missing), and the removal of
// what a program ended by a signal left there. Both programs call the removal when they start.
std::string TemporaryFolder();
int RemoveLeftoverDownloads();

}  // namespace ml::updates
