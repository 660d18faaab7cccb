#pragma once
// The sound library's public headers in one.

#include "library/EditSoundsPanel.h"
#include "controls/Mod_LView1.h"
#include "library/Randomize.h"
