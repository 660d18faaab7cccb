#pragma once
// The slideshow: the menu "SlideShow" (Start, Stop, Configure), its share of the one-second tick
// and the options of the frame "Slideshow Options" (Frame5 on the Image Manager page), each
// stored at once in the settings row master.

#include <QString>

#include <cstdint>
#include <functional>

class QWidget;

namespace ml {
// The tick has stepped the full-screen window once (kept for the life of the main window).
extern bool bFullScreenStepped;
}  // namespace ml

namespace ml::pages {
class ImageManagerPanel;
}

namespace ml::images {

void StartSlideshow();
void StopSlideshow();
// ResetFormSize, then the page "Manage Images".
void ShowManageImages();

// Option handlers (the click handlers of the boxes; a value set by code runs them too).
void ToggleShowImage(bool ticked);               // Check27 "Show Image"
void SelectImageWithSound(bool selected);        // Option1 "Show Image with Sound"
void SelectImageTimer(bool selected);            // Option2 "Change Image Every"
void SaveImageInterval(QWidget* text2);          // Text2, on every change of its text
void ToggleFullScreen(bool ticked);              // Check24 "Show Full Screen"
void ToggleStretchImage(bool ticked);            // Check28 "Stretch Image"
void ToggleShowSoundTitle(bool ticked);          // Check20 "Show Sound Title"
void ToggleStartSlideshowOnLaunch(bool ticked);  // Check23 "Start On Launch"

// Builds the controls of Frame5 inside the given frame (object names as the system names them)
// and connects them to the handlers above.
void BuildSlideshowOptions(pages::ImageManagerPanel& page, QWidget* frame5);

// The slideshow's share of the one-second tick: RunSlideshowDuties over the program-wide slideshow
// state, with the full-screen window and the pictures of this subsystem.
void SlideshowDuties();
// The slideshow's share of the tick over the state and operations given.
struct SlideshowTick {
    bool* bSlideshowRunning = nullptr;
    bool* bFullScreen = nullptr;
    bool* bChangeImageByTimer = nullptr;
    std::int32_t* lSlideInterval = nullptr;
    std::int32_t* lSlideCountdown = nullptr;
    std::function<void()> StepLargePicture;      // frmLargePictureFrame.Image1_MouseDown, left button
    std::function<void()> ShowLargePictureFrame;  // shown not modal, loaded on demand
    std::function<void()> ShowNextPicture;        // DisplayNewImage(GetNewImageName(false))
};
// Full-screen window: while "Show Full Screen" and the slideshow are on, the first such tick of
// the window's life steps it once when pictures change with sounds, and every such tick shows it.
// Countdown: while the slideshow runs, one second off; at 0 or below the next picture (when
// "Change Image Every" is chosen) and the countdown starts again from the interval.
void RunSlideshowDuties(const SlideshowTick& s);

}  // namespace ml::images
