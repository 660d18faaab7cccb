#pragma once
// The operations the main window's frame calls in the other subsystems, each in the least form
// that lets the frame run: the frame calls only these, and each subsystem replaces the body of
// its own operations with its real work (the comment of each group names the subsystem). The
// values at the end are likewise kept here until their owners declare them.

#include <QString>

#include <cstdint>
#include <functional>
#include <string>

#include "state/FrameState.h"

class QTreeWidgetItem;

namespace ml {

class frmMain;

namespace services {

// ---- Sound library, sound editing and recording (replaced by the sound commands and recorders) ----
// The sound list and the Edit Sounds panel are the library's own (library/EditSoundsPanel.h).
void RenameCategory(frmMain& f);
void ImportSounds(frmMain& f);
void CloneSound(frmMain& f);
void RemoveSound(frmMain& f);
void RenameSound(frmMain& f);
void ReassignSound(frmMain& f);
// The recorder window frmRecord, modal; returns when it has closed.
void ShowRecorder(frmMain& f);
// The live recorder frmSave, not modal.
void ShowLiveRecorder(frmMain& f);
// frmSave.cmdStop_Click: stops a live capture and runs the recorder's save step.
void StopLiveRecording(frmMain& f);

// ---- Environments, collections and alarms (replaced by the environment subsystem) ------------
// The toolbar's menus, the environment browser, the one-second tick and the sampler are the
// environment subsystem's own (environments/Menus.h, EnvironmentBrowser.h, Scheduler.h); the
// frame calls them directly. What remains here are its commands of the menu bar.
void ShowCollectionEditor(frmMain& f);
void NewEnvironment(frmMain& f);
// ResetFormSize, then the page "Preferences".
void ShowEnvironmentPreferences(frmMain& f);
// "Yet To Be Implemented", changes nothing.
void MergeEnvironment(frmMain& f);
void CloneEnvironment(frmMain& f);
void RenameEnvironment(frmMain& f);
void ResetEnvironment(frmMain& f);
void RemoveEnvironment(frmMain& f);
// The alarm editor frmAlarm: not topmost, shown not modal with the main window as owner, then
// placed at left/top (twips, screen coordinates).
void ShowAlarmEditor(frmMain& f, double leftTwips, double topTwips);

// ---- Images, slideshow and cube view (replaced by the picture subsystem) ---------------------
// Refills the Image Manager's lists of environment pictures / sound pictures.
void UpdatePicLib(frmMain& f);
void UpdatePicPerSoundLib(frmMain& f);
void SelectEnvironmentImage(frmMain& f, QTreeWidgetItem* item);
// The next (false) or previous (true) picture of the current environment (images/PictureChoice.h);
// the program folder's Images/default.jpg when it has none; "" with no current environment.
QString GetNewImageName(frmMain& f, bool bLastImage);
// Shows the picture fitted into the picture page or the full-screen window (images/PictureDisplay.h).
void DisplayNewImage(frmMain& f, const QString& strTempName, bool btemp);
void RefitMainPicture(frmMain& f);
// Button 1: next picture, 2: previous; other buttons nothing.
void ShowNextImage(frmMain& f, int Button, int Shift, double X, double Y);
void StartSlideshow(frmMain& f);
// The slideshow's share of the one-second tick (environments::Frame().SlideshowDuties): keeps the
// full-screen window up while "Show Full Screen" and the slideshow are on, and counts the picture
// interval down.
void SlideshowDuties(frmMain& f);
void StopSlideshow(frmMain& f);
// ResetFormSize, then the page "Manage Images".
void ShowManageImages(frmMain& f);
// The full-screen picture window frmLargePictureFrame.
bool LargePictureFrameLoaded();
void ShowLargePictureFrame(frmMain& f);
void HideLargePictureFrame();
void SetLargeFrameTitleTop(double twips);
// The cube view frmCubeIt: closes an open one, then runs the view (returns when it is left).
void RunCubeView(frmMain& f);

// ---- Update client (replaced by the update client) -----------------------------------------
void CheckForNewFiles(frmMain& f);
// "Download All": starts the downloader for every missing sound.
void DownloadAllSounds(frmMain& f);
// ResetFormSize, UpdateColor, then the page "Networking".
void ShowNetworking(frmMain& f);
// Ticks of Timer7 (take-over of fetched sound files) and Timer13 (download monitor).
void TakeOverFetchedFiles(frmMain& f);
void MonitorDownload(frmMain& f);

// ---- Appearance (replaced by the colour window) --------------------------------------------
// frmColor modal, owned by the main window.
void ShowColorEditor(frmMain& f);
void UpdateColor(frmMain& f);

// ---- Shell -------------------------------------------------------------------------------
// The about box frmAbout1, modal, without an owner.
void ShowAbout(frmMain& f);
// Opens an address in the web browser (app/shell/Browser.h). Tests replace the opener so that no
// browser starts; the opener gets the address as the caller passed it.
void OpenInBrowser(const QString& address);
void SetBrowserOpenerForTesting(std::function<void(const QString&)> opener);
// Ends the downloader process when this run may end it (app/shell/Processes.h: started by this
// run, or the executable is our program folder's downloader, and this user's).
void EndDownloader();
// Releases the sound layer: channel buffers, then the device list and the device.
void ReleaseSoundObjects();

}  // namespace services
}  // namespace ml
