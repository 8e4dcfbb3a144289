// SPDX-License-Identifier: MIT
// The request as a stream of bytes, read once front to back through one fixed buffer. The
// text ends at its first NUL byte or where its source ends: that end is found here, and
// every reader of the request learns it from here.
#ifndef RANK_STREAM_H
#define RANK_STREAM_H

#include <stddef.h>
#include <stdint.h>

#include "rank_text.h"

// A text is read to at most text_max bytes: offsets into it fit 32 bits. A source that goes
// on past them fails (the run refuses a request of 4 GiB or more before it reads a byte).
enum : uint32_t { text_max = 0xFFFFFFFFu };

// Where the bytes come from: read puts up to cap bytes into buf and returns 1 with *got > 0,
// 1 with *got == 0 at the source's end, or 0 when reading failed.
struct byte_source {
    int (*read)(void *context, char *buf, size_t cap, size_t *got);
    void *context;
};

struct byte_stream {
    byte_source source;
    char *buf;
    size_t cap;
    const char *pos;    // the next unread byte
    const char *limit;  // the end of the bytes in buf
    uint32_t before;    // bytes consumed before buf's first byte
    int ended;          // no byte comes after limit: a NUL is there, or the source ended
    int failed;         // a read failed, so what follows is unknown
    const char *filled; // the end of the bytes read into buf, past a NUL at limit too
    int nul;            // 0: no NUL ended the text; 1: one did; 2: and text follows it;
                        // 3: and only NULs follow it to the source's end
};

// The first read asks for no more than this: what the request's header and a list that
// comes first need, so such a request costs one small read however large its file is.
enum { stream_first_read = 4096 };

// Starts a stream over source that reads into buf (cap bytes, at least 1).
void stream_init(byte_stream *s, char *buf, size_t cap, byte_source source);

// The byte at the stream's position (0 to 255), reading more when the buffer is used up, or
// -1 when the text has ended (or a read failed).
int stream_peek(byte_stream *s);

// Moves past the byte that stream_peek just gave.
inline void stream_advance(byte_stream *s)
{
    s->pos++;
}

enum scan_status {
    scan_found,  // the position is at c
    scan_more,   // the buffer's bytes are all passed; scan again for the rest
    scan_end     // the text ended (or a read failed) before any c
};

// Passes bytes from the position up to the first c, or to the end of the buffer's bytes,
// and gives them in *passed (valid until the next call on the stream; never holding c or a
// NUL).
scan_status stream_scan(byte_stream *s, char c, text_span *passed);

// Passes bytes from the position up to the next place where a reader of the list must look:
// a byte 0x81 (perhaps an entry marker's first), or an LF after which a line may start as a
// written row does (a digit follows it, or the buffer's bytes end there). Gives the bytes
// passed as stream_scan does; scan_found leaves the position at that byte.
scan_status stream_scan_row(byte_stream *s, text_span *passed);

// Whether the text ended at a NUL byte that other text follows (a host wrote a whole fixed
// buffer, or a NUL between its lines): the text's end there is no end anyone meant. A NUL
// that only NULs follow to the source's end (a C host's terminator) is a true end. Asked
// once the stream has ended; reads the rest of the source for it, so the stream's buffer is
// not to be read again. A read that fails answers 1 with failed set.
int stream_text_after_nul(byte_stream *s);

// How many bytes the stream has moved past since it started.
uint32_t stream_offset(const byte_stream *s);

// The first byte in [p, end) that is c or NUL, or end when there is none. Reads 32 bytes at
// a time where the processor has SSE2, else a byte at a time.
const char *find_byte_or_nul(const char *p, const char *end, char c);

// The first byte in [p, end) where a reader of the list must look: a NUL; 0x81 followed by
// "@" (an entry marker) or as the last byte; an LF followed by a digit (a line that may start
// as a written row, in Shift_JIS or UTF-8) or as the last byte. end when there is none. Each
// stop is told by its second byte, so text without digits, "@" or NUL (ASCII lines, Japanese
// prose and its 0x81 punctuation alike) passes at the speed of reading it: 64 bytes at a
// time with AVX2, 32 with SSE2, else a byte at a time.
const char *find_row_stop(const char *p, const char *end);

// find_row_stop with vectors of at most width bytes (32: AVX2, 16: SSE2, 0: none), each only
// where the processor and the system have it.
const char *find_row_stop_within(const char *p, const char *end, int width);

// The searches a byte at a time, as processors without SSE2 run them (and the SSE2 ones
// finish theirs).
const char *find_byte_or_nul_bytewise(const char *p, const char *end, char c);
const char *find_row_stop_bytewise(const char *p, const char *end);

#endif
