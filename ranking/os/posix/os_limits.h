// SPDX-License-Identifier: MIT
// The longest names and paths POSIX takes: NAME_MAX bytes a part, PATH_MAX bytes in all;
// and what its removal makes.
#ifndef OS_LIMITS_H
#define OS_LIMITS_H

#include <limits.h>

enum {
    os_path_size = PATH_MAX,  // the longest path the run takes, NUL included
    os_name_max = NAME_MAX,   // the longest last part
    os_moves_aside = 0        // free_name unlinks at once: no file is ever moved aside
};

#endif
