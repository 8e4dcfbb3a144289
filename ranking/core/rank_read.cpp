// SPDX-License-Identifier: MIT
// The readers; the field captures, the written-start check, the scans and the entry-line
// split are private here.
#include "rank_read.h"

#include <string.h>

static int is_digit(char c)
{
    return c >= '0' && c <= '9';
}

static void capture_start(field_capture *f, size_t field_size)
{
    f->kept = 0;
    f->room = field_size;
}

static void capture(field_capture *f, const char *p, size_t n)
{
    if (n > f->room - f->kept) n = f->room - f->kept;
    memcpy(f->bytes + f->kept, p, n);
    f->kept += n;
}

// Sets field to the captured text's first len bytes (all of them when fewer were kept).
static void set_captured(char *field, size_t size, const field_capture *f, size_t len)
{
    set_field(field, size, {f->bytes, f->bytes + (len < f->kept ? len : f->kept)});
}

// Takes a piece of the passed bytes.
typedef void (*feed_fn)(void *context, const char *begin, const char *end);

// Passes the stream's bytes up to the next c, handing each piece to feed (when not null).
// Returns 1 with the stream at c, 0 when the text ended (or a read failed) before any c.
static int scan_to(byte_stream *s, char c, feed_fn feed, void *context)
{
    for (;;) {
        text_span passed;
        scan_status st = stream_scan(s, c, &passed);
        if (feed) feed(context, passed.begin, passed.end);
        if (st != scan_more) return st == scan_found;
    }
}

static void written_start_feed(written_start *w, const char *p, const char *end)
{
    static const char marks[4] = {rank_mark[0], rank_mark[1], entry_marker[0], entry_marker[1]};
    for (; p < end && !w->decided; p++) {
        if (w->matched == 0 && is_digit(*p)) {
            w->digits = 1;
        } else if (w->digits && *p == marks[w->matched]) {
            if (++w->matched == 4) w->decided = 1;
        } else {
            w->decided = -1;
        }
    }
}

static void capture_feed(void *context, const char *b, const char *e)
{
    capture((field_capture *)context, b, (size_t)(e - b));
}

// Moves past the CR at the stream's position and the byte after it. Returns 0 when that
// byte is not there.
static int pass_line_end(byte_stream *s)
{
    stream_advance(s);
    if (stream_peek(s) < 0) return 0;
    stream_advance(s);
    return 1;
}

// Skips a header line's leading CR bytes. Returns 1 when the line then ends at once (its
// next byte is the LF, now passed): the line is empty.
static int header_line_start(byte_stream *s)
{
    while (stream_peek(s) == '\r') stream_advance(s);
    if (stream_peek(s) != '\n') return 0;
    stream_advance(s);
    return 1;
}

header_kind header_classify(byte_stream *s, header_reader *r)
{
    capture_start(&r->name, rank_name_size);
    r->start = {0, 0, 0};
    r->name_ended = header_line_start(s);
    if (r->name_ended) return header_request;
    // A piece at a time, and no more once the start is decided: the rest of the line is
    // header_finish's, so classifying reads nothing the finished header would not.
    for (;;) {
        text_span passed;
        const scan_status st = stream_scan(s, '\r', &passed);
        capture(&r->name, passed.begin, (size_t)(passed.end - passed.begin));
        written_start_feed(&r->start, passed.begin, passed.end);
        if (r->start.decided) return r->start.decided > 0 ? header_list : header_request;
        // A line that ended before its start was decided is no written line either.
        if (st == scan_found) return header_request;
        if (st == scan_end) return header_unknown;
    }
}

// Reads the rest of a header line into field; see header_finish.
static int header_line_rest(byte_stream *s, field_capture *field)
{
    return scan_to(s, '\r', capture_feed, field) && pass_line_end(s);
}

int header_finish(byte_stream *s, header_reader *r, rank_entry *entry)
{
    if (!r->name_ended && !header_line_rest(s, &r->name)) return 0;
    field_capture score;
    capture_start(&score, sizeof entry->score);
    if (!header_line_start(s) && !header_line_rest(s, &score)) return 0;
    set_captured(entry->name, sizeof entry->name, &r->name, r->name.kept);
    set_captured(entry->score, sizeof entry->score, &score, score.kept);
    return 1;
}

// The start of the line that holds the stream's position, as its bytes pass: each piece
// that holds an LF starts the line anew after the last one.
static void line_start_feed(void *context, const char *b, const char *e)
{
    written_start *w = (written_start *)context;
    const char *p = e;
    while (p > b && p[-1] != '\n') p--;
    if (p > b) *w = {0, 0, 0};
    written_start_feed(w, p, e);
}

// Moves the stream past the next entry marker, and tells in *written whether its line
// starts as a written line does. Returns 0 when the text has none.
static int skip_to_marker(byte_stream *s, int *written)
{
    written_start w = {0, 0, 0};
    while (scan_to(s, entry_marker[0], line_start_feed, &w)) {
        stream_advance(s);
        int next = stream_peek(s);
        if (next < 0) return 0;
        // Not advanced otherwise: the byte may itself begin a marker.
        if ((char)next == entry_marker[1]) {
            stream_advance(s);
            written_start_feed(&w, entry_marker, entry_marker + 2);
            *written = w.decided == 1;
            return 1;
        }
        written_start_feed(&w, entry_marker, entry_marker + 1);
    }
    return 0;
}

// An entry line (its bytes after the marker, before the CR) splits at the first "-" after
// which the rest is a plain number: an optional sign and one or more digits. Such a "-" can
// only be the line's last non-digit, or the byte before that when the last non-digit is a
// sign. When there is none the line splits at its first "-". So besides the line's head (the
// name) and what follows its first "-", only its tail needs keeping as the bytes pass.
struct line_tail {
    int64_t last_other;    // offset of the line's last byte that is not a digit, -1 while none
    char other;            // that byte
    char before_other;     // the byte before it, 0 when there is none
    field_capture digits;  // the first of the digits after it
};

struct entry_split {
    uint64_t len;                 // bytes of the line so far
    char last;                    // the line's last byte so far
    field_capture head;           // the line's first bytes, where the name comes from
    int64_t first_dash;           // offset of the line's first "-", -1 while none
    field_capture after_first_dash;
    line_tail tail;
};

static void split_start(entry_split *l)
{
    l->len = 0;
    l->last = 0;
    capture_start(&l->head, rank_name_size);
    l->first_dash = -1;
    capture_start(&l->after_first_dash, rank_score_size);
    l->tail.last_other = -1;
    l->tail.other = l->tail.before_other = 0;
    capture_start(&l->tail.digits, rank_score_size);
}

static void split_feed(void *context, const char *b, const char *e)
{
    entry_split *l = (entry_split *)context;
    if (b == e) return;
    capture(&l->head, b, (size_t)(e - b));
    if (l->first_dash >= 0) {
        capture(&l->after_first_dash, b, (size_t)(e - b));
    } else {
        const char *dash = find_byte_or_nul(b, e, '-');
        if (dash < e) {
            l->first_dash = (int64_t)(l->len + (uint64_t)(dash - b));
            capture(&l->after_first_dash, dash + 1, (size_t)(e - dash - 1));
        }
    }
    // The tail: a non-digit in this piece starts it anew; digits alone extend it.
    const char *digits = e;
    while (digits > b && is_digit(digits[-1])) digits--;
    line_tail *t = &l->tail;
    if (digits > b) {
        const char *other = digits - 1;
        t->last_other = (int64_t)(l->len + (uint64_t)(other - b));
        t->other = *other;
        t->before_other = other > b ? other[-1] : l->last;
        capture_start(&t->digits, rank_score_size);
    }
    capture(&t->digits, digits, (size_t)(e - digits));
    l->last = e[-1];
    l->len += (uint64_t)(e - b);
}

// Where the line splits (*dash, an offset in it) and the score text after it. Returns 0
// when the line holds no "-".
static int split_point(const entry_split *l, int64_t *dash, field_capture *score)
{
    if (l->first_dash < 0) return 0;
    *dash = l->first_dash;
    *score = l->after_first_dash;
    const line_tail *t = &l->tail;
    const uint64_t digits = t->last_other < 0 ? 0 : l->len - (uint64_t)t->last_other - 1;
    if (digits == 0) return 1;  // no number ends the line
    if ((t->other == '+' || t->other == '-') && t->last_other > 0 && t->before_other == '-') {
        *dash = t->last_other - 1;  // "-" and a signed number
        capture_start(score, rank_score_size);
        capture(score, &t->other, 1);
        capture(score, t->digits.bytes, t->digits.kept);
    } else if (t->other == '-') {
        *dash = t->last_other;  // "-" and an unsigned number
        *score = t->digits;
    }
    return 1;
}

entry_status read_entry_line(byte_stream *s, rank_entry *row)
{
    int written = 0;
    if (!skip_to_marker(s, &written)) return entry_none;
    const entry_status unread = written ? entry_broken : entry_none;
    entry_split l;
    split_start(&l);
    if (!scan_to(s, '\r', split_feed, &l)) return unread;
    stream_advance(s);
    if (stream_peek(s) >= 0) stream_advance(s);
    int64_t dash;
    field_capture score;
    if (!split_point(&l, &dash, &score)) return unread;
    set_captured(row->name, sizeof row->name, &l.head, (size_t)dash);
    set_captured(row->score, sizeof row->score, &score, score.kept);
    return entry_read;
}
