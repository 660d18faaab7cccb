/*
 * Gives each test a private copy of a built program folder, an open connection to its database and
 * a live HTTP server on a free local port. The server starts when the fixture is constructed, and
 * SetUp then copies the folder, writes the server's address and a fresh public key into its
 * configuration, reloads that and opens the database. Tests register replies by key, run the code
 * under test, then check the keys requested and the database rows. Handlers run on the server's
 * threads while the test changes the tables from its own, so both sides share one mutex.
 */
#pragma once
// A small real program folder whose Meadowlight.conf points at a local HTTP server that plays the
// update server's file script: it answers /meadowlight/<0..4>/getfile.asp?sf=<key> from a table of
// replies by key, records the keys asked for, and can run a step after each reply (to write the
// stop marker while a batch runs).

#include <gtest/gtest.h>
#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "content/ContentBuilder.h"
#include "platform/crypto/Signature.h"
#include "platform/crypto/SignedFile.h"
#include "platform/database/Database.h"
#include "platform/http/LocalServer.h"
#include "platform/settings/ProgramConfig.h"
#include "platform/settings/ProgramFolder.h"

namespace fetchtest {

using testhttp::readFile;
using testhttp::writeFile;

class FileScriptServer {
public:
    FileScriptServer() {
        // A folder digit outside 0 to 4 doesn't match this route, so such a request is not
        // recorded in keys_.
        server_.Get(R"(/meadowlight/[0-4]/getfile\.asp)", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string key = req.get_param_value("sf");
            testhttp::Reply reply;
            // A key without a registered reply gets this 404, but it is still recorded.
            reply.status = 404;
            reply.body = "no such file";
            std::function<void(const std::string&)> after;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                keys_.push_back(key);
                const auto it = replies_.find(key);
                if (it != replies_.end()) reply = it->second;
                // The step is copied under the lock and called after its release, because it may
                // itself call serveKey or keys, which take the same non-recursive mutex.
                after = afterReply_;
            }
            testhttp::Answer(reply, res, stopping_);
            // This still runs inside the handler, and httplib sends the response once the handler
            // returns, so a slow step delays what the client sees.
            if (after) after(key);
        });
        // The capture takes the rest of the path, slashes included, so a file in a subfolder is
        // registered as "sub/name". These requests neither enter keys_ nor run the step.
        server_.Get(R"(/Meadowlight/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard<std::mutex> lock(mutex_);
            const auto it = files_.find(req.matches[1]);
            if (it == files_.end()) {
                res.status = 404;
                res.set_content("no such file", "text/plain");
            } else {
                res.set_content(it->second, "application/octet-stream");
            }
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        // The port is bound before the thread starts, so base() is already valid. The constructor
        // then waits until the server is running, so that an early request or stop() meets a
        // listening server.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~FileScriptServer() {
        // The flag is raised before stop() so that handlers still answering can see it. The join
        // must come last, as destroying a joinable std::thread ends the process.
        stopping_ = true;
        server_.stop();
        thread_.join();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // Registering a key again replaces its reply, even while the server runs.
    void serveKey(const std::string& key, const std::string& body, int status = 200) {
        std::lock_guard<std::mutex> lock(mutex_);
        testhttp::Reply reply;
        reply.status = status;
        reply.body = body;
        replies_[key] = reply;
    }
    void serveKey(const std::string& key, testhttp::Reply reply) {
        std::lock_guard<std::mutex> lock(mutex_);
        replies_[key] = std::move(reply);
    }
    // A file of the product folder /Meadowlight/<name>.
    void serveFile(const std::string& name, const std::string& body) {
        std::lock_guard<std::mutex> lock(mutex_);
        files_[name] = body;
    }
    // An empty function removes the step, since the handler tests it before calling.
    void afterEachReply(std::function<void(const std::string& key)> step) {
        std::lock_guard<std::mutex> lock(mutex_);
        afterReply_ = std::move(step);
    }
    // The keys asked for, in order, as the server decoded them.
    std::vector<std::string> keys() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return keys_;
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::map<std::string, testhttp::Reply> replies_;
    std::map<std::string, std::string> files_;
    std::vector<std::string> keys_;
    std::function<void(const std::string&)> afterReply_;
};

// The small program folder is built once and copied for every test.
inline const QString& BuiltFolder() {
    static QTemporaryDir dir;
    // The initialiser runs on the first call only; if the build throws, the next call tries again.
    // The static directory lasts until the process exits.
    static const QString folder = [] {
        content::BuildOptions options;
        options.full = false;
        content::BuildProgramFolder(dir.path().toStdString(), options);
        return dir.path();
    }();
    return folder;
}

inline void CopyTree(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::filesystem::copy(from, to, std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
}

class FetchFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed assertion leaves SetUp at once and the test body is skipped, but TearDown still
        // runs, which is harmless with a null conn_.
        ASSERT_TRUE(home_.isValid());
        folder_ = home_.path() + QStringLiteral("/program");
        QDir().mkpath(folder_);
        ASSERT_NO_THROW(CopyTree(BuiltFolder().toStdString(), folder_.toStdString()));
        // This must precede the open below, which takes the database password from the reloaded
        // configuration.
        pointAt(server_.base());
        conn_ = platform::db::Connection::open(path("main.mdb"), platform::Config().databasePassword.toStdString());
    }
    void TearDown() override {
        // The connection closes before home_ deletes the folder holding its database file.
        conn_.reset();
        platform::SetProgramFolderForTesting(QString());
        platform::ReloadConfig();
    }

    // Rewrites Meadowlight.conf to name the server (and the public key) and reloads it.
    void pointAt(const std::string& serverBase) {
        {
            // Only these three values are set, so the rest of the copied file stays. The inner
            // scope ends the QSettings object before the reload.
            QSettings ini(folder_ + QStringLiteral("/Meadowlight.conf"), QSettings::IniFormat);
            ini.beginGroup(QStringLiteral("Meadowlight"));
            ini.setValue(QStringLiteral("UpdateServer"), QString::fromStdString(serverBase));
            ini.setValue(QStringLiteral("FileScript"), QStringLiteral("getfile.asp"));
            ini.setValue(QStringLiteral("PublicKey"), QString::fromStdString(keys_.publicKeyHex));
            ini.endGroup();
            ini.sync();
        }
        platform::SetProgramFolderForTesting(folder_);
        platform::ReloadConfig();
    }

    std::string path(const std::string& relative) const { return (folder_ + "/" + QString::fromStdString(relative)).toStdString(); }
    bool exists(const std::string& relative) const { return std::filesystem::exists(path(relative)); }

    // The names in column b of table e are also the names of the environment tables.
    std::vector<std::string> environmentKeys() {
        std::vector<std::string> keys;
        auto rs = conn_->execute("select b from e order by b");
        for (; !rs.eof(); rs.moveNext()) keys.push_back(rs.field("b").asText());
        return keys;
    }
    // loaded of the key in every environment table ("-" for Null, "?" for no row).
    std::string loadedEverywhere(const std::string& key) {
        // One mark per environment in key order: loaded values 1, Null and no row give "1-?".
        std::string out;
        for (const std::string& b : environmentKeys()) {
            // A table name can't be a bound parameter, so it is joined in; the brackets allow a
            // name such as 1.
            auto rs = conn_->execute("select loaded from [" + b + "] where pk = ?", {key});
            out += rs.eof() ? "?" : rs.field("loaded").isNull() ? "-" : std::to_string(rs.field("loaded").asInt());
        }
        return out;
    }
    // There is no where clause, so every row of each environment table changes.
    void setEverywhere(const std::string& sqlSetPart, const std::vector<platform::db::Value>& params) {
        for (const std::string& b : environmentKeys()) conn_->execute("update [" + b + "] set " + sqlSetPart, params);
    }
    // Looks in environment 1 only, and the key must have a row there.
    std::int64_t fileLen(const std::string& key) {
        auto rs = conn_->execute("select FileLen from [1] where pk = ?", {key});
        return rs.field("FileLen").asInt();
    }
    void setUpload(int status, const std::string& text) {
        conn_->execute("update upload set status = ?, currentupload = ?", {status, text});
    }
    std::pair<std::int64_t, std::string> upload() {
        auto rs = conn_->execute("select status, currentupload from upload");
        return {rs.field("status").toInt(-1), rs.field("currentupload").toText("<null>")};
    }
    void writeStopMarker() { writeFile(path("stop.mse"), " \n"); }

    QTemporaryDir home_;
    QString folder_;
    FileScriptServer server_;
    platform::crypto::KeyPair keys_ = platform::crypto::GenerateKeyPair();
    std::unique_ptr<platform::db::Connection> conn_;
};

}  // namespace fetchtest
