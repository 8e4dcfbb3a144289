#include "rank_run.h"

extern const char launch_word[] = RANKING_LAUNCH_WORD;
