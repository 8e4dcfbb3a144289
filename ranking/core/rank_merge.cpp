// SPDX-License-Identifier: MIT
// The merge; nothing here is private.
#include "rank_merge.h"

#include "rank_text.h"

int merge_ranking(byte_stream *s, const rank_entry *new_entry, rank_table *table,
                  placed_rank *placed, refusal *why)
{
    const int32_t new_score = score_value(new_entry->score);
    *placed = 0;
    row_reader reader;
    row_reader_start(&reader, s);
    int row = 0;
    while (row < rank_rows) {
        rank_entry *slot = &table->rows[row];
        const entry_status st = read_entry_line(s, &reader, slot, why);
        if (st == entry_refused) return 0;
        if (st == entry_none) {
            if (row > 0) break;
            if (reader.text) {
                *why = {refused_no_list, reader.text_at};
                return 0;
            }
            *slot = *new_entry;  // no list at all: the first row
            *placed = 1;
            break;
        }
        if (!*placed && new_score > score_value(slot->score)) {
            *placed = row + 1;
            if (row + 1 == rank_rows) {
                *slot = *new_entry;  // the line just read falls off the list
                break;
            }
            table->rows[row + 1] = *slot;
            *slot = *new_entry;
            row++;
        }
        row++;
        // One byte past the line tells whether the text goes on; a full list needs none.
        if (row == rank_rows || stream_peek(s) >= 0) continue;
        if (text_end_refuses(s, why)) return 0;
        if (!*placed) {
            table->rows[row] = *new_entry;
            *placed = row + 1;
        }
        break;
    }
    return 1;
}
