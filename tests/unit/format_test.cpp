// SPDX-License-Identifier: MIT
// The format's readers and writer as tables of cases: the header, entry lines, fields,
// scores, the ten lines, round trips and the byte search.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "rank_read.h"
#include "rank_text.h"
#include "rank_write.h"
#include "ranking_text.h"
#include "text_stream.h"

namespace {

struct header_case {
    std::string text;
    header_kind kind;
    refusal_kind refused;  // for a request: refused_none when the header is whole
    size_t at;             // the byte a refusal names; for a whole header, the entry section
    std::string name, score;
};

const header_kind request = header_request, list = header_list, unknown = header_unknown;
const refusal_kind whole = refused_none, no_end = refused_header, lone_cr = refused_lone_cr,
                   in_utf8 = refused_utf8, nul = refused_nul, no_score = refused_no_score;

// Each table runs at every buffer size, so that every boundary falls across a read.
TEST(RequestHeader, CutsNameScoreAndEntrySection)
{
    const std::string sjis_space = "\x81\x40", yamada = "\x8E\x52\x93\x63";
    const std::string taro = entry_line_text(1, "Taro", "9000");
    const std::string bom = "\xEF\xBB\xBF", utf8_rank = "\xE4\xBD\x8D", utf8_space = "\xE3\x80\x80";
    const header_case cases[] = {
        {"Bob\r\n500\r\n", request, whole, 10, "Bob", "500"},
        {"Bob\r\n500\r\nrest", request, whole, 10, "Bob", "500"},
        {"\r\rBob\r\n\r\r500\r\n", request, whole, 14, "Bob", "500"},
        // Every line ends at its LF, and the CRs right before it are its end.
        {"Bob\n500\n", request, whole, 8, "Bob", "500"},
        {"Bob\r\r\n500\r\r\n", request, whole, 12, "Bob", "500"},
        {"Bob\r\r\r\n500\n", request, whole, 11, "Bob", "500"},
        {"Bob\n500\r\n", request, whole, 9, "Bob", "500"},
        // A CR followed by another byte is no line end anyone can be sure of.
        {"Hanako\r4200\r\n", request, lone_cr, 6, "", ""},
        {"Bob\r\n4\r200\r\n", request, lone_cr, 6, "", ""},
        {"Bob\rX500\rY", request, lone_cr, 3, "", ""},
        // A line that ends at once is empty: the next line is never swallowed into it.
        {"\r\n500\r\n" + taro, request, whole, 7, "", "500"},
        {"Bob\r\n\r\n" + taro, request, whole, 7, "Bob", ""},
        {"\r\n\r\n", request, whole, 4, "", ""},
        {"\r\r\n\r\r\n", request, whole, 6, "", ""},
        {"\n5\r\n", request, whole, 4, "", "5"},
        {"\n\n", request, whole, 2, "", ""},
        {"", unknown, whole, 0, "", ""},
        {"Bob", request, no_end, 3, "", ""},
        {"Bob\r", request, no_end, 4, "", ""},  // a CR as the last byte: no LF
        {"Bob\r\n500", request, no_end, 8, "", ""},
        {"Bob\r\n500\r", request, no_end, 9, "", ""},
        // A NUL that only NULs follow ends the text (a C host's terminator); one that text
        // follows is a fixed buffer written whole, or a NUL between lines: no end at all.
        {std::string("Bob\r\0", 5), request, no_end, 4, "", ""},
        {std::string("Bob\r\n500\0\0\0", 11), request, no_end, 8, "", ""},
        {std::string("Bob\r\n5\0\r\n", 9), request, nul, 6, "", ""},
        {"Ann" + std::string(13, '\0') + "\r\n100\r\n" + taro, request, nul, 3, "", ""},
        {std::string("\0Bob\r\n5\r\n", 10), request, nul, 0, "", ""},
        {std::string("12\0\x88\xCA", 5), request, nul, 2, "", ""},  // no list: it goes on
        {std::string("Bob\r\n\0\0x", 8), request, nul, 5, "", ""},
        {std::string("Bob\rX\0x", 7), request, lone_cr, 3, "", ""},  // the lone CR comes first
        {"12", unknown, whole, 0, "", ""},  // may begin a list: not known
        {std::string(300, 'n') + "\r\n" + std::string(40, '7') + "\r\n", request, whole, 344,
         std::string(255, 'n'), std::string(31, '7')},
        // A file that holds a written list, not a request, however it was numbered.
        {ten_lines(scored_rows({300, 200})), list, whole, 0, "", ""},
        {taro + entry_line_text(2, "Jean", "5100"), list, whole, 0, "", ""},
        {"\r\r12" + rank_marks + "x\r\n5\r\n", list, whole, 0, "", ""},
        {std::string(300, '1') + rank_marks + "x\r\n5\r\n", list, whole, 0, "", ""},
        // ... also saved as UTF-8 by an editor, with or without a byte-order mark.
        {bom + taro, list, whole, 0, "", ""},
        {"1" + utf8_rank + utf8_space + "Taro-9000\r\n", list, whole, 0, "", ""},
        {bom + "1" + utf8_rank + utf8_space + "Taro-9000\r\n", list, whole, 0, "", ""},
        // A request in UTF-8 that says so by its byte-order mark is refused.
        {bom + "Bob\r\n5\r\n", request, in_utf8, 0, "", ""},
        {bom + "\r\n5\r\n", request, in_utf8, 0, "", ""},
        // Names that merely hold the marks or digits are names.
        {yamada + sjis_space + yamada + "\r\n5\r\n", request, whole, 15,
         yamada + sjis_space + yamada, "5"},
        {"1\x88\xCAx\r\n5\r\n", request, whole, 9, "1\x88\xCAx", "5"},
        {"1" + sjis_space + "x\r\n5\r\n", request, whole, 9, "1" + sjis_space + "x", "5"},
        {rank_marks + "x\r\n5\r\n", request, whole, 10, rank_marks + "x", "5"},
        {"1" + utf8_rank + "x\r\n5\r\n", request, whole, 10, "1" + utf8_rank + "x", "5"},
        {"\xEF\xBBx\r\n5\r\n", request, whole, 8, "\xEF\xBBx", "5"},  // a mark begun, not whole
        {"2024\r\n5\r\n", request, whole, 9, "2024", "5"},
        // A score line that begins as a written row: the host left the score out.
        {"Bob\r\n" + taro, request, no_score, 5, "", ""},
        {"Bob\r\n\r\r" + taro, request, no_score, 7, "", ""},
        {"Bob\r\n1\x88\xCA" "Taro-9000\r\n", request, no_score, 5, "", ""},
        {"Bob\r\n1" + utf8_rank + utf8_space + "Taro-9000\r\n", request, no_score, 5, "", ""},
        {"Bob\r\n1" + utf8_rank + "x\r\n", request, no_score, 5, "", ""},
        {"Bob\r\n1" + sjis_space + "x\r\n", request, whole, 11, "Bob", "1" + sjis_space + "x"},
        {"Bob\r\n-12\r\n", request, whole, 10, "Bob", "-12"},
        {"123\r\n5\r\n", request, whole, 8, "123", "5"},  // digits, then the line's end
    };
    for (size_t size : buffer_sizes) {
        for (const header_case &c : cases) {
            text_stream t(c.text, size);
            const std::string what = c.text.substr(0, 40) + " @" + std::to_string(size);
            header_reader r;
            ASSERT_EQ(header_classify(&t.s, &r), c.kind) << what;
            if (c.kind != header_request) continue;
            rank_entry e;
            refusal why = {refused_none, 0};
            ASSERT_EQ(header_finish(&t.s, &r, &e, &why), c.refused == whole ? 1 : 0) << what;
            EXPECT_EQ(why.kind, c.refused) << what;
            if (c.refused != whole) {
                EXPECT_EQ(why.at, c.at) << what;
                continue;
            }
            EXPECT_EQ(std::string(e.name), c.name) << what;
            EXPECT_EQ(std::string(e.score), c.score) << what;
            EXPECT_EQ(stream_offset(&t.s), c.at) << what;
        }
    }
}

struct line_case {
    std::string text;
    entry_status st;
    std::string name, score;  // for a refusal: the rule, and the byte it names
    size_t next;              // offset of the next line
    refusal_kind refused;
};

// The first entry line of text, read as the list's reader reads it.
entry_status first_row(byte_stream *s, rank_entry *row, refusal *why)
{
    row_reader r;
    row_reader_start(&r, s);
    return read_entry_line(s, &r, row, why);
}

TEST(EntryLine, ReadsMarkerNameScoreAndNextLine)
{
    const std::string m = "\x81\x40";
    const std::string long_name = std::string(1000000, 'n');
    const entry_status R = entry_read, N = entry_none, X = entry_refused;
    const refusal_kind broken = refused_broken_row, lost = refused_lost_marker,
                       lone = refused_lone_cr, utf8 = refused_utf8, none = refused_none;
    const std::string w = "12\x88\xCA" + m;  // a written line's start
    const std::string utf8_row = "1\xE4\xBD\x8D\xE3\x80\x80";
    const line_case cases[] = {
        {"1\x88\xCA" + m + "Bob-500\r\nrest", R, "Bob", "500", 14, none},
        {"junk\r\n\r\n" + m + "A-1\r\n", R, "A", "1", 15, none},  // lines without a marker
        {m + "-\r\n", R, "", "", 5, none},                        // an empty row
        {m + "Bob-5\r", R, "Bob", "5", 8, none},                  // CR as the last byte
        {m + "Bob-5\r\r", R, "Bob", "5", 9, none},
        // Every line ends at its LF, less the CRs right before it.
        {m + "Bob-5\nX", R, "Bob", "5", 8, none},
        {m + "Bob-5\r\r\n", R, "Bob", "5", 10, none},
        {w + "Bob-5\n", R, "Bob", "5", 12, none},
        {m + "Jean-Luc-500\r\n", R, "Jean-Luc", "500", 16, none},
        {m + "Bob--5\r\n", R, "Bob", "-5", 10, none},
        {m + "A-+7\r\n", R, "A", "+7", 8, none},
        {m + "a-b-c-9\r\n", R, "a-b-c", "9", 11, none},
        {m + "x-y-abc\r\n", R, "x", "y-abc", 11, none},  // no number after any "-": the first
        {m + "a-b-\r\n", R, "a-b", "", 8, none},         // ends in "-": an empty score
        {m + "Jean-Luc-\r\n", R, "Jean-Luc", "", 13, none},
        {m + "A--\r\n", R, "A-", "", 7, none},
        {m + "-+-5\r\n", R, "-+", "5", 8, none},
        {m + "--9\r\n", R, "", "-9", 7, none},
        {m + "Bob\r\n" + m + "X-1\r\n", N, "", "", 0, none},  // no "-" before the line end
        {m + "\x81-5\r\n", R, "\x81", "5", 7, none},  // blind to double-byte characters
        {"\x81\x81\x40" "A-1\r\n", R, "A", "1", 8, none},  // a marker right after a lone lead byte
        {m + "a\xE4\xBD\x8D-5\r\n", R, "a\xE4\xBD\x8D", "5", 10, none},
        // A footer that holds the marker and a "-" is read as a row.
        {"\x8D\x58\x90\x56" + m + "2024-12-21\r\n", R, "2024-12", "21", 18, none},
        // The rank mark and the marker later in its line: the row is read.
        {"2\x88\xCAx" + m + "Jiro-8000\r\n", R, "Jiro", "8000", 17, none},
        {m + "Bob5\r\n", N, "", "", 0, none},
        {m + "Bob", N, "", "", 0, none},  // no "-" and no line end: the list's end
        {"Bob-5\r\n", N, "", "", 0, none},
        {"\x81", N, "", "", 0, none},
        {"", N, "", "", 0, none},
        // A NUL that text follows ends no line; one that only NULs follow ends the text.
        {std::string("\x81\0\x40" "A-1\r\n", 8), X, "", "", 1, refused_nul},
        {std::string("junk\0x", 6), X, "", "", 4, refused_nul},
        {std::string("\x81\x40" "A-1\r\0\nB", 9), X, "", "", 6, refused_nul},
        {std::string("\x81\x40" "A-1\r\0\0", 8), R, "A", "1", 6, none},
        {m + "A-1\r\n" + std::string("\0x", 2), R, "A", "1", 7, none},  // never met
        // A line that starts as a written line does and can't be read whole is broken; a
        // line that merely holds a marker is no entry line.
        {w + "Bob\r\n", X, "", "", 0, broken},
        {w + "Bob-5", X, "", "", 0, broken},
        {"junk\r\n" + w + "Bob-5", X, "", "", 6, broken},
        {"x-1\n" + w + "Bob", X, "", "", 4, broken},  // its line begins after the LF
        {"junk " + w + "Bob\r\n", N, "", "", 0, none},  // not at its line's start
        // A marker and a "-" with no line end: a row that lost its end, not the list's end.
        {m + "Bob-5", X, "", "", 0, broken},
        {"junk " + w + "Bob-5", X, "", "", 0, broken},
        {"x\r\n" + m + "B-1", X, "", "", 3, broken},
        {std::string("\x81\x40" "A-1\0\0", 7), X, "", "", 0, broken},
        {"Total" + m + "3 players\r\n", N, "", "", 0, none},
        {"1\x88\xCA" + m + m + "Bob\r\n", X, "", "", 0, broken},
        {"1" + m + "Bob\r\n", N, "", "", 0, none},  // no rank mark
        {w + "Bob-5\r", R, "Bob", "5", 12, none},    // its CR ends the text: read whole
        // Digits and the rank mark begin a written row, its marker lost or not.
        {"2\x88\xCA  Jiro-8000\r\n", X, "", "", 0, lost},
        {"junk\r\n2\x88\xCA  Jiro-8000\r\n" + m + "A-1\r\n", X, "", "", 6, lost},
        {"2\x88\xCA", X, "", "", 0, lost},
        {"2\x88", N, "", "", 0, none},
        // A CR followed by another byte, in the line of a row: before its marker or after.
        {m + "Bo\rb-5\r\n", X, "", "", 4, lone},
        {"x\ry" + m + "Bob-5\r\n", X, "", "", 1, lone},
        {"x\r" + m + "Bob-5\r\n", X, "", "", 1, lone},
        {m + "Bob-5\rX", X, "", "", 7, lone},
        {"x\ry\r\n" + m + "A-1\r\n", R, "A", "1", 12, none},  // a line passed over: not judged
        // A row as UTF-8 writes it: the file is UTF-8.
        {utf8_row + "Taro-9000\r\n", X, "", "", 0, utf8},
        {"junk\r\n12\xE4\xBD\x8Dx\r\n", X, "", "", 6, utf8},
        {"1\xE4\xBD\x8D" + m + "Taro-9000\r\n", X, "", "", 0, utf8},
        // Fields longer than their rows: the name keeps 255 bytes, the score 31.
        {m + long_name + "-" + std::string(50, '4') + "\r\n", R, std::string(255, 'n'),
         std::string(31, '4'), 1000000 + 55, none},
        {m + "a-" + long_name + "\r\n", R, "a", std::string(31, 'n'), 1000000 + 6, none},
        {m + "a-" + std::string(40, '1') + "x-" + std::string(40, '2') + "\r\n", R,
         "a-" + std::string(40, '1') + "x", std::string(31, '2'), 88, none},
        {m + "a--" + std::string(40, '3') + "\r\n", R, "a", "-" + std::string(30, '3'), 47, none},
    };
    for (size_t size : buffer_sizes) {
        for (const line_case &c : cases) {
            text_stream t(c.text, size);
            rank_entry row;
            refusal why = {refused_none, 0};
            const std::string what = c.text.substr(0, 40) + " @" + std::to_string(size);
            ASSERT_EQ(first_row(&t.s, &row, &why), c.st) << what;
            EXPECT_EQ(why.kind, c.refused) << what;
            if (c.st == entry_refused) {
                EXPECT_EQ(why.at, c.next) << what;
            }
            if (c.st != entry_read) continue;
            EXPECT_EQ(std::string(row.name), c.name) << what;
            EXPECT_EQ(std::string(row.score), c.score) << what;
            EXPECT_EQ(stream_offset(&t.s), c.next) << what;
        }
    }
}

TEST(ScoreValue, ConvertsLikeTheStandardConversionAndSaturates)
{
    const struct {
        const char *text;
        int32_t value;
    } cases[] = {
        {"500", 500},
        {"007", 7},
        {"", 0},
        {"abc", 0},
        {"-", 0},
        {"- 5", 0},
        {"+5", 5},
        {"  -12x", -12},
        {"\t\n\v\f\r 9", 9},
        {"5 6", 5},
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MAX},
        {"99999999999999999999999999999", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"-2147483649", INT32_MIN},
        {"-99999999999999999999999999999", INT32_MIN},
        {"0000000000000000000000000000042", 42},
    };
    for (const auto &c : cases) EXPECT_EQ(score_value(c.text), c.value) << c.text;
}

TEST(SjisFit, CutsOnlyOnCharacterBoundaries)
{
    const struct {
        const char *s;
        size_t max, fit;
    } cases[] = {
        {"abc", 2, 2},
        {"abc", 9, 3},
        {"a\x81\x40", 2, 1},
        {"a\x81\x40", 3, 3},
        {"\x9F\x40", 1, 0},
        {"\xE0\x40\xFC\x40", 3, 2},
        {"\x80\x40", 1, 1},  // 0x80 and 0xA0 to 0xDF are single-byte
        {"\xA0\xDF", 1, 1},
        {"\xFD\x40", 1, 1},
        {"ab\x81", 3, 3},    // a lead byte with nothing after it stands alone
        {"\x81\x81\x81", 2, 2},
    };
    for (const auto &c : cases) EXPECT_EQ(sjis_fit(c.s, strlen(c.s), c.max), c.fit) << c.s;
}

TEST(SetField, CutsFieldsToTheirWidthOnCharacterBoundaries)
{
    const std::string name = "a" + std::string(300, 'n');
    std::string wide = "a";
    for (int i = 0; i < 200; i++) wide += "\x82\xA0";
    const std::string score = std::string(40, '1');
    const std::string wide_score = "1" + std::string(29, 'x') + "\x82\xA0" + "22";  // straddles byte 31
    const struct {
        std::string name, score;
        size_t name_len, score_len;
    } cases[] = {
        {name, score, 255, 31},
        {wide, wide_score, 255, 30},
        {std::string(254, 'n') + "\x82\xA0", "1", 254, 1},
        {"", "", 0, 0},
    };
    for (const auto &c : cases) {
        rank_entry row;
        memset(&row, 0x55, sizeof row);
        set_field(row.name, sizeof row.name, {c.name.data(), c.name.data() + c.name.size()});
        set_field(row.score, sizeof row.score,
                  {c.score.data(), c.score.data() + c.score.size()});
        EXPECT_EQ(strlen(row.name), c.name_len);
        EXPECT_EQ(strlen(row.score), c.score_len);
        EXPECT_EQ(std::string(row.name), c.name.substr(0, c.name_len));
    }
}

TEST(FormatInt, WritesDecimalWithinTheBuffer)
{
    const struct {
        int32_t v;
        size_t cap;
        const char *text;
    } cases[] = {
        {0, 8, "0"},      {10, 8, "10"},  {-5, 8, "-5"},
        {INT32_MIN, 12, "-2147483648"}, {INT32_MAX, 11, "2147483647"},
        {INT32_MAX, 10, ""},  // no room for the NUL: nothing written
    };
    for (const auto &c : cases) {
        char out[16] = "junk";
        EXPECT_EQ(format_int(c.v, out, c.cap), strlen(c.text));
        EXPECT_STREQ(out, c.text);
    }
}

rank_table table_of(const std::vector<row_text> &rows)
{
    rank_table t;
    memset(&t, 0, sizeof t);
    for (size_t i = 0; i < rows.size(); i++) {
        strncpy(t.rows[i].name, rows[i].name.c_str(), sizeof t.rows[i].name - 1);
        strncpy(t.rows[i].score, rows[i].score.c_str(), sizeof t.rows[i].score - 1);
    }
    return t;
}

std::string format(rank_table t)
{
    static char out[rank_output_size];
    size_t n = format_ranked_list(&t, out, sizeof out);
    EXPECT_EQ(n, strlen(out));
    return std::string(out, n);
}

TEST(RankedList, WritesExactlyTenNumberedLines)
{
    // Spelled out byte for byte: the ground truth of the tests' ten_lines helper.
    const std::string m = rank_marks;
    EXPECT_EQ(format(table_of({{"Bob", "500"}, {"", ""}, {"Ann", "007"}})),
              "1" + m + "Bob-500\r\n" + "2" + m + "-\r\n" + "3" + m + "Ann-007\r\n" +
                  "4" + m + "-\r\n" + "5" + m + "-\r\n" + "6" + m + "-\r\n" + "7" + m +
                  "-\r\n" + "8" + m + "-\r\n" + "9" + m + "-\r\n" + "10" + m + "-\r\n");
}

TEST(RankedList, RefusesABufferThatCouldNotHoldTenLines)
{
    char out[2550];
    rank_table t = table_of({});
    EXPECT_EQ(format_ranked_list(&t, out, sizeof out), 0u);
    EXPECT_EQ(out[0], 0);
}

TEST(RankedList, CutsNamesSoNoLinePasses255Bytes)
{
    std::string wide;
    for (int i = 0; i < 127; i++) wide += "\x82\xA0";
    std::vector<row_text> rows(10, row_text{std::string(255, 'n'), std::string(31, '9')});
    rows[0] = {"a" + wide, std::string(31, '9')};   // 216 bytes of room: the cut falls mid-character
    rows[1] = {"a" + wide, "1"};                    // 246 bytes of room
    const std::string text = format(table_of(rows));
    std::vector<size_t> lengths;
    for (size_t start = 0, cr; (cr = text.find("\r\n", start)) != std::string::npos;
         start = cr + 2)
        lengths.push_back(cr + 2 - start);
    const std::vector<size_t> expected = {254, 254, 255, 255, 255, 255, 255, 255, 255, 255};
    EXPECT_EQ(lengths, expected);
}

TEST(RankedList, ReadsBackAsTheSameRows)
{
    std::string sjis = "\x93\xFA\x96\x7B";  // two double-byte characters
    const std::vector<std::vector<row_text>> tables = {
        {},
        {{"Bob", "500"}, {"Ann", "007"}, {"", ""}, {"Zed", "-3"}},
        {{"Jean-Luc", "500"}, {"-x", "+1"}, {"a-b-c", "0"}, {"Jean-Luc", ""}, {"a--", ""}},
        {{sjis, "1"}, {"\x81\x40" + sjis, "2"}, {std::string(200, 'x'), std::string(31, '7')}},
    };
    for (const auto &rows : tables) {
        const rank_table t = table_of(rows);
        text_stream read(format(t), 7);
        row_reader r;
        row_reader_start(&r, &read.s);
        for (int k = 0; k < rank_rows; k++) {
            rank_entry row;
            refusal why;
            ASSERT_EQ(read_entry_line(&read.s, &r, &row, &why), entry_read);
            EXPECT_STREQ(row.name, t.rows[k].name);
            EXPECT_STREQ(row.score, t.rows[k].score);
        }
        EXPECT_EQ(stream_peek(&read.s), -1);
    }
}

TEST(FindByteOrNul, FindsTheFirstHitAtEveryOffsetAndLength)
{
    // Every length and start up to a few words past a 32-byte block, the byte sought or a
    // NUL at every place, and bytes that differ from the one sought in a single bit.
    const struct {
        const char *what;
        const char *(*find)(const char *, const char *, char);
    } searches[] = {{"dispatched", find_byte_or_nul}, {"bytewise", find_byte_or_nul_bytewise}};
    for (const auto &search : searches) {
        for (char c : {'\r', '\x81', '-'}) {
            char buf[100];
            for (size_t i = 0; i < sizeof buf; i++) buf[i] = (char)(c ^ (1 << (i % 8)));
            for (size_t start = 0; start < 9; start++) {
                for (size_t len = 0; start + len <= 80; len++) {
                    for (int hit = -1; hit < (int)len; hit++) {
                        for (char at : {c, '\0'}) {
                            if (hit >= 0) buf[start + hit] = at;
                            const char *got = search.find(buf + start, buf + start + len, c);
                            const char *want = buf + start + (hit >= 0 ? hit : len);
                            ASSERT_EQ(got, want) << search.what << " start " << start << " len "
                                                 << len << " hit " << hit;
                            if (hit >= 0) buf[start + hit] = (char)(c ^ (1 << ((start + hit) % 8)));
                        }
                    }
                }
            }
        }
    }
}

// The row stops (a NUL, 0x81 before "@" or as the last byte, an LF before a digit or as the
// last byte) at every offset and length, against the rule read byte by byte.
TEST(FindRowStop, FindsTheFirstStopAtEveryOffsetAndLength)
{
    const struct {
        const char *what;
        int width;
    } searches[] = {{"AVX2", 32}, {"SSE2", 16}, {"bytewise", 0}};
    const auto expected = [](const char *p, const char *end) {
        for (; p < end; p++) {
            const int last = p + 1 == end;
            if (*p == 0 || (*p == '\x81' && (last || p[1] == '@')) ||
                (*p == '\n' && (last || (p[1] >= '0' && p[1] <= '9'))))
                break;
        }
        return p;
    };
    // Fillers of LFs followed by no digit, of Shift_JIS punctuation (0x81 and a trail byte),
    // of digits that start no line (text as it is: "- 12"), and of the two pairs that look
    // like stops and are none (0x81 before a digit, an LF before "@"), with one stop (or
    // near-miss) put at each place; a put past the buffer's end is cut there.
    const char *const fillers[] = {"\naaaa", "\x81" "B", "- 12\n-", "\x81" "7", "\n@"};
    const char *const puts[] = {"\x81@", "\x81", "\x81\x81@", "\x82@", "@", "", "\n5", "\n0",
                                "\n9", "\nx", "\n/", "\n:", "5", "\x80", "\x82"};
    for (const auto &search : searches) {
        for (const char *filler : fillers) {
            for (const char *put : puts) {
                const size_t put_len = put[0] ? strlen(put) : 1, period = strlen(filler);
                char buf[160];
                for (size_t i = 0; i < sizeof buf; i++) buf[i] = filler[i % period];
                for (size_t start = 0; start < 9; start++) {
                    for (size_t len = 0; start + len <= 150; len++) {
                        for (int hit = -1; hit < (int)len; hit++) {
                            char copy[160];
                            memcpy(copy, buf, sizeof copy);
                            if (hit >= 0) memcpy(copy + start + hit, put, put_len);
                            const char *b = copy + start, *e = copy + start + len;
                            ASSERT_EQ(find_row_stop_within(b, e, search.width), expected(b, e))
                                << search.what << " filler " << (int)period << " put \"" << put
                                << "\" start " << start << " len " << len << " hit " << hit;
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
