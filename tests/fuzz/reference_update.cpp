// SPDX-License-Identifier: MIT
// The plain model of the update; its readers are private here.
#include "reference_update.h"

#include <string.h>

#include <vector>

#include "rank_text.h"

namespace {

const char *find(const char *p, const char *end, char c)
{
    for (; p < end; p++)
        if (*p == c) return p;
    return nullptr;
}

const char *skip_cr(const char *p, const char *end)
{
    while (p < end && *p == '\r') p++;
    return p;
}

// A header line from p: its leading CRs skipped, then empty when an LF comes next, else up
// to a CR that has a byte after it. Returns where the next line starts, or null.
const char *header_line(const char *p, const char *end, text_span *field)
{
    p = skip_cr(p, end);
    if (p < end && *p == '\n') {
        *field = {p, p};
        return p + 1;
    }
    const char *cr = find(p, end, '\r');
    if (!cr || end - cr < 2) return nullptr;
    *field = {p, cr};
    return cr + 2;
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool begins_as_written_line(text_span s)
{
    const char *p = s.begin;
    while (p < s.end && is_digit(*p)) p++;
    return p > s.begin && s.end - p >= 4 && memcmp(p, "\x88\xCA\x81\x40", 4) == 0;
}

bool is_plain_number(const char *p, const char *end)
{
    if (p < end && (*p == '+' || *p == '-')) p++;
    if (p == end) return false;
    for (; p < end; p++)
        if (!is_digit(*p)) return false;
    return true;
}

struct line {
    text_span name, score;
    const char *next;
};

enum read_status { got_line, no_line, broken_line };

read_status read_line(const char *cursor, const char *end, line *out)
{
    const char *marker = cursor;
    for (;; marker++) {
        marker = find(marker, end, '\x81');
        if (!marker || end - marker < 2) return no_line;
        if (marker[1] == '\x40') break;
    }
    // The marker's line starts after the last LF before it, or at the cursor.
    const char *start = marker;
    while (start > cursor && start[-1] != '\n') start--;
    const read_status unread =
        begins_as_written_line({start, marker + 2}) ? broken_line : no_line;
    const char *name = marker + 2;
    const char *cr = find(name, end, '\r');
    if (!cr) return unread;
    const char *dash = find(name, cr, '-');
    if (!dash) return unread;
    for (const char *d = dash; d; d = find(d + 1, cr, '-'))
        if (is_plain_number(d + 1, cr)) {
            dash = d;
            break;
        }
    *out = {{name, dash}, {dash + 1, cr}, end - cr >= 2 ? cr + 2 : end};
    return got_line;
}

rank_entry entry_of(text_span name, text_span score)
{
    rank_entry e;
    memset(&e, 0, sizeof e);
    set_field(e.name, sizeof e.name, name);
    set_field(e.score, sizeof e.score, score);
    return e;
}

}  // namespace

reference_result reference_update(const char *text, size_t size)
{
    reference_result r;
    memset(&r, 0, sizeof r);
    const char *end = text;
    while (end < text + size && *end) end++;

    text_span name, score;
    const char *next = header_line(text, end, &name);
    if (!next || begins_as_written_line(name)) return r;
    next = header_line(next, end, &score);
    if (!next) return r;
    const rank_entry fresh = entry_of(name, score);

    // The list as it stands: the readable lines up to the tenth row (the new entry, once it
    // beats a line, takes one of the ten), and whether the text ends right after the last.
    const int32_t value = score_value(fresh.score);
    std::vector<rank_entry> rows;
    bool ends_after = false, beaten = false;
    for (const char *cursor = next; rows.size() + (beaten ? 1 : 0) < rank_rows;) {
        line l;
        const read_status st = read_line(cursor, end, &l);
        if (st == broken_line) return r;  // rows would be lost: nothing is written
        if (st == no_line) break;
        rows.push_back(entry_of(l.name, l.score));
        beaten = beaten || value > score_value(rows.back().score);
        cursor = l.next;
        ends_after = cursor == end;
        if (ends_after) break;
    }

    r.ok = 1;
    r.listed = (int)rows.size();
    for (size_t k = 0; k < rows.size(); k++) r.list.rows[k] = rows[k];

    // Above the first row it beats; else after the rows, if the text ends right there.
    size_t at = 0;
    while (at < rows.size() && value <= score_value(rows[at].score)) at++;
    if (at < rows.size() || (ends_after && rows.size() < rank_rows)) {
        rows.insert(rows.begin() + (long)at, fresh);
        r.placed = (placed_rank)at + 1;
    }
    if (rows.size() > rank_rows) rows.resize(rank_rows);
    for (size_t k = 0; k < rows.size(); k++) r.table.rows[k] = rows[k];
    return r;
}
