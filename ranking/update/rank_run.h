// SPDX-License-Identifier: MIT
// One ranking update, from the command text to the two files.
#ifndef RANK_RUN_H
#define RANK_RUN_H

#include <stddef.h>

#include "whole_file.h"

// The launch word that the host and the updater share (a build setting).
extern const char launch_word[];

// The request is read through a buffer of this many bytes, however large it is.
enum { request_buffer_size = 256 * 1024 };

// What a run left, as the host finds it.
enum run_result {
    run_untouched,        // nothing changed: a bad command or name, no regular file, a
                          // finished list, first bytes that can't be read, or an old rank
                          // file that can't be removed
    run_refused,          // a request the run can't use: the list as it was, and the old
                          // rank file, if there was one, gone
    run_list_not_saved,   // the list's save failed (it holds its old bytes, or the new ones
                          // when the failure came after its replace); no rank file
    run_place_not_saved,  // the list was saved; the rank file could not be written
    run_done              // both files replaced
};

// Makes the rank file's name (name plus ".sys") in out. Returns 0 when the run can't use the
// name: the rank file's name, the longest the run makes (the temporary names of both files
// stand in the same folder), would pass the platform's limits, or the ranking file is named
// as a temporary file, which a sweep could take for a leftover.
int rank_file_name(const char *name, char out[os_path_size]);

// Checks word, opens the named ranking file (a regular file, not named as a temporary file,
// whose name and rank file name, the name plus ".sys", fit the platform's limits) and reads
// its first line through a buffer of buffer_size bytes. Only once that line shows a request
// rather than a finished list, the old rank file is removed, durably; then the request is
// read and merged, the ranking file replaced with the ten lines and, only once that
// succeeded, the rank file written with the place won. So a rank file never stands beside a
// list newer than itself, nor beside a request the run could not use. The first step that
// failed, and its system error, are first_file_failure() afterwards (file_none when the run
// stopped by a rule of its own).
run_result run_ranking(const char *command_text, const char *word, size_t buffer_size);

#endif
