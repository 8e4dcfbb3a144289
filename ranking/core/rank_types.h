// SPDX-License-Identifier: MIT
// The ranking's records: ten rows of name and score text, and the place the new entry took.
#ifndef RANK_TYPES_H
#define RANK_TYPES_H

#include <stddef.h>
#include <stdint.h>

enum {
    rank_rows = 10,
    rank_name_size = 256,  // name field: at most 255 bytes and a NUL
    rank_score_size = 32,  // score field: at most 31 bytes and a NUL
    rank_line_size = 256,  // one formatted line: at most 255 bytes and a NUL
    // The ten lines of the written list at their longest, and a NUL.
    rank_output_size = rank_rows * (rank_line_size - 1) + 1
};

// The format's two marks, Shift_JIS characters: the rank mark after a written line's number,
// and the entry marker (the ideographic space) before its name.
static const char rank_mark[2] = {'\x88', '\xCA'};
static const char entry_marker[2] = {'\x81', '\x40'};

// One row: the name and the score exactly as the file carries them (never the value).
struct rank_entry {
    char name[rank_name_size];
    char score[rank_score_size];
};

// Rows 1 to 10 are rows[0] to rows[9]; a row never filled stays empty.
struct rank_table {
    rank_entry rows[rank_rows];
};

// The row (1 to 10) that the new entry took, or 0.
typedef int placed_rank;

#endif
