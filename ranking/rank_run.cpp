#include "rank_run.h"

#include <string.h>

#include "rank_command.h"
#include "rank_file.h"
#include "rank_merge.h"

run_result run_ranking(const char *command_text, const char *word)
{
    const char *name = command_file_name(command_text, word);
    if (!name) return run_wrote_nothing;
    static const char rank_suffix[] = ".sys";
    size_t name_len = bounded_length(name, max_path_size);
    if (name_len + sizeof rank_suffix > max_path_size) return run_wrote_nothing;
    char rank_name[max_path_size];
    memcpy(rank_name, name, name_len);
    memcpy(rank_name + name_len, rank_suffix, sizeof rank_suffix);

    char *text = load_text_file(name);
    if (!text) return run_wrote_nothing;
    rank_update update;
    int ok = update_ranking(text, text + strlen(text), &update);
    release_text_file(text);
    if (!ok) return run_wrote_nothing;

    char rank_text[256];
    format_int(update.placed, rank_text, sizeof rank_text);
    if (!save_text_file(name, update.output)) return run_list_failed;
    return save_text_file(rank_name, rank_text) ? run_done : run_rank_failed;
}
