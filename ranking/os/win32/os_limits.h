// SPDX-License-Identifier: MIT
// The longest names and paths Windows' ANSI calls take: MAX_PATH (260) with the NUL, a part
// of at most 255 characters.
#ifndef OS_LIMITS_H
#define OS_LIMITS_H

enum {
    os_path_size = 260,  // MAX_PATH: the longest path the run takes, NUL included
    os_name_max = 255    // the longest last part
};

#endif
