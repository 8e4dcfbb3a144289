#include "rank_format.h"

#include <string.h>

static const char rank_mark[2] = {'\x88', '\xCA'};
static const char entry_marker[2] = {'\x81', '\x40'};

static const char *find_byte(const char *p, const char *end, char c)
{
    const void *hit = p < end ? memchr(p, c, (size_t)(end - p)) : 0;
    return (const char *)hit;
}

static const char *skip_cr(const char *p, const char *end)
{
    while (p < end && *p == '\r') p++;
    return p;
}

// A field that runs from p to the next CR. Returns the CR, or null when there is no CR or it
// is the text's last byte.
static const char *header_field(const char *p, const char *end, text_span *field)
{
    const char *cr = find_byte(p, end, '\r');
    if (!cr || end - cr < 2) return 0;
    field->begin = p;
    field->end = cr;
    return cr;
}

const char *request_end(const char *text, size_t size)
{
    const char *nul = (const char *)memchr(text, 0, size);
    return nul ? nul : text + size;
}

int read_request_header(const char *text, const char *end, request_header *out)
{
    const char *cr = header_field(skip_cr(text, end), end, &out->name);
    if (!cr) return 0;
    cr = header_field(skip_cr(cr + 2, end), end, &out->score);
    if (!cr) return 0;
    out->entries = cr + 2;
    return 1;
}

static int is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Whether [p, end) is an optional sign followed by one or more digits and nothing else.
static int is_plain_number(const char *p, const char *end)
{
    if (p < end && (*p == '+' || *p == '-')) p++;
    if (p == end) return 0;
    for (; p < end; p++)
        if (!is_digit(*p)) return 0;
    return 1;
}

int read_entry_line(const char *cursor, const char *end, entry_line *out)
{
    const char *marker = find_byte(cursor, end, entry_marker[0]);
    while (marker && (end - marker < 2 || marker[1] != entry_marker[1]))
        marker = find_byte(marker + 1, end, entry_marker[0]);
    if (!marker) return 0;

    // The name and the score lie within the line: a "-" after its CR would make the name
    // swallow the line break, and the output more than ten lines.
    const char *name = marker + 2;
    const char *cr = find_byte(name, end, '\r');
    if (!cr) return 0;
    const char *dash = find_byte(name, cr, '-');
    if (!dash) return 0;
    for (const char *d = dash; d; d = find_byte(d + 1, cr, '-')) {
        if (is_plain_number(d + 1, cr)) {
            dash = d;
            break;
        }
    }

    out->name.begin = name;
    out->name.end = dash;
    out->score.begin = dash + 1;
    out->score.end = cr;
    out->next = end - cr >= 2 ? cr + 2 : end;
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

static void set_field(char *field, size_t size, text_span text)
{
    size_t n = sjis_fit(text.begin, (size_t)(text.end - text.begin), size - 1);
    memcpy(field, text.begin, n);
    field[n] = 0;
}

void set_entry(rank_entry *row, text_span name, text_span score)
{
    set_field(row->name, sizeof row->name, name);
    set_field(row->score, sizeof row->score, score);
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

size_t line_name_length(const rank_entry *row, int k)
{
    char number[12];
    size_t name_len = bounded_length(row->name, sizeof row->name - 1);
    size_t score_len = bounded_length(row->score, sizeof row->score - 1);
    size_t fixed = format_int(k, number, sizeof number) + sizeof rank_mark +
                   sizeof entry_marker + 1 + score_len + 2;
    // fixed is at most 11 + 4 + 1 + 31 + 2 bytes, so the room left is never negative.
    return sjis_fit(row->name, name_len, rank_line_size - 1 - fixed);
}

// Formats row k's line into line (rank_line_size bytes) and returns its length.
static size_t format_line(int k, const rank_entry *row, char *line)
{
    char number[12];
    size_t number_len = format_int(k, number, sizeof number);
    size_t name_len = line_name_length(row, k);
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

size_t format_ranked_list(const rank_table *table, char *out, size_t cap)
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
