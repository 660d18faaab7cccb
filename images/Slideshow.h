#pragma once
// The slideshow: the menu "SlideShow" (Start, Stop, Configure), its share of the one-second tick
// and the options of the frame "Slideshow Options" (Frame5 on the Image Manager page), each
// stored at once in the settings row master.

#include <QString>

class QWidget;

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
void BuildSlideshowOptions(QWidget* frame5);

}  // namespace ml::images
