// SPDX-License-Identifier: MIT
// Reading the request: its header and its entry lines, from a stream, each byte once. The
// readers keep of a name or a score only what its field can hold, however long the text is.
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

// Whether a line starts as a written entry line: one or more digits, the rank mark and the
// entry marker. Fed the line's bytes in pieces until it is decided.
struct written_start {
    int digits;   // whether a digit began the line
    int matched;  // bytes of rank mark and entry marker matched after the digits
    int decided;  // 1: it is such a line; -1: it is not; 0: not known yet
};

// What the text's first line shows.
enum header_kind {
    header_request,  // no finished list: a byte a written line's start can't hold, or the
                     // line's end, came first
    header_list,     // the line begins as a written entry line does: a finished list
    header_unknown   // the text ended, or a read failed, before either was known
};

// The header as far as it was read: the name line's first bytes and how its start was
// decided. Filled by header_classify, used by header_finish; nothing else reads it.
struct header_reader {
    field_capture name;
    written_start start;
    int name_ended;  // the name line and its end are passed already
};

// Reads the first line of the text until it shows whether the text is a request or a
// finished list (see header_kind), and no further than the stream's buffer then holds.
// Leading CR bytes are skipped; a line whose next byte is then the LF is empty.
header_kind header_classify(byte_stream *s, header_reader *r);

// Finishes a header that header_classify found to be a request: the rest of the name line,
// then the score line, into entry (each cut to its field), leaving the stream at the entry
// section. Each line skips its leading CR bytes; a line whose next byte is then the LF is
// empty and ends after that LF; any other runs to the next CR, and the byte after that CR,
// which must be there, is passed over. Returns 0 when a line lacks its end.
int header_finish(byte_stream *s, header_reader *r, rank_entry *entry);

enum entry_status {
    entry_read,    // row holds the line's name and score
    entry_none,    // no entry line can be read here: the list ends
    entry_broken   // a line that starts as a written line does (digits, the rank mark, the
                   // entry marker) has no "-" before its CR, or no CR before the text ends
};

// Reads the first entry line from the stream into row: skips to the entry marker, then
// splits the rest of its line (up to the next CR) at the first "-" after which the rest is a
// plain number (optional sign, one or more digits), else at the first "-", and cuts name and
// score to their fields. The stream is left after the CR and the byte after it. Without a
// marker, a CR after it, or a "-" before that CR, no line is read: entry_broken when the
// marker's line starts as a written line, else entry_none.
entry_status read_entry_line(byte_stream *s, rank_entry *row);

#endif
