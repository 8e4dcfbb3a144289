// SPDX-License-Identifier: MIT
// Fuzz target: any bytes as a request, through the streamed update at several buffer sizes.
// Checks that each agrees with the plain model of the update (reference_update: whole text
// cut into lines at their LFs, rows as read, the new entry above the first row it beats,
// appended only when the text ends right after fewer than ten rows) on whether the text is a
// finished list, whether to write, the rule and byte of a refusal, the place, and every row;
// that the output is ten lines of at most 255 bytes each ended by CR LF, with no CR or LF
// before its own; that the written rows read back as they are (for rows whose score is a
// plain number or empty, and whose name doesn't end in "-": a line can't tell those apart
// from a name cut earlier); and that no row of the request's list is lost.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "rank_update.h"
#include "rank_write.h"
#include "reference_update.h"

static void require(bool ok, const char *what)
{
    if (!ok) {
        fprintf(stderr, "property failed: %s\n", what);
        abort();
    }
}

static bool is_plain_number(const char *s)
{
    if (*s == '+' || *s == '-') s++;
    if (!*s) return false;
    for (; *s; s++)
        if (*s < '0' || *s > '9') return false;
    return true;
}

struct memory {
    const char *p;
    size_t left;
};

static int read_memory(void *context, char *buf, size_t cap, size_t *got)
{
    memory *m = (memory *)context;
    *got = cap < m->left ? cap : m->left;
    memcpy(buf, m->p, *got);
    m->p += *got;
    m->left -= *got;
    return 1;
}

// The streamed update of the bytes through a buffer of buffer_size bytes; *list tells whether
// the first line showed a finished list, or might have when the text ended.
static int streamed(const uint8_t *data, size_t size, size_t buffer_size, rank_update *u,
                    int *list)
{
    static char buf[4096];
    memory m = {(const char *)data, size};
    byte_stream s;
    stream_init(&s, buf, buffer_size, {read_memory, &m});
    *list = header_classify(&s, &u->header) != header_request;
    return !*list && update_ranking(&s, u);
}

// Every row of the request's list is in the output, in its order (its name cut no further
// than its line needs), or fell off the end: the output holds as many of them as ten allow.
static void check_no_row_lost(const rank_update &u, const reference_result &model)
{
    int listed = 0;
    for (int k = 0; k < rank_rows; k++) {
        if (k + 1 == u.placed) continue;
        const rank_entry &out = u.table.rows[k];
        if (listed == model.listed) {
            require(!out.name[0] && !out.score[0], "no row but the list's and the new one");
            continue;
        }
        const rank_entry &row = model.list_rows.rows[listed++];
        require(strncmp(out.name, row.name, strlen(out.name)) == 0 &&
                    strcmp(out.score, row.score) == 0,
                "the list's rows in their order");
    }
    const int room = rank_rows - (u.placed ? 1 : 0);
    require(listed == (model.listed < room ? model.listed : room), "no row of the list lost");
}

static void check_output(const rank_update &u)
{
    require(u.output_len == strlen(u.output), "output length");
    int lines = 0;
    for (const char *p = u.output, *out_end = u.output + u.output_len; p < out_end; lines++) {
        const char *cr = (const char *)memchr(p, '\r', (size_t)(out_end - p));
        require(cr && cr + 1 < out_end && cr[1] == '\n', "every line ends with CR LF");
        require(!memchr(p, '\n', (size_t)(cr - p)), "no line holds an LF before its CR LF");
        require(cr + 2 - p <= 255, "no line passes 255 bytes");
        p = cr + 2;
    }
    require(lines == rank_rows, "exactly ten lines");

    memory m = {u.output, u.output_len};
    char buf[64];
    byte_stream s;
    stream_init(&s, buf, sizeof buf, {read_memory, &m});
    row_reader r;
    row_reader_start(&r, &s);
    for (int k = 0; k < rank_rows; k++) {
        rank_entry line;
        refusal why;
        require(read_entry_line(&s, &r, &line, &why) == entry_read, "written line reads back");
        const rank_entry &row = u.table.rows[k];
        size_t name_len = strlen(row.name);
        if ((is_plain_number(row.score) || !row.score[0]) &&
            (name_len == 0 || row.name[name_len - 1] != '-')) {
            require(strcmp(line.name, row.name) == 0, "name reads back");
            require(strcmp(line.score, row.score) == 0, "score reads back");
        }
    }
    require(stream_peek(&s) < 0, "ten lines read back to the end");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    reference_result model = reference_update((const char *)data, size);
    static rank_update expected;
    format_ranked_list(&model.table, expected.output, sizeof expected.output);

    static rank_update u;
    for (size_t buffer_size : {1, 7, 4096}) {
        int list = 0;
        const int ok = streamed(data, size, buffer_size, &u, &list);
        require(list == model.list, "a finished list exactly when the model sees one");
        require(ok == model.ok, "writes exactly when the model does");
        if (list) continue;
        if (!ok) {
            require(u.why.kind == model.why.kind, "refused by the model's rule");
            require(u.why.at == model.why.at, "refused at the model's byte");
            continue;
        }
        require(u.placed == model.placed, "the model's place");
        for (int k = 0; k < rank_rows; k++)
            require(strcmp(u.table.rows[k].name, model.table.rows[k].name) == 0 &&
                        strcmp(u.table.rows[k].score, model.table.rows[k].score) == 0,
                    "the model's rows");
        require(strcmp(u.output, expected.output) == 0, "the model's output");
        check_output(u);
        check_no_row_lost(u, model);
    }
    return 0;
}
