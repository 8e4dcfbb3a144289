// SPDX-License-Identifier: MIT
// The command text: the launch word, one space, the name, and the program-name skip.
#include <gtest/gtest.h>

#include <string>

#include "rank_command.h"

namespace {

// Two tables drive the checks of two command-line parsers: each row pairs an input with the exact
// text expected back, or null for a refusal. The tests share no state, so a row can be added to
// either alone.
TEST(CommandText, FindsTheNameAfterTheLaunchWordAndOneSpace)
{
    const struct {
        const char *text;
        const char *name;  // null: the run ends
    } cases[] = {
        {"abcdefghijkl score.txt", "score.txt"},
        {"abcdefghijkl my file.txt", "my file.txt"},
        {"abcdefghijkl  score.txt", " score.txt"},
        {"abcdefghijkl \"quoted\".txt", "\"quoted\".txt"},
        {"abcdefghijkl ", ""},
        {"  abcdefghijkl x", "x"},
        {"abcdefghijkl\tx", 0},     // only the space separates
        {"abcdefghijkl", 0},        // nothing after the word
        {"Abcdefghijkl x", 0},      // case differs
        {"abcdefghijk x", 0},
        {"abcdefghijklm x", 0},
        {"", 0},
        {"   ", 0},
    };
    for (const auto &c : cases) {
        const char *name = command_file_name(c.text, "abcdefghijkl");
        // Null and empty differ: the word with one space after it gives "", the word alone gives
        // null.
        if (!c.name) {
            EXPECT_EQ(name, nullptr) << c.text;
        } else {
            // A null here ends the whole test, leaving later rows unchecked.
            ASSERT_NE(name, nullptr) << c.text;
            EXPECT_STREQ(name, c.name) << c.text;
        }
    }
}

// A quoted name ends at its closing quote even with no blank after it; an unclosed quote takes the
// whole line.
TEST(CommandText, SkipsTheProgramNameAndTheBlanksAfterIt)
{
    const struct {
        const char *line, *text;
    } cases[] = {
        {"ranking.exe word a b", "word a b"},
        {"\"C:\\My Games\\ranking.exe\" word x", "word x"},
        {"\"C:\\My Games\\ranking.exe\"word x", "word x"},
        {"ranking.exe \t\x01 word", "word"},
        {"ranking.exe", ""},
        {"\"unclosed quote word", ""},
        {"", ""},
    };
    // EXPECT_STREQ tells null from "", so a line with nothing left must still give a string.
    for (const auto &c : cases) EXPECT_STREQ(skip_program_name(c.line), c.text) << c.line;
}

}  // namespace
