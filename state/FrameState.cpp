/*
 * Holds the single definitions of the shared frame state, with the values that stand until other
 * code assigns them.
 */
#include "state/FrameState.h"

namespace ml {

std::string sCurrentPageKey;
std::string sLayoutPage;
bool bRecordLayoutReference = false;

bool bSlideshowRunning = false;
std::int32_t lSlideInterval = 0;
bool bChangeImageByTimer = false;
std::int32_t lSlideCountdown = 0;
bool bFullScreen = false;
bool bLargeFrameActive = false;
bool bStretchImage = false;
bool bRandomZoom = false;
bool bShowSoundTitle = false;
bool bStartWithSlideshow = false;
bool bRecolouringLargeFrame = false;
float sngKeyboardSensitivity = 1.0f;

bool bNewFilesPending = false;
bool bSuppressSelectionPreview = false;
// Starts at the first entry: the position is 1-based, so 0 would name none.
std::int32_t lSoundListIndex = 1;

bool bAppUpdateRunning = false;
bool bRecordingLive = false;

}  // namespace ml
