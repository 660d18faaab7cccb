#pragma once
// The start-up's checked fetches from the update server: the database, the placeholder sound, and
// the installation of a new downloader placed in the program folder. A fetched file is kept only
// when its checks pass; otherwise nothing at the target changes and no temporary file is left.

#include <QString>

namespace ml::updates {

// The address of a file in the product folder of the update server:
// platform::Config().updateServer + "/Meadowlight/" + file.
QString ServerAddress(const QString& file);

struct FetchResult {
    bool ok = false;
    QString message;  // why the fetch failed (empty when ok); safe to show
    explicit operator bool() const { return ok; }
};

// Fetches main.wav and main.wav.sig; stores the database at targetMdb only when the signature
// verifies against the public key setting and the file opens with the password setting and has
// the `master` table.
FetchResult FetchDatabase(const QString& targetMdb);

// Fetches a program file of the product folder (a new main program or the downloader) with its
// signature <serverFile>.sig; stores it at targetPath, executable, only when the signature verifies
// against the public key setting.
FetchResult FetchProgram(const QString& serverFile, const QString& targetPath);

// Fetches buffer.wav; stores it at targetPath only when it is a WAVE file that decodes.
FetchResult FetchPlaceholderSound(const QString& targetPath);

// The new downloader that may be placed in the program folder, its signature, and the installed
// downloader (no ".exe" on this system).
inline constexpr const char* kNewDownloaderName = "_MeadowlightFetch";
inline constexpr const char* kDownloaderName = "MeadowlightFetch";

enum class DownloaderInstall {
    NothingToInstall,  // no _MeadowlightFetch in the folder
    Installed,         // verified and put in place as MeadowlightFetch, executable
    Rejected,          // its signature failed: it was deleted (with its .sig) and never run
    Kept,              // verified but could not be put in place: kept for the next start
};

struct InstallResult {
    DownloaderInstall outcome = DownloaderInstall::NothingToInstall;
    QString message;  // what happened, for Rejected and Kept
};

// Installs <programFolder>/_MeadowlightFetch as <programFolder>/MeadowlightFetch when its detached
// signature _MeadowlightFetch.sig verifies against the public key setting. The bytes that were
// verified are the bytes installed.
InstallResult InstallDownloaderIfPresent(const QString& programFolder);

}  // namespace ml::updates
