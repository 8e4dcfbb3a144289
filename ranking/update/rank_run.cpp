// SPDX-License-Identifier: MIT
// The run's order; its steps are private here.
#include "rank_run.h"

#include <string.h>

#include "rank_command.h"
#include "rank_text.h"
#include "rank_update.h"
#include "whole_file.h"

// The run's one allocation: the update first, then the read buffer. The update's 5 KiB
// live here rather than in a frame, which would then need the stack probe.
static const size_t update_room = (sizeof(rank_update) + 63) / 64 * 64;

// Reads the request through the stream into update, from its first line on: unless that
// line shows a request, nothing is touched; once it does, the old place goes, durably,
// before anything else can fail.
static run_result read_request(byte_stream *s, const char *rank_name, rank_update *update)
{
    if (header_classify(s, &update->header) != header_request) return run_untouched;
    int removed = 0;
    if (!remove_file(rank_name, &removed)) return removed ? run_refused : run_untouched;
    return update_ranking(s, update) ? run_done : run_refused;
}

// Writes the list, then the place. The result of a run that read its request.
static run_result write_files(const char *name, const char *rank_name, const rank_update *update)
{
    char rank_text[16];
    format_int(update->placed, rank_text, sizeof rank_text);
    if (!save_text_file(name, update->output)) return run_list_not_saved;
    return save_text_file(rank_name, rank_text) ? run_done : run_place_not_saved;
}

int rank_file_name(const char *name, char out[os_path_size])
{
    static const char rank_suffix[] = ".sys";
    const size_t name_len = bounded_length(name, os_path_size);
    if (name_len + sizeof rank_suffix > os_path_size) return 0;
    memcpy(out, name, name_len);
    memcpy(out + name_len, rank_suffix, sizeof rank_suffix);
    // Nothing is written that could not be finished: a rank file the platform can't name
    // would be lost after the list was replaced.
    return names_fit(out) && !is_temp_file_name(name);
}

run_result run_ranking(const char *command_text, const char *word, size_t buffer_size)
{
    clear_file_failure();
    // Names and limits.
    const char *name = command_file_name(command_text, word);
    if (!name || buffer_size == 0 || buffer_size > (size_t)-1 - update_room) return run_untouched;
    char rank_name[os_path_size];
    if (!rank_file_name(name, rank_name)) return run_untouched;

    // Memory, then the request, read as far as the merge needs and closed before the list
    // replaces it.
    char *block = alloc_run_block(update_room + buffer_size);
    if (!block) return run_untouched;
    rank_update *update = (rank_update *)block;
    run_result r = run_untouched;
    request_file file;
    if (open_request_file(name, &file)) {
        byte_stream s;
        stream_init(&s, block + update_room, buffer_size, {read_request_file, &file});
        r = read_request(&s, rank_name, update);
        close_request_file(&file);
    }

    // The list, then the place.
    if (r == run_done) r = write_files(name, rank_name, update);
    release_run_block(block, update_room + buffer_size);
    return r;
}
