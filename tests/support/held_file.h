// SPDX-License-Identifier: MIT
// Holding a file the way a live run holds its temporary file, or another program a file it
// keeps open: on POSIX open under an exclusive flock, on Windows open with no sharing at all.
#ifndef HELD_FILE_H
#define HELD_FILE_H

#include <stdint.h>

#include <string>

// Opens the existing file at path and holds it. Returns a handle, or -1.
intptr_t hold_file(const std::string &path);

// Opens the existing file at path as a program does that lets others read, remove and move
// it meanwhile (Windows: read and delete sharing). Returns a handle, or -1.
intptr_t hold_sharing_delete(const std::string &path);

// Opens it as a virus scanner does that lets others only read it meanwhile (Windows: read
// sharing alone). Returns a handle, or -1.
intptr_t hold_sharing_read(const std::string &path);
// Opens it for reading and writing as an editor may that lets others read, write, remove and
// move it meanwhile (Windows: every sharing). Returns a handle, or -1.
intptr_t hold_sharing_all(const std::string &path);
void let_go(intptr_t held);

#endif
