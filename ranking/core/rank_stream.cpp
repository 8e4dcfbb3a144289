// SPDX-License-Identifier: MIT
// The stream; the refill, the end at a NUL and the byte searches' SSE2 and bytewise halves
// are private here.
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
    s->before += (uint64_t)(s->limit - s->buf);
    s->pos = s->limit = s->buf;
    const size_t small = stream_first_read;
    const size_t want = first && s->cap > small ? small : s->cap;
    size_t got = 0;
    if (!s->source.read(s->source.context, s->buf, want, &got) || got > want) {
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

scan_status stream_scan(byte_stream *s, char c, text_span *passed)
{
    passed->begin = passed->end = s->pos;
    if (s->pos == s->limit && !refill(s)) return scan_end;
    const char *hit = find_byte_or_nul(s->pos, s->limit, c);
    passed->begin = s->pos;
    passed->end = hit;
    s->pos = hit;
    if (hit == s->limit) return scan_more;
    if (*hit == c && c != 0) return scan_found;
    end_at(s, hit);
    return scan_end;
}

uint64_t stream_offset(const byte_stream *s)
{
    return s->before + (uint64_t)(s->pos - s->buf);
}

static const char *find_bytewise(const char *p, const char *end, char c)
{
    while (p < end && *p != c && *p != 0) p++;
    return p;
}

// A word holds c or NUL when (w ^ c-pattern) or w has a zero byte.
const char *find_byte_or_nul_wordwise(const char *p, const char *end, char c)
{
    const size_t ones = (size_t)-1 / 0xFF;  // 0x0101...01
    const size_t highs = ones << 7;          // 0x8080...80
    const size_t pattern = ones * (unsigned char)c;
    while ((size_t)(end - p) >= sizeof(size_t)) {
        size_t w;
        memcpy(&w, p, sizeof w);
        size_t x = w ^ pattern;
        if ((((w - ones) & ~w) | ((x - ones) & ~x)) & highs) break;
        p += sizeof w;
    }
    return find_bytewise(p, end, c);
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
    return find_bytewise(p, end, c);
}

// Whether the processor has SSE2: always on x86-64; on a 32-bit processor, asked once.
static int have_sse2()
{
#if defined(__SSE2__)
    return 1;
#else
    static int known = -1;
    if (known < 0) {
        unsigned a = 0, b = 0, cx = 0, d = 0;
        known = __get_cpuid(1, &a, &b, &cx, &d) && (d & bit_SSE2) ? 1 : 0;
    }
    return known;
#endif
}
#endif

const char *find_byte_or_nul(const char *p, const char *end, char c)
{
#if HAVE_X86
    if (have_sse2()) return find_sse2(p, end, c);
#endif
    return find_byte_or_nul_wordwise(p, end, c);
}
