// SPDX-License-Identifier: MIT
// The stream; the refill, the end at a NUL and the searches' SSE2 halves are private here.
#include "rank_stream.h"

#include <string.h>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <emmintrin.h>
#define HAVE_X86 1
#endif

void stream_init(byte_stream *s, char *buf, size_t cap, byte_source source)
{
    s->source = source;
    s->buf = buf;
    s->cap = cap;
    s->pos = s->limit = buf;
    s->before = 0;
    s->ended = s->failed = 0;
}

// Refills the used-up buffer. Returns whether it holds bytes again.
static int refill(byte_stream *s)
{
    if (s->ended) return 0;
    const int first = s->before == 0 && s->limit == s->buf;
    s->before += (uint32_t)(s->limit - s->buf);
    s->pos = s->limit = s->buf;
    const size_t small = stream_first_read;
    size_t want = first && s->cap > small ? small : s->cap;
    // No more than text_max bytes in all: a text that goes on fails here.
    if (want > text_max - s->before) want = text_max - s->before;
    size_t got = 0;
    if (want == 0 || !s->source.read(s->source.context, s->buf, want, &got) || got > want) {
        s->failed = s->ended = 1;
        return 0;
    }
    if (got == 0) {
        s->ended = 1;
        return 0;
    }
    s->limit = s->buf + got;
    return 1;
}

// The text ends at p, a NUL byte in the buffer: nothing after it is ever read.
static void end_at(byte_stream *s, const char *p)
{
    s->limit = p;
    s->ended = 1;
}

int stream_peek(byte_stream *s)
{
    if (s->pos == s->limit && !refill(s)) return -1;
    if (*s->pos == 0) {
        end_at(s, s->pos);
        return -1;
    }
    return (unsigned char)*s->pos;
}

// Passes the bytes up to hit, which find gave in the buffer's bytes from the position on.
typedef const char *(*find_fn)(const char *p, const char *end, char c);
static scan_status scan_with(byte_stream *s, find_fn find, char c, text_span *passed)
{
    passed->begin = passed->end = s->pos;
    if (s->pos == s->limit && !refill(s)) return scan_end;
    const char *hit = find(s->pos, s->limit, c);
    passed->begin = s->pos;
    passed->end = hit;
    s->pos = hit;
    if (hit == s->limit) return scan_more;
    if (*hit != 0) return scan_found;
    end_at(s, hit);
    return scan_end;
}

scan_status stream_scan(byte_stream *s, char c, text_span *passed)
{
    return scan_with(s, find_byte_or_nul, c, passed);
}

static const char *find_row_stop_at(const char *p, const char *end, char)
{
    return find_row_stop(p, end);
}

scan_status stream_scan_row(byte_stream *s, text_span *passed)
{
    return scan_with(s, find_row_stop_at, 0, passed);
}

uint32_t stream_offset(const byte_stream *s)
{
    return s->before + (uint32_t)(s->pos - s->buf);
}

const char *find_byte_or_nul_bytewise(const char *p, const char *end, char c)
{
    while (p < end && *p != c && *p != 0) p++;
    return p;
}

static int is_digit_byte(char c)
{
    return c >= '0' && c <= '9';
}

const char *find_row_stop_bytewise(const char *p, const char *end)
{
    for (; p < end; p++) {
        const char c = *p;
        if (c == '\x81' || c == 0 || (c == '\n' && (p + 1 == end || is_digit_byte(p[1])))) break;
    }
    return p;
}

#if HAVE_X86
__attribute__((target("sse2"))) static const char *find_sse2(const char *p, const char *end,
                                                               char c)
{
    const __m128i wanted = _mm_set1_epi8(c), zero = _mm_setzero_si128();
    while (end - p >= 32) {
        __m128i a = _mm_loadu_si128((const __m128i *)p);
        __m128i b = _mm_loadu_si128((const __m128i *)(p + 16));
        __m128i hits = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(a, wanted), _mm_cmpeq_epi8(a, zero)),
            _mm_or_si128(_mm_cmpeq_epi8(b, wanted), _mm_cmpeq_epi8(b, zero)));
        if (_mm_movemask_epi8(hits)) break;
        p += 32;
    }
    return find_byte_or_nul_bytewise(p, end, c);
}

// 0x81, NUL or LF in 16 bytes: where a stop may be.
__attribute__((target("sse2"))) static __m128i row_stop_candidates_sse2(__m128i a)
{
    const __m128i lead = _mm_set1_epi8((char)0x81), lf = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(a, lead), _mm_cmpeq_epi8(a, zero)),
                        _mm_cmpeq_epi8(a, lf));
}

// 0x81, NUL, or an LF whose next byte is a digit, in the 16 bytes at p.
__attribute__((target("sse2"))) static __m128i row_stops_sse2(const char *p)
{
    const __m128i lead = _mm_set1_epi8((char)0x81), lf = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128(), d0 = _mm_set1_epi8('0'), nine = _mm_set1_epi8(9);
    const __m128i a = _mm_loadu_si128((const __m128i *)p);
    const __m128i from_0 = _mm_sub_epi8(_mm_loadu_si128((const __m128i *)(p + 1)), d0);
    const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(from_0, nine), from_0);  // 0 to 9
    return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(a, lead), _mm_cmpeq_epi8(a, zero)),
                        _mm_and_si128(_mm_cmpeq_epi8(a, lf), digit));
}

__attribute__((target("sse2"))) static const char *find_row_stop_sse2(const char *p,
                                                                       const char *end)
{
    // 33 bytes: each block's next-byte view reads one byte past it. Most blocks hold no
    // candidate at all; only one that does (a line's LF, mostly) pays for the digit after it.
    while (end - p >= 33) {
        const __m128i a = _mm_loadu_si128((const __m128i *)p);
        const __m128i b = _mm_loadu_si128((const __m128i *)(p + 16));
        const __m128i candidates =
            _mm_or_si128(row_stop_candidates_sse2(a), row_stop_candidates_sse2(b));
        if (_mm_movemask_epi8(candidates) &&
            _mm_movemask_epi8(_mm_or_si128(row_stops_sse2(p), row_stops_sse2(p + 16))))
            break;
        p += 32;
    }
    return find_row_stop_bytewise(p, end);
}

// Whether the processor has SSE2: always on x86-64; on a 32-bit processor, asked once.
static int have_sse2()
{
#if defined(__SSE2__)
    return 1;
#else
    static int known;  // 0 until asked, then 1 + the answer (zero-filled, it takes no file space)
    if (!known) {
        unsigned a = 0, b = 0, cx = 0, d = 0;
        known = __get_cpuid(1, &a, &b, &cx, &d) && (d & bit_SSE2) ? 2 : 1;
    }
    return known - 1;
#endif
}
#endif

const char *find_row_stop(const char *p, const char *end)
{
#if HAVE_X86
    if (have_sse2()) return find_row_stop_sse2(p, end);
#endif
    return find_row_stop_bytewise(p, end);
}

const char *find_byte_or_nul(const char *p, const char *end, char c)
{
#if HAVE_X86
    if (have_sse2()) return find_sse2(p, end, c);
#endif
    return find_byte_or_nul_bytewise(p, end, c);
}
