#include <gtest/gtest.h>

#include "images/Fitting.h"

namespace {

using ml::images::PictureBox;
using ml::images::PictureSize;

struct BoxCase {
    double w, h;
    PictureBox expected;
};

TEST(PreviewFit, PicturesAreOnlyMadeSmallerKeepTheirProportionsAndAreCentred) {
    // The box of the Image Manager's preview, 4710 x 3820 twips.
    const BoxCase cases[] = {
        {8000, 6400, {0, 26, 4710, 3768}},     // wider: to the box's width
        {2000, 1000, {1355, 1410, 2000, 1000}},  // smaller: its own size
        {7200, 9600, {923, 0, 2865, 3820}},    // taller: to the box's height
        {4710, 3820, {0, 0, 4710, 3820}},      // exactly the box
        {9420, 1000, {0, 1660, 4710, 500}},    // wide strip
    };
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        EXPECT_EQ(ml::images::FitIntoBox(c.w, c.h, 4710, 3820), c.expected);
    }
}

TEST(PreviewFit, AnImageBesideTheBoxIsPlacedOnTheBoxArea) {
    EXPECT_EQ(ml::images::FitIntoBox(2000, 1000, 4710, 3820, 300, 450), (PictureBox{1655, 1860, 2000, 1000}));
}

TEST(MainWindowFit, StretchImageMakesEveryPicture99PercentOfTheUsableHeight) {
    const double W = 11710, H = 8745, TB = 600;
    for (auto [w0, h0] : {std::pair{400.0, 300.0}, {9000.0, 6000.0}, {30000.0, 20000.0}}) {
        const PictureSize first = ml::images::FirstSize(w0, h0, true, W, H, TB);
        EXPECT_DOUBLE_EQ(first.height, 0.99 * (H - TB));
        EXPECT_DOUBLE_EQ(first.width / first.height, w0 / h0);
        const PictureBox b = ml::images::FitMainWindow(first, W, H, TB);
        EXPECT_DOUBLE_EQ(b.left, W / 2 - b.width / 2);
    }
    // A wide picture whose stretched width passes the window comes back to the window's width.
    const PictureBox wide = ml::images::FitMainWindow(ml::images::FirstSize(16000, 4000, true, W, H, TB), W, H, TB);
    EXPECT_DOUBLE_EQ(wide.width, W);
    EXPECT_DOUBLE_EQ(wide.height, W / 4);
}

TEST(MainWindowFit, WithoutStretchingOnlyWiderOrTallerPicturesChangeSize) {
    const double W = 11710, H = 8745, TB = 600;
    struct Case {
        double w, h, ew, eh;
    };
    const Case cases[] = {
        {4000, 3000, 4000, 3000},                    // smaller: natural size
        {W, 3000, W, 3000},                          // exactly as wide: not scaled
        {2 * W, 3000, W, 1500},                      // wider: to the width
        {3000, 2 * H, 3000 * (H - 2 * TB) / (2 * H), H - 2 * TB},  // taller: to H - 2 TB
        {3000, H - TB, 3000, H - TB},                // between H - 2 TB and H: kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        const PictureBox b = ml::images::FitMainWindow(ml::images::FirstSize(c.w, c.h, false, W, H, TB), W, H, TB);
        EXPECT_DOUBLE_EQ(b.width, c.ew);
        EXPECT_DOUBLE_EQ(b.height, c.eh);
        EXPECT_DOUBLE_EQ(b.top, (H - TB) / 2 - c.eh / 2 - 330);
    }
}

TEST(FullScreenFit, AStretchedPictureWithMoreFreeWidthFillsTheScreen) {
    const double W = 11710, H = 8745, TB = 600;
    const double SW = 38400, SH = 24000;  // 16:10, several times the window
    const PictureSize first = ml::images::FirstSize(4000, 3000, true, W, H, TB);
    EXPECT_EQ(ml::images::FitFullScreen(first, SW, SH, false), (PictureBox{0, 0, SW, SH}));
    EXPECT_EQ(ml::images::FitFullScreen(first, SW, SH, true).top, 100);
}

TEST(FullScreenFit, PicturesLargerThanTheScreenComeInsideItAndTallFreeSpaceKeepsTheSize) {
    const double SW = 19200, SH = 12000;
    const PictureBox wide = ml::images::FitFullScreen({38400, 12000}, SW, SH, false);
    EXPECT_DOUBLE_EQ(wide.width, SW);
    EXPECT_DOUBLE_EQ(wide.height, 6000);
    EXPECT_DOUBLE_EQ(wide.left, 0);
    const PictureBox tall = ml::images::FitFullScreen({6000, 24000}, SW, SH, false);
    EXPECT_DOUBLE_EQ(tall.height, SH);
    EXPECT_DOUBLE_EQ(tall.width, 3000);
    EXPECT_DOUBLE_EQ(tall.left, SW / 2 - 1500);
    const PictureBox narrow = ml::images::FitFullScreen({3000, 11000}, SW, SH, false);
    EXPECT_DOUBLE_EQ(narrow.width, SW);  // less free height than free width: fills the screen
    const PictureBox small = ml::images::FitFullScreen({18000, 3000}, SW, SH, false);
    EXPECT_DOUBLE_EQ(small.width, 18000);  // more free height than free width: kept
    EXPECT_DOUBLE_EQ(small.height, 3000);
}

}  // namespace
