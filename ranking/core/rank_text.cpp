// SPDX-License-Identifier: MIT
// The text helpers.
#include "rank_text.h"

#include <string.h>

// Cuts text to fixed fields without splitting a Shift_JIS character, and turns score digits into
// an int32 and back; set_field relies on sjis_fit for the cut, and no state is kept between calls.
size_t bounded_length(const char *s, size_t max)
{
    size_t n = 0;
    while (n < max && s[n]) n++;
    return n;
}

int is_sjis_lead(unsigned char c)
{
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

int is_sjis_trail(unsigned char c)
{
    return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC);
}

size_t sjis_fit(const char *s, size_t len, size_t max)
{
    size_t i = 0;
    while (i < len) {
        // A lead byte that is the last of len has no partner, so it counts as one byte.
        size_t width = is_sjis_lead((unsigned char)s[i]) && i + 1 < len ? 2 : 1;
        if (width > max - i) break;
        i += width;
    }
    return i;
}

void set_field(char *field, size_t size, text_span text)
{
    // size must be at least 1: size - 1 leaves room for the NUL and would wrap at 0.
    size_t n = sjis_fit(text.begin, (size_t)(text.end - text.begin), size - 1);
    memcpy(field, text.begin, n);
    field[n] = 0;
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
    for (; *p >= '0' && *p <= '9'; p++) {
        uint32_t digit = (uint32_t)(*p - '0');
        // Tested before multiplying, so nothing wraps: 214748364 followed by 8 reaches limit
        // exactly, followed by 9 is clamped to it, and further digits leave it there.
        magnitude = magnitude > (limit - digit) / 10u ? limit : magnitude * 10u + digit;
    }
    if (negative) return magnitude >= limit ? INT32_MIN : -(int32_t)magnitude;
    return magnitude >= limit ? INT32_MAX : (int32_t)magnitude;
}

size_t format_int(int32_t v, char *out, size_t cap)
{
    char digits[12];
    size_t n = 0;
    // Negated as unsigned, since INT32_MIN's magnitude, 2147483648, fits no int32.
    uint32_t magnitude = v < 0 ? 0u - (uint32_t)v : (uint32_t)v;
    do {
        digits[n++] = (char)('0' + magnitude % 10u);
        magnitude /= 10u;
    } while (magnitude);
    if (v < 0) digits[n++] = '-';
    if (cap == 0) return 0;
    // n leaves out the NUL, so "-12" needs a cap of 4.
    if (n >= cap) {
        out[0] = 0;
        return 0;
    }
    for (size_t i = 0; i < n; i++) out[i] = digits[n - 1 - i];
    out[n] = 0;
    return n;
}
