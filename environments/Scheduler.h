#pragma once
// The one-second tick (TimerSeconds) with the collection scheduler, the choice of the current
// collection at start-up, and the sampler start (Timer4).

#include <cstdint>
#include <functional>

namespace ml {

// The sampler has been started in this run.
extern bool bSamplerStarted;

namespace environments {

// One tick of TimerSeconds; also run directly by the start-up and the slideshow start (each such
// call counts as a tick). In order: repaint of the image list, reseed, the recording mark in the
// caption, the start help hidden once Timer4 is off, the collection step, the slideshow duties
// (the picture subsystem's SlideshowDuties), then pending events. A failure drops the rest of the pass and the
// tick goes on once more from the start help; a second failure ends the tick (and, when it was
// the collection step that failed again, stops the collection from stepping).
void SecondsTick();

// The collection step of the tick alone: counts the tick and, once the entry has ended,
// moves to the next entry (stops every sound, activates the entry's environment, shows its next
// picture and captions it). At the end of a collection that does not repeat it stops stepping and
// leaves the last environment playing. Failures reach the caller.
void StepCollection();

// The caption of a collection that advances: "Collection: " with the collection's name, five
// blanks, "Environment: " and the environment's name ("Environment: " and the name alone when
// the collection has no name). It becomes the base caption that each play adds its sound to.
void ShowCollectionCaption();

// The collection that advanced stops advancing while its environment plays on: the caption and
// the base caption name the environment alone ("Current Environment: " and its name), so no
// later caption claims a collection that no longer advances. Nothing changes when no collection
// was advancing.
void StopCollectionAdvancing();

// Chooses the current collection at start-up (starts nothing): the stored one, else the smallest
// colid; a collection that c does not hold gives the id "47" and an empty name. When
// sCurrentCollectionId is set already, only its name is read again.
void StartCollections();

// Timer4's handler: counts the run in rvtgr/grt1 and, while the count is at most 300 and once per
// run, starts the sampler collection at its first entry (the loops that play fade out first);
// puts the start help away and disables Timer4.
void StartSampler();

}  // namespace environments
}  // namespace ml
