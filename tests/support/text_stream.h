// SPDX-License-Identifier: MIT
// A request stream over bytes in memory, read through a buffer of any size, as the updater
// reads a file.
#ifndef TEXT_STREAM_H
#define TEXT_STREAM_H

#include <string.h>

#include <algorithm>

#include <string>
#include <vector>

#include "rank_stream.h"
#include "rank_update.h"

// Buffer sizes that put every boundary of a small request across a read, and one that
// holds it whole.
const size_t buffer_sizes[] = {1, 2, 3, 5, 16, 4096};

struct text_stream {
    std::string text;
    size_t at = 0;
    bool fails_at_end = false;  // once every byte has come, the next read fails
    std::vector<char> buf;
    byte_stream s;

    text_stream(const std::string &bytes, size_t buffer_size) : text(bytes), buf(buffer_size)
    {
        stream_init(&s, buf.data(), buf.size(), {read_text, this});
    }
    text_stream(const text_stream &) = delete;

    static int read_text(void *context, char *out, size_t cap, size_t *got)
    {
        text_stream *t = static_cast<text_stream *>(context);
        if (t->fails_at_end && t->at == t->text.size()) return 0;
        *got = std::min(cap, t->text.size() - t->at);
        memcpy(out, t->text.data() + t->at, *got);
        t->at += *got;
        return 1;
    }
};

// The update as the run reads a request: the first line classified, then the rest. Returns 0
// for a text that is no request, or one the update can't use.
inline int classify_and_update(byte_stream *s, rank_update *u)
{
    return header_classify(s, &u->header) == header_request && update_ranking(s, u);
}

#endif
