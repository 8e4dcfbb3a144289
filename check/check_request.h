// SPDX-License-Identifier: MIT
// What an update would do with a ranking file, read as the run reads it and changing
// nothing: the new entry, the place and the ten lines, or the rule that refuses the file,
// where. And the words a person reads for each, in English or Japanese.
#ifndef CHECK_REQUEST_H
#define CHECK_REQUEST_H

#include <stddef.h>
#include <stdint.h>

#include "rank_run.h"
#include "rank_update.h"

enum check_verdict {
    verdict_update,         // the update goes through: check.update holds its place and lines
    verdict_name,           // the file's name: too long for the platform, or a temporary name
    verdict_unreadable,     // no regular file to open, 4 GiB or more, or a read failed
    verdict_no_request,     // the text ended before its first line showed a request
    verdict_finished_list,  // the first line begins as a written line: a finished list
    verdict_header,         // the name or the score line has no line end
    verdict_broken_row,     // a written row has no "-" before its line end, or no line end
    verdict_count
};

struct request_check {
    check_verdict verdict;
    uint64_t offset;  // the byte where the rule applies
    uint64_t line;    // its line, from 1
    rank_update update;
};

// Reads the named ranking file as run_ranking reads it, through buf (cap bytes, at least 1),
// and fills check. Creates, writes, moves and removes nothing.
void check_request(const char *name, char *buf, size_t cap, request_check *check);

// The verdict in words, and what the host should change; the step a run failed at in
// words. UTF-8; japanese picks the language.
const char *verdict_words(check_verdict v, int japanese);
const char *verdict_advice(check_verdict v, int japanese);
const char *step_words(file_step step, int japanese);

// Shows text of the file's (Shift_JIS) as UTF-8 into out (cap bytes, NUL included) and
// returns its length; 0 when it can't.
typedef size_t (*show_fn)(const char *text, char *out, size_t cap);

// The report of a request check: the verdict, and for an update the new name and score, the
// place and the ten lines; for a refusal its line, byte and advice. UTF-8 into out (cap
// bytes, NUL included); returns its length. The file's text is shown by show, or, where it
// is null or can't, byte by byte: ASCII as it is, any other byte as \xHH.
size_t check_report(const char *name, const request_check *check, int japanese, show_fn show,
                    char *out, size_t cap);

#endif
