// SPDX-License-Identifier: MIT
// The update of a request as a plain model: the whole text in memory, the rows read into a
// list, the new entry put in its place. The streaming update must agree with it on every
// input.
#ifndef REFERENCE_UPDATE_H
#define REFERENCE_UPDATE_H

#include <stddef.h>

#include "rank_types.h"

struct reference_result {
    int ok;               // 0: nothing to write
    rank_table table;     // rows as read and merged, before the cut to their lines
    placed_rank placed;
    rank_table list;      // the request's list as read: its first rows, up to ten
    int listed;           // how many of them
};

reference_result reference_update(const char *text, size_t size);

#endif
