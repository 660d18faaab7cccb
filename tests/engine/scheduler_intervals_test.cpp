// The schedulers' next intervals across the "Master Probability" slider, and the tick that a
// change of that slider runs at once.

#include "EngineFixture.h"

#include "state/ProgramState.h"

using namespace enginetest;
using namespace ml;

namespace {

struct SchedulerIntervals : EngineTest {
    // One playable row that passes every draw; every random draw is `r`.
    void OneRowAndDraws(double r) {
        scripted_ = std::make_unique<ScriptedRandom>(std::deque<double>{}, r);
        SetRandomSource(scripted_.get());
        AddSound({.pk = "wren", .c = 1, .seconds = 0.05});
        BuildPool(10);
        modX::LoadSoundTable();
    }
    void Density(int v) {
        host().Slider4.value = v;
        lMasterProbability = v;
        lProbabilityStep = v / 100 + 1;
    }
    void TearDown() override {
        SetRandomSource(nullptr);
        EngineTest::TearDown();
        scripted_.reset();
    }
    std::unique_ptr<ScriptedRandom> scripted_;
};

}  // namespace

// Up to "Moderate" the next interval starts at 1 ms; past 10000 ("Rarely") Timer1 waits at least
// the slider's value, past 15000 ("Almost Never") Timer2 does too. Every draw here is 0.5, so
// the row's score is Int(step × 0.5).
TEST_F(SchedulerIntervals, NextIntervalsAtTheRarelyAndAlmostNeverEnds) {
    struct Case {
        int density;
        int timer1;  // Int(0.5 × density) + (density > 10000 ? density : 1); -1: the tick plays nothing
        int timer2;  // Int(0.5 × 4000 / 2) + (density > 15000 ? density : 1), with Timer1 at 4000
    };
    const Case cases[] = {
        {5000, 2501, 1001},   {10000, 5001, 1001},   {10001, 15001, 1001},
        {15000, 22500, 1001}, {15001, 22501, 16001}, {19900, -1, 20900},
    };
    OneRowAndDraws(0.5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.density);
        Density(c.density);
        engine::Timer1().SetInterval(777);
        auto before = curTotalProcessed;
        engine::Timer1_Timer();
        if (c.timer1 < 0) {
            EXPECT_EQ(curTotalProcessed, before);
            EXPECT_EQ(engine::Timer1().Interval(), 777);
        } else {
            EXPECT_EQ(curTotalProcessed, before + 1);
            EXPECT_EQ(engine::Timer1().Interval(), c.timer1);
        }
        engine::Timer1().SetInterval(4000);
        before = curTotalProcessed;
        engine::Timer2_Timer();
        EXPECT_EQ(curTotalProcessed, before + 1);
        EXPECT_EQ(engine::Timer2().Interval(), c.timer2);
    }
}

// Moving the slider plays at once: the change applies the new value and runs Timer1's tick,
// without waiting for the timer, both after a user's move and after one made by code.
TEST_F(SchedulerIntervals, MasterProbabilityChangeTicksTheSchedulerAtOnce) {
    OneRowAndDraws(0.0);  // every draw passes
    for (bool byCode : {false, true}) {
        SCOPED_TRACE(byCode ? "by code" : "by the user");
        engine::Timer1().SetEnabled(false);
        engine::Timer2().SetEnabled(false);
        const auto before = curTotalProcessed;
        bSlidersSetByCode = byCode;
        host().Slider4.SetValue(byCode ? 300 : 400);
        bSlidersSetByCode = false;
        // The applied value's own tick, then the handler's second tick.
        EXPECT_EQ(curTotalProcessed, before + 2);
        EXPECT_TRUE(engine::Timer1().Enabled());
    }
}
