// SPDX-License-Identifier: MIT
// The writer; each line's formatting and its name's cut are private here.
#include "rank_write.h"

#include <string.h>

#include "rank_text.h"

static char *append(char *p, const char *bytes, size_t n)
{
    memcpy(p, bytes, n);
    return p + n;
}

// Cuts row k's name to what its line can show (so that the line holds at most 255 bytes,
// the cut on a character boundary), then formats the line into line (rank_line_size bytes)
// and returns its length.
static size_t format_line(int k, rank_entry *row, char *line)
{
    char number[12];
    const size_t number_len = format_int(k, number, sizeof number);
    const size_t score_len = bounded_length(row->score, sizeof row->score - 1);
    const size_t fixed = number_len + sizeof rank_mark + sizeof entry_marker + 1 + score_len + 2;
    // fixed is at most 11 + 4 + 1 + 31 + 2 bytes, so the room left is never negative.
    const size_t name_len = sjis_fit(row->name, bounded_length(row->name, sizeof row->name - 1),
                                     rank_line_size - 1 - fixed);
    row->name[name_len] = 0;

    char *p = line;
    p = append(p, number, number_len);
    p = append(p, rank_mark, sizeof rank_mark);
    p = append(p, entry_marker, sizeof entry_marker);
    p = append(p, row->name, name_len);
    p = append(p, "-", 1);
    p = append(p, row->score, score_len);
    p = append(p, "\r\n", 2);
    return (size_t)(p - line);
}

size_t format_ranked_list(rank_table *table, char *out, size_t cap)
{
    if (cap < rank_output_size) {
        if (cap) out[0] = 0;
        return 0;
    }
    size_t len = 0;
    for (int k = 1; k <= rank_rows; k++) len += format_line(k, &table->rows[k - 1], out + len);
    out[len] = 0;
    return len;
}
