// The colour arithmetic of the colour window: RGB <-> HSL on the sliders' scales and the square.

#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>
#include <string>

#include "appearance/mdlColor.h"

namespace mc = ml::mdlColor;

namespace {

struct RgbHslCase {
    int r, g, b;
    int h, s, l;
};

class RGBToHSLTable : public ::testing::TestWithParam<RgbHslCase> {};

TEST_P(RGBToHSLTable, GivesTheSlidersHueSaturationAndLuminance) {
    const RgbHslCase c = GetParam();
    EXPECT_EQ(mc::RGBToHSL(c.r, c.g, c.b), (mc::HSLTriple{c.h, c.s, c.l})) << c.r << "," << c.g << "," << c.b;
}

INSTANTIATE_TEST_SUITE_P(
    ColorModels, RGBToHSLTable,
    ::testing::Values(RgbHslCase{255, 0, 0, 0, 240, 120}, RgbHslCase{0, 255, 0, 79, 240, 120},
                      RgbHslCase{0, 0, 255, 159, 240, 120},
                      // red is tested first: the hue -1/6 wraps to 201, not 199
                      RgbHslCase{255, 0, 255, 201, 240, 120}, RgbHslCase{255, 255, 255, 0, 0, 240},
                      RgbHslCase{128, 128, 128, 0, 0, 120}, RgbHslCase{0, 0, 0, 0, 0, 0},
                      RgbHslCase{200, 100, 50, 13, 144, 117},
                      // greys: hue and saturation 0 whatever the grey
                      RgbHslCase{1, 1, 1, 0, 0, 0}, RgbHslCase{254, 254, 254, 0, 0, 239}),
    [](const auto& info) {
        const RgbHslCase& c = info.param;
        return "R" + std::to_string(c.r) + "G" + std::to_string(c.g) + "B" + std::to_string(c.b);
    });

struct HslRgbCase {
    int h, s, l;
    int r, g, b;
};

class HSLToRGBTable : public ::testing::TestWithParam<HslRgbCase> {};

TEST_P(HSLToRGBTable, GivesTheChannels) {
    const HslRgbCase c = GetParam();
    EXPECT_EQ(mc::HSLToRGB(c.h, c.s, c.l), (mc::RGBTriple{c.r, c.g, c.b})) << c.h << "," << c.s << "," << c.l;
}

INSTANTIATE_TEST_SUITE_P(
    ColorModels, HSLToRGBTable,
    ::testing::Values(HslRgbCase{0, 240, 120, 255, 0, 0}, HslRgbCase{40, 240, 120, 253, 255, 0},
                      HslRgbCase{80, 240, 120, 0, 255, 2}, HslRgbCase{160, 240, 120, 4, 0, 255},
                      HslRgbCase{239, 240, 120, 255, 0, 0}, HslRgbCase{0, 0, 240, 255, 255, 255},
                      HslRgbCase{0, 0, 120, 127, 127, 127},
                      // (0, 255, 0) there and back is not the colour it started from
                      HslRgbCase{79, 240, 120, 4, 255, 0},
                      // out of range: channels come back as they are
                      HslRgbCase{100, 240, 255, 286, 255, 270}),
    [](const auto& info) {
        const HslRgbCase& c = info.param;
        return "H" + std::to_string(c.h) + "S" + std::to_string(c.s) + "L" + std::to_string(c.l);
    });

TEST(ColorModels, SaturationZeroGivesGreyForEveryHue) {
    for (int h = 0; h <= 239; h += 7) EXPECT_EQ(mc::HSLToRGB(h, 0, 120), (mc::RGBTriple{127, 127, 127})) << h;
}

TEST(ColorModels, Hue239IsTheSameColourAsHue0) {
    EXPECT_EQ(mc::HSLToRGB(239, 240, 120), mc::HSLToRGB(0, 240, 120));
    // Elsewhere the single-precision steps may part them by one unit of a channel, no more.
    for (int s : {60, 120, 240})
        for (int l : {40, 120, 200}) {
            const mc::RGBTriple a = mc::HSLToRGB(239, s, l), b = mc::HSLToRGB(0, s, l);
            EXPECT_LE(std::abs(a.red - b.red), 1);
            EXPECT_LE(std::abs(a.green - b.green), 1);
            EXPECT_LE(std::abs(a.blue - b.blue), 1);
        }
}

TEST(ColorModels, HSLToColorStaysInsideTheColourRangeAndLimitsEachChannel) {
    EXPECT_EQ(mc::HSLToColor(100, 240, 255), 0xFFFFFF);  // channels (286, 255, 270)
    for (int h = -20; h <= 260; h += 13)
        for (int s = 0; s <= 300; s += 20)
            for (int l = 0; l <= 300; l += 20) {
                const std::int32_t c = mc::HSLToColor(h, s, l);
                ASSERT_GE(c, 0) << h << "," << s << "," << l;
                ASSERT_LE(c, 0xFFFFFF) << h << "," << s << "," << l;
            }
}

TEST(ColorModels, EveryRgbColourGivesSliderValuesInRangeAndComesBackClose) {
    // The hue scale has 240 steps and hues below red wrap by 240 (magenta is 201, not 199), so a
    // round trip may move a channel a little, never far.
    int worst = 0;
    for (int r = 0; r <= 255; r += 5)
        for (int g = 0; g <= 255; g += 5)
            for (int b = 0; b <= 255; b += 5) {
                const mc::HSLTriple hsl = mc::RGBToHSL(r, g, b);
                ASSERT_TRUE(hsl.hue >= 0 && hsl.hue <= 239) << r << "," << g << "," << b;
                ASSERT_TRUE(hsl.saturation >= 0 && hsl.saturation <= 240) << r << "," << g << "," << b;
                ASSERT_TRUE(hsl.luminance >= 0 && hsl.luminance <= 240) << r << "," << g << "," << b;
                const mc::RGBTriple back = mc::HSLToRGB(hsl.hue, hsl.saturation, hsl.luminance);
                ASSERT_TRUE(back.red >= 0 && back.red <= 255 && back.green >= 0 && back.green <= 255 &&
                            back.blue >= 0 && back.blue <= 255);
                worst = std::max({worst, std::abs(back.red - r), std::abs(back.green - g), std::abs(back.blue - b)});
            }
    EXPECT_LE(worst, 16);
}

// ---- The colour square -----------------------------------------------------------------------

// The big square of the colour window: 3435 x 3045 twips.
QImage BigSquare() { return QImage(229, 203, QImage::Format_RGB32); }

// Pixels the drawing set: the same whatever the background.
int DrawnPixels(const QString& mode, int z) {
    QImage a = BigSquare(), b = BigSquare();
    mc::DrawColorSquare(a, QColor(1, 2, 3), mode, z);
    mc::DrawColorSquare(b, QColor(250, 251, 252), mode, z);
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) == b.pixel(x, y);
    return n;
}

TEST(ColorSquare, AModeOutsideTheTwelveClearsTheBoxAndDrawsNothing) {
    for (const char* mode : {"XYZ", "RGH", "hsl", "", "HS", "RRB"}) {
        QImage img = BigSquare();
        img.fill(Qt::red);
        mc::DrawColorSquare(img, QColor(10, 20, 30), QString::fromLatin1(mode), 128);
        EXPECT_EQ(img.pixel(0, 0), qRgb(10, 20, 30)) << mode;
        EXPECT_EQ(img.pixel(100, 100), qRgb(10, 20, 30)) << mode;
        EXPECT_EQ(DrawnPixels(QString::fromLatin1(mode), 128), 0) << mode;
    }
}

TEST(ColorSquare, HslModeOnTheBigSquareDraws228By202Pixels) {
    EXPECT_EQ(DrawnPixels(QStringLiteral("HSL"), 120), 228 * 202);
    QImage img = BigSquare();
    mc::DrawColorSquare(img, QColor(1, 2, 3), QStringLiteral("HSL"), 120);
    EXPECT_EQ(img.pixel(228, 0), qRgb(1, 2, 3));  // the last column stays background
    EXPECT_EQ(img.pixel(0, 202), qRgb(1, 2, 3));  // and the last row
    // Saturation 0 at the top: grey of luminance 120; the left edge of the bottom row is a strong red.
    EXPECT_EQ(img.pixel(50, 0), qRgb(127, 127, 127));
    const QColor bottomLeft(img.pixel(0, 201));
    EXPECT_GT(bottomLeft.red(), 240);
    EXPECT_LT(bottomLeft.green(), 10);
    EXPECT_LT(bottomLeft.blue(), 10);
}

TEST(ColorSquare, EachModePutsTheXValueAcrossTheYValueDownAndZFixed) {
    // RGB modes: ux = 13, uy = 12 twips; column 10 has X = 10 * 15/13 -> 12, row 20 Y = 25.
    struct Case {
        const char* mode;
        int r, g, b;  // expected channels at pixel (10, 20) with Z = 77
    };
    for (const Case& c : {Case{"RGB", 12, 25, 77}, Case{"RBG", 12, 77, 25}, Case{"GRB", 25, 12, 77},
                          Case{"GBR", 77, 12, 25}, Case{"BRG", 25, 77, 12}, Case{"BGR", 77, 25, 12}}) {
        QImage img = BigSquare();
        mc::DrawColorSquare(img, Qt::black, QString::fromLatin1(c.mode), 77);
        EXPECT_EQ(img.pixel(10, 20), qRgb(c.r, c.g, c.b)) << c.mode;
    }
}

TEST(ColorSquare, RgbValuesBeyondTheEndOfTheRangeAreDrawnAs255) {
    // The X value reaches 262 in the last column.
    QImage img = BigSquare();
    mc::DrawColorSquare(img, Qt::black, QStringLiteral("RGB"), 0);
    EXPECT_EQ(QColor(img.pixel(220, 0)).red(), 254);
    EXPECT_EQ(QColor(img.pixel(227, 0)).red(), 255);
}

TEST(ColorSquare, ZFrom240UpDrawsAnAllWhiteHslSquare) {
    for (int z : {240, 255}) {
        QImage img = BigSquare();
        mc::DrawColorSquare(img, Qt::black, QStringLiteral("HSL"), z);
        for (int y = 0; y < 202; y += 9)
            for (int x = 0; x < 228; x += 9) ASSERT_EQ(img.pixel(x, y), qRgb(255, 255, 255)) << x << "," << y;
    }
}

TEST(ColorSquare, ABoxTooSmallForItsRangesDrawsNothing) {
    QImage tiny(5, 5, QImage::Format_RGB32);
    mc::DrawColorSquare(tiny, QColor(9, 9, 9), QStringLiteral("HSL"), 120);
    EXPECT_EQ(tiny.pixel(0, 0), qRgb(9, 9, 9));
}

}  // namespace
