// SPDX-License-Identifier: MIT
// The update of a request as a plain model: the whole text in memory, cut into lines at
// their LFs, the rows read into a list, the new entry put in its place. The streaming update
// must agree with it on every input: whether to write, the rule and byte of a refusal, the
// place and every row.
#ifndef REFERENCE_UPDATE_H
#define REFERENCE_UPDATE_H

#include <stddef.h>
#include <stdint.h>

#include "rank_read.h"
#include "rank_types.h"

struct reference_result {
    int ok;               // 0: nothing to write
    int list;             // the first line shows a finished list (or may, when the text ends)
    refusal why;          // for a request that can't be used: its rule and byte
    rank_table table;     // rows as read and merged, before the cut to their lines
    placed_rank placed;
    rank_table list_rows; // the request's list as read: its first rows, up to ten
    int listed;           // how many of them
};

reference_result reference_update(const char *text, size_t size);

#endif
