// SPDX-License-Identifier: MIT
// Whole-file operations over the platform's primitives: read a request through a stream,
// replace a file's content in one step, free a name, all in the folder the run opened first.
// Temporary files are named here, and another program's hold on a file is waited out here.
//
// A new file's life (save_text_file), the same on every platform:
//
//   free name --create_new--> created --lock, still_named--> held --write, sync--> written
//       ^                        | (swept away, or held by a sweep: close, next name)  |
//       |                        v                                               replace
//   removed <--remove_held, close-- any failure before the replace                    v
//                                                          in place --close--> closed
//                                                                   --sync_folder--> durable
//
// The file is held from its creation to its close, so no sweep ever takes a live file, and
// nothing but a crash leaves one behind: a later run sweeps it once it is a minute old.
#ifndef WHOLE_FILE_H
#define WHOLE_FILE_H

#include <stddef.h>
#include <stdint.h>

#include "file_api.h"
#include "rank_stream.h"

// The update's own rule on a request, set as the step's error beside the platform's (the
// next code after theirs): its text can be at most text_max bytes.
enum : uint32_t { error_too_large = error_not_a_file + 1 };

// A temporary file whose last write is at least this old, and that no run holds, is a
// crashed run's leftover that another run may remove.
static const file_time leftover_age = 60 * file_time_second;

// A run that met no taken temporary name looks for leftovers by the clock's step (2^30 ns,
// about a second): in one step of every sweep_window it lists the folder's temporary names,
// in each of the others it looks at the name that many names past its own.
enum { sweep_window = 8 };

// How long a run may wait in all for other programs (virus scanners, indexers, sync
// clients) to let go of a file they hold, and its pauses: short at first, as such a hold
// is, then growing, but never so long that a release goes unseen for more than the longest.
// A game over can spare a few seconds; a player would not wait a minute.
enum {
    holder_budget_ms = 3000,
    holder_first_pause_ms = 10,
    holder_longest_pause_ms = 100
};

// Makes api (the platform's own when null) the table the whole-file operations use, and
// returns the one used before.
const file_api *use_file_api(const file_api *api);

// The first step that failed since the record was cleared, and the system's error then
// (file_none and 0 while none did); held tells that another program held the file through
// every try. A step that failed but was taken up again (a name in the way, a leftover that
// stays, a holder that let go in time) is no failure.
struct file_failure {
    file_step step;
    uint32_t error;
    int held;
};

// Clears the record for a new run, which may wait for holders up to budget_ms in all (0:
// not at all, a hold fails at once).
void clear_file_failure(uint32_t budget_ms);
file_failure first_file_failure();

// How long the run has waited for holders so far.
uint32_t holder_waited_ms();

// A file open for reading as a request, and the bytes of it not read yet.
struct request_file {
    os_file f;
    uint64_t left;
};

// Opens the named regular file for reading. Returns 0 when name is null, the file can't be
// opened or is no regular file, or its size can't be had or is more than text_max (4 GiB
// or more: error_too_large).
int open_request_file(const char *name, request_file *file);

// A byte_source read over an open request file: up to cap bytes, never past the size it
// had when opened. A failed read, or a file that ends before that size, is a failure.
int read_request_file(void *file, char *buf, size_t cap, size_t *got);

void close_request_file(request_file *file);

// The run's page-aligned block of n bytes (its update and its read buffer), or null; and
// its release.
char *alloc_run_block(size_t n);
void release_run_block(char *block, size_t n);

// Opens the folder that holds name, which every change of the run is made in and synced
// through; no_file when it can't be opened. Closed with close_folder (no_file: nothing).
os_file open_folder_of(const char *name);
void close_folder(os_file folder);

// Frees the name in folder, and when a file had it, sets *removed as soon as the name is free
// and makes that durable before returning (the folder is synced). Returns 1 when the name is
// free and that is durable, 0 when it stays (see open_place) or the sync failed (*removed
// then still tells that the file is gone).
int remove_file(os_file folder, const char *name, int *removed);

// Whether remove_file could free the name: opens what has it as remove_file would, and lets
// it go, changing nothing (a hold fails at once, whatever the budget: it is told as held).
int probe_file(os_file folder, const char *name);

// Replaces the file's content with text (without its NUL), along the life drawn above: the
// target holds either its old bytes or all of the new ones, and the new file takes the old
// one's permission bits. A name taken by a crashed run's leftover is swept and reused;
// other taken names are passed over. The run then sweeps on from a name past the one it took
// while names are taken (the next one when it met a taken name; else, by the clock, every
// temporary name the folder lists, or one within sweep_window). Returns 1 on success; 0 when
// name or text is null or any step fails, and then no new file is left (the target is
// untouched unless the failure came after the replace).
int save_text_file(os_file folder, const char *name, const char *text);

// The name of the n-th temporary file next to target: the target's folder followed by "~"
// and n as four hex digits (n below 0x10000). Returns 0 when that would not fit in
// os_path_size bytes.
int temp_file_name(const char *target, unsigned n, char out[os_path_size]);

// Whether the last part of name, as the system reads it, has the form of a temporary file's
// name ("~" and four hex digits, in either case).
int is_temp_file_name(const char *name);

// Whether the file name, and every temporary name beside it, is within the platform's
// limits for names and paths.
int names_fit(const char *name);

#endif
