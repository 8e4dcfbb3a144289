// SPDX-License-Identifier: MIT
// The written list: ten numbered lines, each ended by CR LF and at most 255 bytes long.
#ifndef RANK_WRITE_H
#define RANK_WRITE_H

#include <stddef.h>

#include "rank_types.h"

// Formats the ten rows as numbered lines: k, the rank mark, the entry marker, name, "-",
// score, CR LF. A name that would make its line longer than 255 bytes is first cut in the
// table, on a character boundary, so the table holds what the file shows. Returns the
// length written before the NUL, or 0 when cap is below rank_output_size.
size_t format_ranked_list(rank_table *table, char *out, size_t cap);

#endif
