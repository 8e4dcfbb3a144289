// The ranking file's bytes: the request header, the entry lines, the ten-line output.
// Every reader works on a text [begin, end) and never looks at a byte at or past end.
#ifndef RANK_FORMAT_H
#define RANK_FORMAT_H

#include "rank_types.h"

struct text_span {
    const char *begin;
    const char *end;
};

struct request_header {
    text_span name;
    text_span score;
    const char *entries;  // where the entry section starts
};

struct entry_line {
    text_span name;
    text_span score;
    const char *next;  // where the next line starts; end when the text ends after this line
};

// The end of a request text: its first NUL byte, or text + size when it holds none.
const char *request_end(const char *text, size_t size);

// Reads the name line and the score line. Returns 0 unless each is ended by a CR that has a
// byte after it (so an empty text, a text without CR, or a lone CR as the last byte fail).
int read_request_header(const char *text, const char *end, request_header *out);

// Reads the first entry line at or after cursor: skips to the entry marker, then splits the
// rest of its line (up to the next CR) at the first "-" after which the rest is a plain
// number (optional sign, one or more digits), else at the first "-". Returns 0 when there is
// no marker, no CR after it, or no "-" before that CR.
int read_entry_line(const char *cursor, const char *end, entry_line *out);

// The decimal value of a NUL-terminated score text: leading white space, an optional sign,
// then digits up to the first non-digit; no digits gives 0; saturates at the int32 limits.
int32_t score_value(const char *text);

// The longest prefix of s[0, len) of at most max bytes that ends on a Shift_JIS character
// boundary (a byte 0x81-0x9F or 0xE0-0xFC takes the byte after it along).
size_t sjis_fit(const char *s, size_t len, size_t max);

// The length of the NUL-terminated s, or max when no NUL comes within max bytes; reads no
// byte past the NUL or past max.
size_t bounded_length(const char *s, size_t max);

// Fills row with name and score, each cut to its field on a character boundary.
void set_entry(rank_entry *row, text_span name, text_span score);

// Formats v in decimal into out (cap bytes, NUL included). Returns the length, or 0 when
// cap is too small (out then holds an empty string if cap > 0).
size_t format_int(int32_t v, char *out, size_t cap);

// How much of row's name fits on line k (1 to 10) so that the line holds at most 255 bytes;
// the cut falls on a character boundary.
size_t line_name_length(const rank_entry *row, int k);

// Formats the ten rows as numbered lines, each ended by CR LF and at most 255 bytes long (a
// name that would make its line longer is cut on a character boundary). Returns the length
// written before the NUL, or 0 when cap is below 10 * 255 + 1.
size_t format_ranked_list(const rank_table *table, char *out, size_t cap);

#endif
