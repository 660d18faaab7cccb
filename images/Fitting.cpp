/*
 * Works out sizes and positions of pictures in twips as plain arithmetic, without state or
 * drawing. FirstSize gives the size that FitMainWindow or FitFullScreen then takes as its start;
 * FitIntoBox stands alone and rounds to whole twips.
 */
#include "images/Fitting.h"

#include <cmath>
#include <cstdint>

namespace ml::images {

namespace {

// Nearest whole twip, a half to the even neighbour.
double Round(double v) { return std::nearbyint(v); }
// Half of a whole-twip size, the remainder dropped.
double Half(double v) { return static_cast<double>(static_cast<std::int64_t>(Round(v)) / 2); }

}  // namespace

PictureBox FitIntoBox(double pictureW, double pictureH, double boxW, double boxH, double offsetLeft,
                      double offsetTop) {
    double w = Round(pictureW);
    double h = Round(pictureH);
    const double bw = Round(boxW);
    const double bh = Round(boxH);
    // The height test must see the size the width test left. 4000 x 3000 in a box of 2000 x 1000
    // becomes 2000 x 1500, then 1333 x 1000, at left 1000 - 666 = 334.
    if (bw < w && w > 0) {
        h = Round(bw / w * h);
        w = bw;
    }
    if (bh < h && h > 0) {
        w = Round(bh / h * w);
        h = bh;
    }
    PictureBox r;
    r.width = w;
    r.height = h;
    r.top = offsetTop + Half(bh) - Half(h);
    r.left = offsetLeft + Half(bw) - Half(w);
    return r;
}

PictureSize FirstSize(double w0, double h0, bool stretch, double mainW, double mainH, double toolbarH) {
    (void)mainW;  // the first sizing to the width is always replaced by the sizing to the height
    if (!stretch || w0 <= 0 || h0 <= 0) return {w0, h0};
    const double factor = (mainH - toolbarH) / h0 * 0.99;
    return {w0 * factor, h0 * factor};
}

PictureBox FitMainWindow(PictureSize first, double W, double H, double TB) {
    double w = first.width;
    double h = first.height;
    if (w > W && w > 0) {
        h = h * (W / w);
        w = W;
    }
    if (h > H && h > 0) {
        const double T = H - 2 * TB;
        w = w * (T / h);
        h = T;
    }
    PictureBox r;
    r.width = w;
    r.height = h;
    // For a picture cut to T the top comes to TB / 2 - 330.
    r.left = W / 2 - w / 2;
    r.top = (H - TB) / 2 - h / 2 - 330;
    return r;
}

PictureBox FitFullScreen(PictureSize first, double FW, double FH, bool mainMaximized) {
    double w = first.width;
    double h = first.height;
    if (w > FW && w > 0) {
        h = h * (FW / w);
        w = FW;
    }
    if (h > FH && h > 0) {
        w = w * (FH / h);
        // After a cut to the width FW - w is 0, so only pictures narrower than the screen are
        // stretched: 600 x 700 on 1000 x 800 leaves 100 < 400 and fills it, losing its
        // proportions.
        h = FH;
    } else if (FH - h < FW - w) {
        w = FW;
        h = FH;
    }
    PictureBox r;
    r.width = w;
    r.height = h;
    r.left = FW / 2 - w / 2;
    r.top = mainMaximized ? 100 : 0;
    return r;
}

}  // namespace ml::images
