#pragma once
// HTTP over libcurl: one synchronous GET at a time, with a connect time-out, a low-speed time-out,
// a total deadline, a cap on the body size, TLS verification of https:// addresses, a bounded
// number of redirects and a stop request that is honoured within a second. Only http:// and
// https:// are spoken.
//
// No Qt here: the downloader links this without a window.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace platform::http {

struct Options {
    long connectTimeoutSeconds = 20;
    // A transfer slower than lowSpeedBytesPerSecond for lowSpeedSeconds is given up.
    long lowSpeedBytesPerSecond = 64;
    long lowSpeedSeconds = 30;
    // The whole transfer, from the request to the last byte, ends by this deadline (0: none), so a
    // server that trickles a body just above the low-speed limit cannot hold the caller for long.
    long totalTimeoutSeconds = 120;
    // Bodies larger than this are refused (the transfer stops when the cap is passed).
    std::uint64_t maxBodyBytes = 512ull * 1024ull * 1024ull;
    long maxRedirects = 5;
    // Asked at least once a second while the transfer runs; true stops it (outcome Stopped).
    std::function<bool()> stopRequested;
    // A file of certificate authorities (PEM) that https:// servers are verified against instead of
    // the system's. Empty: the system's authorities.
    std::string trustedAuthorities;
    // Where the temporary files of DownloadToFile and WriteFileBeside are made (a folder on the
    // same file system as the targets, which nothing else lists). Empty: beside the target.
    std::string tempFolder;
};

// The kinds of transfer, each with its own deadline and size cap.
enum class TransferKind {
    DatabaseOrProgram,  // the database and program files: large, rare
    Sound,              // one sound file
    Picture,            // one picture
    SmallText,          // version files, signed manifests, lists
};
Options OptionsFor(TransferKind kind);

// The deadlines of every kind replaced, while one of these lives, by the given seconds (tests that
// must see a deadline pass without waiting minutes). Restores the real deadlines when destroyed.
class ScopedDeadlinesForTesting {
public:
    ScopedDeadlinesForTesting(long totalSeconds, long lowSpeedSeconds);
    ~ScopedDeadlinesForTesting();
    ScopedDeadlinesForTesting(const ScopedDeadlinesForTesting&) = delete;
    ScopedDeadlinesForTesting& operator=(const ScopedDeadlinesForTesting&) = delete;
};

struct Response {
    bool ok = false;       // a reply arrived (whatever its status); false: see error
    bool stopped = false;  // the caller's stop request ended the transfer
    long status = 0;       // HTTP status of the last reply, 0 when none arrived
    std::string body;      // the body's bytes, unchanged
    std::string error;     // why no reply arrived (empty when ok)
};

// Sends a GET for the address and waits for the whole reply.
Response Get(const std::string& url, const Options& options = {});

// A value percent-encoded for a query: every byte except A-Z a-z 0-9 - . _ ~ becomes %XX.
std::string QueryValue(std::string_view value);
// The address with "name=value" appended to its query ('?' or '&' as needed), both encoded.
std::string WithQuery(const std::string& url, std::string_view name, std::string_view value);

// The verdict of a caller's check on a downloaded body: an empty text accepts it, any other text
// refuses it and says why.
using BodyCheck = std::function<std::string(const std::string& tempPath, long status)>;

struct FileResult {
    enum class Outcome {
        Stored,         // the body passed the check and now lies at the target path
        Refused,        // a reply arrived but the check refused it; the target is untouched
        RequestFailed,  // no reply (no connection, time-out, size cap, TLS); the target is untouched
        FileFailed,     // the body could not be written or moved into place; the target is untouched
        Stopped,        // the caller's stop request ended the transfer; the target is untouched
    };
    Outcome outcome = Outcome::RequestFailed;
    long status = 0;
    std::string error;  // the reason, for every outcome but Stored
    bool stored() const { return outcome == Outcome::Stored; }
};

// Fetches the address into a temporary file (in options.tempFolder, else beside the target), runs
// the check on that file and renames it to the target path only when the check accepts it; the
// temporary file is deleted in every other case. `mode` is the permission of the stored file
// (0: 0666 less the umask).
FileResult DownloadToFile(const std::string& url, const std::string& targetPath, const BodyCheck& check,
                          const Options& options = {}, unsigned mode = 0);

// A new temporary file "<folder>/.<name of target>.XXXXXX" in tempFolder (empty: the target's
// folder), opened for writing with mode 0600 and locked (flock) for as long as the descriptor is
// open, so that RemoveLeftoverTemporaryFiles leaves it alone. Returns the descriptor (or -1, with
// the reason in error) and sets tempPath.
int CreateTempFile(const std::string& targetPath, const std::string& tempFolder, std::string& tempPath,
                   std::string& error);

// Writes the bytes to a new temporary file (in tempFolder, else beside the target) with the mode
// (e.g. 0755) and renames it over the target in one step. Returns "" on success, else the reason;
// the target is untouched then.
std::string WriteFileBeside(const std::string& data, const std::string& targetPath, unsigned mode,
                            const std::string& tempFolder = {});

// The folder of a program folder where its downloads lie while they arrive: "<folder>/.partial",
// made (mode 0700) when missing. Returns "" when it cannot be made.
std::string TemporaryFolderIn(const std::string& programFolder);
// Deletes every file of the temporary folder that no running transfer holds: what a program ended
// by a signal left behind. Returns the number of files deleted.
int RemoveLeftoverTemporaryFiles(const std::string& tempFolder);

}  // namespace platform::http
