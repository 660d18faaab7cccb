#include "platform/http/Http.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::http {
namespace {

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
    std::uint64_t cap = 0;
    std::uint64_t received = 0;
    bool overCap = false;
    std::string* memory = nullptr;  // either a string ...
    int fd = -1;                    // ... or a file
    int writeErrno = 0;
};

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
};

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
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect never leaves TLS once the address asked for it.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, options.maxRedirects > 0 ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, options.maxRedirects);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, options.connectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, options.lowSpeedBytesPerSecond);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, options.lowSpeedSeconds);
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBodyBytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeCallback);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    sink.cap = options.maxBodyBytes;

    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &t.status);
    if (rc == CURLE_OK) {
        t.ok = true;
    } else if (sink.overCap || rc == CURLE_FILESIZE_EXCEEDED) {
        t.error = "The reply is larger than " + std::to_string(options.maxBodyBytes) + " bytes.";
    } else if (sink.writeErrno != 0) {
        t.fileError = true;
        t.error = std::string("The reply could not be written: ") + std::strerror(sink.writeErrno);
    } else {
        t.error = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    }
    if (!t.ok) t.status = 0;
    curl_easy_cleanup(curl);
    return t;
}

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
    r.status = t.status;
    r.error = t.error;
    if (!r.ok) r.body.clear();
    return r;
}

std::string QueryValue(std::string_view value) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size() * 3);
    for (const char ch : value) {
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

std::string WithQuery(const std::string& url, std::string_view name, std::string_view value) {
    std::string base = url;
    std::string fragment;
    if (const auto hash = base.find('#'); hash != std::string::npos) {
        fragment = base.substr(hash);
        base.erase(hash);
    }
    char sep = '?';
    if (const auto q = base.find('?'); q != std::string::npos)
        sep = (q + 1 == base.size() || base.back() == '&') ? '\0' : '&';
    if (sep) base.push_back(sep);
    return base + QueryValue(name) + "=" + QueryValue(value) + fragment;
}

int CreateTempBeside(const std::string& targetPath, std::string& tempPath, std::string& error) {
    std::string pattern = folderOf(targetPath) + "/." + nameOf(targetPath) + ".XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        error = "A temporary file could not be made beside " + targetPath + ": " + std::strerror(errno);
        tempPath.clear();
        return -1;
    }
    tempPath = pattern;
    return fd;
}

std::string WriteFileBeside(const std::string& data, const std::string& target, unsigned mode) {
    std::string temp;
    std::string error;
    const int fd = CreateTempBeside(target, temp, error);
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
    if (error.empty() && ::fsync(fd) != 0) error = std::strerror(errno);
    if (error.empty() && ::fchmod(fd, static_cast<mode_t>(mode)) != 0) error = std::strerror(errno);
    if (::close(fd) != 0 && error.empty()) error = std::strerror(errno);
    if (error.empty() && ::rename(temp.c_str(), target.c_str()) != 0) error = std::strerror(errno);
    if (!error.empty()) ::unlink(temp.c_str());
    return error;
}

FileResult DownloadToFile(const std::string& url, const std::string& targetPath, const BodyCheck& check,
                          const Options& options, unsigned mode) {
    FileResult result;
    std::string tempPath;
    const int fd = CreateTempBeside(targetPath, tempPath, result.error);
    if (fd < 0) {
        result.outcome = FileResult::Outcome::FileFailed;
        return result;
    }
    Sink sink;
    sink.fd = fd;
    const Transfer t = perform(url, options, sink);
    bool closed = false;
    if (t.ok && !t.fileError) {
        if (::fsync(fd) != 0 && errno != EINVAL) {
            result.outcome = FileResult::Outcome::FileFailed;
            result.error = std::string("The reply could not be written: ") + std::strerror(errno);
        }
        if (mode == 0) {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            mode = 0666u & ~static_cast<unsigned>(mask);
        }
        ::fchmod(fd, static_cast<mode_t>(mode));
        if (::close(fd) != 0 && result.error.empty()) {
            result.outcome = FileResult::Outcome::FileFailed;
            result.error = std::string("The reply could not be written: ") + std::strerror(errno);
        }
        closed = true;
    }
    if (!closed) ::close(fd);

    if (!t.ok) {
        result.outcome = t.fileError ? FileResult::Outcome::FileFailed : FileResult::Outcome::RequestFailed;
        result.error = t.error;
        ::unlink(tempPath.c_str());
        return result;
    }
    result.status = t.status;
    if (!result.error.empty()) {
        ::unlink(tempPath.c_str());
        return result;
    }
    std::string verdict;
    if (check) verdict = check(tempPath, t.status);
    if (!verdict.empty()) {
        result.outcome = FileResult::Outcome::Refused;
        result.error = verdict;
        ::unlink(tempPath.c_str());
        return result;
    }
    if (::rename(tempPath.c_str(), targetPath.c_str()) != 0) {
        result.outcome = FileResult::Outcome::FileFailed;
        result.error = "The downloaded file could not be put in place as " + targetPath + ": " + std::strerror(errno);
        ::unlink(tempPath.c_str());
        return result;
    }
    result.outcome = FileResult::Outcome::Stored;
    return result;
}

}  // namespace platform::http
