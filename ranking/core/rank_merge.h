// Placing the new entry into the ranked list while the list is read.
#ifndef RANK_MERGE_H
#define RANK_MERGE_H

#include "rank_read.h"

// Reads entry lines from the stream into table (zero-filled by the caller) and inserts
// new_entry above the first line whose score is lower than its own, the list cut to ten
// rows. The new entry is appended when it beats none of the lines and the text ends right
// after fewer than ten of them. A line that cannot be read stops the merge, and so do ten
// filled rows: nothing after the tenth row's line is read. Returns the new entry's row or 0.
placed_rank merge_ranking(byte_stream *s, const rank_entry *new_entry, rank_table *table);

#endif
