/*
 * Owns the sound engine's five timers as one shared set and ties each to its tick handler. The
 * accessors and the reset go through the same function-local static, so the handlers are connected
 * before a caller can reach a timer.
 */
#include "engine/EngineTimers.h"

#include "engine/Loops.h"
#include "engine/scheduler.h"

namespace ml::engine {
namespace {

struct Timers {
    Timers() {
        t1.SetHandler([] { Timer1_Timer(); });
        t2.SetHandler([] { Timer2_Timer(); });
        t8.SetHandler([] { ShiftRandomParameters(); });
        t11.SetHandler([] { UpdateBufferMeter(); });
        t12.SetHandler([] { StepLoopFades(); });
        reset();
    }
    void reset() {
        for (ProgramTimer* t : {&t1, &t2, &t8, &t11, &t12}) t->SetEnabled(false);
        t1.SetInterval(50);
        t2.SetInterval(50);
        t8.SetInterval(1000);
        t11.SetInterval(500);
        t12.SetInterval(50);
        // Timer11 alone starts enabled; its tick switches it off again while the Preferences page
        // is hidden.
        t11.SetEnabled(true);
    }
    ProgramTimer t1{"Timer1"};
    ProgramTimer t2{"Timer2"};
    ProgramTimer t8{"Timer8"};
    ProgramTimer t11{"Timer11"};
    ProgramTimer t12{"Timer12"};
};

Timers& All() {
    static Timers t;
    return t;
}

}  // namespace

ProgramTimer& Timer1() { return All().t1; }
ProgramTimer& Timer2() { return All().t2; }
ProgramTimer& Timer8() { return All().t8; }
ProgramTimer& Timer11() { return All().t11; }
ProgramTimer& Timer12() { return All().t12; }

void ResetEngineTimers() { All().reset(); }

}  // namespace ml::engine
