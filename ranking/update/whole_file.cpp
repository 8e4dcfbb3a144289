// SPDX-License-Identifier: MIT
// The whole-file operations; the table in use, the failure record, the sweep and the new
// file's creation are private here.
#include "whole_file.h"

#include <string.h>

#include "rank_text.h"

static const file_api *files = &platform_files;
static file_failure first_failure;

const file_api *use_file_api(const file_api *api)
{
    const file_api *before = files;
    files = api ? api : &platform_files;
    return before;
}

void clear_file_failure()
{
    first_failure = {file_none, 0};
}

file_failure first_file_failure()
{
    return first_failure;
}

// Keeps step as the run's failure, with the system's error it left, unless one came first.
// Returns 0, for the caller to return.
static int failed(file_step step)
{
    if (first_failure.step == file_none) first_failure = {step, files->last_error()};
    return 0;
}

int open_request_file(const char *name, request_file *file)
{
    if (!name) return 0;
    file->f = files->open_request(name);
    if (file->f == no_file) return failed(file_open_request);
    if (!files->size(file->f, &file->left)) {
        failed(file_size);
    } else if (file->left >> 32 == 0) {
        return 1;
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

int is_temp_file_name(const char *name)
{
    const char *base = name + path_folder_length(name);
    if (path_last_part_length(name) != 5 || base[0] != '~') return 0;
    for (int i = 1; i <= 4; i++) {
        char c = (char)(base[i] | 0x20);
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return 0;
    }
    return 1;
}

int names_fit(const char *name)
{
    char temp[os_path_size];
    return path_fits(name) && temp_file_name(name, 0xFFFFu, temp) && path_fits(temp);
}

int remove_file(const char *name, int *was_removed)
{
    char aside[os_path_size];
    *was_removed = 0;
    for (unsigned n = 0; temp_file_name(name, n, aside); n++) {
        os_file held = no_file;
        const remove_result r = files->free_name(name, aside, &held);
        if (r == name_aside_taken) continue;
        if (r == name_absent) return 1;
        if (r != name_removed) return failed(file_free_name);
        *was_removed = 1;
        // The name is free now; a file the deletion leaves behind under the aside name is a
        // leftover, for a later sweep.
        files->discard(held, aside);
        // The removal must be durable before a new list can be: else a power cut could keep
        // this name beside a list that is newer than it.
        return files->sync_folder(name) || failed(file_sync_folder);
    }
    return failed(file_free_name);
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

// Sweeps the temporary names beside target from n on, up to the first name that is free.
static void sweep_on(const char *target, unsigned n)
{
    char name[os_path_size];
    for (; temp_file_name(target, n, name); n++) {
        int exists = 0;
        os_file f = files->open_leftover(name, &exists);
        if (f != no_file)
            sweep_examined(name, f);
        else if (!exists)
            return;
    }
}

// Where a run that met no taken name looks for leftovers: past the name it used, by a step
// within sweep_window that moves with the clock, so that a leftover behind free names
// (left when a younger one was kept while the names before it were swept) is met in time.
static unsigned sweep_step()
{
    file_time now = 0;
    if (!files->clock(&now)) return 1;
    return 1 + (unsigned)(((uint64_t)now / file_time_second) % sweep_window);
}

// Creates, and holds against sweeps, the new file for target's bytes under the first
// temporary name that is free or that a leftover held. Returns no_file when there is none.
static os_file create_temp_file(const char *target, char temp[os_path_size])
{
    int met_taken = 0;
    for (unsigned n = 0; temp_file_name(target, n, temp); n++) {
        int exists = 0;
        os_file f = files->create_new(temp, &exists);
        if (f == no_file && exists) {
            met_taken = 1;
            int still_there = 1;
            os_file leftover = files->open_leftover(temp, &still_there);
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
        sweep_on(target, n + (met_taken ? 1 : sweep_step()));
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

// Writes the held new file f, named temp, and puts it in the place of name. Returns 0 at
// the first step that fails, which it keeps.
static int place_file(os_file f, const char *temp, const char *name, const char *text)
{
    if (!files->match_mode(f, name)) return failed(file_match_mode);
    if (!write_all(f, text, bounded_length(text, (size_t)-1))) return failed(file_write);
    if (!files->sync(f)) return failed(file_sync);
    return files->replace(temp, name) || failed(file_replace);
}

int save_text_file(const char *name, const char *text)
{
    if (!name || !text) return 0;
    char temp[os_path_size];
    os_file f = create_temp_file(name, temp);
    if (f == no_file) return 0;
    const int placed = place_file(f, temp, name, text);
    // The one clean-up: a file that never reached its place is removed while still held.
    if (!placed) files->remove_held(temp, f);
    if (!files->close(f)) return failed(file_close);
    return placed && (files->sync_folder(name) || failed(file_sync_folder));
}
