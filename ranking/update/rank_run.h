// SPDX-License-Identifier: MIT
// One ranking update, from the command text to the two files; and the same reading of a
// ranking file, up to what the update would write, for the request check.
#ifndef RANK_RUN_H
#define RANK_RUN_H

#include <stddef.h>

#include "rank_update.h"
#include "whole_file.h"

// The request is read through a buffer of this many bytes, however large it is.
enum { request_buffer_size = 256 * 1024 };

// What the place file's name adds to the ranking file's; and the most any name of the run
// adds to it (the old place's aside), which the limits on a name count.
static const char rank_suffix[] = ".sys";
enum { longest_suffix = sizeof rank_suffix - 1 + sizeof aside_suffix - 1 };

// What a run left, as the host finds it.
enum run_result {
    run_untouched,        // nothing changed: a bad command or name, a folder that can't be
                          // opened or takes no new file, no regular file, a finished list,
                          // first bytes that can't be read, or an old rank file that can't
                          // be removed
    run_refused,          // an old place file was removed, and no list written: returned
                          // exactly then (a request the run can't use, or a removal whose
                          // folder sync failed); the list as it was
    run_list_not_saved,   // the list's save failed (it holds its old bytes, or the new ones
                          // when the failure came after its replace); no rank file
    run_place_not_saved,  // the list was saved; the rank file could not be written
    run_done              // both files replaced
};

// Where reading a ranking file stopped, or that it came to an update to write.
enum read_stop {
    read_name,         // the file's name can't be used (see rank_file_name)
    read_no_folder,    // the folder can't be opened, to sync it (the run's failure)
    read_no_new_file,  // a temporary name can't be had (the run's failure)
    read_no_file,      // no regular file below 4 GiB could be opened (the run's failure)
    read_no_request,   // the text ended, or a read failed, before its first line showed a
                       // request
    read_list,         // the first line shows a finished list
    read_place_stuck,  // the old place file can't be removed, or its removal can't be made
                       // durable (the run's failure; *removed tells which)
    read_refused,      // a request the update can't use (the update's why)
    read_update        // an update to write
};

// What one reading of a ranking file found.
struct ranking_read {
    read_stop stop;
    char name[os_path_size];       // the ranking file's name as the file system holds it
    char rank_name[os_path_size];  // the rank file's name, once the name could be used
    os_file folder;                // the folder, once open: close_folder's
    new_file list, place;          // the two new files, once claimed
    rank_update update;
};

// Makes the rank file's name (name plus rank_suffix) in out. Returns 0 when the run can't use
// the name: the longest name the run makes, the rank file's aside in the same folder, would
// pass the platform's limits.
int rank_file_name(const char *name, char out[os_path_size]);

// Reads the named ranking file through buf (cap bytes) as far as an update needs, in the
// run's order: its name and its rank file's, the folder, both files' temporary names, the
// first line (only a request goes on), the old rank file, then the request and the merge.
// The temporary names are claimed (read->list and read->place; a later run of the same file
// waits for them), whatever a killed run left under them or the old place's aside taken over.
// With write set the old rank file is removed, durably; without (the check), it is only met
// as its removal would meet it. *removed tells that an old rank file was removed. The folder
// stays open in read->folder, and the claims held (drop_new_file lets them go).
void read_ranking(file_run *run, const char *name, char *buf, size_t cap, int write,
                  ranking_read *read, int *removed);

// Checks word, then reads the named ranking file (see read_ranking), removing its old rank
// file once the first line shows a request; then writes the ranking file with the ten
// lines and, only once that succeeded, the rank file with the place won. So a rank file
// never stands beside a list newer than itself, nor beside a request the run could not use,
// and two runs of one file never interleave: the second reads only once the first has
// written both files. The first step that failed, its system error and the time waited for
// holders are in run afterwards (file_none when the run stopped by a rule of its own); when
// read is not null, it gets what the reading found (the run's own block is released).
run_result run_ranking(file_run *run, const char *command_text, const char *word,
                       size_t buffer_size, ranking_read *read);

#endif
