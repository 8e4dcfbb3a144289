// Reading the request: its header and its entry lines, from a stream, each byte once. The
// readers keep of a name or a score only what its field can hold, however long the text is.
#ifndef RANK_READ_H
#define RANK_READ_H

#include "rank_stream.h"
#include "rank_types.h"

// Told once, as soon as the first line shows that the text is no finished list (a byte that
// a written line's start can't hold, or the line's end); returning 0 stops the reading. A
// null call tells nobody.
struct request_seen {
    int (*call)(void *context);
    void *context;
};

// Reads the name line and the score line into entry (each cut to its field), leaving the
// stream at the entry section. Leading CR bytes before each are skipped; each runs to the
// next CR, and the byte after that CR, which must be there, is passed over. Returns 0 when a
// line lacks its CR or the byte after it, when the first line begins as a written entry line
// does (digits, the rank mark, the entry marker): such a file holds a list, not a request;
// or when seen's call stopped it.
int read_request_header(byte_stream *s, rank_entry *entry, request_seen seen = {0, 0});

// Reads the first entry line from the stream into row: skips to the entry marker, then
// splits the rest of its line (up to the next CR) at the first "-" after which the rest is a
// plain number (optional sign, one or more digits), else at the first "-", and cuts name and
// score to their fields. The stream is left after the CR and the byte after it. Returns 0
// when there is no marker, no CR after it, or no "-" before that CR.
int read_entry_line(byte_stream *s, rank_entry *row);

#endif
