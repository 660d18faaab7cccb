#pragma once
// The colour arithmetic of the colour window: RGB <-> HSL on the integer scales of the window's
// sliders (hue 0..239, saturation and luminance 0..240) and the drawing of a two-dimensional
// colour square in one of twelve axis modes. Free functions without state.
//
// Colour values are 0x00BBGGRR (red in the low byte). The fractions of the conversions are single
// precision, each rounded to float when stored, as the window's own arithmetic always was; the
// results on the integer scales depend on that rounding.

#include <QColor>
#include <QImage>
#include <QString>

#include <cstdint>
#include <optional>

namespace ml::mdlColor {

struct RGBTriple {
    std::int32_t red = 0;
    std::int32_t green = 0;
    std::int32_t blue = 0;
    bool operator==(const RGBTriple&) const = default;
};

struct HSLTriple {
    std::int32_t hue = 0;
    std::int32_t saturation = 0;
    std::int32_t luminance = 0;
    bool operator==(const HSLTriple&) const = default;
};

inline constexpr int kHueRange = 239;
inline constexpr int kSatRange = 240;
inline constexpr int kLumRange = 240;

// red, green, blue 0..255 -> hue 0..239, saturation 0..240, luminance 0..240.
HSLTriple RGBToHSL(int red, int green, int blue);
// Channels of an HSL triple; inputs outside the valid ranges may give channels outside 0..255,
// which are returned as they are.
RGBTriple HSLToRGB(int hue, int saturation, int luminance);
// The colour value of HSLToRGB's channels, each limited to 0..255 (always 0..0xFFFFFF).
std::int32_t HSLToColor(int hue, int saturation, int luminance);
// The colour value of three channels, each limited to 0..255.
std::int32_t RGBColor(int red, int green, int blue);

// The X and Y ranges of an axis mode ("RGB", "HSL", ...); nullopt for a text that is none of the
// twelve modes.
struct AxisRanges {
    int x = 0;
    int y = 0;
};
std::optional<AxisRanges> ModeRanges(const QString& mode);
// The range of a mode's third (fixed) component: 255 for R, G, B, 239 for H, 240 for S and L;
// 0 for a text that is no mode.
int ModeZRange(const QString& mode);

// Draws the colour square of `mode` with the fixed component `z` into `image`: the image is first
// cleared to `background`; an unknown mode draws nothing more. The image's size is the picture
// box's outer size in pixels (twips / 15); the square covers the box less 30 twips, pixel by pixel.
void DrawColorSquare(QImage& image, const QColor& background, const QString& mode, int z);

}  // namespace ml::mdlColor
