// SPDX-License-Identifier: MIT
// Whole-file operations over the platform's primitives: read a request through a stream,
// replace a file's content in one step, free a name, all in the folder the run opened first.
// Each file a run replaces has one temporary name, its own name and temp_suffix; the one
// it removes (the old place) is moved aside, on Windows, to its own name and aside_suffix.
// Another program's hold on a file is waited out here.
//
// A new file's life, the same on every platform:
//
//   free name --create_new, lock, still_named--> claimed --write, sync--> written
//   written --replace--> in place --close--> closed --sync_folder--> durable
//   claimed, written --remove_held, close--> removed (a failure before the replace, or
//                                                    nothing to write)
//   taken name, no run holds it --open_leftover, lock, remove_held--> free name
//   taken name, another run holds it --a pause within the budget--> tried again
//
// A run holds its claimed file from its creation to its close (no sharing on Windows, an
// exclusive lock on POSIX): no other run takes it, and one that finds the name held waits.
// Only a killed run leaves one behind, which the next run of that target takes over. Nothing
// else in the folder is ever looked at.
#ifndef WHOLE_FILE_H
#define WHOLE_FILE_H

#include <stddef.h>
#include <stdint.h>

#include "file_api.h"
#include "rank_stream.h"

// The update's own rule on a request, set as the step's error beside the platform's (the
// next code after theirs): its text can be at most text_max bytes.
enum : uint32_t { error_too_large = error_not_a_file + 1 };

// What a file's temporary name adds to its name: "score.txt" is written as "score.txt.~".
// And what the name a removed file is moved aside to adds: a name of its own, since a file
// that another program holds with delete sharing stays under the name it is deleted at until
// that program closes it (Wine, and file systems without POSIX deletion), where it must keep
// no new file from its name.
static const char temp_suffix[] = ".~";
static const char aside_suffix[] = ".~~";

// How long a run may wait in all for other programs (virus scanners, indexers, sync
// clients, another run of the same file) to let go of a file they hold, and its pauses:
// short at first, as such a hold is, then growing, but never so long that a release goes
// unseen for more than the longest. A game over can spare a few seconds; a player would not
// wait a minute.
enum {
    holder_budget_ms = 3000,
    holder_first_pause_ms = 10,
    holder_longest_pause_ms = 100
};

// The first step that failed, and the system's error then (file_none and 0 while none did);
// held tells that another program held the file through every try. A step that failed but
// was taken up again (a leftover taken over, a holder that let go in time) is no failure.
struct file_failure {
    file_step step;
    uint32_t error;
    int held;
};

// One run's dealings with its files, passed to every operation and read after it: the
// primitives it calls, its waits for holders (the budget, what it has waited, the next
// pause, whether the last refusal was a hold it gave up on), and its first failure.
struct file_run {
    const file_api *api;
    uint32_t budget_ms, waited_ms, next_pause_ms;
    int gave_up;
    file_failure failure;
};

// A run over api (the platform's own when null) that may wait for holders up to budget_ms
// in all (0: not at all, a hold fails at once).
file_run start_file_run(const file_api *api, uint32_t budget_ms);

// A file open for reading as a request, and the bytes of it not read yet.
struct request_file {
    file_run *run;
    os_file f;
    uint64_t left;
};

// Opens the named regular file for reading. Returns 0 when name is null, the file can't be
// opened or is no regular file, or its size can't be had or is more than text_max (4 GiB
// or more: error_too_large).
int open_request_file(file_run *run, const char *name, request_file *file);

// A byte_source read over an open request file: up to cap bytes, never past the size it
// had when opened. A failed read, or a file that ends before that size, is a failure.
int read_request_file(void *file, char *buf, size_t cap, size_t *got);

void close_request_file(request_file *file);

// The run's page-aligned block of n bytes (its update and its read buffer), or null; and
// its release.
char *alloc_run_block(file_run *run, size_t n);
void release_run_block(file_run *run, char *block, size_t n);

// Opens the folder that holds name, which every change of the run is made in and synced
// through; no_file when it can't be opened. Closed with close_folder (no_file: nothing).
os_file open_folder_of(file_run *run, const char *name);
void close_folder(file_run *run, os_file folder);

// A new file of the run and its temporary name, from its claim to its close.
struct new_file {
    os_file f;
    char temp[os_path_size];
};

// Frees the name in folder, and when a file had it, sets *removed as soon as the name is free
// and makes that durable before returning (the folder is synced). On Windows the file is
// moved aside first (aside_suffix), taking over a killed run's leftover there. Returns 1 when
// the name is free and that is durable, 0 when it stays (see open_place) or the sync failed
// (*removed then still tells that the file is gone). With a stand-in (the check's claimed new
// file) it opens what has the name as the removal would, and makes the move aside with the
// stand-in, moved back at once (if that fails, stand_in's temporary name becomes the aside,
// its file still held), waiting for a holder within run's budget: it frees nothing of the
// user's.
int remove_file(file_run *run, os_file folder, const char *name, new_file *stand_in,
                int *removed);

// Takes over what has the aside name of name (a leftover of a run that stopped after moving
// an old place aside), quietly: a name that stays is met again by remove_file. A run calls it
// only while it holds its claims, when no other run can be using that name. POSIX never
// moves a file aside, and leaves a file of that name alone.
void drop_aside_leftover(file_run *run, os_file folder, const char *name);

// Claims target's temporary name in folder for a new file the run holds: takes over a
// killed run's leftover there, and waits within the budget while another run holds it.
// Returns 0 when the name can't be had (a folder or a link has it, the folder takes no new
// files, another run held it through the budget).
int claim_new_file(file_run *run, os_file folder, const char *target, new_file *file);

// Writes text (without its NUL) into the claimed file and puts it in target's place, along
// the life drawn above: the target holds either its old bytes or all of the new ones, and the
// new file takes the old one's permission bits. Returns 1 on success; 0 when any step
// fails, and then no new file is left (the target is untouched unless the failure came after
// the replace). The file is closed either way.
int save_new_file(file_run *run, os_file folder, new_file *file, const char *target,
                  const char *text);

// The check's stand-in for the list's replace of target: whether list's new file could take
// target's place (see probe_replace), changing none of the user's files. Where another
// program has target open, that depends on the system, which is asked with the check's own
// two files: list's is put in the place of place's, which the check holds open as that
// program holds target (list's temporary name is then place's; drop_new_file lets both go).
// A hold is waited for within run's budget, as the replace waits for it, and told as held,
// at file_replace, when it outlasts it.
int probe_list_replace(file_run *run, os_file folder, const char *target, new_file *list,
                       new_file *place);

// Removes and closes a claimed file that is not to be written (no_file: nothing).
void drop_new_file(file_run *run, new_file *file);

// The temporary name of target (the name the system opens, temp_suffix after it). Returns 0
// when that would not fit in os_path_size bytes.
int temp_file_name(const char *target, char out[os_path_size]);

// Whether the file name, and the longest name made from it (aside_suffix), are within the
// platform's limits for names and paths.
int names_fit(const char *name);

#endif
