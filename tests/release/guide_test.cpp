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
#include "whole_file.h"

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
    {"a file name of at most %lld bytes", "ファイル名は %lld バイトまで",
     max_path_size - (long long)sizeof ".sys"},
    {"exactly %lld lines", "ちょうど %lld 行", rank_rows},
    {"through a %lld KiB buffer", "%lld KiB のバッファー", request_buffer_size / 1024},
    {"(%lld seconds)", "（%lld 秒）", leftover_age / file_time_second},
    {"%lld (2^31 - 1)", "%lld (2^31 - 1)", INT32_MAX},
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
