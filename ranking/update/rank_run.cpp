// SPDX-License-Identifier: MIT
// The run's order; its steps are private here.
#include "rank_run.h"

#include <string.h>

#include "rank_command.h"
#include "rank_text.h"

// The run's one allocation: what it reads, then the read buffer. The reading (7 KiB on
// Windows, its update's 6 KiB and the rank file's name) lives here rather than in a frame,
// which would then need the stack probe.
static const size_t read_room = (sizeof(ranking_read) + 63) / 64 * 64;

int rank_file_name(const char *name, char out[os_path_size])
{
    if (bounded_length(name, os_path_size) == os_path_size) return 0;
    // The rank file is named after the file the system opens: Windows drops the last part's
    // trailing dots and spaces ("score.txt " opens score.txt, whose place is score.txt.sys).
    const size_t last = path_last_part_length(name);
    const size_t name_len = path_folder_length(name) + last;
    if (last == 0 || name_len + sizeof rank_suffix > os_path_size) return 0;
    memcpy(out, name, name_len);
    memcpy(out + name_len, rank_suffix, sizeof rank_suffix);
    // Nothing is written that could not be finished: a rank file the platform can't name
    // would be lost after the list was replaced.
    return names_fit(out);
}

// The request, from its first line on, once its file is open: unless that line shows a
// request, nothing is touched; once it does, the old place goes, durably (or, with write
// clear, is met as its removal would meet it), before anything else can fail.
static read_stop read_request(file_run *run, byte_stream *s, int write, ranking_read *read,
                              int *removed)
{
    const header_kind kind = header_classify(s, &read->update.header);
    if (kind != header_request) return kind == header_list ? read_list : read_no_request;
    if (!remove_file(run, read->folder, read->rank_name, write ? 0 : &read->place, removed))
        return read_place_stuck;
    return update_ranking(s, &read->update) ? read_update : read_refused;
}

void read_ranking(file_run *run, const char *name, char *buf, size_t cap, int write,
                  ranking_read *read, int *removed)
{
    *removed = 0;
    read->folder = no_file;
    read->list.f = read->place.f = no_file;
    read->stop = read_name;
    // Every name is derived from the file's own (its long form): runs of one file by any
    // spelling claim the same temporary names and write one place file.
    if (!name || !path_long_form(name, read->name) || !rank_file_name(read->name, read->rank_name))
        return;
    name = read->name;
    read->stop = read_no_folder;
    read->folder = open_folder_of(run, name);
    if (read->folder == no_file) return;
    // Both temporary names are the run's before it reads: a run of the same file that came
    // first has written both files by then.
    read->stop = read_no_new_file;
    if (!claim_new_file(run, read->folder, name, &read->list) ||
        !claim_new_file(run, read->folder, read->rank_name, &read->place))
        return;
    // With both claimed, the old place's aside name is the run's alone: what has it was left
    // by a run that stopped after moving an old place aside, and goes now, whatever the
    // file holds.
    drop_aside_leftover(run, read->folder, read->rank_name);
    request_file file;
    read->stop = read_no_file;
    if (!open_request_file(run, name, &file)) return;
    byte_stream s;
    stream_init(&s, buf, cap, {read_request_file, &file});
    read->stop = read_request(run, &s, write, read, removed);
    close_request_file(&file);
}

// Writes the list, then the place, into the folder of the reading, through the files it
// claimed. The result of a run that read its request.
static run_result write_files(file_run *run, const char *name, ranking_read *read)
{
    char rank_text[16];
    format_int(read->update.placed, rank_text, sizeof rank_text);
    if (!save_new_file(run, read->folder, &read->list, name, read->update.output))
        return run_list_not_saved;
    return save_new_file(run, read->folder, &read->place, read->rank_name, rank_text)
               ? run_done
               : run_place_not_saved;
}

run_result run_ranking(file_run *run, const char *command_text, const char *word,
                       size_t buffer_size, ranking_read *result)
{
    // Names and limits.
    const char *name = command_file_name(command_text, word);
    if (!name || buffer_size == 0 || buffer_size > (size_t)-1 - read_room) return run_untouched;

    // Memory, then the reading, which leaves the request closed before the list replaces it.
    char *block = alloc_run_block(run, read_room + buffer_size);
    if (!block) return run_untouched;
    ranking_read *read = (ranking_read *)block;
    int removed = 0;
    read_ranking(run, name, block + read_room, buffer_size, 1, read, &removed);
    run_result r = removed ? run_refused : run_untouched;

    // The list, then the place.
    if (read->stop == read_update) r = write_files(run, read->name, read);
    // What was claimed and not written (all of it, unless the run came to its writes).
    drop_new_file(run, &read->list);
    drop_new_file(run, &read->place);
    close_folder(run, read->folder);
    if (result) *result = *read;
    release_run_block(run, block, read_room + buffer_size);
    return r;
}
