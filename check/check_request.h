// SPDX-License-Identifier: MIT
// What an update would do with a ranking file, read by the run's own reading and changing
// none of the user's files: the new entry, the place and the ten lines, or the rule that refuses the file,
// where. And the words a person reads for each, in English or Japanese.
#ifndef CHECK_REQUEST_H
#define CHECK_REQUEST_H

#include <stddef.h>
#include <stdint.h>

#include "rank_run.h"

enum check_verdict {
    verdict_update,         // the update goes through: its place and lines are known
    verdict_name,           // the file's name: too long for the platform
    verdict_quoted,         // a name in double quotes that names no file: the quotes are part
                            // of the name
    verdict_folder,         // the folder can't be opened
    verdict_no_new_file,    // no new file can be made beside it (a folder that takes none)
    verdict_unreadable,     // no regular file below 4 GiB to open, or a read failed
    verdict_no_request,     // the text ended before its first line showed a request
    verdict_finished_list,  // the first line begins as a written line: a finished list
    verdict_place,          // the old rank file can't be removed
    verdict_replace,        // the new list can't replace the file (held, read-only)
    verdict_header,         // a header line has no line end
    verdict_lone_cr,        // a CR followed by neither CR nor LF
    verdict_utf8,           // the file is UTF-8
    verdict_broken_row,     // a written row has no "-" before its line end, or no line end
    verdict_lost_marker,    // a row has lost its entry marker
    verdict_no_list,        // text after the header, but not one row
    verdict_nul,            // a NUL byte with text after it: a whole fixed buffer written
    verdict_no_score,       // the score line begins as a row of the list: it was left out
    verdict_count           // no verdict: the number of them
};

struct request_check {
    check_verdict verdict;
    file_failure failure;  // the failed step behind the verdicts on files (see has_failure)
    uint32_t waited_ms;    // how long a hold was waited out, as the run waits
    // A request is below 4 GiB, so every count of it fits in 32 bits.
    uint32_t offset;       // the byte where a rule of the text applies, from 0
    uint32_t line;         // its line (lines end at their LF), from 1
    uint32_t column;       // its byte in that line, from 1
    ranking_read read;     // what the run's reading found
};

// The verdict on what a run's reading of the named file found, and the step it failed at.
check_verdict verdict_of(const char *name, const ranking_read *read, file_failure failure);

// Whether v is told by the step that failed (a file, a folder), not by a rule of the text.
int has_failure(check_verdict v);

// Reads the named ranking file as run_ranking reads it, through buf (cap bytes, at least 1),
// over api (the platform's when null), and fills check, its line and column found by a
// second reading. The run's own names are met as the run meets them: its two temporary names
// claimed (a killed run's leftover there taken over) and let go again, the old place's aside
// taken over. Each step that would change one of the user's files is probed with the access
// it needs instead (the old place's removal, the list's replace), and another program's hold
// is waited out as the run waits it out, within the same budget, so that the verdict is what
// the run would come to. Of the user's files it creates, writes, moves and removes nothing.
void check_request(const file_api *api, const char *name, char *buf, size_t cap,
                   request_check *check);

// Finds the line and column of check's offset in the named file, as an editor shows its
// cursor there: lines end at their LF, columns count bytes from 1.
void find_position(const file_api *api, const char *name, char *buf, size_t cap,
                   request_check *check);

// A count the reports show, in decimal into out: what they count stays below 2^31 (a byte of
// a request below 4 GiB is below 2^32; a larger count shows as 2147483647).
enum { count_digits_size = 12 };
void format_count(uint32_t v, char out[count_digits_size]);

// Every text of the check is one literal holding two: its English, a NUL, then its Japanese
// ("english\0" "日本語"), so that one pointer carries both. The one that japanese picks.
const char *in_language(const char *texts, int japanese);

// The verdict in words, and what the host should change; the step a run failed at, and the
// errors the run's own rules set, in words (null for the system's errors). In the reports'
// encoding (see check_report); japanese picks the language.
const char *verdict_words(check_verdict v, int japanese);
const char *verdict_advice(check_verdict v, int japanese);
const char *step_words(file_step step, int japanese);
// The advice for check's verdict, true for its cause: a verdict's own, or, where a failure
// met one of the run's own names, what frees that name.
const char *check_advice(const request_check *check, int japanese);
const char *rule_error_words(uint32_t error, int japanese);

// The system's words for its error code (in the report's encoding), or null where it has
// none to give.
typedef const char *(*error_words_fn)(uint32_t error, int japanese);

// How a report speaks: its language, and the system's words for its errors (null: an error
// is told by its number alone).
struct report_style {
    int japanese;
    error_words_fn system_error;
};

// The reports are Shift_JIS (code page 932), as the file's text is, so the file's names and
// lines go into them as they are (check's own words are compiled in that encoding), any byte
// that is no printable character as \xHH. The names the host passed are the platform's
// (UTF-8 on Windows too): they are shown apart from the reports.
//
// The report of a request check: the verdict, and for an update the new name and score, the
// place and the ten lines; for a refusal its line, byte and advice, or the step that failed
// and why. Into out (cap bytes, NUL included); returns its length.
size_t check_report(const request_check *check, const report_style *style, char *out, size_t cap);

// The failure of a step in words: the step, the error's number, its words (a hold told as
// such, with the time it was waited for). Into out, as check_report writes.
size_t failure_report(file_failure failure, uint32_t waited_ms, const report_style *style,
                      char *out, size_t cap);

#endif
