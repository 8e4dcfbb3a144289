// SPDX-License-Identifier: MIT
// The command text: the launch word, one space, the ranking file's name.
#ifndef RANK_COMMAND_H
#define RANK_COMMAND_H

// The command text of a whole process command line: what follows the program's own name
// (which may stand in double quotes, an unclosed quote running to the end) and the bytes
// 0x01 to 0x20 after it.
const char *skip_program_name(const char *command_line);

// The ranking file name in a command text: the rest of the text after the first token and
// the one space that ends it. Tokens are separated by spaces (0x20) only; spaces before the
// first token are skipped. Returns null when there is no token, the token is not exactly
// word, or no space follows it.
const char *command_file_name(const char *command_text, const char *word);

#endif
