// SPDX-License-Identifier: MIT
// Text helpers of the format: bounded lengths, Shift_JIS character boundaries, fields, and
// decimal numbers in both directions. No reader or writer of their own.
#ifndef RANK_TEXT_H
#define RANK_TEXT_H

#include <stddef.h>
#include <stdint.h>

struct text_span {
    const char *begin;
    const char *end;
};

// The length of the NUL-terminated s, or max when no NUL comes within max bytes; reads no
// byte past the NUL or past max.
size_t bounded_length(const char *s, size_t max);

// Whether c begins a double-byte Shift_JIS character (0x81-0x9F, 0xE0-0xFC), and whether it
// can be the second byte of one (0x40-0x7E, 0x80-0xFC).
int is_sjis_lead(unsigned char c);
int is_sjis_trail(unsigned char c);

// The longest prefix of s[0, len) of at most max bytes that ends on a Shift_JIS character
// boundary (a lead byte takes the byte after it along, whatever that byte is).
size_t sjis_fit(const char *s, size_t len, size_t max);

// Fills field (size bytes) with the text's longest prefix that fits on a character boundary.
void set_field(char *field, size_t size, text_span text);

// The decimal value of a NUL-terminated score text: leading white space, an optional sign,
// then digits up to the first non-digit; no digits gives 0; saturates at the int32 limits.
int32_t score_value(const char *text);

// Formats v in decimal into out (cap bytes, NUL included). Returns the length, or 0 when
// cap is too small (out then holds an empty string if cap > 0).
size_t format_int(int32_t v, char *out, size_t cap);

#endif
