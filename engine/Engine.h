#pragma once
// The sound engine's public headers in one.

#include "engine/Activation.h"
#include "engine/DX8Sound.h"
#include "engine/EngineHost.h"
#include "engine/EngineState.h"
#include "engine/EngineTimers.h"
#include "engine/Guards.h"
#include "engine/Loops.h"
#include "engine/PlayRules.h"
#include "engine/SoundMatrix.h"
#include "engine/scheduler.h"
