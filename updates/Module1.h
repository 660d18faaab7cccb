#pragma once
// The main program's download routine: one synchronous GET of an address into a file.

#include <QString>

#include <stdexcept>
#include <string>

namespace ml::Module1 {

// A download that could not be made: no reply (no connection, server unreachable, invalid
// address, time-out, size cap) or a body that could not be stored. The target path is as it was.
class DownloadError : public std::runtime_error {
public:
    explicit DownloadError(const std::string& what) : std::runtime_error(what) {}
};

// Fetches the address (used unchanged as the URL) and stores the reply's body at targetPath, byte
// for byte, whatever the HTTP status. The body is written to a temporary file beside the target
// and renamed into place, so the target is replaced in one step. A body that is a server error
// page (updates/ErrorPage.h) is not stored, and the file that stood at the target path is removed
// (a failure to remove it is ignored), so that callers learn the outcome by testing whether the
// target exists. Throws DownloadError when the request fails or the body cannot be stored; the
// target is then left as it was. Blocks the calling thread; shows nothing.
//
// `direct`: the address is a full address on the update server (every caller passes true); the
// flag is not changed.
void DownloadFile(const QString& address, const QString& targetPath, bool& direct);
void DownloadFile(const QString& address, const QString& targetPath);

}  // namespace ml::Module1
