#include "platform/http/Http.h"

#include <curl/curl.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::http {
namespace {

// Initialises curl once per process, however many threads make their first transfer together;
// curl's global initialisation is not thread-safe in all of its versions.
void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// Where the bytes of a reply go while it arrives.
struct Sink {
    // Filled in by perform from the options before the transfer starts; at 0 the first byte would
    // already be over the cap.
    std::uint64_t cap = 0;
    std::uint64_t received = 0;
    // Kept apart from writeErrno because curl reports the same write error for both, and perform
    // needs to tell a reply that is too large from a file that cannot be written.
    bool overCap = false;
    std::string* memory = nullptr;  // either a string ...
    // Borrowed: the caller that opened the descriptor also closes it.
    int fd = -1;                    // ... or a file
    int writeErrno = 0;
};

// Takes a chunk whole or ends the transfer, since curl treats a return value other than the
// chunk's size as an error. The cap is tested before anything is stored: with a cap of 10 and 8
// bytes received, a chunk of 4 is dropped entirely, while a chunk of 2 fills the cap exactly and
// is accepted.
size_t writeCallback(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t n = size * count;
    if (sink->received + n > sink->cap) {
        sink->overCap = true;
        return 0;  // makes curl stop with CURLE_WRITE_ERROR
    }
    sink->received += n;
    if (sink->memory) {
        sink->memory->append(data, n);
        return n;
    }
    // A single write may take only part of the chunk, so the loop goes on from where the last one
    // ended.
    size_t done = 0;
    while (done < n) {
        const ssize_t w = ::write(sink->fd, data + done, n - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            sink->writeErrno = errno;
            return 0;
        }
        done += static_cast<size_t>(w);
    }
    return n;
}

struct Transfer {
    bool ok = false;
    long status = 0;
    std::string error;
    bool fileError = false;  // the reply arrived but could not be written
    bool stopped = false;    // the caller asked to stop
};

// The deadlines that tests put in place of the real ones (0: the real ones apply).
std::atomic<long> gTestTotalSeconds{0};
std::atomic<long> gTestLowSpeedSeconds{0};

// Asks the caller's stop request at most every 100 ms; curl calls this at least once a second
// even while no byte arrives.
struct StopCheck {
    // Borrowed from the caller's options, which outlive the transfer. The callback is installed
    // only when a stop request is set, so it follows this pointer without testing it.
    const std::function<bool()>* stopRequested = nullptr;
    std::chrono::steady_clock::time_point last{};
    bool stopped = false;
};

// Runs inside curl_easy_perform on the thread that called it, so the caller's stop request is
// asked on that thread too and holds up the transfer while it runs.
int progressCallback(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* check = static_cast<StopCheck*>(user);
    const auto now = std::chrono::steady_clock::now();
    if (now - check->last < std::chrono::milliseconds(100)) return 0;
    check->last = now;
    if ((*check->stopRequested)()) {
        check->stopped = true;
        return 1;  // makes curl stop with CURLE_ABORTED_BY_CALLBACK
    }
    return 0;
}

// Runs one blocking transfer into the sink and turns curl's result into a Transfer. A reply with
// status 404 or 500 is still ok here, because curl is not told to fail on HTTP errors; judging the
// status is left to the caller.
Transfer perform(const std::string& url, const Options& options, Sink& sink) {
    globalInit();
    Transfer t;
    const bool https = startsWithNoCase(url, "https://");
    if (!https && !startsWithNoCase(url, "http://")) {
        t.error = "The address is not an http:// or https:// address.";
        return t;
    }
    CURL* curl = curl_easy_init();
    if (!curl) {
        t.error = "The HTTP client could not be started.";
        return t;
    }
    // Curl writes into this buffer during the transfer, so it has to live as long as the handle.
    // It starts empty so that a missing detail can be recognised and replaced by curl's general
    // text for the code.
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    // Keeps curl from using signals for its time-outs, which would be unsuitable in a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect never leaves TLS once the address asked for it.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
    // With maxRedirects at 0 a redirect is not followed, and the 3xx reply itself is returned as
    // the result.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, options.maxRedirects > 0 ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, options.maxRedirects);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.trustedAuthorities.empty()) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, options.trustedAuthorities.c_str());
        // Without this, curl could also consult its default certificate folder next to the given
        // file.
        curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, options.connectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, options.lowSpeedBytesPerSecond);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, options.lowSpeedSeconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, options.totalTimeoutSeconds);
    // Declared outside the condition because curl holds its address until the transfer ends and
    // the result is examined below.
    StopCheck stopCheck;
    if (options.stopRequested) {
        stopCheck.stopRequested = &options.stopRequested;
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progressCallback);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &stopCheck);
        // Curl leaves the progress callback uncalled unless this is switched to 0.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    }
    // Refuses a body early when the server announces its length; the cap in the sink covers a body
    // whose length is not known beforehand.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBodyBytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeCallback);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    sink.cap = options.maxBodyBytes;

    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &t.status);
    if (rc == CURLE_OK) {
        t.ok = true;
    } else if (stopCheck.stopped) {
        t.stopped = true;
        t.error = "The transfer was stopped.";
    } else if (rc == CURLE_OPERATION_TIMEDOUT) {
        double seconds = 0;
        curl_easy_getinfo(curl, CURLINFO_TOTAL_TIME, &seconds);
        // Curl gives one code for its different time-outs, so the elapsed time decides, with half
        // a second of tolerance. For a deadline of 60, an end at 59.6 gives 60.1 and counts as the
        // deadline; an end at 35 does not.
        if (options.totalTimeoutSeconds > 0 && seconds + 0.5 >= static_cast<double>(options.totalTimeoutSeconds))
            t.error = "The transfer did not finish within its deadline of " +
                      std::to_string(options.totalTimeoutSeconds) + " seconds.";
        else
            t.error = "The server sent too slowly or stopped sending: " +
                      (errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc)));
    } else if (rc == CURLE_TOO_MANY_REDIRECTS) {
        t.error = "The server redirected more than " + std::to_string(options.maxRedirects) + " times.";
    } else if (sink.overCap || rc == CURLE_FILESIZE_EXCEEDED) {
        t.error = "The reply is larger than " + std::to_string(options.maxBodyBytes) + " bytes.";
    } else if (sink.writeErrno != 0) {
        t.fileError = true;
        t.error = std::string("The reply could not be written: ") + std::strerror(sink.writeErrno);
    } else {
        t.error = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    }
    // A transfer that broke off after its headers may already have a status such as 200; clearing
    // it keeps a failed transfer from looking like a reply.
    if (!t.ok) t.status = 0;
    curl_easy_cleanup(curl);
    return t;
}

// Gives "a" for "a/b", "." for "b" and "/" for "/b", so the result can always be used as a folder.
std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

Response Get(const std::string& url, const Options& options) {
    Response r;
    Sink sink;
    sink.memory = &r.body;
    const Transfer t = perform(url, options, sink);
    r.ok = t.ok;
    r.stopped = t.stopped;
    r.status = t.status;
    r.error = t.error;
    // Drops the part of the body that came in before the failure, so callers never see a truncated
    // one.
    if (!r.ok) r.body.clear();
    return r;
}

std::string QueryValue(std::string_view value) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size() * 3);
    for (const char ch : value) {
        // Bytes above 0x7F may be negative as char, and shifting them would index outside the hex
        // digits. The UTF-8 bytes C3 A9 become "%C3%A9".
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0x0f]);
        }
    }
    return out;
}

// The fragment is cut off first and put back last, because text after '#' is not part of the
// query: "p?a=1#top" with b and 2 becomes "p?a=1&b=2#top".
std::string WithQuery(const std::string& url, std::string_view name, std::string_view value) {
    std::string base = url;
    std::string fragment;
    if (const auto hash = base.find('#'); hash != std::string::npos) {
        fragment = base.substr(hash);
        base.erase(hash);
    }
    char sep = '?';
    // No separator is added when the query is empty or already ends in '&'.
    if (const auto q = base.find('?'); q != std::string::npos)
        sep = (q + 1 == base.size() || base.back() == '&') ? '\0' : '&';
    if (sep) base.push_back(sep);
    return base + QueryValue(name) + "=" + QueryValue(value) + fragment;
}

Options OptionsFor(TransferKind kind) {
    Options o;
    switch (kind) {
        case TransferKind::DatabaseOrProgram:
            o.totalTimeoutSeconds = 900;
            o.maxBodyBytes = 512ull * 1024ull * 1024ull;
            break;
        case TransferKind::Sound:
            o.totalTimeoutSeconds = 300;
            o.maxBodyBytes = 256ull * 1024ull * 1024ull;
            break;
        case TransferKind::Picture:
            o.totalTimeoutSeconds = 60;
            o.maxBodyBytes = 32ull * 1024ull * 1024ull;
            break;
        case TransferKind::SmallText:
            o.totalTimeoutSeconds = 30;
            o.maxBodyBytes = 1024ull * 1024ull;
            break;
    }
    // The test values apply to every kind alike, and only when above zero. They are read here
    // alone, so options built earlier keep their own deadlines.
    if (const long total = gTestTotalSeconds.load(); total > 0) o.totalTimeoutSeconds = total;
    if (const long low = gTestLowSpeedSeconds.load(); low > 0) o.lowSpeedSeconds = low;
    return o;
}

ScopedDeadlinesForTesting::ScopedDeadlinesForTesting(long totalSeconds, long lowSpeedSeconds) {
    gTestTotalSeconds = totalSeconds;
    gTestLowSpeedSeconds = lowSpeedSeconds;
}

ScopedDeadlinesForTesting::~ScopedDeadlinesForTesting() {
    gTestTotalSeconds = 0;
    gTestLowSpeedSeconds = 0;
}

int CreateTempFile(const std::string& targetPath, const std::string& tempFolder, std::string& tempPath,
                   std::string& error) {
    const std::string folder = tempFolder.empty() ? folderOf(targetPath) : tempFolder;
    std::string pattern = folder + "/." + nameOf(targetPath) + ".XXXXXX";
    // Replaces the X's in the pattern itself, which is why the pattern becomes tempPath
    // afterwards. O_CLOEXEC keeps a program started meanwhile from inheriting the descriptor and
    // with it the lock.
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        error = "A temporary file could not be made for " + targetPath + ": " + std::strerror(errno);
        tempPath.clear();
        return -1;
    }
    // Held while the file is written and checked: a clean-up by the other program passes it over.
    ::flock(fd, LOCK_EX | LOCK_NB);
    tempPath = pattern;
    return fd;
}

std::string WriteFileBeside(const std::string& data, const std::string& target, unsigned mode,
                            const std::string& tempFolder) {
    std::string temp;
    std::string error;
    const int fd = CreateTempFile(target, tempFolder, temp, error);
    if (fd < 0) return error;
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t w = ::write(fd, data.data() + done, data.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) {
            error = std::strerror(errno);
            break;
        }
        done += static_cast<std::size_t>(w);
    }
    // Each step runs only while no error is set, so the first failure is the one reported. The
    // bytes are synced and the mode is set before the rename, so the target name does not show a
    // half-written file or the temporary 0600 mode.
    if (error.empty() && ::fsync(fd) != 0) error = std::strerror(errno);
    if (error.empty() && ::fchmod(fd, static_cast<mode_t>(mode)) != 0) error = std::strerror(errno);
    if (error.empty() && ::rename(temp.c_str(), target.c_str()) != 0) error = std::strerror(errno);
    if (!error.empty()) ::unlink(temp.c_str());
    if (::close(fd) != 0 && error.empty()) error = std::strerror(errno);
    return error;
}

std::string TemporaryFolderIn(const std::string& programFolder) {
    const std::string folder = programFolder + "/.partial";
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
    struct stat st {};
    // An existing entry is accepted only if it is a real folder; lstat does not follow links, so a
    // symbolic link in its place gives "".
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    return folder;
}

int RemoveLeftoverTemporaryFiles(const std::string& tempFolder) {
    if (tempFolder.empty()) return 0;
    DIR* dir = ::opendir(tempFolder.c_str());
    if (!dir) return 0;
    // The names are gathered before anything is deleted, because changing a folder while reading
    // it may affect which entries are returned.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    int removed = 0;
    for (const std::string& name : names) {
        const std::string path = tempFolder + "/" + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) continue;
        // The companions of a database under its check go with the database, not before it.
        bool companion = false;
        // For "x.db-wal" the file "x.db" is looked up, and the companion stays as long as that
        // file exists. The lookup happens at this file's turn, so a companion reached after its
        // database was deleted goes in the same run.
        for (const char* suffix : {"-wal", "-shm", "-journal"}) {
            const std::string s(suffix);
            if (name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0) {
                struct stat base {};
                companion = ::lstat((path.substr(0, path.size() - s.size())).c_str(), &base) == 0;
            }
        }
        if (companion) continue;
        if (!S_ISREG(st.st_mode)) {
            // Removes the link itself, not what it points to. Folders and other special entries
            // are left alone and not counted.
            if (S_ISLNK(st.st_mode) && ::unlink(path.c_str()) == 0) ++removed;
            continue;
        }
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        // A file whose writer still runs is locked; one whose writer died is not.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (::unlink(path.c_str()) == 0) ++removed;
        }
        ::close(fd);
    }
    return removed;
}

FileResult DownloadToFile(const std::string& url, const std::string& targetPath, const BodyCheck& check,
                          const Options& options, unsigned mode) {
    FileResult result;
    std::string tempPath;
    const int fd = CreateTempFile(targetPath, options.tempFolder, tempPath, result.error);
    if (fd < 0) {
        result.outcome = FileResult::Outcome::FileFailed;
        return result;
    }
    // The descriptor stays open (and the file locked) until the file is in place or deleted.
    const auto finish = [&](FileResult::Outcome outcome, std::string error) {
        result.outcome = outcome;
        result.error = std::move(error);
        // The file is unlinked while the lock is still held, so a concurrent clean-up does not
        // take it for a leftover first.
        if (outcome != FileResult::Outcome::Stored) ::unlink(tempPath.c_str());
        ::close(fd);
        return result;
    };
    Sink sink;
    sink.fd = fd;
    const Transfer t = perform(url, options, sink);
    if (!t.ok) {
        return finish(t.stopped     ? FileResult::Outcome::Stopped
                      : t.fileError ? FileResult::Outcome::FileFailed
                                    : FileResult::Outcome::RequestFailed,
                      t.error);
    }
    result.status = t.status;
    // EINVAL means that the file does not support syncing, which is not taken as a failed write.
    if (::fsync(fd) != 0 && errno != EINVAL)
        return finish(FileResult::Outcome::FileFailed, std::string("The reply could not be written: ") + std::strerror(errno));
    if (mode == 0) {
        // The umask can only be read by setting it, so it is put back at once. A umask of 022
        // gives mode 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666u & ~static_cast<unsigned>(mask);
    }
    ::fchmod(fd, static_cast<mode_t>(mode));
    std::string verdict;
    // The check sees the complete, synced file under its temporary name and gets the HTTP status,
    // so it can refuse an error page before the target is replaced.
    if (check) verdict = check(tempPath, t.status);
    if (!verdict.empty()) return finish(FileResult::Outcome::Refused, verdict);
    // A rename works only within one file system; a temporary folder on another one ends here as
    // FileFailed.
    if (::rename(tempPath.c_str(), targetPath.c_str()) != 0)
        return finish(FileResult::Outcome::FileFailed,
                      "The downloaded file could not be put in place as " + targetPath + ": " + std::strerror(errno));
    return finish(FileResult::Outcome::Stored, {});
}

}  // namespace platform::http
