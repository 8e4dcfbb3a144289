// SPDX-License-Identifier: MIT
// One update of a request: header, merge, rows cut to their lines, the ten output lines.
#ifndef RANK_UPDATE_H
#define RANK_UPDATE_H

#include "rank_merge.h"

struct rank_update {
    header_reader header;  // header_classify's, before update_ranking
    rank_entry entry;      // the new entry, as the header gave it
    refusal why;           // why the request can't be used (refused_none when it can)
    rank_table table;
    placed_rank placed;
    size_t output_len;
    char output[rank_output_size];
};

// Fills update from the request in the stream, once header_classify (on update->header)
// has found it to be one; the rest of update need not be cleared. Reads no further than the
// merge needs. Returns 0, leaving nothing to write and update->why telling the rule and its
// byte, when the request lacks its header, one of its lines refuses it, or a read failed
// before the merge had what it needed.
int update_ranking(byte_stream *s, rank_update *update);

#endif
