#include "app/services/Neighbours.h"

#include <QFileInfo>
#include <QPixmap>
#include <QPointer>
#include <QTreeWidgetItem>

#include <algorithm>

#include "shell/about/About.h"
#include "controls/Twips.h"
#include "app/frmMain.h"
#include "shell/desktop/Browser.h"
#include "shell/desktop/Processes.h"
#include "state/ProgramState.h"
#include "shell/ui/MsgBox.h"
#include "appearance/ColorScheme.h"
#include "appearance/frmColor.h"
#include "engine/DX8Sound.h"
#include "engine/EngineHost.h"
#include "engine/EngineState.h"
#include "engine/SoundMatrix.h"
#include "environments/EnvironmentBrowser.h"
#include "environments/EnvironmentCommands.h"
#include "environments/frmAlarm.h"
#include "environments/Menus.h"
#include "environments/frmEnvironmentManager.h"
#include "environments/Scheduler.h"
#include "images/ImageLibrary.h"
#include "images/PictureChoice.h"
#include "images/PictureDisplay.h"
#include "images/PictureHost.h"
#include "images/Slideshow.h"
#include "images/frmCubeIt.h"
#include "images/frmLargePictureFrame.h"
#include "library/LiveRecorder.h"
#include "library/Recorder.h"
#include "library/SoundCommands.h"
#include "library/frmReAssign.h"
#include "platform/settings/ProgramFolder.h"
#include "updates/DownloadLists.h"
#include "updates/TakeOver.h"
#include "app/preferences/PreferencesPanel.h"
#include <QCheckBox>
#include "app/startup/Startup.h"

namespace ml {

namespace services {

namespace {

std::function<void(const QString&)>& BrowserOpener() {
    static std::function<void(const QString&)> opener;
    return opener;
}

}  // namespace

// ---- Sound library, sound editing and recording ------------------------------------------------
// The sound list and the Edit Sounds panel are the sound library's own (library/, the frame's
// Frame8); the sound commands and the recorders replace these.

namespace {
// What the sound commands need of the frame.
library::SoundCommandServices SoundCommandHost(frmMain& f) {
    library::SoundCommandServices s;
    s.PopulateSounds = [&f] { f.Frame8->PopulateSounds(); };
    s.LoadSoundTable = [] { modX::LoadSoundTable(); };
    s.SetCaption = [&f](const QString& caption) {
        engine::Host().caption = caption.toStdString();
        f.setWindowTitle(caption);
    };
    s.parent = &f;
    return s;
}
}  // namespace

void RenameCategory(frmMain& f) { library::RenameCategory(SoundCommandHost(f)); }
void ImportSounds(frmMain& f) { library::ImportSounds(SoundCommandHost(f)); }
void CloneSound(frmMain& f) { library::CloneSound(SoundCommandHost(f)); }
void RemoveSound(frmMain& f) { library::RemoveSound(SoundCommandHost(f)); }
void RenameSound(frmMain& f) { library::RenameSound(SoundCommandHost(f)); }
void ReassignSound(frmMain& f) {
    frmReAssign::Services s;
    s.PopulateSounds = [&f] { f.Frame8->PopulateSounds(); };
    s.LoadSoundTable = [] { modX::LoadSoundTable(); };
    library::ReassignSound(s, &f);
}


void ShowRecorder(frmMain& f) {
    // Modal for the user, without a nested event loop: the toolbar handler returns at once and
    // the window's timers go on. The recorder refills the sound list after it stored a recording;
    // that hook lives as long as the window.
    auto* recorder = new frmRecord(&f);
    if (!recorder->Ready()) {
        delete recorder;
        return;
    }
    library::Recorder().PopulateSounds = [&f] { f.Frame8->PopulateSounds(); };
    QObject::connect(recorder, &QDialog::finished, recorder, [recorder] {
        library::Recorder().PopulateSounds = nullptr;
        recorder->deleteLater();
    });
    recorder->setWindowModality(Qt::ApplicationModal);
    recorder->open();
}
void ShowLiveRecorder(frmMain& f) { library::ShowLiveRecorder(&f); }
void StopLiveRecording(frmMain&) { library::StopLiveRecording(); }


// ---- Environments, collections and alarms --------------------------------------------------------
// The environment subsystem replaces these with its browser, commands, collection editor and
// alarm editor.

namespace {
// The collection editor frmEnvironmentManager: one window, made on first use and unloaded when
// it closes. The colour scheme is painted on it whenever it is made.
environments::frmEnvironmentManager* LoadCollectionEditor(frmMain& f) {
    static QPointer<environments::frmEnvironmentManager> window;
    if (!window) {
        window = new environments::frmEnvironmentManager(
            &f, [&f] { environments::RefreshMenuCollections(f.CollectionMenu); });
        appearance::PaintCollectionEditor(*window);
    }
    return window;
}
}  // namespace

void ShowCollectionEditor(frmMain& f) {
    // From now on the colour scheme reaches the editor too (loading it unseen when it is closed).
    // The loader outlives no main window: once this one is gone it loads nothing.
    appearance::SetCollectionEditorLoader(
        [frame = QPointer<frmMain>(&f)]() -> QWidget* { return frame ? LoadCollectionEditor(*frame) : nullptr; });
    environments::frmEnvironmentManager* window = LoadCollectionEditor(f);
    window->show();
    window->raise();
    window->activateWindow();
}
namespace {

// Points the environment commands at this window (browser grid, browser page, picture list).
void EnvironmentCommandsOn(frmMain& f) {
    environments::EnvironmentCommandHooks& hooks = environments::CommandHooks();
    hooks.SetupEnvironmentPreview = [&f] {
        if (f.Browser) f.Browser->SetupEnvironmentPreview();
    };
    hooks.ShowBrowserAtEnd = [&f] {
        f.ProcessMenuItem("Manage Environments");
        if (f.Frame16 && f.Frame16->VScroll3) {
            ctlCustomSlider* v = f.Frame16->VScroll3;
            v->setValue(v->Max() - static_cast<std::int32_t>(PixelsToTwips(v->height())) - 1);
            if (f.Browser) f.Browser->ScrollBrowserVertically();
        }
    };
    hooks.UpdatePicLib = [&f] { UpdatePicLib(f); };
}

}  // namespace

void NewEnvironment(frmMain& f) {
    EnvironmentCommandsOn(f);
    environments::NewEnvironment();
}

void ShowEnvironmentPreferences(frmMain& f) {
    f.ResetFormSize();
    f.ProcessMenuItem("Preferences");
}

void MergeEnvironment(frmMain&) { environments::MergeEnvironment(); }
void CloneEnvironment(frmMain& f) {
    EnvironmentCommandsOn(f);
    environments::CloneEnvironment();
}
void RenameEnvironment(frmMain& f) {
    EnvironmentCommandsOn(f);
    environments::RenameEnvironment();
}
void ResetEnvironment(frmMain& f) {
    EnvironmentCommandsOn(f);
    environments::ResetEnvironment();
}
void RemoveEnvironment(frmMain& f) {
    EnvironmentCommandsOn(f);
    environments::RemoveEnvironment();
}
void ShowAlarmEditor(frmMain& f, double leftTwips, double topTwips) {
    // Closing unloads the window; every opening fills a new one from the database.
    static QPointer<environments::frmAlarm> alarm;
    if (!alarm) {
        alarm = new environments::frmAlarm(&f);
        alarm->setAttribute(Qt::WA_DeleteOnClose);
        alarm->LoadAlarmSettings();
    }
    alarm->move(TwipsToPixels(leftTwips), TwipsToPixels(topTwips));
    alarm->show();
    alarm->raise();
}

// ---- Images, slideshow and cube view -----------------------------------------------------------
// The picture subsystem (images/) does the work; the frame gives it its pages and operations.

namespace {

// Points the picture subsystem at this window (its pages, size and operations).
void Pictures(frmMain& f) {
    images::PictureHost& host = images::Host();
    host.mainWindow = &f;
    host.scenery = f.Frame19;
    host.imageManager = f.Frame2;
    host.WindowWidth = [&f] { return f.WindowWidth(); };
    host.WindowHeight = [&f] { return f.WindowHeight(); };
    host.ToolbarHeight = [&f] { return f.ToolbarHeight(); };
    host.IsMaximized = [&f] { return f.isMaximized(); };
    host.SetCaption = [&f](const QString& caption) { f.setWindowTitle(caption); };
    host.ResetFormSize = [&f] { f.ResetFormSize(); };
    host.ProcessMenuItem = [&f](const std::string& key) { f.ProcessMenuItem(key); };
    host.SecondsTick = [] { environments::SecondsTick(); };
    host.LoadSoundTable = [] { modX::LoadSoundTable(); };
    images::InstallPictureClicks(f.Frame19);
}

}  // namespace

void UpdatePicLib(frmMain& f) {
    Pictures(f);
    images::UpdatePicLib();
}

void UpdatePicPerSoundLib(frmMain& f) {
    Pictures(f);
    images::UpdatePicPerSoundLib();
}

void SelectEnvironmentImage(frmMain& f, QTreeWidgetItem* item) {
    Pictures(f);
    images::SelectEnvironmentImage(item);
}

void RefitMainPicture(frmMain& f) {
    Pictures(f);
    images::RefitMainPicture();
}

QString GetNewImageName(frmMain& f, bool bLastImage) {
    Pictures(f);
    return images::GetNewImageName(bLastImage);
}

void DisplayNewImage(frmMain& f, const QString& strTempName, bool btemp) {
    Pictures(f);
    images::DisplayNewImage(strTempName, btemp);
}

void ShowNextImage(frmMain& f, int Button, int Shift, double X, double Y) {
    Pictures(f);
    images::ShowNextImage(Button, Shift, X, Y);
}

void StartSlideshow(frmMain& f) {
    Pictures(f);
    images::StartSlideshow();
}

void SlideshowDuties(frmMain& f) {
    Pictures(f);
    environments::SlideshowTick tick;
    tick.bSlideshowRunning = &bSlideshowRunning;
    tick.bFullScreen = &bFullScreen;
    tick.bChangeImageByTimer = &bChangeImageByTimer;
    tick.lSlideInterval = &lSlideInterval;
    tick.lSlideCountdown = &lSlideCountdown;
    // While the cube view is open the full-screen picture window stays closed behind it.
    tick.StepLargePicture = [] {
        if (bCubeViewOpen) return;
        if (images::frmLargePictureFrame* large = images::frmLargePictureFrame::Load()) large->Image1_MouseDown(1);
    };
    tick.ShowLargePictureFrame = [] {
        if (!bCubeViewOpen) images::ShowLargePictureFrame();
    };
    tick.ShowNextPicture = [] { images::DisplayNewImage(images::GetNewImageName(false), false); };
    environments::RunSlideshowDuties(tick);
}

void StopSlideshow(frmMain& f) {
    Pictures(f);
    images::StopSlideshow();
}

void ShowManageImages(frmMain& f) {
    Pictures(f);
    images::ShowManageImages();
}

bool LargePictureFrameLoaded() { return images::LargePictureFrameLoaded(); }

void ShowLargePictureFrame(frmMain& f) {
    Pictures(f);
    images::ShowLargePictureFrame();
}

void HideLargePictureFrame() { images::HideLargePictureFrame(); }
void SetLargeFrameTitleTop(double twips) { images::SetLargeFrameTitleTop(twips); }
void RunCubeView(frmMain& f) {
    Pictures(f);
    images::RunCubeView();
}

// ---- Update client -----------------------------------------------------------------------------
// The refresh of the Networking page's lists; its status texts go to the splash window while it
// shows.
void CheckForNewFiles(frmMain& f) {
    updates::NetworkingLists lists = f.Frame21->Lists(&f);
    lists.status = [](const QString& text) { Module1::SetSplashStatus(text); };
    updates::RefreshDownloadLists(lists);
}
void DownloadAllSounds(frmMain& f) {
    if (f.Frame21->Downloads) f.Frame21->Downloads->DownloadAllSounds();
}

void ShowNetworking(frmMain& f) {
    f.ResetFormSize();
    UpdateColor(f);
    f.ProcessMenuItem("Networking");
}

// A tick of Timer7: the take-over of one sound file announced in tmp/, while automatic updates
// are on.
void TakeOverFetchedFiles(frmMain& f) {
    updates::TakeOverPage page;
    page.lists = f.Frame21->Lists(&f);
    page.Timer7 = &f.Timer7;
    page.autoUpdate = [&f] {
        auto* prefs = f.framePreferences->findChild<preferences::PreferencesPanel*>();
        return prefs && prefs->Check16 && prefs->Check16->isChecked();
    };
    page.populateSounds = [&f] { f.Frame8->PopulateSounds(); };
    updates::ImportDownloadedSounds(page);
}
void MonitorDownload(frmMain& f) {
    if (f.Frame21->Downloads) f.Frame21->Downloads->PollDownloadQueue();
}

// ---- Appearance --------------------------------------------------------------------------------

void ShowColorEditor(frmMain& f) { frmColor::ShowColorEditor(&f); }
void UpdateColor(frmMain& f) { frmColor::UpdateColor(f); }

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
