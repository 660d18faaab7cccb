#pragma once
// The two randomize commands of the Edit Sounds panel: every row of the current environment's
// sound table gets a new random weight, volume, pan, never-play flag, frequency and drift flags,
// then the environment restarts with them. "with Loops" switches each looped sound on with a
// chance of one in five; "w/o Loops" gives looped sounds a random weight like any other sound.
// Both ask first; any answer but Yes changes nothing.

namespace ml::library {

void RandomizeWithLoops();     // Command10 "Randomize with Loops"
void RandomizeWithoutLoops();  // Command7 "Randomize w/o Loops"

}  // namespace ml::library
