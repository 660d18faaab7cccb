#pragma once
// Environment activation, and the change handlers of the Preferences controls that activation
// and the start-up sequence run by setting those controls.

namespace ml::engine {

// Activates the environment named by sCurrentEnvKey / sCurrentEnvName: stores it as the default,
// loads its mixer settings into the Preferences controls, refills the sound list, starts its
// looped sounds (schedulers and drift off around the change) and names it in the captions.
void LoadEnvironment();
// caption := "Current Environment: " + sCurrentEnvName; sMainCaption := that caption.
void RefreshEnvironmentCaption();

// Handlers of the Preferences controls (connected by ConnectEngineHandlers).
void MasterProbabilitySliderChanged();  // Slider4 Changed
void ToggleFadeLoopedSounds();          // Check15 Click (database errors are thrown)
void FadeRateSliderChanged();           // HScrollBarFade Changed (SaveFadeRate)
void SaveFadeRate();
void RandomRateSliderChanged();         // HScrollbar1 Changed (SaveRandomRate)
void SaveRandomRate();
void SavePanRate();                     // ctlCustomSlider2 Changed (database errors are thrown)
void SpinMaxChannels();                 // VScroll2 Change
void ApplyMaxChannels();                // Command20 "Apply" Click

}  // namespace ml::engine
