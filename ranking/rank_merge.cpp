/*
 * Merges one new score into a ranked list in a single pass over the list's text. update_ranking
 * takes the new entry from the header and clears the table, then merge_ranking fills the rows from
 * the text after that header. Names are cut last, just before the output is formatted from the
 * same table.
 */
#include "rank_merge.h"

#include <string.h>

placed_rank merge_ranking(const char *cursor, const char *end, const rank_entry *new_entry,
                          rank_table *table)
{
    const int32_t new_score = score_value(new_entry->score);
    placed_rank placed = 0;
    int row = 0;
    while (row < rank_rows) {
        entry_line line;
        if (!read_entry_line(cursor, end, &line)) break;
        rank_entry *slot = &table->rows[row];
        set_entry(slot, line.name, line.score);
        // The strict comparison puts the new entry below equal scores, and the placed check keeps
        // it from going in twice.
        if (!placed && new_score > score_value(slot->score)) {
            placed = row + 1;
            if (row + 1 == rank_rows) {
                *slot = *new_entry;  // the line just read falls off the list
                break;
            }
            // With 70 and 40 listed, a new 50 takes index 1 and 40 moves to index 2; the two
            // increments then make row 3, so the next line overwrites neither.
            table->rows[row + 1] = *slot;
            *slot = *new_entry;
            row++;
        }
        cursor = line.next;
        row++;
        if (cursor != end) continue;
        // The text ended right after this line.
        if (!placed && row < rank_rows) {
            table->rows[row] = *new_entry;
            placed = row + 1;
        }
        break;
    }
    return placed;
}

int update_ranking(const char *text, const char *end, rank_update *update)
{
    request_header header;
    if (!read_request_header(text, end, &header)) return 0;
    rank_entry new_entry;
    set_entry(&new_entry, header.name, header.score);
    memset(&update->table, 0, sizeof update->table);
    update->placed = merge_ranking(header.entries, end, &new_entry, &update->table);
    // Each row holds what its line will show, so the list reads back as it stands.
    for (int k = 1; k <= rank_rows; k++) {
        rank_entry *row = &update->table.rows[k - 1];
        row->name[line_name_length(row, k)] = 0;
    }
    update->output_len = format_ranked_list(&update->table, update->output, sizeof update->output);
    return 1;
}
