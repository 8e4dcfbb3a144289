// SPDX-License-Identifier: MIT
// Reading the request: its header and its entry lines, from a stream, each byte once. The
// readers keep of a name or a score only what its field can hold, however long the text is.
//
// Where a line ends is one rule for every line the readers take: at its first LF, the CR
// bytes right before that LF belonging to its end (so CR LF, CR CR LF and LF alone all end a
// line, and no field ever holds a CR or an LF). A CR followed by neither a CR nor an LF, in
// a header line or in a line of the list that is read as a row, is no line end anyone can be
// sure of: the request is refused. Lines the list skips (no entry marker) are not judged.
#ifndef RANK_READ_H
#define RANK_READ_H

#include "rank_stream.h"
#include "rank_types.h"

// The first bytes of a text passed in pieces: as many as its field needs (a field of n
// bytes is decided by the text's first n bytes, see sjis_fit).
struct field_capture {
    char bytes[rank_name_size];
    size_t kept;
    size_t room;
};

// How a line begins, as far as its bytes have told.
enum line_start {
    start_unknown,   // not known yet
    start_other,     // as no written row does
    start_row,       // as a written row: one or more digits, the rank mark, the entry marker
    start_rank,      // digits and the rank mark, the entry marker not right after them
    start_utf8,      // digits and the rank mark as UTF-8 writes it (E4 BD 8D)
    start_utf8_row   // digits, and the rank mark and the ideographic space in UTF-8
};

// The start of a line, fed its bytes in pieces until it is decided.
struct written_start {
    uint8_t digits;   // whether a digit began the line
    uint8_t matched;  // bytes of the marks matched after the digits
    uint8_t utf8;     // the marks matched are UTF-8's
    uint8_t decided;  // a line_start
};

// The CRs of a line as its bytes pass, up to its LF.
struct line_crs {
    uint32_t lone;  // 1 + the offset of its first CR followed by another byte, 0 for none
    int last;       // the last byte passed is a CR (the line's end, if the LF comes next)
};

// Why a request can't be used, and at which byte of the text (its offset from 0).
enum refusal_kind {
    refused_none,
    refused_header,       // a header line has no line end (no LF) before the text ends
    refused_lone_cr,      // a CR followed by neither a CR nor an LF, in a line that is read
    refused_utf8,         // UTF-8: a byte-order mark, or a row that starts as UTF-8 writes one
    refused_broken_row,   // a line that starts as a written row has no "-" or no line end
    refused_lost_marker,  // a line that starts with digits and the rank mark has no marker
    refused_no_list,      // text after the header, and not one row that can be read
    refused_nul,          // a NUL byte that other text follows, where the reading came to it
    refused_no_score,     // the score line begins as a written row does: the score is missing
    refused_read          // a read failed before the merge had what it needed
};
struct refusal {
    refusal_kind kind;
    uint32_t at;
};

// What the text's first line shows.
enum header_kind {
    header_request,  // no finished list: a byte a written line's start can't hold, or the
                     // line's end, came first
    header_list,     // the line begins as a written entry line does (in Shift_JIS, or in
                     // UTF-8 as an editor may have saved it): a finished list
    header_unknown   // the text ended, or a read failed, before either was known
};

// The header as far as it was read: the name line's first bytes and how its start was
// decided. Filled by header_classify, used by header_finish; nothing else reads it.
struct header_reader {
    field_capture name;  // its bytes up to its first CR, the only place its end can begin
    written_start start;
    line_crs line;
    int cr_seen;         // a CR of the name line has passed
    int name_ended;      // the name line and its end are passed already
    int bom;             // the text began with a UTF-8 byte-order mark (EF BB BF)
};

// Where a reader comes to the text's end: returns 1 with why (refused_nul, at the NUL) when
// the end is a NUL that other text follows, which ends no line or list the host meant.
int text_end_refuses(byte_stream *s, refusal *why);

// Reads the first line of the text until it shows whether the text is a request or a
// finished list (see header_kind): no byte that header_finish would not read, but the rest
// of a text that a NUL cut before the start was decided, read to tell whether text follows
// the NUL (stream_text_after_nul). A byte-order mark at the very start is passed over for
// it; then leading CR bytes are skipped; a line whose next byte is then the LF is empty. A
// line cut by a NUL that other text follows is a request (which header_finish refuses), not
// a text that ended.
header_kind header_classify(byte_stream *s, header_reader *r);

// Finishes a header that header_classify found to be a request: the rest of the name line,
// then the score line, into entry (each cut to its field), leaving the stream at the entry
// section. Each line skips its leading CR bytes; a line whose next byte is then the LF is
// empty; any other runs to its LF, less the CRs before it. Returns 0 with why when the text
// began with a byte-order mark, a line holds a CR followed by another byte, a line has no LF
// (refused_nul when a NUL that other text follows ended it), or the score line begins as a
// written row does (digits and the rank mark, in Shift_JIS or UTF-8): the host left the
// score out and the list's first row stands in its place.
int header_finish(byte_stream *s, header_reader *r, rank_entry *entry, refusal *why);

// The line the list's reader stands in, from one entry line to the next.
struct row_reader {
    written_start start;  // how the line began
    uint32_t begin;       // the offset of its first byte
    line_crs line;        // its CRs so far
    int text;             // a byte other than CR and LF has passed since the reader began
    uint32_t text_at;     // the offset of the first such byte
};

// Starts reading the list at the stream's position, the start of a line.
void row_reader_start(row_reader *r, const byte_stream *s);

enum entry_status {
    entry_read,    // row holds the line's name and score
    entry_none,    // no entry line can be read here: the list ends
    entry_refused  // a line the list can't pass over: see why
};

// Reads the next entry line from the stream into row: passes lines until a line holds the
// entry marker, then splits the rest of that line (up to its end) at the first "-" after
// which the rest is a plain number (optional sign, one or more digits), else, when the line
// ends in "-", at that last "-" (an empty score), else at its first "-", and cuts name and
// score to their fields. The stream is left at the start of the next line. A line passed
// over that starts as a written row lost its marker, and one that starts as UTF-8 writes a
// row shows UTF-8: both refuse. Without a "-" or a line end after the marker, no line is
// read: a refusal when the line starts as a written row or holds a "-" (a row that lost its
// line end), else entry_none. At the very end of the text a line ended by CRs alone is whole.
// Where the reading comes to the text's end at a NUL that other text follows, it refuses
// (refused_nul): a line or a list cut there is no line or list the host meant.
entry_status read_entry_line(byte_stream *s, row_reader *r, rank_entry *row, refusal *why);

#endif
