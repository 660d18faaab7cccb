#pragma once
// Program-wide state of the main window's frame and of the start-up sequence that the subsystem
// libraries read and write: the page switcher and layout, the slideshow and picture options, the
// start-up's own flags, and the flags of the update client and the live recorder that the frame's
// unload reads. Everything runs on the one user-interface thread.

#include <cstdint>
#include <string>

namespace ml {

// ---- Page switcher and layout ---------------------------------------------------------------
extern std::string sCurrentPageKey;  // the key of the last ProcessMenuItem call, whatever it was
extern std::string sLayoutPage;      // the key of the last call other than "Help"
extern bool bRecordLayoutReference;  // the start-up's size reset records the reference size

// ---- Slideshow and picture options (set by the start-up from master and by the picture page) ---
extern bool bSlideshowRunning;
extern std::int32_t lSlideInterval;   // seconds
extern bool bChangeImageByTimer;      // "Change Image Every" is chosen
extern std::int32_t lSlideCountdown;  // seconds
extern bool bFullScreen;              // "Show Full Screen" is on
extern bool bLargeFrameActive;        // the full-screen picture window is open
extern bool bStretchImage;            // "Stretch Image"
extern bool bRandomZoom;              // "Apply Random Zoom"
extern bool bShowSoundTitle;          // "Show Sound Title"
extern bool bStartWithSlideshow;      // "Start On Launch"
extern bool bRecolouringLargeFrame;   // the start-up touches the full-screen window (not an opening)
extern float sngKeyboardSensitivity;  // cube view: 1 / the environment's keyboardsensitivity

// ---- Start-up sequence -------------------------------------------------------------------------
// The server offers sounds of the catalogue that are not here yet; never cleared for the program's
// life. Set by the start-up's count and its new-sounds notice; read by the update client.
extern bool bNewFilesPending;
// The start-up shows the selected sound without a preview (read by the sound editor).
extern bool bSuppressSelectionPreview;
// The sound list's remembered position (1-based), which the next refill selects again.
extern std::int32_t lSoundListIndex;

// ---- Update client and recorder ----------------------------------------------------------------
// Set by the program-update command as soon as it starts, never cleared; the unload then leaves
// the downloader running.
extern bool bAppUpdateRunning;
// True while the live recorder captures what the computer plays.
extern bool bRecordingLive;

}  // namespace ml
