// SPDX-License-Identifier: MIT
// The game maker's guides, as the archive ships them: UTF-8 with a byte-order mark and CR LF
// line ends, this build's launch word and version, and every limit they state equal to the
// code's.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>

#include <string>

#include "rank_run.h"
#include "rank_types.h"
#include "test_files.h"
#include "time_core.h"
#include "whole_file.h"
#include "windows_limits.h"

namespace {

struct stated {
    const char *english;   // a phrase of README.txt, with %d for the number
    const char *japanese;  // the same statement in README-ja.txt
    long long value;       // what the code holds
};


std::string phrase(const char *format, long long value)
{
    char out[256];
    snprintf(out, sizeof out, format, value);
    return out;
}

const stated limits[] = {
    {"a name of at most %lld bytes", "名前は %lld バイトまで", rank_name_size - 1},
    {"a score of at most %lld bytes", "スコアは %lld バイトまで", rank_score_size - 1},
    {"a line of at most %lld bytes", "1 行は %lld バイトまで", rank_line_size - 1},
    // The guides speak of ranking.exe: these are the Windows build's limits.
    {"a file name of at most %lld characters", "ファイル名は %lld 文字まで",
     windows_name_units - (long long)sizeof ".sys" + 1},
    {"at most %lld characters, counted as Windows counts them",
     "フルパス（相対名ならカレントフォルダーも含む）は %lld 文字まで", windows_path_units - 1},
    {"exactly %lld lines", "ちょうど %lld 行", rank_rows},
    // A line's 255 bytes less its number (1 or 2 digits), the two marks, "-" and CR LF.
    {"at most %lld bytes minus the score's bytes on rows 1 to 9",
     "1〜9 行目は %lld バイトからスコアのバイト数を引いた長さまで", rank_line_size - 1 - 1 - 4 - 1 - 2},
    {"at most %lld bytes minus the score's bytes on row 10",
     "10 行目は %lld バイトからスコアのバイト数を引いた長さまで", rank_line_size - 1 - 2 - 4 - 1 - 2},
    {"through a %lld KiB buffer", "%lld KiB のバッファー", request_buffer_size / 1024},
    {"(%lld seconds)", "（%lld 秒）", leftover_age / file_time_second},
    {"%lld (2^31 - 1)", "%lld (2^31 - 1)", INT32_MAX},
    {"for up to %lld seconds in all", "合わせて最長 %lld 秒", holder_budget_ms / 1000},
    {"up to %lld threads sleep at once", "%lld スレッドまでは", timer_slots},
};

TEST(Guide, OpensAsUtf8WithCrLfAndStatesThisBuild)
{
    for (const char *name : {"README.txt", "README-ja.txt"}) {
        const std::string text = read_file(std::string(GUIDE_DIR) + "/" + name);
        ASSERT_GT(text.size(), 1000u) << name;
        EXPECT_EQ(text.substr(0, 3), "\xEF\xBB\xBF") << name << ": no byte-order mark";
        size_t lines = 0;
        for (size_t i = 0; i < text.size(); i++) {
            if (text[i] == '\n') {
                lines++;
                ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << name << ": a bare LF on line " << lines;
            } else if (text[i] == '\r') {
                ASSERT_TRUE(i + 1 < text.size() && text[i + 1] == '\n')
                    << name << ": a bare CR after line " << lines;
            }
        }
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << name;
        EXPECT_NE(text.find("\"" RANKING_LAUNCH_WORD "\""), std::string::npos) << name;
        EXPECT_NE(text.find(" " PROJECT_VERSION), std::string::npos) << name;
        for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1))
            EXPECT_FALSE(text[at + 1] >= 'A' && text[at + 1] <= 'Z')
                << name << ": a placeholder left: " << text.substr(at, 20);
    }
}

// The columns a line of UTF-8 takes in a fixed-width font: two for a wide (East Asian)
// character, one for any other.
size_t display_width(const std::string &line)
{
    size_t width = 0;
    for (size_t i = 0; i < line.size();) {
        const unsigned char c = (unsigned char)line[i];
        const int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        uint32_t cp = len == 1 ? c : c & (0x3F >> (len - 1));
        for (int k = 1; k < len && i + k < line.size(); k++)
            cp = cp << 6 | ((unsigned char)line[i + k] & 0x3F);
        const bool wide = (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) ||
                          (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
                          (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
                          (cp >= 0xFFE0 && cp <= 0xFFE6);
        width += wide ? 2 : 1;
        i += (size_t)len;
    }
    return width;
}

// Every heading's underline of "=" or "-" is exactly as wide as the heading shows.
TEST(Guide, UnderlinesEveryHeadingToItsWidth)
{
    for (const char *name : {"README.txt", "README-ja.txt"}) {
        std::string text = read_file(std::string(GUIDE_DIR) + "/" + name);
        if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
        std::string previous;
        int headings = 0;
        for (size_t at = 0; at < text.size();) {
            size_t end = text.find("\r\n", at);
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(at, end - at);
            at = end + 2;
            if (line.size() >= 3 && line.find_first_not_of(line[0]) == std::string::npos &&
                (line[0] == '=' || line[0] == '-') && !previous.empty()) {
                headings++;
                EXPECT_EQ(line.size(), display_width(previous)) << name << ": " << previous;
            }
            previous = line;
        }
        EXPECT_GE(headings, 10) << name;
    }
}

TEST(Guide, EveryLimitItStatesIsTheCodes)
{
    const std::string english = read_file(std::string(GUIDE_DIR) + "/README.txt");
    const std::string japanese = read_file(std::string(GUIDE_DIR) + "/README-ja.txt");
    for (const stated &s : limits) {
        EXPECT_NE(english.find(phrase(s.english, s.value)), std::string::npos)
            << "README.txt lacks \"" << phrase(s.english, s.value) << "\"";
        EXPECT_NE(japanese.find(phrase(s.japanese, s.value)), std::string::npos)
            << "README-ja.txt lacks \"" << phrase(s.japanese, s.value) << "\"";
    }
}

}  // namespace
