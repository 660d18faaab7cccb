// The slideshow's share of the one-second tick: the countdown of "Change Image Every" and the
// full-screen window.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "images/Slideshow.h"

namespace {

TEST(SlideshowDuties, CountdownShowsTheNextPictureEveryIntervalAndTheFullScreenWindowSteppedOnce) {
    bool running = true, fullScreen = true, byTimer = false;
    std::int32_t interval = 3, countdown = -1;
    int stepped = 0, shown = 0, pictures = 0;
    // The tick holds pointers to the locals, so changing them between calls changes what the next
    // call sees.
    ml::images::SlideshowTick s{&running, &fullScreen, &byTimer, &interval, &countdown,
                    [&] { ++stepped; }, [&] { ++shown; }, [&] { ++pictures; }};
    // A program-wide flag: it is reset before the run, and again at the end so that later tests do
    // not inherit it.
    ml::bFullScreenStepped = false;
    for (int i = 0; i < 3; ++i) ml::images::RunSlideshowDuties(s);
    EXPECT_EQ(stepped, 1) << "pictures change with sounds: the window steps once";
    EXPECT_EQ(shown, 3);
    EXPECT_EQ(pictures, 0);

    byTimer = true;
    fullScreen = false;
    countdown = -1;
    std::vector<int> changes;
    for (int i = 0; i < 7; ++i) {
        ml::images::RunSlideshowDuties(s);
        changes.push_back(pictures);
    }
    // A countdown of -1 shows a picture on the first tick; with an interval of 3 the next ones
    // come on ticks 4 and 7.
    EXPECT_EQ(changes, (std::vector<int>{1, 1, 1, 2, 2, 2, 3}));
    running = false;
    ml::images::RunSlideshowDuties(s);
    EXPECT_EQ(pictures, 3);
    ml::bFullScreenStepped = false;
}

}  // namespace
