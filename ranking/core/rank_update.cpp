// SPDX-License-Identifier: MIT
// One update; nothing here is private.
#include "rank_update.h"

#include <string.h>

#include "rank_write.h"

int update_ranking(byte_stream *s, rank_update *update)
{
    update->why = {refused_none, 0};
    memset(&update->table, 0, sizeof update->table);
    update->placed = 0;
    const int merged = header_finish(s, &update->header, &update->entry, &update->why) &&
                       merge_ranking(s, &update->entry, &update->table, &update->placed,
                                     &update->why);
    // A read that failed leaves what follows unknown, whatever the readers made of it.
    if (s->failed) update->why = {refused_read, stream_offset(s)};
    if (!merged || s->failed) return 0;
    update->output_len = format_ranked_list(&update->table, update->output, sizeof update->output);
    return 1;
}
