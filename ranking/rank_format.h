// The ranking file's bytes: the request header, the entry lines, the ten-line output.
// The readers take the request from a stream, each byte once; they keep of a name or a score
// only what its field can hold, however long the text is.
#ifndef RANK_FORMAT_H
#define RANK_FORMAT_H

#include "rank_stream.h"
#include "rank_types.h"

// Reads the name line and the score line into entry (each cut to its field), leaving the
// stream at the entry section. Leading CR bytes before each are skipped; each runs to the
// next CR, and the byte after that CR, which must be there, is passed over. Returns 0 when a
// line lacks its CR or the byte after it, or when the first line begins as a written entry
// line does (digits, the rank mark, the entry marker): such a file holds a list, not a
// request.
int read_request_header(byte_stream *s, rank_entry *entry);

// Reads the first entry line from the stream into row: skips to the entry marker, then
// splits the rest of its line (up to the next CR) at the first "-" after which the rest is a
// plain number (optional sign, one or more digits), else at the first "-", and cuts name and
// score to their fields. The stream is left after the CR and the byte after it. Returns 0
// when there is no marker, no CR after it, or no "-" before that CR.
int read_entry_line(byte_stream *s, rank_entry *row);

// The decimal value of a NUL-terminated score text: leading white space, an optional sign,
// then digits up to the first non-digit; no digits gives 0; saturates at the int32 limits.
int32_t score_value(const char *text);

// The longest prefix of s[0, len) of at most max bytes that ends on a Shift_JIS character
// boundary (a byte 0x81-0x9F or 0xE0-0xFC takes the byte after it along).
size_t sjis_fit(const char *s, size_t len, size_t max);

// The length of the NUL-terminated s, or max when no NUL comes within max bytes; reads no
// byte past the NUL or past max.
size_t bounded_length(const char *s, size_t max);

// Fills field (size bytes) with the text's longest prefix that fits on a character boundary.
void set_field(char *field, size_t size, text_span text);

// Formats v in decimal into out (cap bytes, NUL included). Returns the length, or 0 when
// cap is too small (out then holds an empty string if cap > 0).
size_t format_int(int32_t v, char *out, size_t cap);

// Formats the ten rows as numbered lines, each ended by CR LF and at most 255 bytes long.
// A name that would make its line longer is first cut in the table, on a character boundary,
// so the table holds what the file shows. Returns the length written before the NUL, or 0
// when cap is below 10 * 255 + 1.
size_t format_ranked_list(rank_table *table, char *out, size_t cap);

#endif
