// SPDX-License-Identifier: MIT
// The launch word, set by the build; nothing else here.
#include "launch_word.h"

extern const char launch_word[] = RANKING_LAUNCH_WORD;
