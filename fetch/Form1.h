#pragma once
// The downloader MeadowlightFetch: a windowless object that serves one request of the player per
// process and ends. The requests are the words of its command line:
//   APPLICATION   put the new main program _Meadowlight in place of Meadowlight and start it
//   ALL           fetch every sound of the catalogue table that is not marked present
//   IMAGES        fetch every server picture that is missing from Images/
//   <word> <key>  fetch the one sound with that key (the player sends "Z")
// Progress goes into the upload row, a stop marker stop.mse in the program folder ends a batch
// (within a second, also during a transfer) and the transfer of a single-sound run (when it was
// written after that run began), and every run ends with upload.status = 0. Failures
// that a run passes over are reported on standard error and as the upload row's progress text.

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::db {
class Connection;
}

namespace ml::fetch {

struct MarkerStamp;

// The words of a command line: the arguments joined by blanks and split at every blank, so
// "Z key" arrives the same as one text or as two arguments.
QStringList SplitCommandLine(const QStringList& arguments);

class Form1 {
public:
    // Shows the finishing step's one message (an OK box) and returns when the user has confirmed
    // it. Without one, no message is shown.
    using MessageBox = std::function<void(const QString& text)>;

    explicit Form1(MessageBox showMessage = {});
    ~Form1();
    Form1(const Form1&) = delete;
    Form1& operator=(const Form1&) = delete;

    // The start of the process: opens the downloader's own database connection (GetAll and GetFile
    // open it when it is not open yet), reads the words
    // and serves the request they name. Returns when the request is done; the caller then ends the
    // process.
    void RunDownload(const QStringList& words);

    // The batch of an ALL or IMAGES request (bGetImages chooses the pictures). Always ends the run:
    // upload.status = 0 and the stop marker removed.
    void GetAll();

    // Fetches one sound (or, with bGetImages, one picture) by its key. Outside a batch (bGetAll
    // false) it ends the run in every case. Inside a batch, a failure the batch has to decide on is
    // thrown back as std::runtime_error.
    void GetFile(const std::string& strURL);

    bool bGetAll = false;
    bool bGetImages = false;

    // The connection (null when main.mdb could not be opened).
    platform::db::Connection* connection() const { return conn_.get(); }

private:
    void openDatabase();
    void fetchOne(const std::string& key);
    void fetchSound(const std::string& key);
    void fetchPicture(const std::string& key);
    void setLoadedEverywhere(const std::string& key, int loaded);
    bool tableExists(const std::string& envKey);
    // Reports a failure that the run passes over: on standard error and as the upload row's
    // progress text, which the player's monitor shows.
    void report(const std::string& text);
    // Notes on standard error what a run passes over that is no failure to store (an unreachable
    // server, a refused copy, a key that names no file to fetch).
    void note(const std::string& text);
    void pictureRows(const char* sql, bool& stopped);
    void endRun();
    void finishProgramUpdate();
    // The stop marker as it was when the single-sound run began.
    const MarkerStamp& markerAtStart();

    MessageBox showMessage_;
    std::unique_ptr<MarkerStamp> markerAtStart_;
    std::unique_ptr<platform::db::Connection> conn_;
};

// The request address of one key: <server>/meadowlight/<0..4>/<file script>?sf=<key, encoded>.
std::string FileScriptAddress(const std::string& key, int folderNumber);

// The key of a server picture from its stored location: the file name after the last '\' or '/'
// with every ".jpg" removed; empty when the location names no picture file.
std::string PictureKey(const std::string& location);

// Keys that name one of the program's own files in snd/ (the placeholder "buffer") or Images/
// (the shipped pictures), or a hidden name: never fetched over.
bool IsReservedSoundKey(const std::string& key);
bool IsReservedPictureKey(const std::string& key);

// True when "<key>.jpg" is a plain file name: no separator, no control character, not "." or "..",
// at most 255 bytes.
bool IsPlainPictureKey(const std::string& key);

}  // namespace ml::fetch
