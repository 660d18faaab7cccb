#pragma once
// Puts the sound engine's program-wide state back to how the program starts, so that one test
// does not see what another left behind. Header only: tests that include it link the engine.

#include "state/ProgramState.h"
#include "engine/Engine.h"

namespace mltest {

inline void ResetEngineGlobals() {
    using namespace ml;
    oChannelBuffers.clear();
    ds.reset();
    DSEnum.reset();
    lChannelCount = 0;
    lBufferCount = 0;
    lNextChannel = 0;
    bDirectSoundReady = false;
    bChannelFading.clear();
    lChannelFadeTarget.clear();
    lChannelFadeLevel.clear();
    lChannelFadeOut.clear();
    vSoundMatrix.reset();
    bNoLoadedSounds = false;
    bStartingLoops = false;
    bFirstPlayDone = false;
    dblProcessedSinceStart = 0;
    curTotalProcessed = 0;
    lMasterProbability = 20;
    lProbabilityStep = 1;
    lFadeDivisor = 5;
    bPreviewVolume = bPreviewPan = bPreviewFrequency = false;
    bFillingSoundList = bSelectingSound = bLoadingSelectedSound = bInProbabilityChange = bPlayWhileMuted = false;
    bShowImageWithSound = bCubeViewOpen = false;
    sCurrentImage.clear();
    bMainFormLoading = false;
    bSlidersSetByCode = false;
    bFadeSliderSetByCode = false;
    sCurrentEnvKey.clear();
    sCurrentEnvName.clear();
    sCurrentSoundKey.clear();
    sCurrentSoundName.clear();
    sCurrentCategory.clear();
    sMainCaption.clear();
    engine::ResetDefaultHost();
    engine::ResetEngineTimers();
    engine::SetDeviceFactory(nullptr);
}

}  // namespace mltest
