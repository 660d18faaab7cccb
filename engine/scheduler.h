#pragma once
// The random schedulers of one-shot sounds (Timer1, Timer2), the master probability, the random
// drift of stored parameters (Timer8) and the channel meter (Timer11) with the edit brackets.

#include <cstdint>

namespace ml::engine {

// Pass chances of one drawn, not rejected row with rarity c at a probability step.
double Timer1PassChance(std::int64_t c, std::int64_t step);
double Timer2PassChance(std::int64_t c, std::int64_t step);

// One tick of Timer1 / Timer2: draw rows of SoundMatrix, play the first that passes, set the
// timer's next interval.
void Timer1_Timer();
void Timer2_Timer();
// A scheduler whose tick found no row it could ever pass, or whose row the play routine refused
// under "Mute All", rests (its timer stops waking the program). A new sound table ends the rest of
// both, unless "Mute All" is ticked; clearing the box ends it too.
void WakeSchedulers();
// lMasterProbability := Slider4.
void StartTimers();
// Recomputes the derived values from Slider4, runs one Timer1 tick, and (unless the slider was
// moved by code) stores the density and restarts Timer8 on the random change rate.
void ApplyMasterProbability();

// One tick of Timer8: drifts the sound editor's sliders and the stored parameters of flagged rows.
void ShiftRandomParameters();

// One tick of Timer11: the meter := one-shots playing + 1, while the Preferences panel shows. A tick
// while the panel is hidden stops the timer; the panel starts it again when it shows.
void UpdateBufferMeter();
// The sound editor's brackets around a live change.
void Wait_For_Buffer_Processing_To_Stop();
void Resume_Buffer_Processing();

}  // namespace ml::engine
