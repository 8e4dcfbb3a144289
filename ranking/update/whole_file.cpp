// SPDX-License-Identifier: MIT
// The whole-file operations; the table in use, the failure record, the waits for holders,
// the sweep and the new file's creation are private here.
#include "whole_file.h"

#include <string.h>

#include "rank_text.h"

static const file_api *files = &platform_files;
static file_failure first_failure;

// The run's waits for other programs' holds: the budget, what it spent, the next pause, and
// whether the last refused call was a hold it gave up on.
static struct {
    uint32_t budget, waited, next;
    int gave_up;
} holds;

const file_api *use_file_api(const file_api *api)
{
    const file_api *before = files;
    files = api ? api : &platform_files;
    return before;
}

void clear_file_failure(uint32_t budget_ms)
{
    first_failure = {file_none, 0, 0};
    holds = {budget_ms, 0, holder_first_pause_ms, 0};
}

file_failure first_file_failure()
{
    return first_failure;
}

uint32_t holder_waited_ms()
{
    return holds.waited;
}

// Keeps step as the run's failure, with error, unless one came first. Returns 0, for the
// caller to return.
static int failed_with(file_step step, uint32_t error)
{
    if (first_failure.step == file_none) first_failure = {step, error, holds.gave_up};
    holds.gave_up = 0;
    return 0;
}

// The same with the system's error the step left.
static int failed(file_step step)
{
    return failed_with(step, files->last_error());
}

// After a call on name that failed: whether to try it again, having paused, because another
// program holds the file and the budget has time left for it.
static int wait_out_holder(const char *name)
{
    holds.gave_up = files->held_by_other(name);
    if (!holds.gave_up || holds.waited >= holds.budget) return 0;
    holds.gave_up = 0;
    uint32_t ms = holds.next;
    if (ms > holds.budget - holds.waited) ms = holds.budget - holds.waited;
    files->pause(ms);
    holds.waited += ms;
    const uint32_t longest = holder_longest_pause_ms;
    holds.next = holds.next * 2 < longest ? holds.next * 2 : longest;
    return 1;
}

int open_request_file(const char *name, request_file *file)
{
    if (!name) return 0;
    while ((file->f = files->open_request(name)) == no_file)
        if (!wait_out_holder(name)) return failed(file_open_request);
    if (!files->size(file->f, &file->left)) {
        failed(file_size);
    } else if (file->left <= text_max) {
        return 1;
    } else {
        failed_with(file_size, error_too_large);
    }
    files->close(file->f);
    return 0;
}

int read_request_file(void *context, char *buf, size_t cap, size_t *got)
{
    request_file *file = (request_file *)context;
    *got = 0;
    if (file->left == 0) return 1;
    uint32_t want = max_transfer;
    if (cap < want) want = (uint32_t)cap;
    if (file->left < want) want = (uint32_t)file->left;
    uint32_t n = 0;
    if (!files->read(file->f, buf, want, &n) || n == 0 || n > want) return failed(file_read);
    file->left -= n;
    *got = n;
    return 1;
}

void close_request_file(request_file *file)
{
    files->close(file->f);
}

char *alloc_run_block(size_t n)
{
    char *block = (char *)files->alloc(n);
    if (!block) failed(file_alloc);
    return block;
}

void release_run_block(char *block, size_t n)
{
    if (block) files->release(block, n);
}

os_file open_folder_of(const char *name)
{
    const os_file folder = files->open_folder(name);
    if (folder == no_file) failed(file_open_folder);
    return folder;
}

void close_folder(os_file folder)
{
    if (folder != no_file) files->close(folder);
}

int temp_file_name(const char *target, unsigned n, char out[os_path_size])
{
    static const char hex[] = "0123456789abcdef";
    const size_t folder = path_folder_length(target);
    const size_t base_len = 5;
    if (folder + base_len >= os_path_size || n > 0xFFFFu) return 0;
    memcpy(out, target, folder);
    char *p = out + folder;
    *p++ = '~';
    for (int shift = 12; shift >= 0; shift -= 4) *p++ = hex[(n >> shift) & 0xFu];
    *p = 0;
    return 1;
}

// The number of the temporary name name's last part has, or -1 when it has no such form.
static int temp_number(const char *name)
{
    const char *base = name + path_folder_length(name);
    if (path_last_part_length(name) != 5 || base[0] != '~') return -1;
    int n = 0;
    for (int i = 1; i <= 4; i++) {
        const char c = (char)(base[i] | 0x20);
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) return -1;
        n = n * 16 + digit;
    }
    return n;
}

int is_temp_file_name(const char *name)
{
    return temp_number(name) >= 0;
}

int names_fit(const char *name)
{
    char temp[os_path_size];
    return path_fits(name) && temp_file_name(name, 0xFFFFu, temp) && path_fits(temp);
}

// Opens what has name in folder to free it, waiting out a holder. Returns what open_place
// said; a name that stays is kept as the failure.
static remove_result open_to_remove(os_file folder, const char *name, os_file *held)
{
    remove_result r;
    while ((r = files->open_place(folder, name, held)) == name_stuck)
        if (!wait_out_holder(name)) break;
    if (r == name_stuck) failed(file_open_place);
    return r;
}

int probe_file(os_file folder, const char *name)
{
    const uint32_t budget = holds.budget;
    holds.budget = 0;
    os_file held = no_file;
    const remove_result r = open_to_remove(folder, name, &held);
    holds.budget = budget;
    if (held != no_file) files->close(held);
    return r != name_stuck;
}

int remove_file(os_file folder, const char *name, int *was_removed)
{
    *was_removed = 0;
    os_file held = no_file;
    const remove_result opened = open_to_remove(folder, name, &held);
    if (opened != name_held) return opened == name_absent;
    char aside[os_path_size];
    remove_result r = name_aside_taken;
    for (unsigned n = 0; r != name_removed && temp_file_name(name, n, aside);) {
        r = files->free_name(held, name, aside);
        if (r == name_aside_taken)
            n++;
        else if (r != name_removed && !(r == name_stuck && wait_out_holder(name)))
            break;
    }
    if (r == name_removed) {
        *was_removed = 1;
        // The name is free now; a file the deletion leaves behind under the aside name is a
        // leftover, for a later sweep.
        files->discard(held, aside);
        // The removal must be durable before a new list can be: else a power cut could keep
        // this name beside a list that is newer than it.
        return files->sync_folder(folder) || failed(file_sync_folder);
    }
    // The failure is kept before the close, which would leave an error of its own.
    const int free = r == name_absent || failed(file_free_name);
    if (held != no_file) files->close(held);
    return free;
}

// Removes the examined file f, named name, if it is a crashed run's leftover: its last
// write is at least leftover_age old and no run holds it. Closes f; returns whether it was
// removed.
static int sweep_examined(const char *name, os_file f)
{
    file_time written = 0, now = 0;
    int swept = files->modified(f, &written) && files->clock(&now) &&
                now - written >= leftover_age && files->lock(f) == 1 &&
                files->remove_held(name, f);
    files->close(f);
    return swept;
}

// Examines the temporary name beside target and sweeps a leftover there. Returns 0 when
// nothing has the name.
static int sweep_name(os_file folder, const char *name)
{
    int exists = 0;
    const os_file f = files->open_leftover(folder, name, &exists);
    if (f != no_file) sweep_examined(name, f);
    return f != no_file || exists;
}

// Sweeps the temporary names beside target from n on, up to the first name that is free.
static void sweep_on(os_file folder, const char *target, unsigned n)
{
    char name[os_path_size];
    while (temp_file_name(target, n++, name) && sweep_name(folder, name)) {
    }
}

// Sweeps every temporary name the folder lists but the run's own, whatever free names lie
// between them.
struct listed_sweep {
    os_file folder;
    const char *target;
    int own;
};
static void sweep_listed(void *context, const char *part)
{
    const listed_sweep *l = (const listed_sweep *)context;
    char name[os_path_size];
    const int n = temp_number(part);
    if (n >= 0 && n != l->own && temp_file_name(l->target, (unsigned)n, name))
        sweep_name(l->folder, name);
}

// Where a run that met no taken name looks for leftovers, by the clock's step (see
// sweep_window): 0 to list the folder, else how many names past its own to look.
static unsigned sweep_step()
{
    file_time now = 0;
    if (!files->clock(&now)) return 1;
    // 2^30 ns, about a second: a shift, where a division of 64 bits would take a helper.
    return (unsigned)((uint64_t)now >> 30) % sweep_window;
}

// Creates, and holds against sweeps, the new file for target's bytes under the first
// temporary name that is free or that a leftover held. Returns no_file when there is none.
static os_file create_temp_file(os_file folder, const char *target, char temp[os_path_size])
{
    int met_taken = 0;
    for (unsigned n = 0; temp_file_name(target, n, temp); n++) {
        int exists = 0;
        os_file f = files->create_new(temp, &exists);
        if (f == no_file && exists) {
            met_taken = 1;
            int still_there = 1;
            os_file leftover = files->open_leftover(folder, temp, &still_there);
            // Swept, or gone meanwhile: the name may be free now.
            if (leftover == no_file ? !still_there : sweep_examined(temp, leftover))
                f = files->create_new(temp, &exists);
        }
        if (f == no_file) {
            if (!exists) {
                failed(file_create_new);
                return no_file;
            }
            continue;
        }
        const int locked = files->lock(f);
        if (locked == 0) {
            failed(file_lock);
            files->remove_held(temp, f);
            files->close(f);
            return no_file;
        }
        if (locked < 0 || !files->still_named(f, temp)) {
            // A sweep holds it, or swept it away between its creation and its lock, taking
            // this run for dead: the name is no longer this file's, and the sweep removes it.
            files->close(f);
            met_taken = 1;
            continue;
        }
        const unsigned step = met_taken ? 1 : sweep_step();
        if (step) {
            sweep_on(folder, target, n + step);
        } else {
            listed_sweep l = {folder, target, (int)n};
            files->list_folder(target, "~", sweep_listed, &l);
        }
        return f;
    }
    failed(file_create_new);  // every name is taken
    return no_file;
}

static int write_all(os_file f, const char *text, size_t len)
{
    while (len > 0) {
        uint32_t want = len > max_transfer ? max_transfer : (uint32_t)len;
        uint32_t put = 0;
        if (!files->write(f, text, want, &put) || put == 0 || put > want) return 0;
        text += put;
        len -= put;
    }
    return 1;
}

// Writes the held new file f, named temp, and puts it in the place of name, waiting out a
// program that holds the target. Returns 0 at the first step that fails, which it keeps.
static int place_file(os_file f, const char *temp, const char *name, const char *text)
{
    if (!files->match_mode(f, name)) return failed(file_match_mode);
    if (!write_all(f, text, bounded_length(text, (size_t)-1))) return failed(file_write);
    if (!files->sync(f)) return failed(file_sync);
    while (!files->replace(f, temp, name))
        if (!wait_out_holder(name)) return failed(file_replace);
    return 1;
}

int save_text_file(os_file folder, const char *name, const char *text)
{
    if (!name || !text) return 0;
    char temp[os_path_size];
    os_file f = create_temp_file(folder, name, temp);
    if (f == no_file) return 0;
    const int placed = place_file(f, temp, name, text);
    // The one clean-up: a file that never reached its place is removed while still held.
    if (!placed) files->remove_held(temp, f);
    if (!files->close(f)) return failed(file_close);
    return placed && (files->sync_folder(folder) || failed(file_sync_folder));
}
