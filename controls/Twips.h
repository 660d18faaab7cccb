#pragma once
// Window positions and sizes are given in twips (1/1440 inch); at 96 dots per inch 15 twips make
// one pixel. Every conversion goes through these helpers.

#include <QRect>
#include <QWidget>

#include <cmath>

namespace ml {

inline constexpr int kTwipsPerPixel = 15;

// Twips to whole pixels, rounded to the nearest pixel (ties to even).
inline int TwipsToPixels(double twips) { return static_cast<int>(std::nearbyint(twips / kTwipsPerPixel)); }
inline double PixelsToTwips(double pixels) { return pixels * kTwipsPerPixel; }

inline QRect TwipsRect(double left, double top, double width, double height) {
    return QRect(TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width), TwipsToPixels(height));
}

// Places a widget inside its parent at a position and size given in twips.
inline void PlaceInTwips(QWidget* w, double left, double top, double width, double height) {
    w->setGeometry(TwipsRect(left, top, width, height));
}

}  // namespace ml
