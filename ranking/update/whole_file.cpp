// SPDX-License-Identifier: MIT
// The whole-file operations; the failure record, the waits for holders, the claim of a
// temporary name and the new file's writing are private here.
#include "whole_file.h"

#include <string.h>

#include "rank_text.h"

file_run start_file_run(const file_api *api, uint32_t budget_ms)
{
    return {api ? api : &platform_files, budget_ms, 0, holder_first_pause_ms, 0, {file_none, 0, 0}};
}

// Keeps step as the run's failure, with error, unless one came first. Returns 0, for the
// caller to return.
static int failed_with(file_run *run, file_step step, uint32_t error)
{
    if (run->failure.step == file_none) run->failure = {step, error, run->gave_up};
    run->gave_up = 0;
    return 0;
}

// The same with the system's error the step left.
static int failed(file_run *run, file_step step)
{
    return failed_with(run, step, run->api->last_error());
}

// Pauses before a call another run or program refused is tried again, while the budget has
// time left for it. Returns whether it paused; when not, the refusal is a hold given up on.
static int pause_for_holder(file_run *run)
{
    run->gave_up = 1;
    if (run->waited_ms >= run->budget_ms) return 0;
    run->gave_up = 0;
    uint32_t ms = run->next_pause_ms;
    if (ms > run->budget_ms - run->waited_ms) ms = run->budget_ms - run->waited_ms;
    run->api->pause(ms);
    run->waited_ms += ms;
    const uint32_t longest = holder_longest_pause_ms;
    run->next_pause_ms = run->next_pause_ms * 2 < longest ? run->next_pause_ms * 2 : longest;
    return 1;
}

// After a call on name that failed: whether to try it again, having paused, because another
// program holds the file and the budget has time left for it.
static int wait_out_holder(file_run *run, const char *name)
{
    run->gave_up = 0;
    return run->api->held_by_other(name) && pause_for_holder(run);
}

int open_request_file(file_run *run, const char *name, request_file *file)
{
    if (!name) return 0;
    file->run = run;
    while ((file->f = run->api->open_request(name)) == no_file)
        if (!wait_out_holder(run, name)) return failed(run, file_open_request);
    if (!run->api->size(file->f, &file->left)) {
        failed(run, file_size);
    } else if (file->left <= text_max) {
        return 1;
    } else {
        failed_with(run, file_size, error_too_large);
    }
    run->api->close(file->f);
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
    if (!file->run->api->read(file->f, buf, want, &n) || n == 0 || n > want)
        return failed(file->run, file_read);
    file->left -= n;
    *got = n;
    return 1;
}

void close_request_file(request_file *file)
{
    file->run->api->close(file->f);
}

char *alloc_run_block(file_run *run, size_t n)
{
    char *block = (char *)run->api->alloc(n);
    if (!block) failed(run, file_alloc);
    return block;
}

void release_run_block(file_run *run, char *block, size_t n)
{
    if (block) run->api->release(block, n);
}

os_file open_folder_of(file_run *run, const char *name)
{
    const os_file folder = run->api->open_folder(name);
    if (folder == no_file) failed(run, file_open_folder);
    return folder;
}

void close_folder(file_run *run, os_file folder)
{
    if (folder != no_file) run->api->close(folder);
}

// target's name with suffix (of n bytes, its NUL included) after it, into out. Named after
// the file the system opens: "score.txt." opens score.txt, whose temporary name is
// score.txt.~ whichever way the host spelled it.
static int derived_name(const char *target, const char *suffix, size_t n, char out[os_path_size])
{
    const size_t len = path_folder_length(target) + path_last_part_length(target);
    if (len + n > os_path_size) return 0;
    memcpy(out, target, len);
    memcpy(out + len, suffix, n);
    return 1;
}

int temp_file_name(const char *target, char out[os_path_size])
{
    return derived_name(target, temp_suffix, sizeof temp_suffix, out);
}

static int aside_name(const char *name, char out[os_path_size])
{
    return derived_name(name, aside_suffix, sizeof aside_suffix, out);
}

int names_fit(const char *name)
{
    char longest[os_path_size];
    return path_fits(name) && aside_name(name, longest) && path_fits(longest);
}

// Opens what has name in folder to free it, waiting out a holder. Returns what open_place
// said; a name that stays is kept as the failure.
static remove_result open_to_remove(file_run *run, os_file folder, const char *name, os_file *held)
{
    remove_result r;
    while ((r = run->api->open_place(folder, name, held)) == name_stuck)
        if (!wait_out_holder(run, name)) break;
    if (r == name_stuck) failed(run, file_open_place);
    return r;
}

int probe_list_replace(file_run *run, os_file folder, const char *target, new_file *list,
                       new_file *place)
{
    // A holder is waited out as the replace would wait for it.
    for (;;) {
        int open_elsewhere = 0;
        if (run->api->probe_replace(folder, target, &open_elsewhere)) {
            if (!open_elsewhere) return 1;
            // Whether this system replaces a file open elsewhere is tried on the check's own:
            // the list's new file put in the place of the place's, which the check holds.
            if (run->api->replace(list->f, list->temp, place->temp)) {
                memcpy(list->temp, place->temp, sizeof list->temp);
                return 1;
            }
            if (!pause_for_holder(run)) return failed(run, file_replace);
        } else if (!wait_out_holder(run, target)) {
            return failed(run, file_replace);
        }
    }
}

// Takes over what a killed run left under the name temp: opens it, as a plain file of the
// folder no run holds, and removes it. Returns 1 when the name may be free now (2 when the
// open found nothing there to take over); 0 when a run holds it (*held set) or it can't be
// taken over (the failure kept, unless quiet).
static int take_over(file_run *run, os_file folder, const char *temp, int *held, int quiet = 0)
{
    *held = 0;
    int exists = 1;
    const os_file f = run->api->open_leftover(folder, temp, &exists);
    if (f == no_file) {
        if (!exists) return 2;  // gone meanwhile
        if (run->api->held_by_other(temp)) return *held = 1, 0;
        return quiet ? 0 : failed(run, file_open_leftover);
    }
    const int locked = run->api->lock(f);
    int removed = locked == 1 && run->api->remove_held(temp, f);
    if (!quiet && locked == 1 && !removed) failed(run, file_remove_held);
    if (!quiet && locked == 0) failed(run, file_lock);
    run->api->close(f);
    *held = locked < 0;
    return removed;
}

int claim_new_file(file_run *run, os_file folder, const char *target, new_file *file)
{
    file->f = no_file;
    if (!temp_file_name(target, file->temp)) return 0;
    const file_api *api = run->api;
    for (int takeovers = 0, vanished = 0;;) {
        int exists = 0, held = 0;
        const os_file f = api->create_new(file->temp, &exists);
        if (f == no_file) {
            if (!exists) return failed(run, file_create_new);
            // A leftover is taken over at once, twice at most: a name that keeps coming back
            // is waited for as a hold. A name the create finds taken and the leftover's open
            // finds free, three times over, is a link that leads nowhere, which the system
            // can't open as itself (Wine's): refused at once, as a link.
            const int taken = take_over(run, folder, file->temp, &held);
            vanished = taken == 2 ? vanished + 1 : 0;
            if (vanished > 2) return failed_with(run, file_open_leftover, error_leads_elsewhere);
            if (taken) {
                if (takeovers++ < 2) continue;
            } else if (!held) {
                return 0;
            }
        } else {
            const int locked = api->lock(f);
            if (locked == 1 && api->still_named(f, file->temp)) {
                file->f = f;
                return 1;
            }
            if (locked == 0) {
                failed(run, file_lock);
                api->remove_held(file->temp, f);
                api->close(f);
                return 0;
            }
            // Another run took the file for a leftover between its creation and its lock: the
            // name is that run's now.
            api->close(f);
        }
        // Given up: told at the step that met the holder, the leftover's open or our lock.
        if (!pause_for_holder(run))
            return failed(run, f == no_file ? file_open_leftover : file_lock);
    }
}

void drop_new_file(file_run *run, new_file *file)
{
    if (file->f == no_file) return;
    run->api->remove_held(file->temp, file->f);
    run->api->close(file->f);
    file->f = no_file;
}

void drop_aside_leftover(file_run *run, os_file folder, const char *name)
{
    // Where nothing is ever moved aside, a file of that name is the user's.
    char aside[os_path_size];
    int held = 0;
    if (os_moves_aside && aside_name(name, aside)) take_over(run, folder, aside, &held, 1);
}

int remove_file(file_run *run, os_file folder, const char *name, new_file *stand_in,
                int *was_removed)
{
    *was_removed = 0;
    os_file held = no_file;
    const remove_result opened = open_to_remove(run, folder, name, &held);
    char aside[os_path_size];
    remove_result r = aside_name(name, aside) ? name_aside_taken : name_stuck;
    if (opened != name_held) return opened == name_absent;
    for (int takeovers = 0; r == name_aside_taken;) {
        // The check moves its stand-in aside instead, by the same call, and back at once:
        // whatever the system does with the move, it does with the check's own file.
        if (!stand_in) {
            r = run->api->free_name(held, name, aside);
        } else if (!os_moves_aside) {
            break;
        } else if ((r = run->api->free_name(stand_in->f, stand_in->temp, aside)) == name_removed &&
                   run->api->free_name(stand_in->f, aside, stand_in->temp) != name_removed) {
            // Left at the aside, the stand-in is still the check's: it goes with its handle.
            memcpy(stand_in->temp, aside, sizeof aside);
        }
        if (r == name_aside_taken) {
            // What has the aside name is a killed run's leftover, taken over (a name that
            // keeps coming back is waited for as a hold), or another run's file.
            int aside_held = 0;
            if (take_over(run, folder, aside, &aside_held) && takeovers++ < 2) continue;
            if ((aside_held || takeovers > 2) && pause_for_holder(run)) continue;
            // Told where it was met, at the aside, not the old place (a failure of the take-over
            // itself came first, and stays).
            failed(run, file_open_leftover);
            r = name_stuck;
        } else if (r == name_stuck && wait_out_holder(run, name)) {
            r = name_aside_taken;
        }
    }
    if (r == name_removed && stand_in) r = name_absent;
    if (r == name_removed) {
        *was_removed = 1;
        // The name is free now (POSIX: the file is gone). Moved aside, the file is deleted
        // there by its handle. A deletion that fails is the run's failure: the file goes back
        // under its own name, as if never moved, and the run stops as for an old place that
        // can't be removed (a move back that fails too leaves the aside, a leftover for the
        // next run to take over; the place's name stays free).
        if (held != no_file && os_moves_aside && !run->api->remove_held(aside, held)) {
            failed(run, file_free_name);
            if (run->api->free_name(held, aside, name) == name_removed) *was_removed = 0;
            run->api->close(held);
            return 0;
        }
        if (held != no_file) run->api->close(held);
        // The removal must be durable before a new list can be: else a power cut could keep
        // this name beside a list that is newer than it.
        return run->api->sync_folder(folder) || failed(run, file_sync_folder);
    }
    // The failure is kept before the close, which would leave an error of its own.
    const int free = r != name_stuck || failed(run, file_free_name);
    if (held != no_file) run->api->close(held);
    return free;
}

static int write_all(const file_api *api, os_file f, const char *text, size_t len)
{
    while (len > 0) {
        uint32_t want = len > max_transfer ? max_transfer : (uint32_t)len;
        uint32_t put = 0;
        if (!api->write(f, text, want, &put) || put == 0 || put > want) return 0;
        text += put;
        len -= put;
    }
    return 1;
}

// Writes the claimed file and puts it in the place of target, waiting out a program that
// holds the target. Returns 0 at the first step that fails, which it keeps.
static int place_file(file_run *run, const new_file *file, const char *target, const char *text)
{
    const file_api *api = run->api;
    if (!api->match_mode(file->f, target)) return failed(run, file_match_mode);
    if (!write_all(api, file->f, text, bounded_length(text, (size_t)-1))) return failed(run, file_write);
    if (!api->sync(file->f)) return failed(run, file_sync);
    while (!api->replace(file->f, file->temp, target))
        if (!wait_out_holder(run, target)) return failed(run, file_replace);
    return 1;
}

int save_new_file(file_run *run, os_file folder, new_file *file, const char *target,
                  const char *text)
{
    if (file->f == no_file) return 0;
    const int placed = text && place_file(run, file, target, text);
    // The one clean-up: a file that never reached its place is removed while still held.
    if (!placed) run->api->remove_held(file->temp, file->f);
    const int closed = run->api->close(file->f);
    file->f = no_file;
    if (!closed) return failed(run, file_close);
    return placed && (run->api->sync_folder(folder) || failed(run, file_sync_folder));
}
