// One ranking update, from the command text to the two files.
#ifndef RANK_RUN_H
#define RANK_RUN_H

#include <stddef.h>

// The launch word that the host and the updater share (a build setting).
extern const char launch_word[];

// The request is read through a buffer of this many bytes, however large it is.
enum { request_buffer_size = 256 * 1024 };

enum run_result {
    run_wrote_nothing,    // bad command or name, no regular file, a finished list, unreadable
                          // first bytes, or an old rank file that can't be removed
    run_place_removed,    // a request the run can't use: the old rank file is gone, no more
    run_list_failed,      // the ranking file could not be replaced; no rank file is there
    run_rank_failed,      // the ranking file was replaced, the rank file could not be written
    run_done              // both files replaced
};

// Checks word, opens the named ranking file (a regular file, not named as a temporary file,
// whose name and rank file name, the name plus ".sys", fit the platform's limits) and reads
// it through a buffer of buffer_size bytes. As soon as its first bytes show a request rather
// than a finished list, the old rank file is removed, durably; then the request is merged,
// the ranking file replaced with the ten lines and, only once that succeeded, the rank file
// written with the place won. So a rank file never stands beside a list newer than itself,
// nor beside a request the run could not use.
run_result run_ranking(const char *command_text, const char *word, size_t buffer_size);

#endif
