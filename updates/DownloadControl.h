#pragma once
// The player's side of the downloader's runs on the Networking page: "Download All",
// "Download Single", "Check and Update All Images", the two stop commands, the count of missing
// server pictures and the progress monitor that watches the upload row while a run goes on.

#include <QString>
#include <QStringList>

#include <functional>

#include "updates/DownloadLists.h"

class QProgressBar;

namespace ml {
class ProgramTimer;
}

namespace ml::updates {

// The page's controls and the frame's services a run uses.
struct DownloadPage {
    NetworkingLists lists;
    QPushButton* Command35 = nullptr;  // "Download All"
    QPushButton* Command24 = nullptr;  // "Check and Update All Images"
    QLabel* Label34 = nullptr;         // "Currently Downloading:"
    QLabel* Label35 = nullptr;         // the item in hand
    QLabel* Label40 = nullptr;         // missing pictures
    QProgressBar* ProgressBar1 = nullptr;
    ProgramTimer* Timer13 = nullptr;   // the monitor, 100 ms
    std::function<void()> populateSounds;  // the sound list of the current environment
    std::function<void()> updateColor;     // the colour scheme applied to the open windows
};

inline constexpr const char* kStopMarkerName = "stop.mse";
inline constexpr const char* kDownloadInProgress = "A download is in progress.  Please wait until it is finished.";
inline constexpr const char* kNoNewImages = "There are currently no new images to download.";
inline constexpr const char* kDownloadCouldNotStart = "The download could not be started.";
inline constexpr const char* kMissingDownloaderCaption =
    "Missing MeadowlightFetch Helper application.  Contacting Vendomar Software to retrieve latest version.";

// Writes a text file of one line holding a single blank (replacing one of that name); errors are
// ignored.
void WriteMarkerFile(const QString& path);

// Starts the downloader of the program folder with the words of a request, detached, in the
// program folder of this process. Returns false when it could not be started.
bool StartDownloader(const QStringList& words);
// Whether the downloader of this program folder runs (a downloader of another installation works
// on another database and is no concern of this one).
bool OurDownloaderRuns();

class DownloadControl {
public:
    explicit DownloadControl(DownloadPage page);

    void DownloadAllSounds();
    void DownloadSingleSound();
    void UpdateAllImages();
    // Both stop commands.
    void StopDownload();
    // Makes sure the downloader's program is in the program folder, fetching a signed one when it is
    // missing. False when there is none to start.
    bool CheckAndGetMeadowlightFetch();
    void UpdateImageCnt();
    // The tick of Timer13.
    void PollDownloadQueue();

    bool bImageDownloadRunning = false;
    QString sLastDownloadText;

private:
    void setButtons(bool enabled);
    void refreshLists();
    // Starts the run's downloader; when it cannot start, the upload row is reset and the page says
    // so. True when it runs.
    bool startRun(const QStringList& words);
    void showProgress();
    int offeredCount() const;

    DownloadPage page_;
    int runTotal_ = 0;  // offered sounds when the run started (0: no measure of progress)
};

// The start text of a sound or picture run: "Contacting " and the host of the update server.
QString StartText();

}  // namespace ml::updates
