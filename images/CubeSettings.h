#pragma once
// The cube settings on the Image Manager page: the box "Show as Rotating Cube" (Check6), which
// makes the toolbar's picture button open the rotating-cube view instead of the slideshow, and
// the frame "Cube Settings" (Frame25) with "Apply Random Zoom" (Check9), "Zoom Speed" (zoomrate)
// and "Keyboard Sensitivity" (ctlCustomSlider1). Every change is stored at once.

class QWidget;

namespace ml {

namespace pages {
class ImageManagerPanel;
}

// True while "Show as Rotating Cube" is ticked; the toolbar's picture button reads it.
extern bool bWatchCube;

namespace images {

// The handlers (a value set by code runs them too).
void ToggleRotatingCube(bool ticked);  // Check6: enables Frame25, master.WatchCube
void ToggleRandomZoom(bool ticked);    // Check9: bRandomZoom, master.randomzoom
void SaveCubeZoomRate();               // zoomrate Changed: master.cuberate and the environment's cuberate
// ctlCustomSlider1 Changed: sngKeyboardSensitivity = 1 / value, the environment's
// keyboardsensitivity, then the fade rate again (not stored while the start-up sets the slider).
void SaveKeyboardSensitivity();

// Builds the controls inside the frame "Slideshow Options" of the page and connects them.
void BuildCubeSettings(pages::ImageManagerPanel& page, QWidget* frame5);

}  // namespace images
}  // namespace ml
