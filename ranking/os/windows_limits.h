// SPDX-License-Identifier: MIT
// The longest names and paths Windows takes, in its own units, and nothing else: the one
// place they are written (the Windows build's limits, check.exe's advice and the guides'
// test take them from here).
#ifndef WINDOWS_LIMITS_H
#define WINDOWS_LIMITS_H

enum {
    windows_path_units = 260,  // MAX_PATH: a full path of 259 UTF-16 units and a NUL
    windows_name_units = 255   // a last part, in UTF-16 units (NTFS), or UTF-8 bytes (Samba,
                               // Wine's Unix folders)
};

#endif
