// SPDX-License-Identifier: MIT
// The process's command line as the names of this build hold it: UTF-8.
#ifndef COMMAND_LINE_H
#define COMMAND_LINE_H

#include <stddef.h>

// The longest command line Windows passes (32,767 UTF-16 units) in UTF-8, with its NUL.
enum { command_line_size = 3 * 32768 };

// Writes the command line the system keeps (UTF-16, as CreateProcessW gave it, or as the
// system turned CreateProcessA's bytes into it) into out as UTF-8 with a NUL. Returns 0, out
// empty, when it holds half of a surrogate pair without the other, which UTF-8 can't hold.
int command_line_utf8(char out[command_line_size]);

#endif
