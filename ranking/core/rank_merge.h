// SPDX-License-Identifier: MIT
// Placing the new entry into the ranked list while the list is read.
#ifndef RANK_MERGE_H
#define RANK_MERGE_H

#include "rank_read.h"

// Reads entry lines from the stream into table (zero-filled by the caller) and inserts
// new_entry above the first line whose score is lower than its own, the list cut to ten
// rows; *placed is the new entry's row, or 0. The new entry is appended when it beats none
// of the lines and the text ends right after fewer than ten of them, or when the text holds
// nothing but blank lines after the header (no list: row 1). A line that cannot be read ends
// the list, and so do ten filled rows: nothing after the tenth row's line is read. Returns
// 0 with why when a line refuses the request (see read_entry_line), or when the text holds
// more than blank lines after the header but not one row that can be read: that text was
// someone's list, and writing ten rows in its place would lose it.
int merge_ranking(byte_stream *s, const rank_entry *new_entry, rank_table *table,
                  placed_rank *placed, refusal *why);

#endif
