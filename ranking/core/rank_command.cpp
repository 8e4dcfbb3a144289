// SPDX-License-Identifier: MIT
// The command text's readers; nothing here is private.
#include "rank_command.h"

#include <stddef.h>

const char *skip_program_name(const char *p)
{
    if (*p == '"') {
        p++;
        while (*p && *p != '"') p++;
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
    // The token is word when it holds all of word and a space follows right after.
    size_t n = 0;
    while (word[n] && text[n] == word[n]) n++;
    if (n == 0 || word[n] != 0 || text[n] != ' ') return 0;
    return text + n + 1;
}
