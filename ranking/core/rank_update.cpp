#include "rank_update.h"

#include <string.h>

#include "rank_write.h"

int update_ranking(byte_stream *s, rank_update *update, request_seen seen)
{
    rank_entry new_entry;
    if (!read_request_header(s, &new_entry, seen)) return 0;
    memset(&update->table, 0, sizeof update->table);
    update->placed = merge_ranking(s, &new_entry, &update->table);
    if (s->failed) return 0;
    update->output_len = format_ranked_list(&update->table, update->output, sizeof update->output);
    return 1;
}
