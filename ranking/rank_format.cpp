#include "rank_format.h"

#include <string.h>

static const char rank_mark[2] = {'\x88', '\xCA'};
static const char entry_marker[2] = {'\x81', '\x40'};

static int is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// The first bytes of a text passed in pieces: as many as its field needs (a field of n
// bytes is decided by the text's first n bytes, see sjis_fit).
struct field_capture {
    char bytes[rank_name_size];
    size_t kept;
    size_t room;
};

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

static void set_captured(char *field, size_t size, const field_capture *f, size_t len)
{
    set_field(field, size, {f->bytes, f->bytes + (len < f->kept ? len : f->kept)});
}

static void skip_cr(byte_stream *s)
{
    while (stream_peek(s) == '\r') stream_advance(s);
}

// Whether a line starts as a written entry line: one or more digits, the rank mark and the
// entry marker. Fed the line's bytes in pieces until it is decided.
struct written_start {
    int digits;   // whether a digit began the line
    int matched;  // bytes of rank mark and entry marker matched after the digits
    int decided;  // 1: it is such a line; -1: it is not; 0: not known yet
};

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

// Reads a header line: the bytes up to the next CR, then that CR and the byte after it.
static int header_line(byte_stream *s, field_capture *field, written_start *start)
{
    skip_cr(s);
    for (;;) {
        text_span passed;
        scan_status st = stream_scan(s, '\r', &passed);
        capture(field, passed.begin, (size_t)(passed.end - passed.begin));
        if (start) written_start_feed(start, passed.begin, passed.end);
        if (st == scan_end) return 0;
        if (st == scan_found) break;
    }
    stream_advance(s);
    if (stream_peek(s) < 0) return 0;
    stream_advance(s);
    return 1;
}

int read_request_header(byte_stream *s, rank_entry *entry)
{
    field_capture name, score;
    written_start start = {0, 0, 0};
    capture_start(&name, sizeof entry->name);
    capture_start(&score, sizeof entry->score);
    if (!header_line(s, &name, &start) || start.decided == 1) return 0;
    if (!header_line(s, &score, 0)) return 0;
    set_captured(entry->name, sizeof entry->name, &name, name.kept);
    set_captured(entry->score, sizeof entry->score, &score, score.kept);
    return 1;
}

// Moves the stream past the next entry marker. Returns 0 when the text has none.
static int skip_to_marker(byte_stream *s)
{
    for (;;) {
        text_span passed;
        scan_status st = stream_scan(s, entry_marker[0], &passed);
        if (st == scan_end) return 0;
        if (st == scan_more) continue;
        stream_advance(s);
        int next = stream_peek(s);
        if (next < 0) return 0;
        // Not advanced otherwise: the byte may itself begin a marker.
        if ((char)next == entry_marker[1]) {
            stream_advance(s);
            return 1;
        }
    }
}

// What the split of an entry line needs, gathered from its bytes (after the marker, before
// the CR) as they pass: the line's head for the name, the first "-" and the bytes after it,
// and the line's tail: its last byte that is not a digit, the byte before that, and the
// digits after it.
struct line_split {
    uint64_t len;
    field_capture head;
    int64_t first_dash;  // offset in the line, -1 while none
    field_capture after_dash;
    int64_t other;       // offset of the last non-digit, -1 while none
    char other_byte, before_other;
    field_capture digits;  // the first digits after the last non-digit
    char last_byte;
};

static void split_start(line_split *l)
{
    l->len = 0;
    capture_start(&l->head, rank_name_size);
    l->first_dash = -1;
    capture_start(&l->after_dash, rank_score_size);
    l->other = -1;
    l->other_byte = l->before_other = l->last_byte = 0;
    capture_start(&l->digits, rank_score_size);
}

static void split_feed(line_split *l, const char *b, const char *e)
{
    if (b == e) return;
    capture(&l->head, b, (size_t)(e - b));
    if (l->first_dash < 0) {
        const char *dash = find_byte_or_nul(b, e, '-');
        if (dash < e) {
            l->first_dash = (int64_t)(l->len + (uint64_t)(dash - b));
            capture(&l->after_dash, dash + 1, (size_t)(e - dash - 1));
        }
    } else {
        capture(&l->after_dash, b, (size_t)(e - b));
    }
    const char *q = e;
    while (q > b && is_digit(q[-1])) q--;
    if (q > b) {
        q--;
        l->other = (int64_t)(l->len + (uint64_t)(q - b));
        l->other_byte = *q;
        l->before_other = q > b ? q[-1] : l->last_byte;
        capture_start(&l->digits, rank_score_size);
        capture(&l->digits, q + 1, (size_t)(e - q - 1));
    } else {
        capture(&l->digits, b, (size_t)(e - b));
    }
    l->last_byte = e[-1];
    l->len += (uint64_t)(e - b);
}

int read_entry_line(byte_stream *s, rank_entry *row)
{
    if (!skip_to_marker(s)) return 0;
    line_split l;
    split_start(&l);
    for (;;) {
        text_span passed;
        scan_status st = stream_scan(s, '\r', &passed);
        split_feed(&l, passed.begin, passed.end);
        if (st == scan_end) return 0;
        if (st == scan_found) break;
    }
    stream_advance(s);
    if (stream_peek(s) >= 0) stream_advance(s);
    if (l.first_dash < 0) return 0;

    // The first "-" after which the rest is a plain number can only be the last non-digit,
    // or the byte before it when the last non-digit is a sign.
    int64_t dash = l.first_dash;
    field_capture score = l.after_dash;
    uint64_t digits = l.other < 0 ? 0 : l.len - (uint64_t)l.other - 1;
    if (digits > 0) {
        char sign = l.other_byte;
        if ((sign == '+' || sign == '-') && l.other > 0 && l.before_other == '-') {
            dash = l.other - 1;
            capture_start(&score, rank_score_size);
            capture(&score, &sign, 1);
            capture(&score, l.digits.bytes, l.digits.kept);
        } else if (sign == '-') {
            dash = l.other;
            score = l.digits;
        }
    }
    set_captured(row->name, sizeof row->name, &l.head, (size_t)dash);
    set_captured(row->score, sizeof row->score, &score, score.kept);
    return 1;
}

int32_t score_value(const char *text)
{
    const char *p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) p++;
    int negative = 0;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // Accumulate the magnitude up to one past INT32_MAX, where both signs have saturated.
    const uint32_t limit = (uint32_t)INT32_MAX + 1u;
    uint32_t magnitude = 0;
    for (; is_digit(*p); p++) {
        uint32_t digit = (uint32_t)(*p - '0');
        magnitude = magnitude > (limit - digit) / 10u ? limit : magnitude * 10u + digit;
    }
    if (negative) return magnitude >= limit ? INT32_MIN : -(int32_t)magnitude;
    return magnitude >= limit ? INT32_MAX : (int32_t)magnitude;
}

static int is_sjis_lead(unsigned char c)
{
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

size_t sjis_fit(const char *s, size_t len, size_t max)
{
    size_t i = 0;
    while (i < len) {
        size_t width = is_sjis_lead((unsigned char)s[i]) && i + 1 < len ? 2 : 1;
        if (width > max - i) break;
        i += width;
    }
    return i;
}

size_t bounded_length(const char *s, size_t max)
{
    size_t n = 0;
    while (n < max && s[n]) n++;
    return n;
}

void set_field(char *field, size_t size, text_span text)
{
    size_t n = sjis_fit(text.begin, (size_t)(text.end - text.begin), size - 1);
    memcpy(field, text.begin, n);
    field[n] = 0;
}

size_t format_int(int32_t v, char *out, size_t cap)
{
    char digits[12];
    size_t n = 0;
    uint32_t magnitude = v < 0 ? 0u - (uint32_t)v : (uint32_t)v;
    do {
        digits[n++] = (char)('0' + magnitude % 10u);
        magnitude /= 10u;
    } while (magnitude);
    if (v < 0) digits[n++] = '-';
    if (cap == 0) return 0;
    if (n >= cap) {
        out[0] = 0;
        return 0;
    }
    for (size_t i = 0; i < n; i++) out[i] = digits[n - 1 - i];
    out[n] = 0;
    return n;
}

static char *append(char *p, const char *bytes, size_t n)
{
    memcpy(p, bytes, n);
    return p + n;
}

// How much of row's name fits on line k (1 to 10) so that the line holds at most 255 bytes;
// the cut falls on a character boundary.
static size_t line_name_length(const rank_entry *row, int k)
{
    char number[12];
    size_t name_len = bounded_length(row->name, sizeof row->name - 1);
    size_t score_len = bounded_length(row->score, sizeof row->score - 1);
    size_t fixed = format_int(k, number, sizeof number) + sizeof rank_mark +
                   sizeof entry_marker + 1 + score_len + 2;
    // fixed is at most 11 + 4 + 1 + 31 + 2 bytes, so the room left is never negative.
    return sjis_fit(row->name, name_len, rank_line_size - 1 - fixed);
}

// Cuts row k's name to what its line can show, then formats the line into line
// (rank_line_size bytes) and returns its length.
static size_t format_line(int k, rank_entry *row, char *line)
{
    char number[12];
    size_t number_len = format_int(k, number, sizeof number);
    size_t name_len = line_name_length(row, k);
    row->name[name_len] = 0;
    size_t score_len = bounded_length(row->score, sizeof row->score - 1);

    char *p = line;
    p = append(p, number, number_len);
    p = append(p, rank_mark, sizeof rank_mark);
    p = append(p, entry_marker, sizeof entry_marker);
    p = append(p, row->name, name_len);
    p = append(p, "-", 1);
    p = append(p, row->score, score_len);
    p = append(p, "\r\n", 2);
    return (size_t)(p - line);
}

size_t format_ranked_list(rank_table *table, char *out, size_t cap)
{
    if (cap < (size_t)rank_rows * (rank_line_size - 1) + 1) {
        if (cap) out[0] = 0;
        return 0;
    }
    size_t len = 0;
    for (int k = 1; k <= rank_rows; k++) len += format_line(k, &table->rows[k - 1], out + len);
    out[len] = 0;
    return len;
}
