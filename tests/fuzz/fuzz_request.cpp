// Fuzz target: any bytes as a request, through header, merge and writer. Checks that the
// output is ten lines of at most 255 bytes each ended by CR LF, that the place names the
// row holding the new entry, and that the written rows read back as they were (for rows
// whose score is a plain number and whose name doesn't end in "-": a line can't tell those
// apart from a name cut earlier).
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "rank_merge.h"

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

static bool same(text_span span, const char *field)
{
    size_t n = (size_t)(span.end - span.begin);
    return n == strlen(field) && memcmp(span.begin, field, n) == 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *text = (const char *)data;
    const char *end = request_end(text, size);
    static rank_update u;
    request_header header;
    const int has_header = read_request_header(text, end, &header);
    require(update_ranking(text, end, &u) == has_header, "update follows the header");
    if (!has_header) return 0;

    require(u.output_len == strlen(u.output), "output length");
    int lines = 0;
    for (const char *p = u.output, *out_end = u.output + u.output_len; p < out_end; lines++) {
        const char *cr = (const char *)memchr(p, '\r', (size_t)(out_end - p));
        require(cr && cr + 1 < out_end && cr[1] == '\n', "every line ends with CR LF");
        require(cr + 2 - p <= 255, "no line passes 255 bytes");
        p = cr + 2;
    }
    require(lines == rank_rows, "exactly ten lines");

    require(u.placed >= 0 && u.placed <= rank_rows, "place 0 to 10");
    if (u.placed) {
        rank_entry fresh;
        set_entry(&fresh, header.name, header.score);
        const rank_entry &row = u.table.rows[u.placed - 1];
        require(strcmp(row.score, fresh.score) == 0, "placed row has the new score");
        require(strncmp(row.name, fresh.name, strlen(row.name)) == 0 &&
                    strlen(row.name) == line_name_length(&fresh, u.placed),
                "placed row has the new name, cut to its line");
    }

    const char *cursor = u.output, *out_end = u.output + u.output_len;
    for (int k = 0; k < rank_rows; k++) {
        entry_line line;
        require(read_entry_line(cursor, out_end, &line), "written line reads back");
        const rank_entry &row = u.table.rows[k];
        size_t name_len = strlen(row.name);
        if (is_plain_number(row.score) && (name_len == 0 || row.name[name_len - 1] != '-')) {
            require(same(line.name, row.name), "name reads back");
            require(same(line.score, row.score), "score reads back");
        }
        cursor = line.next;
    }
    require(cursor == out_end, "ten lines read back to the end");
    return 0;
}
