// SPDX-License-Identifier: MIT
// Fuzz target: any bytes as a process command line, through the program-name skip and the
// launch-word check. The name found must lie inside the text, right after the word and one
// space; no other text may give a name.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "rank_command.h"

static void require(bool ok, const char *what)
{
    if (!ok) {
        fprintf(stderr, "property failed: %s\n", what);
        abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const char word[] = "scoreupdater";
    const std::string line((const char *)data, size);  // c_str() ends it at the first NUL
    const char *begin = line.c_str();
    const char *text = skip_program_name(begin);
    const size_t line_len = strlen(begin);
    require(text >= begin && text <= begin + line_len, "command text inside the line");
    require(*text == 0 || (unsigned char)*text > ' ', "blanks after the program name skipped");

    const char *name = command_file_name(text, word);
    if (!name) return 0;
    const size_t text_len = strlen(text);
    require(name > text && name <= text + text_len, "name inside the text");
    size_t spaces = 0;
    while (text[spaces] == ' ') spaces++;
    require((size_t)(name - text) == spaces + sizeof word, "name right after word and space");
    require(memcmp(text + spaces, word, sizeof word - 1) == 0 && name[-1] == ' ',
            "the word matches exactly");
    return 0;
}
