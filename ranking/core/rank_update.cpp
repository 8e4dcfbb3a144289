// SPDX-License-Identifier: MIT
// One update; nothing here is private.
#include "rank_update.h"

#include <string.h>

#include "rank_write.h"

int update_ranking(byte_stream *s, rank_update *update)
{
    update->stop = stream_offset(s);
    update->header_read = header_finish(s, &update->header, &update->entry);
    if (!update->header_read) return 0;
    memset(&update->table, 0, sizeof update->table);
    if (!merge_ranking(s, &update->entry, &update->table, &update->placed, &update->stop) ||
        s->failed)
        return 0;
    update->output_len = format_ranked_list(&update->table, update->output, sizeof update->output);
    return 1;
}
