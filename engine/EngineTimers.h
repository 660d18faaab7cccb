#pragma once
// The main window's timers that the sound engine drives, with their tick handlers connected:
// Timer1 and Timer2 (the random schedulers), Timer8 (drift), Timer11 (channel meter),
// Timer12 (fades). Design state: all disabled; Timer11 500 ms, Timer12 50 ms.

#include "state/ProgramTimer.h"

namespace ml::engine {

ProgramTimer& Timer1();
ProgramTimer& Timer2();
ProgramTimer& Timer8();
ProgramTimer& Timer11();
ProgramTimer& Timer12();

// Every engine timer back to its design state (disabled, design interval).
void ResetEngineTimers();

}  // namespace ml::engine
