#pragma once
// The take-over of sound files placed into snd/ from outside the player: a marker tmp/<key>
// announces snd/<key>.msf; a file of the recorded length is marked present in every environment
// sound table, a file of another length is deleted so that it can be fetched again.

#include <functional>

#include "updates/DownloadLists.h"

namespace ml {
class ProgramTimer;
}

namespace ml::updates {

struct TakeOverPage {
    NetworkingLists lists;                 // refreshed quietly after a take-over
    ProgramTimer* Timer7 = nullptr;        // the take-over timer (3000 ms after its first tick)
    std::function<bool()> autoUpdate;      // Check16: automatic updates on
    std::function<void()> populateSounds;  // the sound list of the current environment
};

// A sound file changed less than this long ago may still be written: it is left alone.
inline constexpr int kSettleMilliseconds = 2000;

// One tick of Timer7: handles at most one marker, the first in name order whose sound file is
// there and no longer being written; markers without a sound file wait and do not hold up the others.
void ImportDownloadedSounds(const TakeOverPage& page);

}  // namespace ml::updates
