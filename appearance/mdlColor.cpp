/*
 * Converts colours between RGB and integer HSL scales and paints a plane of either colour space
 * with the third component held fixed. DrawColorSquare has ModeRanges check the mode text, turns
 * its letters into component slots and sends each pixel through HSLToColor or RGBColor. HSLToColor
 * passes the channels of HSLToRGB on to RGBColor, which limits and packs them. Both conversions
 * drop fractions, so a colour sent through the two may come back slightly changed.
 */
#include "appearance/mdlColor.h"

#include <algorithm>
#include <cmath>

namespace ml::mdlColor {

namespace {

// Every fraction is kept in single precision; each formula is worked out in double first.
inline float F(double v) { return static_cast<float>(v); }

// The nearest integer, a half going to the even neighbour.
inline long long RoundEven(double v) { return static_cast<long long>(std::nearbyint(v)); }

// One channel of the HSL -> RGB conversion.
float HueToChannel(float p, float q, float t) {
    // One turn is enough to wrap a hue of 0 to 239 shifted by a third. Over the circle the channel
    // climbs from p to q in the first sixth, holds q up to one half, falls back to p at two thirds
    // and stays there. With p 0 and q 1, a t of 1/12 gives 0.5.
    if (t < 0.0f) t = F(static_cast<double>(t) + 1.0);
    if (t > 1.0f) t = F(static_cast<double>(t) - 1.0);
    if (F(6.0 * t) < 1.0f) return F(p + (static_cast<double>(q) - p) * 6.0 * t);
    if (F(2.0 * t) < 1.0f) return q;
    if (F(3.0 * t) < 2.0f) return F(p + (static_cast<double>(q) - p) * (2.0 / 3.0 - t) * 6.0);
    return p;
}

inline int Clamp255(long long v) { return static_cast<int>(std::clamp<long long>(v, 0, 255)); }

// Component letters of a mode: 0 R/H, 1 G/S, 2 B/L.
int ComponentIndex(QChar c) {
    switch (c.unicode()) {
        case 'R': case 'H': return 0;
        case 'G': case 'S': return 1;
        case 'B': case 'L': return 2;
        default: return -1;
    }
}

bool IsHslMode(const QString& mode) { return mode.startsWith(QLatin1Char('H')) || mode.startsWith(QLatin1Char('S')) || mode.startsWith(QLatin1Char('L')); }

int ComponentRange(bool hsl, int index) {
    if (!hsl) return 255;
    return index == 0 ? kHueRange : (index == 1 ? kSatRange : kLumRange);
}

}  // namespace

HSLTriple RGBToHSL(int red, int green, int blue) {
    const float r = F(red / 255.0);
    const float g = F(green / 255.0);
    const float b = F(blue / 255.0);
    const float mx = std::max({r, g, b});
    const float mn = std::min({r, g, b});
    const float l = F((static_cast<double>(mx) + mn) / 2.0);
    float s = 0.0f;
    float h = 0.0f;
    // Greys skip this block, keeping hue and saturation 0; their d would be 0 and is a divisor
    // below.
    if (mx != mn) {
        const float d = F(static_cast<double>(mx) - mn);
        if (l < 0.5f)
            s = F(d / (static_cast<double>(mx) + mn));
        else
            s = F(d / (2.0 - mx - mn));
        // A tie for the largest channel goes to the one tested first: red, green, blue.
        if (mx == r)
            h = F((static_cast<double>(g) - b) / d);
        else if (mx == g)
            h = F((static_cast<double>(b) - r) / d + 2.0);
        else
            h = F((static_cast<double>(r) - g) / d + 4.0);
    }
    HSLTriple out;
    // h counts sixths of the circle, from -1 to just under 5. Magenta (255, 0, 255) ties to red
    // with h -1: -239 / 6 gives -39, and adding 240 makes 201. Pure green has h 2, so 478 / 6
    // gives 79, which HSLToRGB turns back into (4, 255, 0).
    long long hue = RoundEven(static_cast<double>(h) * 239.0) / 6;  // the remainder dropped
    if (hue < 0) hue += 240;
    out.hue = static_cast<std::int32_t>(hue);
    out.saturation = static_cast<std::int32_t>(std::floor(static_cast<double>(s) * 240.0));
    out.luminance = static_cast<std::int32_t>(std::floor(static_cast<double>(l) * 240.0));
    return out;
}

RGBTriple HSLToRGB(int hue, int saturation, int luminance) {
    const float h = F(hue / 239.0);
    const float s = F(saturation / 240.0);
    const float l = F(luminance / 240.0);
    float tr = l, tg = l, tb = l;
    if (s != 0.0f) {
        // q is the largest channel and p the smallest, with l halfway between them. Red and blue
        // then read the same curve a third of the circle ahead of and behind green.
        const float q = l < 0.5f ? F(l * (1.0 + s)) : F(static_cast<double>(l) + s - static_cast<double>(l) * s);
        const float p = F(2.0 * l - q);
        tr = HueToChannel(p, q, F(h + 1.0 / 3.0));
        tg = HueToChannel(p, q, h);
        tb = HueToChannel(p, q, F(h - 1.0 / 3.0));
    }
    auto channel = [](float t) { return static_cast<std::int32_t>(std::floor(static_cast<double>(t) * 255.0)); };
    return {channel(tr), channel(tg), channel(tb)};
}

std::int32_t RGBColor(int red, int green, int blue) {
    // Without the limits, a channel of 256 would carry into the next byte.
    return Clamp255(red) + 256 * Clamp255(green) + 65536 * Clamp255(blue);
}

std::int32_t HSLToColor(int hue, int saturation, int luminance) {
    const RGBTriple c = HSLToRGB(hue, saturation, luminance);
    return RGBColor(c.red, c.green, c.blue);
}

std::optional<AxisRanges> ModeRanges(const QString& mode) {
    static const char* const kModes[] = {"RGB", "RBG", "GRB", "GBR", "BRG", "BGR",
                                         "HSL", "HLS", "SHL", "SLH", "LHS", "LSH"};
    bool known = false;
    for (const char* m : kModes)
        if (mode == QLatin1String(m)) known = true;
    // Past this check the text has three distinct letters of one colour space, so at(0) to at(2)
    // exist and ComponentIndex never gives -1.
    if (!known) return std::nullopt;
    const bool hsl = IsHslMode(mode);
    return AxisRanges{ComponentRange(hsl, ComponentIndex(mode.at(0))), ComponentRange(hsl, ComponentIndex(mode.at(1)))};
}

int ModeZRange(const QString& mode) {
    if (!ModeRanges(mode)) return 0;
    return ComponentRange(IsHslMode(mode), ComponentIndex(mode.at(2)));
}

void DrawColorSquare(QImage& image, const QColor& background, const QString& mode, int z) {
    image.fill(background);
    const std::optional<AxisRanges> ranges = ModeRanges(mode);
    if (!ranges) return;
    const bool hsl = IsHslMode(mode);
    const int xi = ComponentIndex(mode.at(0));
    const int yi = ComponentIndex(mode.at(1));
    const int zi = ComponentIndex(mode.at(2));

    constexpr int tx = 15;  // twips per pixel, both ways
    constexpr int ty = 15;
    const double width = static_cast<double>(image.width()) * tx;
    const double height = static_cast<double>(image.height()) * ty;
    // Whole twips per component value. An RGB square 258 pixels wide gives 3840 / 255, rounded to
    // 15, so dx is 1 and the last column reaches 256, which RGBColor limits to 255.
    const long long ux = RoundEven((width - 30) / ranges->x);
    const long long uy = RoundEven((height - 30) / ranges->y);
    // This also keeps the divisions below from dividing by zero.
    if (ux <= 0 || uy <= 0) return;  // a box too small for its ranges: nothing to draw
    const float dx = F(static_cast<double>(tx) / ux);
    const float dy = F(static_cast<double>(ty) / uy);
    const long long xEnd = RoundEven(width - 30);
    const long long yEnd = RoundEven(height - 30);

    float xv = 0.0f;
    // The end is included, so columns run from 0 to width - 2 and the last one keeps the
    // background; rows do the same.
    for (long long x = 0; x <= xEnd; x += tx) {
        const int px = static_cast<int>(x / tx);
        float yv = 0.0f;
        for (long long y = 0; y <= yEnd; y += ty) {
            const int py = static_cast<int>(y / ty);
            int c[3] = {0, 0, 0};
            // Values are stored by component, not by axis: in "LHS" x fills slot 2, y slot 0 and z
            // slot 1, so one conversion call serves every order.
            c[xi] = static_cast<int>(RoundEven(xv));
            c[yi] = static_cast<int>(RoundEven(yv));
            c[zi] = z;
            const std::int32_t ole = hsl ? HSLToColor(c[0], c[1], c[2]) : RGBColor(c[0], c[1], c[2]);
            if (px < image.width() && py < image.height())
                image.setPixel(px, py, qRgb(ole & 0xFF, (ole >> 8) & 0xFF, (ole >> 16) & 0xFF));
            // The step is added in single precision, so rounding builds up along the column;
            // multiplying py by dy instead could change some pixels.
            yv = F(static_cast<double>(yv) + dy);
        }
        xv = F(static_cast<double>(xv) + dx);
    }
}

}  // namespace ml::mdlColor
