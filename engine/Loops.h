#pragma once
// Looped sounds ("Sound Loops", "Brainwaves"), the fade engine (Timer12), the fade-rate slider
// and "Mute All".

namespace ml::modX {
// (Re)starts every switched-on looped sound of the current environment, the schedulers off
// around it. Database failures are thrown to the caller.
void StartLoopedSounds();
}  // namespace ml::modX

namespace ml::engine {
// One tick of Timer12: steps every running fade by 2.
void StepLoopFades();
// HScrollBarFade := the current environment's FadeRate (nothing for a Null or a failed read).
void UpdateFadeRateSlider();
// The Click of Check7 "Mute All".
void ToggleMuteAll();
}  // namespace ml::engine
