// One update of a request: header, merge, rows cut to their lines, the ten output lines.
#ifndef RANK_UPDATE_H
#define RANK_UPDATE_H

#include "rank_merge.h"

struct rank_update {
    rank_table table;
    placed_rank placed;
    size_t output_len;
    char output[rank_output_size];
};

// Fills update (whose contents need not be cleared) from the request in the stream, reading
// no further than the merge needs; seen is told as soon as the text shows it is a request,
// not a finished list (see read_request_header). Returns 0, leaving nothing to write, when
// the request lacks its header, seen's call stopped it, or a read failed before the merge
// had what it needed.
int update_ranking(byte_stream *s, rank_update *update, request_seen seen = {0, 0});

#endif
