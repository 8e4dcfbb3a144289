#include "rank_run.h"

#include <string.h>

#include "rank_command.h"
#include "rank_text.h"
#include "rank_update.h"
#include "whole_file.h"

struct old_place {
    const char *name;  // the rank file's
    int removed;
};

// Removes the old rank file once the request is known to be one. Returns 0 when it stays.
static int remove_old_place(void *context)
{
    old_place *place = (old_place *)context;
    return remove_file(place->name, &place->removed);
}

// The run's one allocation: the update first, then the read buffer. The update's 5 KiB
// live here rather than in a frame, which would then need the stack probe.
static const size_t update_room = (sizeof(rank_update) + 63) / 64 * 64;

// Reads the request in the named file into update, removing the old place as soon as the
// file shows it is a request. Returns 0 when it can't be read as far as the merge needs.
static int read_request(const char *name, char *buf, size_t buffer_size, old_place *place,
                        rank_update *update)
{
    request_file file;
    if (!open_request_file(name, &file)) return 0;
    byte_stream s;
    stream_init(&s, buf, buffer_size, {read_request_file, &file});
    int ok = update_ranking(&s, update, {remove_old_place, place});
    close_request_file(&file);
    return ok;
}

// Writes the list, then the place. The result of a run that read its request.
static run_result write_files(const char *name, const char *rank_name, const rank_update *update)
{
    char rank_text[16];
    format_int(update->placed, rank_text, sizeof rank_text);
    if (!save_text_file(name, update->output)) return run_list_failed;
    return save_text_file(rank_name, rank_text) ? run_done : run_rank_failed;
}

run_result run_ranking(const char *command_text, const char *word, size_t buffer_size)
{
    const char *name = command_file_name(command_text, word);
    if (!name || buffer_size == 0 || buffer_size > (size_t)-1 - update_room)
        return run_wrote_nothing;
    static const char rank_suffix[] = ".sys";
    size_t name_len = bounded_length(name, max_path_size);
    if (name_len + sizeof rank_suffix > max_path_size) return run_wrote_nothing;
    char rank_name[max_path_size];
    memcpy(rank_name, name, name_len);
    memcpy(rank_name + name_len, rank_suffix, sizeof rank_suffix);
    // Nothing is written that could not be finished: a rank file the platform can't name
    // would be lost after the list was replaced. The rank file's name is the longest the run
    // makes (the temporary names of both files stand in the same folder). A ranking file
    // named as a temporary file could be taken for a leftover.
    if (!names_fit(rank_name) || is_temp_file_name(name)) return run_wrote_nothing;

    char *block = alloc_read_buffer(update_room + buffer_size);
    if (!block) return run_wrote_nothing;
    rank_update *update = (rank_update *)block;
    old_place place = {rank_name, 0};
    run_result r = read_request(name, block + update_room, buffer_size, &place, update)
                       ? write_files(name, rank_name, update)
                   : place.removed ? run_place_removed
                                   : run_wrote_nothing;
    release_read_buffer(block, update_room + buffer_size);
    return r;
}
