// Placing the new entry into the ranked list while the list is read.
#ifndef RANK_MERGE_H
#define RANK_MERGE_H

#include "rank_format.h"

// Reads entry lines from cursor into table (zero-filled by the caller) and inserts new_entry
// above the first line whose score is lower than its own, the list cut to ten rows. The new
// entry is appended when it beats none of the lines and the text ends right after fewer than
// ten of them. A line that cannot be read stops the merge. Returns the new entry's row or 0.
placed_rank merge_ranking(const char *cursor, const char *end, const rank_entry *new_entry,
                          rank_table *table);

// One update of a request text [text, end): header, merge and the ten output lines.
struct rank_update {
    rank_table table;
    placed_rank placed;
    size_t output_len;
    char output[rank_output_size];
};

// Fills update (whose contents need not be cleared) from the request. Returns 0, leaving
// nothing to write, when the request lacks its two header lines.
int update_ranking(const char *text, const char *end, rank_update *update);

#endif
