#pragma once
// HTTP over libcurl: one synchronous GET at a time, with a connect time-out, a low-speed time-out,
// a cap on the body size, TLS verification of https:// addresses and a bounded number of
// redirects. Only http:// and https:// are spoken.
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
    // Bodies larger than this are refused (the transfer stops when the cap is passed).
    std::uint64_t maxBodyBytes = 512ull * 1024ull * 1024ull;
    long maxRedirects = 5;
};

struct Response {
    bool ok = false;       // a reply arrived (whatever its status); false: see error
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
    };
    Outcome outcome = Outcome::RequestFailed;
    long status = 0;
    std::string error;  // the reason, for every outcome but Stored
    bool stored() const { return outcome == Outcome::Stored; }
};

// Fetches the address into a temporary file in the target's folder, runs the check on that file
// and renames it to the target path only when the check accepts it; the temporary file is deleted
// in every other case. `mode` is the permission of the stored file (0: 0666 less the umask).
FileResult DownloadToFile(const std::string& url, const std::string& targetPath, const BodyCheck& check,
                          const Options& options = {}, unsigned mode = 0);

// A new temporary file beside the target ("<folder>/.<name>.XXXXXX"), opened for writing with
// mode 0600. Returns the descriptor (or -1, with the reason in error) and sets tempPath.
int CreateTempBeside(const std::string& targetPath, std::string& tempPath, std::string& error);

// Writes the bytes to a new file beside the target with the mode (e.g. 0755) and renames it over
// the target in one step. Returns "" on success, else the reason; the target is untouched then.
std::string WriteFileBeside(const std::string& data, const std::string& targetPath, unsigned mode);

}  // namespace platform::http
