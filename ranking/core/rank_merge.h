// SPDX-License-Identifier: MIT
// Placing the new entry into the ranked list while the list is read.
#ifndef RANK_MERGE_H
#define RANK_MERGE_H

#include "rank_read.h"

// Reads entry lines from the stream into table (zero-filled by the caller) and inserts
// new_entry above the first line whose score is lower than its own, the list cut to ten
// rows; *placed is the new entry's row, or 0. The new entry is appended when it beats none
// of the lines and the text ends right after fewer than ten of them. A line that cannot be
// read ends the list, and so do ten filled rows: nothing after the tenth row's line is read.
// Returns 0 when the line that ended the list began as a written line (see entry_broken):
// rows of the list would be lost, so the merge must not be written. *stop is where the
// last line was read from (the stream's offset before it).
int merge_ranking(byte_stream *s, const rank_entry *new_entry, rank_table *table,
                  placed_rank *placed, uint64_t *stop);

#endif
