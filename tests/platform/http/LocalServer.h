#pragma once
// A real HTTP server on 127.0.0.1 with an ephemeral port, for the tests of the HTTP layer and of
// the update client. Replies are set per path while it runs; unknown paths answer 404.

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testhttp {

struct Reply {
    int status = 200;
    std::string body;
    std::string location;  // a Location header (redirects)
    std::string contentType;  // empty: application/octet-stream
    bool chunked = false;  // sent without a Content-Length
    bool stall = false;    // sends a few bytes, then nothing until the server stops
    bool trickle = false;  // sends 100 bytes every 200 ms (above any low-speed limit), never ending
    bool endless = false;  // sends 64 KiB every 10 ms, never ending
    // When not 0: a Content-Length of this many bytes, then zeros for as long as the client reads.
    std::uint64_t announcedLength = 0;
};

// Answers a request with the reply; `stopping` ends the endless kinds when the server stops.
inline void Answer(const Reply& reply, httplib::Response& res, const std::atomic<bool>& stopping) {
    res.status = reply.status;
    if (!reply.location.empty()) res.set_header("Location", reply.location);
    if (reply.announcedLength > 0) {
        res.set_content_provider(static_cast<size_t>(reply.announcedLength), "application/octet-stream",
                                 [](size_t, size_t length, httplib::DataSink& sink) {
                                     static const std::string zeros(65536, '\0');
                                     sink.write(zeros.data(), std::min<size_t>(length, zeros.size()));
                                     return sink.is_writable();
                                 });
    } else if (reply.stall) {
        res.set_chunked_content_provider("application/octet-stream",
                                         [&stopping, sent = false](size_t, httplib::DataSink& sink) mutable {
                                             if (!sent) {
                                                 sent = true;
                                                 sink.write("abc", 3);
                                             }
                                             if (stopping) {
                                                 sink.done();
                                                 return true;
                                             }
                                             std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                             return sink.is_writable();
                                         });
    } else if (reply.trickle || reply.endless) {
        const bool trickle = reply.trickle;
        res.set_chunked_content_provider("application/octet-stream", [&stopping, trickle](size_t, httplib::DataSink& sink) {
            if (stopping) {
                sink.done();
                return true;
            }
            static const std::string piece(65536, 'x');
            std::this_thread::sleep_for(std::chrono::milliseconds(trickle ? 200 : 10));
            if (!sink.write(piece.data(), trickle ? 100 : piece.size())) return false;
            return sink.is_writable();
        });
    } else if (reply.chunked) {
        auto body = std::make_shared<std::string>(reply.body);
        res.set_chunked_content_provider("application/octet-stream", [body](size_t offset, httplib::DataSink& sink) {
            if (offset < body->size()) sink.write(body->data() + offset, std::min<size_t>(4096, body->size() - offset));
            if (offset + 4096 >= body->size()) sink.done();
            return true;
        });
    } else {
        res.set_content(reply.body, reply.contentType.empty() ? "application/octet-stream" : reply.contentType.c_str());
    }
}

class LocalServer {
public:
    LocalServer() {
        server_.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LocalServer() {
        stopping_ = true;
        server_.stop();
        thread_.join();
    }
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    int port() const { return port_; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string url(const std::string& path) const { return base() + path; }

    void serve(const std::string& path, Reply reply) {
        std::lock_guard<std::mutex> lock(mutex_);
        replies_[path] = std::move(reply);
    }
    void serve(const std::string& path, const std::string& body, int status = 200) {
        Reply r;
        r.status = status;
        r.body = body;
        serve(path, std::move(r));
    }
    // The query parameters of the last request, as the server decoded them.
    std::multimap<std::string, std::string> lastParams() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lastParams_;
    }
    int requests() const { return requests_; }

private:
    void answer(const httplib::Request& req, httplib::Response& res) {
        Reply reply;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++requests_;
            lastParams_.clear();
            for (const auto& [k, v] : req.params) lastParams_.emplace(k, v);
            const auto it = replies_.find(req.path);
            if (it == replies_.end()) {
                res.status = 404;
                res.set_content("no such file", "text/plain");
                return;
            }
            reply = it->second;
        }
        Answer(reply, res, stopping_);
    }

    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::map<std::string, Reply> replies_;
    std::multimap<std::string, std::string> lastParams_;
    std::atomic<int> requests_{0};
};

// A port on 127.0.0.1 where nothing listens: the socket is bound but not listening, so a connection
// is refused, and no other program can take the port while this lives.
class RefusingPort {
public:
    RefusingPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    ~RefusingPort() { ::close(fd_); }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    int fd_ = -1;
    int port_ = 0;
};

// Whole files as bytes, for the bodies the tests serve and the files downloads leave.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void writeFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary);
    out << data;
}

}  // namespace testhttp
