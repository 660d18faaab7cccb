#include "fetch/Form1.h"

#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QProcess>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/crypto/Signature.h"
#include "platform/crypto/SignedFile.h"
#include "platform/database/Database.h"
#include "platform/http/Http.h"
#include "platform/settings/ProgramConfig.h"
#include "platform/settings/ProgramFolder.h"
#include "platform/sound/SoundFile.h"
#include "store/database.h"
#include "version.h"

namespace ml::fetch {
namespace {

using platform::db::Connection;
using platform::db::Recordset;
using platform::db::Value;
using platform::http::TransferKind;

constexpr const char* kStopMarker = "stop.mse";
constexpr const char* kNewProgram = "_Meadowlight";
constexpr const char* kProgram = "Meadowlight";
constexpr std::uint64_t kMaxProgramBytes = 256ull * 1024ull * 1024ull;
constexpr std::uint64_t kMaxManifestBytes = 4096;
// Sound files from the server are hostile input: the decoder refuses anything larger.
constexpr std::uint64_t kMaxSoundSamples = 200'000'000ull;

std::string native(const QString& path) { return QFile::encodeName(path).toStdString(); }
std::string inProgramFolder(const std::string& relative) {
    return native(platform::ProgramPath(QString::fromStdString(relative)));
}

void DoEvents() { QCoreApplication::processEvents(); }

bool statusOk(long status) { return status >= 200 && status < 300; }

bool StopMarkerPresent() {
    struct stat st {};
    return ::lstat(inProgramFolder(kStopMarker).c_str(), &st) == 0;
}

void RemoveStopMarker() { ::unlink(inProgramFolder(kStopMarker).c_str()); }

// The program folder's folder of downloads in progress, which nothing else lists.
std::string TemporaryFolder() { return platform::http::TemporaryFolderIn(native(platform::ProgramFolder())); }

}  // namespace

// What identifies the stop marker as it is: whether it exists and, when it does, its file and
// the times of its last change. The player writes the marker anew for every stop command.
struct MarkerStamp {
    bool present = false;
    dev_t dev = 0;
    ino_t ino = 0;
    timespec mtime{};
    timespec ctime{};
    bool operator==(const MarkerStamp& o) const {
        return present == o.present && dev == o.dev && ino == o.ino && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

namespace {

MarkerStamp StopMarkerStamp() {
    struct stat st {};
    MarkerStamp stamp;
    if (::lstat(inProgramFolder(kStopMarker).c_str(), &st) != 0) return stamp;
    stamp.present = true;
    stamp.dev = st.st_dev;
    stamp.ino = st.st_ino;
    stamp.mtime = st.st_mtim;
    stamp.ctime = st.st_ctim;
    return stamp;
}

// The transfer options of a kind. Inside a batch the stop marker is asked during the transfer
// too. A single-sound run is stopped by a stop command given while it runs: a marker written (or
// written anew) after the run began. A marker left from a stop given while no download ran is no
// request to stop this run; the run removes it at its end.
platform::http::Options TransferOptions(TransferKind kind, bool inBatch, const MarkerStamp& markerAtStart) {
    auto options = platform::http::OptionsFor(kind);
    if (inBatch) {
        options.stopRequested = StopMarkerPresent;
    } else {
        options.stopRequested = [markerAtStart] {
            const MarkerStamp now = StopMarkerStamp();
            return now.present && !(now == markerAtStart);
        };
    }
    options.tempFolder = TemporaryFolder();
    return options;
}

// Names in snd/ and Images/ that belong to the program itself and are never fetched over: the
// placeholder sound, the shipped default picture, and hidden names (the folder of downloads in
// progress and the temporary files use them). Compared without regard to case, as a user of the
// folder would.
bool IsReservedName(const std::string& key, std::initializer_list<const char*> reserved) {
    if (key.empty() || key.front() == '.') return true;
    const QString k = QString::fromStdString(key);
    for (const char* name : reserved)
        if (k.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return true;
    return false;
}

std::string trimBlanks(const std::string& s) {
    const auto first = s.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(' ');
    return s.substr(first, last - first + 1);
}

std::string withoutLineBreaks(std::string s) {
    std::erase_if(s, [](char c) { return c == '\r' || c == '\n'; });
    return s;
}

// The environment keys of e, in the order a plain read returns them.
std::vector<std::string> EnvironmentKeys(Connection& conn) {
    std::vector<std::string> keys;
    Recordset rs = conn.execute("select b from e");
    for (; !rs.eof(); rs.moveNext()) keys.push_back(rs.field("b").toText(""));
    return keys;
}

int RandomFolderNumber() {
    // Seeded from the clock at every request, as the server spreads requests over five folders.
    std::mt19937 rng(static_cast<std::mt19937::result_type>(
        std::chrono::steady_clock::now().time_since_epoch().count() ^
        std::chrono::system_clock::now().time_since_epoch().count()));
    return std::uniform_int_distribution<int>(0, 4)(rng);
}

// A failure that GetFile passes back to the batch.
class PassedBack : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace

QStringList SplitCommandLine(const QStringList& arguments) {
    if (arguments.isEmpty()) return {};
    return arguments.join(QLatin1Char(' ')).split(QLatin1Char(' '));
}

std::string FileScriptAddress(const std::string& key, int folderNumber) {
    const auto& config = platform::Config();
    const std::string base = config.updateServer.toStdString() + "/meadowlight/" + std::to_string(folderNumber) +
                             "/" + config.fileScript.toStdString();
    return platform::http::WithQuery(base, "sf", key);
}

std::string PictureKey(const std::string& location) {
    const auto sep = location.find_last_of("\\/");
    if (sep == std::string::npos) return {};
    std::string key = location.substr(sep + 1);
    for (auto at = key.find(".jpg"); at != std::string::npos; at = key.find(".jpg")) key.erase(at, 4);
    return key;
}

bool IsReservedSoundKey(const std::string& key) { return IsReservedName(key, {"buffer"}); }

bool IsReservedPictureKey(const std::string& key) {
    return IsReservedName(key, {"default", "enviro", "SliderL", "SliderV"});
}

bool IsPlainPictureKey(const std::string& key) {
    if (key.empty() || key == "." || key == "..") return false;
    if (key.size() + 4 > 255) return false;
    for (const char c : key) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7f) return false;
    }
    return true;
}

Form1::Form1(MessageBox showMessage) : showMessage_(std::move(showMessage)) {}
Form1::~Form1() = default;

const MarkerStamp& Form1::markerAtStart() {
    if (!markerAtStart_) markerAtStart_ = std::make_unique<MarkerStamp>(StopMarkerStamp());
    return *markerAtStart_;
}

void Form1::openDatabase() {
    // The player may be changing the file at this moment: an open that meets a busy file is tried
    // again for a while before it is given up.
    std::string why;
    for (int attempt = 0; attempt < 20; ++attempt) {
        try {
            conn_ = Connection::open(inProgramFolder("main.mdb"), platform::Config().databasePassword.toStdString());
            return;
        } catch (const platform::db::DbError& e) {
            why = e.what();
            if (e.kind() != platform::db::ErrorKind::Busy && e.kind() != platform::db::ErrorKind::SchemaChanged) break;
        } catch (const std::exception& e) {
            why = e.what();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Every later statement fails; the runs then write nothing into the database.
    conn_.reset();
    std::fprintf(stderr, "MeadowlightFetch: the database cannot be opened: %s\n", why.c_str());
}

void Form1::note(const std::string& text) {
    std::fprintf(stderr, "MeadowlightFetch: %s\n", text.c_str());
    std::fflush(stderr);
}

void Form1::report(const std::string& text) {
    note(text);
    if (!conn_) return;
    try {
        conn_->execute("update upload set currentupload = ?", {Value(text)});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "MeadowlightFetch: the report could not be written into the upload row: %s\n", e.what());
    }
}

void Form1::RunDownload(const QStringList& words) {
    if (words.isEmpty() || words.first().isEmpty()) return;
    // A stop given from here on is meant for this run.
    markerAtStart_ = std::make_unique<MarkerStamp>(StopMarkerStamp());
    // What a downloader or player ended by a signal left in the folder of downloads goes first.
    platform::http::RemoveLeftoverTemporaryFiles(TemporaryFolder());
    const QString& mode = words.first();
    if (mode == QLatin1String("APPLICATION")) {
        finishProgramUpdate();
        return;
    }
    openDatabase();
    if (mode == QLatin1String("ALL")) {
        bGetAll = true;
        bGetImages = false;
        GetAll();
    } else if (mode == QLatin1String("IMAGES")) {
        bGetAll = true;
        bGetImages = true;
        GetAll();
    } else {
        bGetAll = false;
        if (words.size() > 1) GetFile(words.at(1).toStdString());
    }
}

// ---- One file --------------------------------------------------------------------------------------

void Form1::GetFile(const std::string& strURL) {
    if (!conn_) openDatabase();
    if (bGetAll) {
        fetchOne(strURL);
        return;
    }
    markerAtStart();
    try {
        fetchOne(strURL);
    } catch (const std::exception& e) {
        // A single-sound run ends the same way whatever happened; the failure is reported.
        report("The sound " + strURL + " could not be fetched: " + e.what());
    }
    endRun();
}

void Form1::fetchOne(const std::string& key) {
    if (bGetImages)
        fetchPicture(key);
    else
        fetchSound(key);
}

void Form1::fetchSound(const std::string& key) {
    // The key names the file only when it is safe as a file name and no file of the program's own;
    // any other key fetches nothing.
    const std::string fileKey = trimBlanks(key);
    if (!store::IsSafeSoundKey(fileKey) || IsReservedSoundKey(fileKey)) {
        note("The sound key " + key + " names no file that may be fetched; it was passed over.");
        return;
    }
    if (!conn_) throw PassedBack("the database is not open");

    // The recorded length, from the sound table of the first row of e.
    const std::vector<std::string> envKeys = EnvironmentKeys(*conn_);
    if (envKeys.empty()) throw PassedBack("no environment table");
    Recordset rs = conn_->execute("select FileLen from " + store::EnvironmentTableName(envKeys.front()) + " where pk = ?",
                                  {Value(key)});
    if (rs.eof()) throw PassedBack("the sound has no row in the first environment table");
    const std::optional<std::int64_t> fileLen =
        rs.field("FileLen").isNull() ? std::nullopt : std::optional<std::int64_t>(rs.field("FileLen").toInt(0));

    const std::string target = inProgramFolder("snd/" + fileKey + ".msf");
    const auto lengthOf = [](const std::string& path) -> std::int64_t {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<std::int64_t>(st.st_size) : -1;
    };
    const auto result = platform::http::DownloadToFile(
        FileScriptAddress(key, RandomFolderNumber()), target,
        [&](const std::string& temp, long status) -> std::string {
            if (!statusOk(status)) return "the server answered with status " + std::to_string(status);
            if (!fileLen || lengthOf(temp) != *fileLen) return "the file does not have its recorded length";
            if (!platform::sound::decodeWaveFile(temp, kMaxSoundSamples).sound) return "the file is not a playable WAVE file";
            return {};
        },
        TransferOptions(TransferKind::Sound, bGetAll, markerAtStart()));
    using Outcome = platform::http::FileResult::Outcome;
    switch (result.outcome) {
        case Outcome::RequestFailed:
            // The server could not be reached: nothing written, the flags as they were.
            note("The sound " + key + " could not be fetched: " + result.error);
            return;
        case Outcome::Stopped:
            // The stop marker: the file and its flags as they were.
            note("The transfer of the sound " + key + " was stopped.");
            return;
        case Outcome::FileFailed:
            throw PassedBack("the sound file cannot be written: " + result.error);
        case Outcome::Refused:
            // The copy was not kept. The old file is still in place: while it is whole its flags
            // stay as they were; without a whole file the sound is absent everywhere.
            note("The copy of the sound " + key + " from the update server was refused: " + result.error + ".");
            if (fileLen && lengthOf(target) == *fileLen) return;
            setLoadedEverywhere(key, 0);
            return;
        case Outcome::Stored:
            setLoadedEverywhere(key, 1);
            return;
    }
}

// True while the table named by the environment key exists.
bool Form1::tableExists(const std::string& envKey) {
    Recordset rs = conn_->execute("select count(*) as n from sqlite_master where type = 'table' and name = ?",
                                  {Value(store::IsEnvironmentKey(envKey) ? envKey : std::string())});
    return rs.field("n").toInt(0) > 0;
}

void Form1::setLoadedEverywhere(const std::string& key, int loaded) {
    // One sound's flags change together, in one transaction with no events run in it: a downloader
    // ended at any moment leaves the sound present in every environment table or in none. (A sound
    // the catalogue table marks present is never fetched again, so a flag set there alone would
    // leave the sound absent from the other environments for good.)
    const std::string what = "The flag loaded = " + std::to_string(loaded) + " of the sound " + key;
    std::vector<std::string> failures;
    for (int attempt = 0;; ++attempt) {
        failures.clear();
        try {
            platform::db::Transaction tx(*conn_);
            for (const std::string& envKey : EnvironmentKeys(*conn_)) {
                if (!store::IsEnvironmentKey(envKey)) continue;  // names no table of ours
                const std::string sql = "update " + store::EnvironmentTableName(envKey) + " set loaded = ? where pk = ?";
                try {
                    conn_->execute(sql, {Value(loaded), Value(key)});
                } catch (const platform::db::DbError& e) {
                    // An environment removed meanwhile has no flag to set. Any other failure is
                    // reported; a failed loaded = 0 also ends the batch, since the sound would
                    // count as present, and undoes the flags of this sound already written.
                    bool vanished = false;
                    try {
                        vanished = !tableExists(envKey);
                    } catch (const platform::db::DbError&) {
                    }
                    if (vanished) continue;
                    failures.push_back(what + " could not be stored in the environment table " + envKey + ": " +
                                       e.what());
                    if (loaded == 0) throw;
                }
            }
            tx.commit();
            break;
        } catch (const platform::db::DbError& e) {
            // The player held the file past the busy time-out: the whole change is tried again a
            // few times, as a single statement would be.
            if (e.kind() == platform::db::ErrorKind::Busy && failures.empty() && attempt < 2) continue;
            // Given up, or a loaded = 0 failed: the flags of the sound stay as they were everywhere.
            for (const std::string& failure : failures) report(failure);
            if (failures.empty()) report(what + " could not be stored: " + e.what());
            if (loaded == 0) throw;
            DoEvents();
            return;
        }
    }
    // Reported once the transaction has ended, so that the report is not part of it.
    for (const std::string& failure : failures) report(failure);
    DoEvents();
}

void Form1::fetchPicture(const std::string& key) {
    if (!IsPlainPictureKey(key) || IsReservedPictureKey(key)) return;
    const std::string target = inProgramFolder("Images/" + key + ".jpg");
    const auto result = platform::http::DownloadToFile(
        FileScriptAddress(key, RandomFolderNumber()), target, [](const std::string& temp, long status) -> std::string {
            if (!statusOk(status)) return "the server answered with status " + std::to_string(status);
            QImageReader reader(QFile::decodeName(temp.c_str()));
            if (reader.read().isNull()) return "the file is not a picture";
            return {};
        },
        TransferOptions(TransferKind::Picture, bGetAll, markerAtStart()));
    if (result.outcome == platform::http::FileResult::Outcome::FileFailed)
        throw PassedBack("the picture cannot be written: " + result.error);
    if (result.outcome == platform::http::FileResult::Outcome::RequestFailed ||
        result.outcome == platform::http::FileResult::Outcome::Refused)
        note("The picture " + key + " was not stored: " + result.error);
}

// ---- Batches ---------------------------------------------------------------------------------------

void Form1::GetAll() {
    if (!conn_) openDatabase();
    try {
        if (!conn_) throw PassedBack("the database is not open");
        if (!bGetImages) {
            const std::optional<std::string> catalogue = store::CatalogueTable(*conn_);
            if (!catalogue) throw PassedBack("no catalogue table");
            Recordset rs =
                conn_->execute("select pk, a, b from " + store::EnvironmentTableName(*catalogue) + " where loaded <> 1");
            struct Item {
                std::string key, text;
            };
            std::vector<Item> items;
            for (; !rs.eof(); rs.moveNext())
                items.push_back({withoutLineBreaks(rs.field("pk").toText("")),
                                 rs.field("a").toText("") + " : " + rs.field("b").toText("")});
            for (const Item& item : items) {
                if (StopMarkerPresent()) break;
                try {
                    conn_->execute("update upload set currentupload = ?", {Value(item.text)});
                } catch (const platform::db::DbError& e) {
                    report(std::string("The progress text could not be written: ") + e.what());
                }
                DoEvents();
                GetFile(item.key);
            }
        } else {
            bool stopped = false;
            pictureRows("select location from imagedata where owner = 'S'", stopped);
            if (!stopped) pictureRows("select location from imagedatasounds where owner = 'S'", stopped);
        }
    } catch (const std::exception& e) {
        // The run ends here with its usual end; why is reported.
        report(std::string("The download run ended early: ") + e.what());
    }
    endRun();
}

void Form1::pictureRows(const char* sql, bool& stopped) {
    std::vector<std::string> locations;
    try {
        Recordset rs = conn_->execute(sql);
        for (; !rs.eof(); rs.moveNext())
            if (!rs.field("location").isNull()) locations.push_back(rs.field("location").toText(""));
    } catch (const platform::db::DbError&) {
        return;  // a table that cannot be read adds nothing
    }
    for (const std::string& location : locations) {
        if (StopMarkerPresent()) {
            stopped = true;
            return;
        }
        const auto sep = location.find_last_of("\\/");
        if (sep == std::string::npos) continue;
        const std::string name = location.substr(sep + 1);
        const std::string key = PictureKey(location);
        try {
            try {
                conn_->execute("update upload set status = 1, currentupload = ?", {Value(name)});
            } catch (const platform::db::DbError& e) {
                report(std::string("The progress text could not be written: ") + e.what());
            }
            DoEvents();
            struct stat st {};
            if (IsPlainPictureKey(key) && ::lstat(inProgramFolder("Images/" + key + ".jpg").c_str(), &st) != 0)
                GetFile(key);
        } catch (const std::exception&) {
            // A picture that cannot be fetched or stored is skipped.
        }
        DoEvents();
    }
}

void Form1::endRun() {
    markerAtStart_.reset();  // the next single-sound run looks at the marker anew
    if (conn_) {
        try {
            conn_->execute("update upload set status = 0");
        } catch (const std::exception& e) {
            std::fprintf(stderr, "MeadowlightFetch: the end of the run could not be written into the upload row: %s\n",
                         e.what());
        }
    }
    RemoveStopMarker();
}

// ---- Finishing a program update ------------------------------------------------------------------

void Form1::finishProgramUpdate() {
    DoEvents();
    const std::string tempFolder = TemporaryFolder();
    platform::http::RemoveLeftoverTemporaryFiles(tempFolder);
    const std::string fresh = inProgramFolder(kNewProgram);
    const std::string sigPath = fresh + ".sig";
    const std::string installed = inProgramFolder(kProgram);
    const std::string key = platform::Config().publicKey.toStdString();

    // The bytes that are verified are the bytes installed.
    std::optional<std::string> data;
    struct stat st {};
    if (::lstat(fresh.c_str(), &st) == 0 && S_ISREG(st.st_mode)) data = platform::crypto::ReadWholeFile(fresh, kMaxProgramBytes);
    std::optional<std::string> manifest;
    std::string why;
    if (!data) {
        why = "there is no new program file";
    } else {
        // The manifest beside the file, or else the one the update server publishes with it.
        manifest = platform::crypto::ReadWholeFile(sigPath, kMaxManifestBytes);
        if (!manifest) {
            auto options = platform::http::OptionsFor(TransferKind::SmallText);
            options.maxBodyBytes = kMaxManifestBytes;
            const auto reply = platform::http::Get(
                platform::Config().updateServer.toStdString() + "/Meadowlight/" + kNewProgram + ".sig", options);
            if (reply.ok && statusOk(reply.status)) manifest = reply.body;
        }
        // It must be signed as the player, and newer than the player it replaces.
        const std::string installedVersion = platform::crypto::InstalledVersion(
            installed, platform::crypto::kRolePlayer, key, MEADOWLIGHT_VERSION_TEXT);
        why = platform::crypto::CheckSignedFile(*data, manifest ? *manifest : std::string(), key,
                                                platform::crypto::kRolePlayer, platform::crypto::VersionRule::NewerThan,
                                                installedVersion);
    }
    const bool verified = why.empty();
    if (!verified) std::fprintf(stderr, "MeadowlightFetch: the new player was not installed: %s\n", why.c_str());

    if (showMessage_) {
        showMessage_(verified ? QStringLiteral("Update Successful.  Restarting Meadowlight")
                              : QStringLiteral("The new version of Meadowlight was not installed: %1.  Restarting "
                                               "Meadowlight")
                                    .arg(QString::fromStdString(why)));
    }
    if (verified) {
        DoEvents();
        // The new player replaces the old one in one step: an update ended at any moment leaves
        // either the old or the new player whole. Its manifest follows, recording its version.
        if (platform::http::WriteFileBeside(*data, installed, 0755, tempFolder).empty()) {
            platform::http::WriteFileBeside(*manifest, installed + ".sig", 0644, tempFolder);
            ::unlink(fresh.c_str());
            ::unlink(sigPath.c_str());
        }
        DoEvents();
    } else {
        // A file that fails its check is never run or installed.
        ::unlink(fresh.c_str());
        ::unlink(sigPath.c_str());
    }
    // Started directly with an argument vector, never through a shell; not waited for.
    if (::access(installed.c_str(), X_OK) == 0)
        QProcess::startDetached(QFile::decodeName(installed.c_str()), {}, platform::ProgramFolder());
}

}  // namespace ml::fetch
