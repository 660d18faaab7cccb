#pragma once
// The arithmetic that sizes and places a picture, in twips: the preview fit of the image library
// (LoadImage) and the fits of the main window's picture page and of the full-screen window
// (LoadAnImage and DisplayNewImage).

namespace ml::images {

struct PictureBox {
    double left = 0, top = 0, width = 0, height = 0;
    bool operator==(const PictureBox&) const = default;
};

// Preview fit: the picture is only ever made smaller, keeping its aspect ratio (to the box's
// width first, then to its height), sizes to the nearest whole twip (a half to the even
// neighbour), then centred with each half taken as whole twips; offsetLeft/offsetTop are added
// (the box's own position for an image beside the box).
PictureBox FitIntoBox(double pictureW, double pictureH, double boxW, double boxH, double offsetLeft = 0,
                      double offsetTop = 0);

// The first size of a picture of natural size w0 x h0: with "Stretch Image" 99 % of the main
// window's height less the toolbar, width in proportion; else the natural size.
struct PictureSize {
    double width = 0, height = 0;
};
PictureSize FirstSize(double w0, double h0, bool stretch, double mainW, double mainH, double toolbarH);

// Main window: brought to the window's width when wider, then to window height - 2 x toolbar when
// taller than the window; centred across, and placed at (H - TB) / 2 - height / 2 - 330.
PictureBox FitMainWindow(PictureSize first, double mainW, double mainH, double toolbarH);

// Full-screen window of screenW x screenH: brought to the screen's width when wider, then to its
// height when taller; a picture that then fits with less free height than free width fills the
// whole screen; one with at least as much free height as free width keeps its size. Centred
// across; top 100 when the main window is maximised, else 0.
PictureBox FitFullScreen(PictureSize first, double screenW, double screenH, bool mainMaximized);

}  // namespace ml::images
