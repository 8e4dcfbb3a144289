// SPDX-License-Identifier: MIT
// The readers; the field captures, a line's start and bytes, the scans and the entry-line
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
static void set_captured(char *field, size_t size, const field_capture *f, uint32_t len)
{
    set_field(field, size, {f->bytes, f->bytes + (len < f->kept ? len : f->kept)});
}

static void start_feed(written_start *w, const char *p, const char *end)
{
    static const char sjis[4] = {rank_mark[0], rank_mark[1], entry_marker[0], entry_marker[1]};
    static const char utf8[6] = {'\xE4', '\xBD', '\x8D', '\xE3', '\x80', '\x80'};
    for (; p < end && !w->decided; p++) {
        const char c = *p;
        if (w->matched == 0 && is_digit(c)) {
            w->digits = 1;
        } else if (w->matched == 0) {
            w->utf8 = c == utf8[0];
            if (w->digits && (c == sjis[0] || w->utf8))
                w->matched = 1;
            else
                w->decided = start_other;
        } else if (c == (w->utf8 ? utf8 : sjis)[w->matched]) {
            if (++w->matched == (w->utf8 ? 6 : 4)) w->decided = w->utf8 ? start_utf8_row : start_row;
        } else if (w->utf8) {
            w->decided = w->matched >= 3 ? start_utf8 : start_other;
        } else {
            w->decided = w->matched >= 2 ? start_rank : start_other;
        }
    }
}

// How a line began that ended (at its LF, or where the text ends) before that was decided.
static line_start start_at_end(const written_start *w)
{
    if (w->decided) return (line_start)w->decided;
    if (w->utf8) return w->matched >= 3 ? start_utf8 : start_other;
    return w->matched >= 2 ? start_rank : start_other;
}

// Feeds the bytes [b, e) of a line (never its LF), the first at offset at: a CR followed by
// a byte other than a CR is lone.
static void line_feed(line_crs *l, uint32_t at, const char *b, const char *e)
{
    for (const char *p = b; p < e && !l->lone; p++) {
        if (l->last && *p != '\r') l->lone = at + (uint32_t)(p - b);  // the CR at p - 1, plus 1
        l->last = *p == '\r';
    }
    if (b < e) l->last = e[-1] == '\r';
}

// Passes the stream's bytes up to the next c, handing each piece to feed (when not null).
// Returns 1 with the stream at c, 0 when the text ended (or a read failed) before any c.
typedef void (*feed_fn)(void *context, const char *begin, const char *end);
static int scan_to(byte_stream *s, char c, feed_fn feed, void *context)
{
    for (;;) {
        text_span passed;
        scan_status st = stream_scan(s, c, &passed);
        if (feed) feed(context, passed.begin, passed.end);
        if (st != scan_more) return st == scan_found;
    }
}

int text_end_refuses(byte_stream *s, refusal *why)
{
    if (!stream_text_after_nul(s)) return 0;
    *why = {refused_nul, stream_offset(s)};
    return 1;
}

// The line-end rule, for every line a reader reads whole (a header line, a row): the line's
// bytes as they pass, every one to its CRs, and those before its first CR to its content (a
// CR can only begin the line's end, or refuse the line).
struct line_pass {
    line_crs *line;
    uint32_t at;     // the offset of the next byte
    int *cr_seen;
    feed_fn content;
    void *context;
};

static void line_pass_feed(void *context, const char *b, const char *e)
{
    line_pass *l = (line_pass *)context;
    line_feed(l->line, l->at, b, e);
    l->at += (uint32_t)(e - b);
    if (*l->cr_seen) return;
    const char *cr = find_byte_or_nul(b, e, '\r');
    l->content(l->context, b, cr);
    *l->cr_seen = cr < e;
}

// Passes the rest of a line through pass, and its LF. Returns line_ended; line_cut when the
// text ended (or a read failed) before an LF; line_refused, with why, when the line holds a
// lone CR or is cut by a NUL that other text follows.
enum line_end { line_ended, line_cut, line_refused };
static line_end pass_line(byte_stream *s, line_pass *pass, refusal *why)
{
    const int found = scan_to(s, '\n', line_pass_feed, pass);
    if (pass->line->lone) {
        *why = {refused_lone_cr, pass->line->lone - 1};
        return line_refused;
    }
    if (found) {
        stream_advance(s);
        return line_ended;
    }
    return text_end_refuses(s, why) ? line_refused : line_cut;
}

// A header line's content: its field, and its start where the line's start is judged here.
struct header_content {
    field_capture *field;
    written_start *start;  // null where the line's start is not judged here
};

static void header_feed(void *context, const char *b, const char *e)
{
    header_content *h = (header_content *)context;
    capture(h->field, b, (size_t)(e - b));
    if (h->start) start_feed(h->start, b, e);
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
    static const char bom[3] = {'\xEF', '\xBB', '\xBF'};
    capture_start(&r->name, rank_name_size);
    r->start = {0, 0, 0, 0};
    r->line = {0, 0};
    r->cr_seen = 0;
    size_t matched = 0;
    while (matched < 3 && stream_peek(s) == (unsigned char)bom[matched]) {
        stream_advance(s);
        matched++;
    }
    r->bom = matched == 3;
    // A mark begun and not finished is the name's first bytes: its line has begun.
    header_content content = {&r->name, 0};
    line_pass h = {&r->line, 0, &r->cr_seen, header_feed, &content};
    line_pass_feed(&h, bom, bom + (r->bom ? 0 : matched));
    start_feed(&r->start, bom, bom + (r->bom ? 0 : matched));
    r->name_ended = (r->bom || !matched) && header_line_start(s);
    if (r->name_ended) return header_request;
    // A piece at a time, and no more once the start is decided: the rest of the line is
    // header_finish's, so classifying reads nothing the finished header would not.
    for (;;) {
        text_span passed;
        h.at = stream_offset(s);
        const scan_status st = stream_scan(s, '\n', &passed);
        line_pass_feed(&h, passed.begin, passed.end);
        start_feed(&r->start, passed.begin, passed.end);
        const int decided = r->start.decided;
        if (decided) return decided == start_row || decided == start_utf8_row ? header_list : header_request;
        // A line that ended before its start was decided is no written line either; nor is
        // one that a NUL cut with text after it.
        if (st == scan_found) return header_request;
        if (st == scan_end)
            return stream_text_after_nul(s) && !s->failed ? header_request : header_unknown;
    }
}

// Reads the rest of a header line into field and line (and its start, when start is not
// null), and passes its LF. Returns 0 with why when the line has a lone CR, or no LF before
// the text ends.
static int header_line_rest(byte_stream *s, field_capture *field, line_crs *line,
                            int *cr_seen, written_start *start, refusal *why)
{
    header_content content = {field, start};
    line_pass h = {line, stream_offset(s), cr_seen, header_feed, &content};
    const line_end end = pass_line(s, &h, why);
    if (end == line_cut) *why = {refused_header, stream_offset(s)};
    return end == line_ended;
}

int header_finish(byte_stream *s, header_reader *r, rank_entry *entry, refusal *why)
{
    if (r->bom) {
        *why = {refused_utf8, 0};
        return 0;
    }
    if (!r->name_ended && !header_line_rest(s, &r->name, &r->line, &r->cr_seen, 0, why))
        return 0;
    field_capture score;
    capture_start(&score, sizeof entry->score);
    line_crs score_line = {0, 0};
    int score_cr = 0;
    written_start score_start = {0, 0, 0, 0};
    if (!header_line_start(s)) {
        const uint32_t score_at = stream_offset(s);
        if (!header_line_rest(s, &score, &score_line, &score_cr, &score_start, why)) return 0;
        if (start_at_end(&score_start) != start_other) {
            *why = {refused_no_score, score_at};
            return 0;
        }
    }
    set_field(entry->name, sizeof entry->name, {r->name.bytes, r->name.bytes + r->name.kept});
    set_field(entry->score, sizeof entry->score, {score.bytes, score.bytes + score.kept});
    return 1;
}

void row_reader_start(row_reader *r, const byte_stream *s)
{
    r->start = {0, 0, 0, 0};
    r->begin = stream_offset(s);
    r->line = {0, 0};
    r->text = 0;
    r->text_at = 0;
}

// A new line begins at offset at.
static void new_line(row_reader *r, uint32_t at)
{
    r->start = {0, 0, 0, 0};
    r->begin = at;
    r->line = {0, 0};
}

// Notes the first byte other than CR and LF in [b, e), the first at offset at.
static void note_text(row_reader *r, uint32_t at, const char *b, const char *e)
{
    for (const char *p = b; !r->text && p < e; p++) {
        if (*p != '\r' && *p != '\n') {
            r->text = 1;
            r->text_at = at + (uint32_t)(p - b);
        }
    }
}

// Whether the line that just ended, having no marker, may be passed over: not when it starts
// as a written row does (its marker lost) or as UTF-8 writes one. Else 0, with why.
static int passed_over(const row_reader *r, refusal *why)
{
    const line_start start = start_at_end(&r->start);
    if (start == start_row || start == start_rank) {
        *why = {refused_lost_marker, r->begin};
        return 0;
    }
    if (start == start_utf8 || start == start_utf8_row) {
        *why = {refused_utf8, r->begin};
        return 0;
    }
    return 1;
}

// Passes the bytes [b, e), the first at offset at, while the reader looks for a marker: the
// line they continue is fed, and judged if it ends in them; the lines after it all start
// with a byte that is no digit (a digit after an LF ends the piece), so none of them can
// start as a written row, and only the last, which goes on past the piece, is kept.
static int skip_piece(row_reader *r, uint32_t at, const char *b, const char *e, refusal *why)
{
    note_text(r, at, b, e);
    const char *last = e;
    while (last > b && last[-1] != '\n') last--;
    if (last == b) {
        start_feed(&r->start, b, e);
        line_feed(&r->line, at, b, e);
        return 1;
    }
    if (r->start.decided != start_other) {
        start_feed(&r->start, b, find_byte_or_nul(b, last, '\n'));
        if (!passed_over(r, why)) return 0;
    }
    new_line(r, at + (uint32_t)(last - b));
    r->start.decided = start_other;
    line_feed(&r->line, r->begin, last, e);
    return 1;
}

// Moves the stream past the next entry marker, judging each line it passes, and leaves the
// marker's line (its start and its bytes so far, the marker's included) in r. Returns
// entry_read when it found one, entry_none when the text ended first.
static entry_status skip_to_marker(byte_stream *s, row_reader *r, refusal *why)
{
    for (;;) {
        text_span passed;
        const uint32_t at = stream_offset(s);
        const scan_status st = stream_scan_row(s, &passed);
        if (!skip_piece(r, at, passed.begin, passed.end, why)) return entry_refused;
        if (st == scan_more) continue;
        if (st == scan_end) return !text_end_refuses(s, why) && passed_over(r, why) ? entry_none
                                                                                     : entry_refused;
        if (*s->pos == '\n') {
            if (!passed_over(r, why)) return entry_refused;
            stream_advance(s);
            new_line(r, stream_offset(s));
            continue;
        }
        const uint32_t lead_at = stream_offset(s);
        stream_advance(s);
        const int next = stream_peek(s);
        const int marker = next == (unsigned char)entry_marker[1];
        const char *marker_end = entry_marker + (marker ? 2 : 1);
        note_text(r, lead_at, entry_marker, marker_end);
        start_feed(&r->start, entry_marker, marker_end);
        line_feed(&r->line, lead_at, entry_marker, marker_end);
        if (marker) {
            stream_advance(s);
            return entry_read;
        }
        // Not advanced otherwise: the byte may itself begin a marker.
        if (next < 0)
            return !text_end_refuses(s, why) && passed_over(r, why) ? entry_none : entry_refused;
    }
}

// Offsets within a line, all below text_max: this one stands for none.
static const uint32_t none = text_max;

// An entry line (its bytes after the marker, before its line end) splits at the first "-"
// after which the rest is a plain number: an optional sign and one or more digits. Such a
// "-" can only be the line's last non-digit, or the byte before that when the last non-digit
// is a sign. When there is none, a line that ends in "-" splits there, and any other at its
// first "-". So besides the line's head (the name) and what follows its first "-", only its
// tail needs keeping as the bytes pass.
struct line_tail {
    uint32_t last_other;   // offset of the line's last byte that is not a digit, none while none
    char other;            // that byte
    char before_other;     // the byte before it, 0 when there is none
    field_capture digits;  // the first of the digits after it
};

struct entry_split {
    uint32_t len;                 // bytes of the line so far
    char last;                    // the line's last byte so far
    field_capture head;           // the line's first bytes, where the name comes from
    uint32_t first_dash;          // offset of the line's first "-", none while none
    field_capture after_first_dash;
    line_tail tail;
};

static void split_start(entry_split *l)
{
    l->len = 0;
    l->last = 0;
    capture_start(&l->head, rank_name_size);
    l->first_dash = none;
    capture_start(&l->after_first_dash, rank_score_size);
    l->tail.last_other = none;
    l->tail.other = l->tail.before_other = 0;
    capture_start(&l->tail.digits, rank_score_size);
}

static void split_feed(entry_split *l, const char *b, const char *e)
{
    if (b == e) return;
    capture(&l->head, b, (size_t)(e - b));
    if (l->first_dash != none) {
        capture(&l->after_first_dash, b, (size_t)(e - b));
    } else {
        const char *dash = find_byte_or_nul(b, e, '-');
        if (dash < e) {
            l->first_dash = l->len + (uint32_t)(dash - b);
            capture(&l->after_first_dash, dash + 1, (size_t)(e - dash - 1));
        }
    }
    // The tail: a non-digit in this piece starts it anew; digits alone extend it.
    const char *digits = e;
    while (digits > b && is_digit(digits[-1])) digits--;
    line_tail *t = &l->tail;
    if (digits > b) {
        const char *other = digits - 1;
        t->last_other = l->len + (uint32_t)(other - b);
        t->other = *other;
        t->before_other = other > b ? other[-1] : l->last;
        capture_start(&t->digits, rank_score_size);
    }
    capture(&t->digits, digits, (size_t)(e - digits));
    l->last = e[-1];
    l->len += (uint32_t)(e - b);
}

// Where the line splits (*dash, an offset in it) and the score text after it. Returns 0
// when the line holds no "-".
static int split_point(const entry_split *l, uint32_t *dash, field_capture *score)
{
    if (l->first_dash == none) return 0;
    *dash = l->first_dash;
    *score = l->after_first_dash;
    const line_tail *t = &l->tail;
    // A "-" is no digit, so the line has a last non-digit.
    const uint32_t digits = l->len - t->last_other - 1;
    if (digits == 0) {
        if (l->last == '-') {  // no number ends the line, a "-" does: an empty score
            *dash = l->len - 1;
            capture_start(score, rank_score_size);
        }
    } else if ((t->other == '+' || t->other == '-') && t->last_other > 0 &&
               t->before_other == '-') {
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

// A row's content after its marker: the bytes before its first CR go to the split (a CR
// followed by more than CRs refuses the line, so nothing after it is ever split).
static void row_feed(void *context, const char *b, const char *e)
{
    split_feed((entry_split *)context, b, e);
}

entry_status read_entry_line(byte_stream *s, row_reader *r, rank_entry *row, refusal *why)
{
    const entry_status found = skip_to_marker(s, r, why);
    if (found != entry_read) return found;
    const line_start start = start_at_end(&r->start);
    if (start == start_utf8 || start == start_utf8_row) {
        *why = {refused_utf8, r->begin};
        return entry_refused;
    }
    entry_split split;
    split_start(&split);
    int cr_seen = 0;
    line_pass rest = {&r->line, stream_offset(s), &cr_seen, row_feed, &split};
    const line_end end = pass_line(s, &rest, why);
    if (end == line_refused) return entry_refused;
    // CRs alone end a row where the text ends.
    const int ended = end == line_ended || r->line.last;
    uint32_t dash;
    field_capture score;
    if (!ended || !split_point(&split, &dash, &score)) {
        // A "-" after the marker and no line end: a row cut off, not the list's end.
        const int cut_row = !ended && split.first_dash != none;
        if (start != start_row && start != start_rank && !cut_row) return entry_none;
        *why = {refused_broken_row, r->begin};
        return entry_refused;
    }
    set_captured(row->name, sizeof row->name, &split.head, dash);
    set_captured(row->score, sizeof row->score, &score, (uint32_t)score.kept);
    new_line(r, stream_offset(s));
    return entry_read;
}
