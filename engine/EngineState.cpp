/*
 * Defines the sound engine's shared flags and counters with their starting values, and the test
 * that tells loop categories from the rest.
 */
#include "engine/EngineState.h"

namespace ml {

bool bPreviewVolume = false;
bool bPreviewPan = false;
bool bPreviewFrequency = false;
bool bFillingSoundList = false;
bool bSelectingSound = false;
bool bLoadingSelectedSound = false;
bool bInProbabilityChange = false;
bool bPlayWhileMuted = false;

bool bShowImageWithSound = false;
bool bCubeViewOpen = false;
std::string sCurrentImage;

bool bNoLoadedSounds = false;
bool bStartingLoops = false;
bool bUpdatingPlayCounters = false;
std::string sSoundExt = ".msf";
std::int64_t curTotalProcessed = 0;
double dblProcessedSinceStart = 0;
bool bFirstPlayDone = false;
std::int32_t lMasterProbability = 20;
// Matches the starting probability of 20: Int(20 / 100) + 1 = 1.
std::int32_t lProbabilityStep = 1;
std::int32_t lFadeDivisor = 5;

// Case counts, so "sound loops" gives false; drift uses this to leave a loop's on/off value alone.
bool IsLoopCategory(const std::string& category) { return category == "Sound Loops" || category == "Brainwaves"; }

}  // namespace ml
