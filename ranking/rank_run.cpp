/*
 * Runs one ranking update on a file that is both the request and the target of the new list.
 * read_request streams it through a temporary buffer and closes it before run_ranking removes the
 * old rank file and writes the results.
 */
#include "rank_run.h"

#include <string.h>

#include "rank_command.h"
#include "rank_file.h"
#include "rank_update.h"

// Reads the request in the named file into update. Returns 0 when it can't be.
static int read_request(const char *name, size_t buffer_size, rank_update *update)
{
    request_file file;
    if (!open_request_file(name, &file)) return 0;
    char *buf = alloc_read_buffer(buffer_size);
    int ok = 0;
    if (buf) {
        byte_stream s;
        stream_init(&s, buf, buffer_size, {read_request_file, &file});
        ok = update_ranking(&s, update);
        release_read_buffer(buf, buffer_size);
    }
    close_request_file(&file);
    return ok;
}

run_result run_ranking(const char *command_text, const char *word, size_t buffer_size)
{
    const char *name = command_file_name(command_text, word);
    if (!name || buffer_size == 0) return run_wrote_nothing;
    static const char rank_suffix[] = ".sys";
    size_t name_len = bounded_length(name, max_path_size);
    // sizeof rank_suffix is 5, as it counts the terminating zero, so a name that passes leaves
    // room for the whole copy below.
    if (name_len + sizeof rank_suffix > max_path_size) return run_wrote_nothing;
    char rank_name[max_path_size];
    memcpy(rank_name, name, name_len);
    memcpy(rank_name + name_len, rank_suffix, sizeof rank_suffix);

    rank_update update;
    if (!read_request(name, buffer_size, &update)) return run_wrote_nothing;
    // Removal waits for a successful read, so an unusable request keeps its old rank file, and
    // comes before the list is saved, so a failed save leaves no outdated place.
    if (!remove_file(rank_name)) return run_wrote_nothing;
    char rank_text[256];
    format_int(update.placed, rank_text, sizeof rank_text);
    if (!save_text_file(name, update.output)) return run_list_failed;
    return save_text_file(rank_name, rank_text) ? run_done : run_rank_failed;
}
