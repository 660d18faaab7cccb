/*
 * Checks the count of playing one-shots shown in a progress bar, and that ending a live edit turns
 * the scheduler timers on.
 */
#include "EngineFixture.h"

#include "state/ProgramState.h"

using namespace enginetest;
using namespace ml;

namespace {
struct Meter : EngineTest {};
}  // namespace

// The two loops play as well but are not counted: three one-shots of five seconds plus one make 4.
// Timer11 also runs twice as often while the panel shows.
TEST_F(Meter, CountsOneShotsPlayingPlusOneWhileThePanelShows) {
    AddSound({.pk = "rain", .category = "Sound Loops", .c = 1});
    AddSound({.pk = "beat", .category = "Brainwaves", .c = 1});
    for (int k = 0; k < 3; ++k) AddSound({.pk = "s" + std::to_string(k), .seconds = 5});
    BuildPool(10);
    modX::StartLoopedSounds();
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(engine::PlaySoundFromFile("s" + std::to_string(k), 0, true, -1, false));
    host().ProgressBar1.value = 77;
    engine::UpdateBufferMeter();
    EXPECT_EQ(host().ProgressBar1.value, 77);  // panel hidden: keeps its value
    EXPECT_EQ(engine::Timer11().Interval(), 500);
    host().framePreferencesVisible = true;
    engine::UpdateBufferMeter();
    EXPECT_EQ(host().ProgressBar1.value, 4);
    EXPECT_EQ(engine::Timer11().Interval(), 250);
}

TEST_F(Meter, LiveEditBracketSwitchesTheSchedulersOn) {
    // Both timers start switched off, so finding them on later proves that the resume call enables
    // them whatever their earlier state.
    engine::Timer1().SetEnabled(false);
    engine::Timer2().SetEnabled(false);
    engine::Wait_For_Buffer_Processing_To_Stop();
    EXPECT_FALSE(engine::Timer1().Enabled());
    engine::Resume_Buffer_Processing();
    EXPECT_TRUE(engine::Timer1().Enabled());
    EXPECT_TRUE(engine::Timer2().Enabled());
}
