// https:// against local TLS servers whose certificates a test authority issued (made in the
// test's folder and trusted for these transfers only): a redirect never leaves TLS, and a
// certificate made out to another name than the host reached is refused.

#include <gtest/gtest.h>

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QDir>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "platform/http/Http.h"
#include "platform/http/LocalServer.h"

using platform::http::DownloadToFile;
using platform::http::FileResult;
using platform::http::Get;
using platform::http::Options;
using testhttp::LocalServer;
using testhttp::readFile;
using testhttp::writeFile;

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

bool addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

bool writePem(const std::string& path, X509* cert, EVP_PKEY* key) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = cert ? PEM_write_X509(f, cert) == 1 : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    std::fclose(f);
    return ok;
}

// A certificate authority of the test, and the server certificates it issues, as PEM files in a
// folder.
class TestAuthority {
public:
    explicit TestAuthority(const QString& folder) : folder_(folder.toStdString()) {
        key_.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
        cert_ = makeCertificate("Meadowlight Test Authority", key_.get(), nullptr);
        ok_ = key_ && cert_ && addExtension(cert_.get(), cert_.get(), NID_basic_constraints, "critical,CA:TRUE") &&
              addExtension(cert_.get(), cert_.get(), NID_key_usage, "critical,keyCertSign,cRLSign") &&
              addExtension(cert_.get(), cert_.get(), NID_subject_key_identifier, "hash") &&
              X509_sign(cert_.get(), key_.get(), EVP_sha256()) > 0 && writePem(file(), cert_.get(), nullptr);
    }
    bool ok() const { return ok_; }
    // The PEM file of the authority, to trust.
    std::string file() const { return folder_ + "/authority.pem"; }

    // Issues a server certificate for the subject alternative name ("IP:127.0.0.1" or
    // "DNS:update.example.org"); writes <name>.pem and <name>-key.pem. False when it fails.
    bool issue(const std::string& name, const std::string& commonName, const std::string& altName) {
        Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
        Cert cert = makeCertificate(commonName, key.get(), cert_.get());
        return key && cert && addExtension(cert.get(), cert_.get(), NID_basic_constraints, "critical,CA:FALSE") &&
               addExtension(cert.get(), cert_.get(), NID_ext_key_usage, "serverAuth") &&
               addExtension(cert.get(), cert_.get(), NID_subject_alt_name, altName.c_str()) &&
               X509_sign(cert.get(), key_.get(), EVP_sha256()) > 0 && writePem(certFile(name), cert.get(), nullptr) &&
               writePem(keyFile(name), nullptr, key.get());
    }
    std::string certFile(const std::string& name) const { return folder_ + "/" + name + ".pem"; }
    std::string keyFile(const std::string& name) const { return folder_ + "/" + name + "-key.pem"; }

private:
    Cert makeCertificate(const std::string& commonName, EVP_PKEY* key, X509* issuer) {
        Cert cert(X509_new());
        if (!cert || !key) return nullptr;
        X509_set_version(cert.get(), 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), ++serial_);
        X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
        X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
        X509_set_pubkey(cert.get(), key);
        X509_NAME* name = X509_get_subject_name(cert.get());
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                                   -1, -1, 0);
        X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
        return cert;
    }

    std::string folder_;
    Key key_;
    Cert cert_;
    long serial_ = 0;
    bool ok_ = false;
};

// A TLS server on 127.0.0.1 with a certificate of the test authority, counting its requests.
class TlsServer {
public:
    TlsServer(const std::string& certFile, const std::string& keyFile) : server_(certFile.c_str(), keyFile.c_str()) {
        if (!server_.is_valid()) return;
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~TlsServer() {
        if (thread_.joinable()) {
            server_.stop();
            thread_.join();
        }
    }
    bool valid() const { return port_ > 0; }
    std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
    void serve(const std::string& path, const std::string& body) {
        server_.Get(path, [this, body](const httplib::Request&, httplib::Response& res) {
            ++requests_;
            res.set_content(body, "application/octet-stream");
        });
    }
    void redirect(const std::string& path, const std::string& location) {
        server_.Get(path, [this, location](const httplib::Request&, httplib::Response& res) {
            ++requests_;
            res.status = 302;
            res.set_header("Location", location);
        });
    }
    int requests() const { return requests_; }

private:
    httplib::SSLServer server_;
    std::thread thread_;
    int port_ = 0;
    std::atomic<int> requests_{0};
};

class TlsAuthority : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(authority.ok());
        ASSERT_TRUE(authority.issue("host", "127.0.0.1", "IP:127.0.0.1"));
        ASSERT_TRUE(authority.issue("other", "update.example.org", "DNS:update.example.org"));
        ASSERT_TRUE(QDir().mkpath(dir.filePath("files")));
        ASSERT_TRUE(QDir().mkpath(dir.filePath("partial")));
        target = dir.filePath("files/file.bin").toStdString();
        writeFile(target, "old content");
        options.trustedAuthorities = authority.file();
        options.tempFolder = dir.filePath("partial").toStdString();
        options.totalTimeoutSeconds = 20;
    }
    FileResult download(const std::string& url) {
        return DownloadToFile(url, target, [](const std::string&, long status) {
            return status == 200 ? std::string() : "status " + std::to_string(status);
        }, options);
    }
    std::string files() const { return QDir(dir.filePath("files")).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString(); }
    bool noLeftovers() const { return QDir(dir.filePath("partial")).isEmpty(); }

    QTemporaryDir dir;
    TestAuthority authority{dir.path()};
    std::string target;
    Options options;
};

}  // namespace

// A redirect from https:// to a plain http:// address is never followed: nothing is stored and the
// plain server hears nothing. A redirect that stays on https:// is followed as any other.
TEST_F(TlsAuthority, ARedirectNeverLeavesTls) {
    TlsServer tls(authority.certFile("host"), authority.keyFile("host"));
    ASSERT_TRUE(tls.valid());
    LocalServer plain;
    plain.serve("/file.bin", "sent in the clear");
    tls.serve("/file.bin", "sent over TLS");
    tls.redirect("/to-tls", tls.url("/file.bin"));
    tls.redirect("/to-plain", plain.url("/file.bin"));

    // The authority is trusted: the server and a redirect that stays on TLS are reached.
    for (const char* path : {"/file.bin", "/to-tls"}) {
        SCOPED_TRACE(path);
        writeFile(target, "old content");
        const auto r = download(tls.url(path));
        ASSERT_EQ(r.outcome, FileResult::Outcome::Stored) << r.error;
        EXPECT_EQ(readFile(target), "sent over TLS");
    }

    writeFile(target, "old content");
    const int tlsRequests = tls.requests();
    const auto r = download(tls.url("/to-plain"));
    EXPECT_EQ(r.outcome, FileResult::Outcome::RequestFailed);
    EXPECT_FALSE(r.error.empty());
    EXPECT_EQ(tls.requests(), tlsRequests + 1);
    EXPECT_EQ(readFile(target), "old content");
    EXPECT_EQ(files(), "file.bin");
    EXPECT_TRUE(noLeftovers());

    // The same for a reply read into memory.
    const auto reply = Get(tls.url("/to-plain"), options);
    EXPECT_FALSE(reply.ok);
    EXPECT_TRUE(reply.body.empty());
    EXPECT_EQ(plain.requests(), 0);
}

// A server whose certificate the trusted authority made out to another name than the host that was
// reached (here 127.0.0.1) is refused before any request is sent.
TEST_F(TlsAuthority, ACertificateForAnotherNameIsRefused) {
    TlsServer right(authority.certFile("host"), authority.keyFile("host"));
    TlsServer wrong(authority.certFile("other"), authority.keyFile("other"));
    ASSERT_TRUE(right.valid());
    ASSERT_TRUE(wrong.valid());
    right.serve("/file.bin", "from the right host");
    wrong.serve("/file.bin", "from a host of another name");

    auto r = download(right.url("/file.bin"));
    ASSERT_EQ(r.outcome, FileResult::Outcome::Stored) << r.error;
    EXPECT_EQ(readFile(target), "from the right host");

    writeFile(target, "old content");
    r = download(wrong.url("/file.bin"));
    EXPECT_EQ(r.outcome, FileResult::Outcome::RequestFailed);
    EXPECT_NE(r.error.find("127.0.0.1"), std::string::npos) << r.error;
    EXPECT_EQ(readFile(target), "old content");
    EXPECT_EQ(files(), "file.bin");
    EXPECT_TRUE(noLeftovers());
    const auto reply = Get(wrong.url("/file.bin"), options);
    EXPECT_FALSE(reply.ok);
    EXPECT_TRUE(reply.body.empty());
    EXPECT_EQ(wrong.requests(), 0);
}
