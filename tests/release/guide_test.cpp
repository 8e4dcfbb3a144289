// SPDX-License-Identifier: MIT
// The game maker's guides, as the archive ships them: UTF-8 with a byte-order mark and CR LF
// line ends, this build's launch word and version, every limit they state equal to the
// code's, and every example they give what the programs do.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>

#include <set>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "check_request.h"
#include "cp932.h"
#include "rank_run.h"
#include "rank_types.h"
#include "ranking_text.h"
#include "spawn.h"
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
    std::string text = format;
    return text.replace(text.find("%lld"), 4, std::to_string(value));
}

const stated limits[] = {
    {"a name of at most %lld bytes", "名前は %lld バイトまで", rank_name_size - 1},
    {"a score of at most %lld bytes", "スコアは %lld バイトまで", rank_score_size - 1},
    {"a line of at most %lld bytes", "1 行は %lld バイトまで", rank_line_size - 1},
    // The guides speak of ranking.exe: these are the Windows build's limits.
    {"a file name of at most %lld characters", "ファイル名は %lld 文字まで",
     windows_name_units - (long long)sizeof ".sys.~~" + 1},
    {"at most %lld characters, counted as Windows counts them",
     "フルパス（相対名ならカレントフォルダーも含む）は %lld 文字まで",
     windows_path_units - (long long)sizeof ".sys.~~"},
    {"exactly %lld lines", "ちょうど %lld 行", rank_rows},
    // A line's 255 bytes less its number (1 or 2 digits), the two marks, "-" and CR LF.
    {"at most %lld bytes minus the score's bytes on rows 1 to 9",
     "1〜9 行目は %lld バイトからスコアのバイト数を引いた長さまで", rank_line_size - 1 - 1 - 4 - 1 - 2},
    {"at most %lld bytes minus the score's bytes on row 10",
     "10 行目は %lld バイトからスコアのバイト数を引いた長さまで", rank_line_size - 1 - 2 - 4 - 1 - 2},
    {"through a %lld KiB buffer", "%lld KiB のバッファー", request_buffer_size / 1024},
    {"%lld (2^31 - 1)", "%lld (2^31 - 1)", INT32_MAX},
    {"for up to %lld seconds in all", "合わせて最長 %lld 秒", holder_budget_ms / 1000},
    {"spins its last %lld ms", "最後の %lld ms をスピン", margin_coarse_us / 1000},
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

// One example of a guide: the request's bytes and what comes of them.
enum example_outcome { example_placed, example_refused, example_unchanged };
struct guide_example {
    std::string where;    // the guide and its line
    bool japanese;
    std::string request;  // in Shift_JIS, as the host writes it
    example_outcome outcome;
    int place;
    std::vector<row_text> rows;  // placed: rows 1 on, the rest empty
    std::string words;           // refused, unchanged: check's words, in UTF-8
    std::string advice;          // and, where the guide gives it, check's advice
};

// The words of an example, in each guide's language.
struct example_words {
    const char *request, *result, *place, *refused, *unchanged, *advice;
};
const example_words keywords[] = {{"request", "result", "place", "refused", "unchanged", "advice"},
                                  {"リクエスト", "結果", "順位", "拒否", "変更なし", "助言"}};

// Reads the tokens of a request line into bytes: "text" (in Shift_JIS), CR, LF, NUL, or a
// byte in two hex digits. Returns 0 at a token it can't read.
bool request_bytes(const std::string &tokens, std::string *out)
{
    for (size_t i = 0; i < tokens.size();) {
        if (tokens[i] == ' ') {
            i++;
        } else if (tokens[i] == '"') {
            const size_t end = tokens.find('"', i + 1);
            if (end == std::string::npos) return false;
            const std::string text = tokens.substr(i + 1, end - i - 1);
            const std::string bytes = in_cp932(text);
            if (bytes.empty() && !text.empty()) return false;
            *out += bytes;
            i = end + 1;
        } else {
            size_t end = tokens.find(' ', i);
            if (end == std::string::npos) end = tokens.size();
            const std::string t = tokens.substr(i, end - i);
            if (t == "CR") *out += '\r';
            else if (t == "LF") *out += '\n';
            else if (t == "NUL") *out += '\0';
            else if (t.size() == 2 && isxdigit((unsigned char)t[0]) && isxdigit((unsigned char)t[1]))
                *out += (char)std::stoi(t, nullptr, 16);
            else return false;
            i = end;
        }
    }
    return true;
}

// The quoted texts of s, in order.
std::vector<std::string> quoted(const std::string &s)
{
    std::vector<std::string> texts;
    for (size_t at = s.find('"'); at != std::string::npos; at = s.find('"', at)) {
        const size_t end = s.find('"', at + 1);
        if (end == std::string::npos) break;
        texts.push_back(s.substr(at + 1, end - at - 1));
        at = end + 1;
    }
    return texts;
}

// Every example of the guide named name: a request line (its tokens going on in the lines
// below that start at the same column) and the result line after it.
std::vector<guide_example> examples_of(const char *name, bool japanese)
{
    std::string text = read_file(std::string(GUIDE_DIR) + "/" + name);
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    const example_words &k = keywords[japanese];
    std::vector<guide_example> found;
    for (size_t i = 0; i < lines.size(); i++) {
        const size_t indent = lines[i].find_first_not_of(' ');
        if (indent == std::string::npos || indent == 0 ||
            lines[i].compare(indent, strlen(k.request) + 1, std::string(k.request) + " ") != 0)
            continue;
        guide_example e;
        e.where = std::string(name) + ":" + std::to_string(i + 1);
        e.japanese = japanese;
        const size_t column = lines[i].find_first_not_of(' ', indent + strlen(k.request));
        std::string tokens = lines[i].substr(column);
        const size_t shown = display_width(lines[i].substr(0, column));  // the column as seen
        while (i + 1 < lines.size() && lines[i + 1].size() > shown &&
               lines[i + 1].find_first_not_of(' ') == shown)
            tokens += " " + lines[++i].substr(shown);
        EXPECT_TRUE(request_bytes(tokens, &e.request)) << e.where << ": a token it can't read";
        const std::string result = i + 1 < lines.size() ? lines[++i] : "";
        const size_t r = result.find_first_not_of(' ');
        if (r == std::string::npos || result.compare(r, strlen(k.result), k.result) != 0) {
            ADD_FAILURE() << e.where << ": no result line after the request";
            continue;
        }
        const std::string what = result.substr(result.find_first_not_of(' ', r + strlen(k.result)));
        const std::vector<std::string> texts = quoted(what);
        if (what.rfind(std::string(k.place) + " ", 0) == 0) {
            e.outcome = example_placed;
            e.place = atoi(what.c_str() + strlen(k.place) + 1);
            for (const std::string &row : texts) {
                const std::string bytes = in_cp932(row);
                const size_t dash = bytes.find('-');
                e.rows.push_back({bytes.substr(0, dash), bytes.substr(dash + 1)});
            }
        } else if (what.rfind(k.refused, 0) == 0 || what.rfind(k.unchanged, 0) == 0) {
            e.outcome = what.rfind(k.refused, 0) == 0 ? example_refused : example_unchanged;
            EXPECT_EQ(texts.size(), 1u) << e.where << ": the words in quotes";
            if (!texts.empty()) e.words = texts[0];
            // An advice line may follow, its text in quotes (which may hold quotes of its own),
            // going on in the lines below that start where it does: joined by a space in
            // English, by nothing in Japanese, whose sentences have none.
            const std::string next = i + 1 < lines.size() ? lines[i + 1] : "";
            const size_t a = next.find_first_not_of(' ');
            if (a != std::string::npos && next.compare(a, strlen(k.advice) + 1, std::string(k.advice) + " ") == 0) {
                const size_t open = next.find('"');
                std::string advice = next.substr(open + 1);
                const size_t text_column = display_width(next.substr(0, open + 1));
                for (i++; i + 1 < lines.size() && lines[i + 1].size() > text_column &&
                          lines[i + 1].find_first_not_of(' ') == text_column;)
                    advice += (japanese ? "" : " ") + lines[++i].substr(text_column);
                const size_t close = advice.rfind('"');
                EXPECT_NE(close, std::string::npos) << e.where << ": the advice's closing quote";
                e.advice = advice.substr(0, close);
            }
        } else {
            ADD_FAILURE() << e.where << ": a result it can't read: " << what;
            continue;
        }
        found.push_back(e);
    }
    return found;
}

// Whether check's words (as the build compiled them: Shift_JIS, or UTF-8 where the compiler
// can't convert them) are the guide's.
bool same_words(const char *check_words, const std::string &guide_words)
{
    return check_words == guide_words || check_words == in_cp932(guide_words);
}

// Each example of both guides, through the real program and the request check: the place
// and the ten lines, or the request kept with no place (refused) or with the old place
// (unchanged), and check's verdict in the guide's own words; under Windows check.exe's exit
// code too. The two guides hold the same examples, in their order.
TEST(Guide, EveryExampleIsWhatTheProgramsDo)
{
    const std::vector<guide_example> english = examples_of("README.txt", false);
    const std::vector<guide_example> japanese = examples_of("README-ja.txt", true);
    EXPECT_GE(english.size(), 20u);
    ASSERT_EQ(english.size(), japanese.size());
    std::vector<guide_example> all = english;
    all.insert(all.end(), japanese.begin(), japanese.end());
    const std::string dir = fresh_dir("guide-examples");
    std::set<check_verdict> advised[2];  // by language: the verdicts whose advice was shown
    const std::string name = dir + "/score.txt";
    std::vector<char> buf(request_buffer_size);
    for (size_t i = 0; i < all.size(); i++) {
        const guide_example &e = all[i];
        if (i < english.size()) {
            EXPECT_TRUE(e.outcome == japanese[i].outcome && e.place == japanese[i].place)
                << e.where << " and " << japanese[i].where << " tell different outcomes";
        }
        write_file(name, e.request);
        write_file(name + ".sys", "7");
        request_check check = {};
        check_request(nullptr, name.c_str(), buf.data(), buf.size(), &check);
#ifdef _WIN32
        EXPECT_EQ(run_program("check.exe", dir, "request score.txt"), e.outcome == example_placed ? 0 : 1)
            << e.where;
#endif
        EXPECT_EQ(run_program(RANKING_PROGRAM, dir, RANKING_LAUNCH_WORD " score.txt"), 0) << e.where;
        const std::string list = read_file(name);
        switch (e.outcome) {
        case example_placed:
            EXPECT_EQ(list, ten_lines(e.rows)) << e.where;
            EXPECT_EQ(read_file(name + ".sys"), std::to_string(e.place)) << e.where;
            EXPECT_EQ(check.verdict, verdict_update) << e.where;
            EXPECT_EQ(check.read.update.placed, e.place) << e.where;
            EXPECT_EQ(std::string(check.read.update.output, check.read.update.output_len), list)
                << e.where;
            break;
        case example_refused:
        case example_unchanged:
            EXPECT_EQ(list, e.request) << e.where;
            EXPECT_EQ(file_exists(name + ".sys"), e.outcome == example_unchanged) << e.where;
            EXPECT_TRUE(same_words(verdict_words(check.verdict, e.japanese), e.words))
                << e.where << ": check says \"" << verdict_words(check.verdict, e.japanese) << "\"";
            if (!e.advice.empty()) {
                EXPECT_TRUE(same_words(check_advice(&check, e.japanese), e.advice))
                    << e.where << ": check advises \"" << check_advice(&check, e.japanese) << "\"";
                advised[e.japanese].insert(check.verdict);
            }
            break;
        }
    }
    // Every verdict a request's text can be given has its advice shown, in both guides.
    for (const bool ja : {false, true}) {
        for (int v = verdict_no_request; v < verdict_count; v++) {
            if (v == verdict_folder || v == verdict_no_new_file || v == verdict_unreadable ||
                v == verdict_place || v == verdict_replace)
                continue;  // told by the files, not the text
            EXPECT_EQ(advised[ja].count((check_verdict)v), 1u)
                << (ja ? "README-ja.txt" : "README.txt") << ": no example shows the advice for \""
                << verdict_words((check_verdict)v, 0) << "\"";
        }
    }
}

}  // namespace
