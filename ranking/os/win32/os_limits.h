// SPDX-License-Identifier: MIT
// The longest names and paths the Windows build takes, and what its removal makes. The
// system counts names in UTF-16 units; the run holds them in UTF-8, at most 3 bytes a unit.
#ifndef OS_LIMITS_H
#define OS_LIMITS_H

#include "windows_limits.h"

enum {
    os_path_size = 3 * windows_path_units,  // bytes of the longest path the run takes, NUL included
    os_name_max = windows_name_units,        // the longest last part, in the system's units
    os_moves_aside = 1  // free_name moves a held file aside (aside_suffix) before its deletion
};

#endif
