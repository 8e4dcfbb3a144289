// SPDX-License-Identifier: MIT
// The stream; the refill, the end at a NUL and the searches' SSE2 halves are private here.
#include "rank_stream.h"

#include <string.h>

#include "rank_types.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <emmintrin.h>
#include <immintrin.h>
#define HAVE_X86 1
#endif

void stream_init(byte_stream *s, char *buf, size_t cap, byte_source source)
{
    s->source = source;
    s->buf = buf;
    s->cap = cap;
    s->pos = s->limit = s->filled = buf;
    s->before = 0;
    s->ended = s->failed = s->nul = 0;
}

// Refills the used-up buffer. Returns whether it holds bytes again.
static int refill(byte_stream *s)
{
    if (s->ended) return 0;
    const int first = s->before == 0 && s->limit == s->buf;
    s->before += (uint32_t)(s->limit - s->buf);
    s->pos = s->limit = s->filled = s->buf;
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
    s->limit = s->filled = s->buf + got;
    return 1;
}

// The text ends at p, a NUL byte in the buffer: nothing after it is ever read.
static void end_at(byte_stream *s, const char *p)
{
    s->limit = p;
    s->ended = 1;
    s->nul = 1;
}

int stream_text_after_nul(byte_stream *s)
{
    if (s->nul != 1) return s->nul == 2;
    // The rest of the buffer, then the rest of the source, a buffer at a time. Nothing more
    // is read than the source holds: a text of 4 GiB or more is refused before its first byte.
    const char *p = s->limit + 1, *end = s->filled;
    for (;;) {
        while (p < end && *p == 0) p++;
        if (p < end) break;
        size_t got = 0;
        if (!s->source.read(s->source.context, s->buf, s->cap, &got) || got > s->cap) {
            s->failed = 1;
            return 1;
        }
        if (got == 0) {
            s->nul = 3;
            return 0;
        }
        p = s->buf;
        end = s->filled = s->buf + got;
    }
    s->nul = 2;
    return 1;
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
        if (c == 0) break;
        if (c == '\x81' && (p + 1 == end || p[1] == entry_marker[1])) break;
        if (c == '\n' && (p + 1 == end || is_digit_byte(p[1]))) break;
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

// A stop is a pair of bytes: an LF before a digit, 0x81 before the marker's "@", or a NUL
// seen from the byte before it. The search tells them in three looks, each passing on most
// text: the second bytes alone (a digit or "@", 0x30 to 0x40, or a NUL: text without digits
// passes here, whatever its LFs and its Shift_JIS punctuation), the pairs (their first bytes
// an LF or 0x81: text whose digits start no line passes here, and Shift_JIS punctuation after
// 0x81 is no "@"), then the exact stops, for the two mixed pairs that pass the pairs' look
// (0x81 before a digit, never Shift_JIS, and an LF before "@"). Once a block holds a digit,
// the AVX2 search skips the first look until it returns: in text with digits that look
// passes almost no block and only costs its own time (ASCII lines with digits, 256 KiB in
// the cache: 51 GB/s so, 44 with it, 34 with the second bytes and then the exact stops
// alone). It tells a digit or "@" by one signed compare, and a NUL once for both halves of a
// block (the smaller of the two bytes at each place): 58 GB/s on those lines, 89 on text
// without digits, where a three-step range and a NUL per half gave 51 and 67.
// The SSE2 search, for processors without AVX2 (and the end of the AVX2 one), takes two of
// those looks, the second bytes and then the exact stops: the smaller code.
__attribute__((target("sse2"))) static __m128i row_seconds_sse2(__m128i next)
{
    const __m128i from_0 = _mm_sub_epi8(next, _mm_set1_epi8('0'));
    const __m128i in_range = _mm_cmpeq_epi8(_mm_min_epu8(from_0, _mm_set1_epi8(0x10)), from_0);
    return _mm_or_si128(in_range, _mm_cmpeq_epi8(next, _mm_setzero_si128()));
}

// The stops that end at the 16 bytes next, which follow the 16 at p.
__attribute__((target("sse2"))) static __m128i row_stops_sse2(const char *p, __m128i next)
{
    const __m128i a = _mm_loadu_si128((const __m128i *)p);
    const __m128i from_0 = _mm_sub_epi8(next, _mm_set1_epi8('0'));
    const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(from_0, _mm_set1_epi8(9)), from_0);
    const __m128i marker =
        _mm_and_si128(_mm_cmpeq_epi8(a, _mm_set1_epi8(entry_marker[0])),
                      _mm_cmpeq_epi8(next, _mm_set1_epi8(entry_marker[1])));
    const __m128i row = _mm_and_si128(_mm_cmpeq_epi8(a, _mm_set1_epi8('\n')), digit);
    return _mm_or_si128(_mm_or_si128(marker, row), _mm_cmpeq_epi8(next, _mm_setzero_si128()));
}

__attribute__((target("sse2"))) static const char *find_row_stop_sse2(const char *p,
                                                                       const char *end)
{
    // Each block is looked at through the bytes after it, one byte on: a stop is told by
    // its second byte, and a NUL by itself there. So the first byte is looked at here, and
    // each later block's first byte was the last of the view before it. 33 bytes: a view
    // reads one byte past its block.
    if (p < end && *p == 0) return p;
    while (end - p >= 33) {
        const __m128i next_a = _mm_loadu_si128((const __m128i *)(p + 1));
        const __m128i next_b = _mm_loadu_si128((const __m128i *)(p + 17));
        if (_mm_movemask_epi8(_mm_or_si128(row_seconds_sse2(next_a), row_seconds_sse2(next_b))) &&
            _mm_movemask_epi8(_mm_or_si128(row_stops_sse2(p, next_a), row_stops_sse2(p + 16, next_b))))
            break;
        p += 32;
    }
    return find_row_stop_bytewise(p, end);
}

// The same search 64 bytes at a time, where the processor and the system have AVX2.
__attribute__((target("avx2"))) static __m256i row_stops_avx2(const char *p, __m256i next)
{
    const __m256i a = _mm256_loadu_si256((const __m256i *)p);
    const __m256i from_0 = _mm256_sub_epi8(next, _mm256_set1_epi8('0'));
    const __m256i digit = _mm256_cmpeq_epi8(_mm256_min_epu8(from_0, _mm256_set1_epi8(9)), from_0);
    const __m256i marker =
        _mm256_and_si256(_mm256_cmpeq_epi8(a, _mm256_set1_epi8(entry_marker[0])),
                         _mm256_cmpeq_epi8(next, _mm256_set1_epi8(entry_marker[1])));
    const __m256i row = _mm256_and_si256(_mm256_cmpeq_epi8(a, _mm256_set1_epi8('\n')), digit);
    return _mm256_or_si256(_mm256_or_si256(marker, row),
                           _mm256_cmpeq_epi8(next, _mm256_setzero_si256()));
}

__attribute__((target("avx2"))) static int any_avx2(__m256i a, __m256i b)
{
    const __m256i both = _mm256_or_si256(a, b);
    return !_mm256_testz_si256(both, both);
}

// Whether a byte is from 0x30 to 0x40 (a digit or "@"), in two steps: moved by 0x50, those
// bytes alone are the signed ones from -128 to -112.
__attribute__((target("avx2"))) static __m256i digit_or_at_avx2(__m256i next)
{
    return _mm256_cmpgt_epi8(_mm256_set1_epi8(-111), _mm256_add_epi8(next, _mm256_set1_epi8(0x50)));
}

// The pairs' look without the NUL: an LF or 0x81 before a digit or "@".
__attribute__((target("avx2"))) static __m256i row_starts_avx2(const char *p, __m256i next)
{
    const __m256i first = _mm256_loadu_si256((const __m256i *)p);
    const __m256i starts =
        _mm256_or_si256(_mm256_cmpeq_epi8(first, _mm256_set1_epi8('\n')),
                        _mm256_cmpeq_epi8(first, _mm256_set1_epi8(entry_marker[0])));
    return _mm256_and_si256(starts, digit_or_at_avx2(next));
}

__attribute__((target("avx2"))) static const char *find_row_stop_avx2(const char *p,
                                                                       const char *end)
{
    if (p < end && *p == 0) return p;
    int dense = 0;  // digits seen: every block has its pairs looked at
    while (end - p >= 65) {
        const __m256i next_a = _mm256_loadu_si256((const __m256i *)(p + 1));
        const __m256i next_b = _mm256_loadu_si256((const __m256i *)(p + 33));
        // A NUL in either half: the smaller of the two bytes at each place is 0.
        const __m256i nul = _mm256_cmpeq_epi8(_mm256_min_epu8(next_a, next_b), _mm256_setzero_si256());
        if (!dense) {
            if (!any_avx2(_mm256_or_si256(digit_or_at_avx2(next_a), digit_or_at_avx2(next_b)), nul)) {
                p += 64;
                continue;
            }
            dense = 1;
        }
        const __m256i pairs = _mm256_or_si256(row_starts_avx2(p, next_a), row_starts_avx2(p + 32, next_b));
        if (any_avx2(pairs, nul) && any_avx2(row_stops_avx2(p, next_a), row_stops_avx2(p + 32, next_b)))
            break;
        p += 64;
    }
    _mm256_zeroupper();
    return find_row_stop_sse2(p, end);
}

// What the processor offers the searches: 0 until asked, then 1 + a vector_level.
enum vector_level { vector_none, vector_sse2, vector_avx2 };

// Whether the system saves the AVX registers across a switch of threads (XCR0's SSE and AVX
// state bits), which the processor's AVX2 bit alone does not tell.
static int system_keeps_avx()
{
    unsigned lo, hi;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    (void)hi;
    return (lo & 6) == 6;
}

// Asked once (zero-filled, the answer takes no file space).
static vector_level vector_support()
{
    static int known;
    if (!known) {
        unsigned a = 0, b = 0, c = 0, d = 0;
        int level = vector_none;
        if (__get_cpuid(1, &a, &b, &c, &d)) {
            if (d & bit_SSE2) level = vector_sse2;
            const int avx = (c & bit_OSXSAVE) && (c & bit_AVX) && system_keeps_avx();
            if (level == vector_sse2 && avx && __get_cpuid_count(7, 0, &a, &b, &c, &d) &&
                (b & bit_AVX2))
                level = vector_avx2;
        }
        known = 1 + level;
    }
    return (vector_level)(known - 1);
}
#endif

const char *find_row_stop_within(const char *p, const char *end, int width)
{
#if HAVE_X86
    const vector_level level = vector_support();
    if (width >= 32 && level == vector_avx2) return find_row_stop_avx2(p, end);
    if (width >= 16 && level >= vector_sse2) return find_row_stop_sse2(p, end);
#else
    (void)width;
#endif
    return find_row_stop_bytewise(p, end);
}

const char *find_row_stop(const char *p, const char *end)
{
    return find_row_stop_within(p, end, 32);
}

const char *find_byte_or_nul(const char *p, const char *end, char c)
{
#if HAVE_X86
    if (vector_support() != vector_none) return find_sse2(p, end, c);
#endif
    return find_byte_or_nul_bytewise(p, end, c);
}
