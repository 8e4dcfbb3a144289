/*
 * Splits a command line in place: both functions return a pointer into the caller's text, so it
 * must outlive the result.
 */
#include "rank_command.h"

#include <string.h>

const char *skip_program_name(const char *p)
{
    if (*p == '"') {
        p++;
        while (*p && *p != '"') p++;
        // With no closing quote, p is already at the NUL and must stay there.
        if (*p) p++;
    } else {
        while ((unsigned char)*p > ' ') p++;
    }
    while (*p && (unsigned char)*p <= ' ') p++;
    return p;
}

const char *command_file_name(const char *text, const char *word)
{
    while (*text == ' ') text++;
    const char *space = strchr(text, ' ');
    size_t token_len = space ? (size_t)(space - text) : strlen(text);
    if (token_len == 0 || token_len != strlen(word) || memcmp(text, word, token_len) != 0)
        return 0;
    // Only one space is dropped: after word "go", "go  a b" yields " a b", and "go " an empty
    // name, not null.
    return space ? space + 1 : 0;
}
