// One ranking update, from the command text to the two files.
#ifndef RANK_RUN_H
#define RANK_RUN_H

#include <stddef.h>

// The launch word that the host and the updater share (a build setting).
extern const char launch_word[];

// The request is read through a buffer of this many bytes, however large it is.
enum { request_buffer_size = 256 * 1024 };

enum run_result {
    run_wrote_nothing,  // bad command, unreadable request, no header, old rank file stuck
    run_list_failed,    // the ranking file could not be replaced; no rank file is there
    run_rank_failed,    // the ranking file was replaced, the rank file could not be written
    run_done            // both files replaced
};

// Checks word, reads the named ranking file through a buffer of buffer_size bytes and
// merges, removes the old rank file (the name plus ".sys"), then replaces the ranking file
// with the ten lines and, only once that succeeded, writes the rank file with the place won.
// So a rank file never stands beside a list newer than itself. A name over 255 bytes, a
// request that can't be read as far as the merge needs, or an old rank file that can't be
// removed ends the run with nothing written.
run_result run_ranking(const char *command_text, const char *word, size_t buffer_size);

#endif
