#include "app/services/Neighbours.h"

#include <QFileInfo>
#include <QPixmap>
#include <QTreeWidgetItem>

#include <algorithm>

#include "app/about/About.h"
#include "app/controls/Twips.h"
#include "app/frmMain.h"
#include "app/shell/Browser.h"
#include "app/shell/Processes.h"
#include "app/state/ProgramState.h"
#include "app/ui/MsgBox.h"
#include "engine/DX8Sound.h"
#include "engine/EngineState.h"
#include "engine/SoundMatrix.h"
#include "environments/Scheduler.h"
#include "platform/settings/ProgramFolder.h"

namespace ml {

namespace services {

namespace {

std::function<void(const QString&)>& BrowserOpener() {
    static std::function<void(const QString&)> opener;
    return opener;
}

}  // namespace

// ---- Sound library, sound editing and recording ------------------------------------------------
// The sound list subsystem replaces these with its list refill, its commands and its recorders.

void PopulateSounds(frmMain&) { LoadSoundTable(); }
void RenameCategory(frmMain&) {}
void ImportSounds(frmMain&) {}
void CloneSound(frmMain&) {}
void RemoveSound(frmMain&) {}
void RenameSound(frmMain&) {}
void ReassignSound(frmMain&) {}

void ShowSelectedSound(frmMain&) {}

void ConfigureSounds(frmMain& f) {
    f.ResetFormSize();
    PopulateSounds(f);
    f.ProcessMenuItem("Edit Environment");
}

void ShowRecorder(frmMain&) {}
void ShowLiveRecorder(frmMain&) {}
void StopLiveRecording(frmMain&) { bRecordingLive = false; }

void LoadSoundTable() { modX::LoadSoundTable(); }

// ---- Environments, collections and alarms --------------------------------------------------------
// The environment subsystem replaces these with its browser, commands, collection editor and
// alarm editor.

void ShowCollectionEditor(frmMain&) {}
void NewEnvironment(frmMain&) {}

void ShowEnvironmentPreferences(frmMain& f) {
    f.ResetFormSize();
    f.ProcessMenuItem("Preferences");
}

void MergeEnvironment(frmMain&) { MsgBox(QStringLiteral("Yet To Be Implemented")); }
void CloneEnvironment(frmMain&) {}
void RenameEnvironment(frmMain&) {}
void ResetEnvironment(frmMain&) {}
void RemoveEnvironment(frmMain&) {}
void ShowAlarmEditor(frmMain&, double, double) {}

// ---- Images, slideshow and cube view -----------------------------------------------------------
// The picture subsystem replaces these with its picture library, slideshow, full-screen window and
// cube view.

void UpdatePicLib(frmMain&) {}
void UpdatePicPerSoundLib(frmMain&) {}
void SelectEnvironmentImage(frmMain&, QTreeWidgetItem*) {}

QString GetNewImageName(frmMain&, bool) {
    if (sCurrentEnvKey.empty()) return {};
    return platform::ProgramFolder() + QStringLiteral("/Images/default.jpg");
}

void DisplayNewImage(frmMain& f, const QString& strTempName, bool) {
    QLabel* image = f.Frame19->Image1;
    const QPixmap picture(strTempName);
    if (picture.isNull()) return;  // a picture that cannot be loaded raises nothing
    sCurrentImage = strTempName.toStdString();
    // Fitted into the part of the picture page that the window shows, centred.
    const QWidget* client = f.client();
    const int areaW = std::max(1, std::min(f.Frame19->width(), client->width()));
    const int areaH = std::max(1, std::min(f.Frame19->height(), client->height() - f.Frame19->y()));
    const QSize fitted = picture.size().scaled(areaW, areaH, Qt::KeepAspectRatio);
    image->setScaledContents(true);
    image->setPixmap(picture);
    image->setGeometry((areaW - fitted.width()) / 2, (areaH - fitted.height()) / 2, fitted.width(), fitted.height());
}

void ShowNextImage(frmMain& f, int Button, int, double, double) {
    if (Button == 1)
        DisplayNewImage(f, GetNewImageName(f, false), false);
    else if (Button == 2)
        DisplayNewImage(f, GetNewImageName(f, true), false);
    else
        return;
    f.update();
}

void StartSlideshow(frmMain&) {}

void SlideshowDuties(frmMain& f) {
    environments::SlideshowTick tick;
    tick.bSlideshowRunning = &bSlideshowRunning;
    tick.bFullScreen = &bFullScreen;
    tick.bChangeImageByTimer = &bChangeImageByTimer;
    tick.lSlideInterval = &lSlideInterval;
    tick.lSlideCountdown = &lSlideCountdown;
    // The full-screen window has no picture of its own to step yet.
    tick.ShowLargePictureFrame = [&f] { ShowLargePictureFrame(f); };
    tick.ShowNextPicture = [&f] { ShowNextImage(f, 1, 0, 0, 0); };
    environments::RunSlideshowDuties(tick);
}
void StopSlideshow(frmMain&) {}

void ShowManageImages(frmMain& f) {
    f.ResetFormSize();
    f.ProcessMenuItem("Manage Images");
}

bool LargePictureFrameLoaded() { return false; }
void ShowLargePictureFrame(frmMain&) {}
void HideLargePictureFrame() {}
void SetLargeFrameTitleTop(double) {}
void RunCubeView(frmMain&) {}

// ---- Update client -----------------------------------------------------------------------------
// The update client replaces these with its list fetch, version check and download monitor.

void CheckForNewFiles(frmMain&) {}
void DownloadAllSounds(frmMain&) {}

void ShowNetworking(frmMain& f) {
    f.ResetFormSize();
    UpdateColor(f);
    f.ProcessMenuItem("Networking");
}

void GetLatestVersion(frmMain&) { bAppUpdateRunning = true; }
void TakeOverFetchedFiles(frmMain&) {}
void MonitorDownload(frmMain&) {}

// ---- Appearance --------------------------------------------------------------------------------
// The colour window replaces these.

void ShowColorEditor(frmMain&) {}
void UpdateColor(frmMain&) {}

// ---- Shell -------------------------------------------------------------------------------------

void ShowAbout(frmMain&) { frmAbout1::Open(nullptr); }

void OpenInBrowser(const QString& address) {
    if (BrowserOpener()) {
        BrowserOpener()(address);
        return;
    }
    StartNewBrowser(address);
}

void SetBrowserOpenerForTesting(std::function<void(const QString&)> opener) { BrowserOpener() = std::move(opener); }

void EndDownloader() {
    // KillProcessByName ends only a process this run may end (MayEndProcess): one it started, or
    // one whose executable is our downloader, and only this user's.
    Module4_killproc::KillProcessByName(QFileInfo(DownloaderPath()).fileName());
}

void ReleaseSoundObjects() {
    // The buffers play on the device: they go first, then the device list and the device.
    oChannelBuffers.clear();
    DSEnum.reset();
    ds.reset();
}

}  // namespace services
}  // namespace ml
