// https:// addresses are verified: a server whose certificate no authority vouches for is refused.

#include <gtest/gtest.h>

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/http/Http.h"

namespace {

// Writes a new self-signed certificate for 127.0.0.1 and its key as PEM files.
bool writeSelfSignedCertificate(const std::string& certPath, const std::string& keyPath) {
    // Both pointers are freed at the end whichever step failed, since the OpenSSL free functions
    // accept null.
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    X509* cert = X509_new();
    bool ok = key && cert;
    if (ok) {
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), 0);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                                   -1, 0);
        // Issuer and subject are the same name and the certificate's own key signs it, so no
        // authority stands behind it. Signing comes last because the signature covers the fields
        // set above.
        X509_set_issuer_name(cert, name);
        ok = X509_sign(cert, key, EVP_sha256()) > 0;
    }
    if (ok) {
        std::FILE* c = std::fopen(certPath.c_str(), "wb");
        std::FILE* k = std::fopen(keyPath.c_str(), "wb");
        ok = c && k && PEM_write_X509(c, cert) == 1 &&
             PEM_write_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
        if (c) std::fclose(c);
        if (k) std::fclose(k);
    }
    X509_free(cert);
    EVP_PKEY_free(key);
    return ok;
}

}  // namespace

TEST(HttpTls, RefusesAServerWithAnUntrustedCertificate) {
    QTemporaryDir dir;
    const std::string cert = dir.filePath("cert.pem").toStdString();
    const std::string key = dir.filePath("key.pem").toStdString();
    ASSERT_TRUE(writeSelfSignedCertificate(cert, key));

    httplib::SSLServer server(cert.c_str(), key.c_str());
    ASSERT_TRUE(server.is_valid());
    // Written by the server's thread and read only after join(), so a plain bool is enough.
    bool served = false;
    server.Get("/file.txt", [&](const httplib::Request&, httplib::Response& res) {
        served = true;
        res.set_content("secret", "text/plain");
    });
    // Binding before the thread starts gives the port for the address; the loop below then waits
    // until the server listens, so a failed request can't be blamed on a server that was not up.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // No options are passed, so nothing here makes the test's certificate trusted.
    const auto r = platform::http::Get("https://127.0.0.1:" + std::to_string(port) + "/file.txt");
    server.stop();
    thread.join();

    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.body.empty());
    EXPECT_FALSE(r.error.empty());
    // The refusal has to come during the handshake: the handler, and with it the reply's content,
    // is never reached.
    EXPECT_FALSE(served);
}
