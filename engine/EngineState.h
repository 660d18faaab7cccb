#pragma once
// Program-wide values of the sound engine, and the flags of the neighbouring subsystems that the
// engine reads (declared here because the engine is below them; they set them).

#include <cstdint>
#include <string>

namespace ml {

// --- set by the sound editor (sound library subsystem), read by the engine
extern bool bPreviewVolume;        // the volume editor's live call of DX8Sound::PlaySound
extern bool bPreviewPan;           // the pan editor's call (cleared by DX8Sound::PlaySound)
extern bool bPreviewFrequency;     // the frequency editor's call (cleared by DX8Sound::PlaySound)
extern bool bFillingSoundList;     // the sound list is being refilled
extern bool bSelectingSound;       // a new selection is being prepared
extern bool bLoadingSelectedSound; // a sound is being loaded into the editor
extern bool bInProbabilityChange;  // the rarity slider's handler is running
extern bool bPlayWhileMuted;       // "Test Play" and the chime preview sound under "Mute All"

// --- set by the pictures subsystem, read by the engine
extern bool bShowImageWithSound;   // slideshow mode "Show Image with Sound"
extern bool bCubeViewOpen;         // the rotating-cube view is open
extern std::string sCurrentImage;  // the picture shown last; activation empties it

// --- the engine's own
extern bool bNoLoadedSounds;       // the last load of SoundMatrix found no playable row
extern bool bStartingLoops;        // looped sounds are being started
extern bool bUpdatingPlayCounters; // the play counters are being rewritten
extern std::string sSoundExt;      // ".msf"
extern std::int64_t curTotalProcessed;    // sounds played ever (loaded and stored by the start-up/exit)
extern double dblProcessedSinceStart;     // sounds played since the main window was made
extern bool bFirstPlayDone;
extern std::int32_t lMasterProbability;   // Slider4's value
extern std::int32_t lProbabilityStep;     // Int(Slider4 / 100) + 1
extern std::int32_t lFadeDivisor;         // divides the fade slider into the fade tick; 5 from every start

// The loop categories, compared exactly.
bool IsLoopCategory(const std::string& category);

}  // namespace ml
