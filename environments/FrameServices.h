#pragma once
// What the environment subsystem needs of the main window's frame and of the picture subsystem,
// as hooks the frame sets once it is made. An empty hook does nothing (reads as false), so the
// subsystem runs headless in tests and before the windows exist.
//
// The window caption is the engine's window model (engine::Host().caption); the sound list
// services are the engine host's PopulateSounds and RefreshListViewItemColor.

#include <functional>

namespace ml {

class ProgramTimer;

namespace environments {

struct FrameServices {
    // The next picture of the current environment (GetNewImageName(false), then DisplayNewImage).
    std::function<void()> ShowNextImage;
    // "Start On Launch" (bStartWithSlideshow): during start-up a menu choice then still shows a picture.
    std::function<bool()> StartWithSlideshow;
    // Repaints the image manager's list of environment pictures (ListView1).
    std::function<void()> RepaintImageList;
    // The live recorder captures (bRecordingLive).
    std::function<bool()> RecordingLive;
    // Hides the start-help picture imgHelp.
    std::function<void()> HideStartHelp;
    // Centres lblTest on the window, then hides imgHelp and lblTest.
    std::function<void()> PutStartHelpAway;
    // The slideshow's share of the one-second tick (full-screen window, countdown); see
    // RunSlideshowDuties in Scheduler.h.
    std::function<void()> SlideshowDuties;
    // The one-shot sampler timer Timer4 (nullptr: none, counted as disabled).
    ProgramTimer* Timer4 = nullptr;
};

// The services in use (the frame fills them).
FrameServices& Frame();
// Empties every hook (tests).
void ResetFrameServices();

}  // namespace environments
}  // namespace ml
