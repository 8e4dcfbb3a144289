// SPDX-License-Identifier: MIT
// The merge and the update as tables of requests, each read through every buffer size.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "careless_requests.h"
#include "rank_update.h"
#include "ranking_text.h"
#include "text_stream.h"

namespace {

struct merge_result {
    bool ok;
    bool list;           // the first line showed a finished list
    refusal_kind why;    // the rule that refused it
    placed_rank placed;
    std::vector<std::string> names;   // rows 1 to 10
    std::vector<std::string> scores;
    std::string output;
    uint64_t read;  // how far the stream was read
};

// Field by field, so a failure shows where two updates differ.
void expect_same(const merge_result &a, const merge_result &b, const std::string &label)
{
    EXPECT_EQ(a.ok, b.ok) << label;
    EXPECT_EQ(a.list, b.list) << label;
    EXPECT_EQ(a.why, b.why) << label;
    EXPECT_EQ(a.placed, b.placed) << label;
    EXPECT_EQ(a.names, b.names) << label;
    EXPECT_EQ(a.scores, b.scores) << label;
    EXPECT_EQ(a.output, b.output) << label;
    EXPECT_EQ(a.read, b.read) << label << ": read this far";
}

merge_result update_at(const std::string &request, size_t buffer_size)
{
    static rank_update u;
    memset(&u, 0x55, sizeof u);  // the update must not rely on cleared memory
    text_stream t(request, buffer_size);
    merge_result r;
    r.list = header_classify(&t.s, &u.header) == header_list;
    r.ok = !r.list && update_ranking(&t.s, &u);
    r.why = r.ok || r.list ? refused_none : u.why.kind;
    r.placed = r.ok ? u.placed : 0;
    // How far a refused or finished text was read depends on the buffer: only an update's
    // reading is held to its end.
    r.read = r.ok ? stream_offset(&t.s) : 0;
    if (r.ok) {
        for (const rank_entry &row : u.table.rows) {
            r.names.push_back(row.name);
            r.scores.push_back(row.score);
        }
        r.output.assign(u.output, u.output_len);
    }
    return r;
}

// The update of request, which must come out the same through every buffer size.
merge_result update(const std::string &request)
{
    const merge_result whole = update_at(request, 1 << 20);
    for (size_t size : buffer_sizes)
        expect_same(update_at(request, size), whole,
                    "buffer " + std::to_string(size) + ", request " + request.substr(0, 40));
    return whole;
}

// The names p1, p2, ... for the given row numbers, and "new" for 0.
std::vector<std::string> names(const std::vector<int> &ids)
{
    std::vector<std::string> v;
    for (int id : ids) v.push_back(id == 0 ? "new" : "p" + std::to_string(id));
    while (v.size() < 10) v.push_back("");
    return v;
}

struct merge_case {
    const char *what;
    std::string request;
    placed_rank placed;
    std::vector<int> rows;  // expected rows as ids (see names)
};

const std::vector<int> ten = {900, 800, 700, 600, 500, 400, 300, 200, 100, 50};

TEST(Merge, PlacesTheNewEntryAboveTheFirstLineItBeats)
{
    const std::string blank_tail = request_text("new", "1", scored_rows({30, 20, 10})) + "\r\n";
    std::string eleven = request_text("new", "1", scored_rows({900, 800, 700, 600, 500, 400,
                                                               300, 200, 100, 50, 40}));
    const merge_case cases[] = {
        {"beats the first of ten", request_text("new", "1000", scored_rows(ten)), 1,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"ties the tenth", request_text("new", "50", scored_rows(ten)), 0,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"beats only the tenth", request_text("new", "51", scored_rows(ten)), 10,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 0}},
        {"below all three", request_text("new", "5", scored_rows({30, 20, 10})), 4,
         {1, 2, 3, 0}},
        {"below all nine", request_text("new", "1", scored_rows({9, 8, 7, 6, 5, 4, 3, 2, 2})),
         10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0}},
        {"below the first ten of eleven", eleven + "junk without a dash\r\n", 0,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"no list: the text ends after the score line", request_text("new", "5", {}), 1, {0}},
        {"text after the last line", blank_tail, 0, {1, 2, 3}},
        {"equal scores keep the listed entry above",
         request_text("new", "500", scored_rows({500, 500})), 3, {1, 2, 0}},
        {"unsorted lines are taken in their order",
         request_text("new", "60", scored_rows({10, 90, 50, 70})), 1, {0, 1, 2, 3, 4}},
        {"a marker-led line that is no written line ends the list",
         request_text("new", "5", scored_rows({90})) + "\x81\x40nodash\r\n" +
             entry_line_text(3, "p3", "1"),
         0, {1}},
        {"a footer holding the ideographic space ends the list",
         request_text("new", "5", scored_rows({90})) + "Total\x81\x40one player\r\n", 0, {1}},
        {"a broken line past the tenth row is never read", eleven + "12\x88\xCA\x81\x40x", 0,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"a line whose CR ends the text", request_text("new", "5", scored_rows({90})).substr(
                                               0, request_text("new", "5", scored_rows({90}))
                                                          .size() - 1),
         2, {1, 0}},
        {"negative scores compare as signed", request_text("new", "-5",
                                                           scored_rows({-1, -10, -20})),
         2, {1, 0, 2, 3}},
    };
    for (const merge_case &c : cases) {
        merge_result r = update(c.request);
        ASSERT_TRUE(r.ok) << c.what;
        EXPECT_EQ(r.placed, c.placed) << c.what;
        EXPECT_EQ(r.names, names(c.rows)) << c.what;
    }
}

// Every request a careless host writes is read as meant or refused by its rule; none loses
// a row, a score or the player's result.
TEST(Update, ReadsWhatCarelessHostsWriteAsMeantOrRefusesIt)
{
    for (const careless_case &c : careless_requests()) {
        const merge_result r = update(c.request);
        EXPECT_EQ(r.list, c.outcome == finished_list) << c.what;
        EXPECT_EQ(r.ok, c.outcome == goes_through) << c.what;
        EXPECT_EQ(r.why, c.rule) << c.what;
        if (c.outcome != goes_through) continue;
        EXPECT_EQ(r.placed, c.placed) << c.what;
        EXPECT_EQ(r.output, ten_lines(c.rows)) << c.what;
    }
}

// A written line that can't be read whole would lose every row after it, and the new entry:
// the request is refused instead, however the text goes on.
TEST(Merge, RefusesAListWhoseWrittenLineCannotBeRead)
{
    const std::string head = request_text("New", "50", scored_rows({9000}));
    for (const std::string &broken : {std::string("2\x88\xCA\x81\x40Ken-100"),
                                      std::string("2\x88\xCA\x81\x40nodash\r\n") +
                                          entry_line_text(3, "p3", "1"),
                                      std::string("junk\r\n2\x88\xCA\x81\x40Ken")}) {
        EXPECT_FALSE(update(head + broken).ok) << broken;
        EXPECT_FALSE(update("\r\n500\r\n" + broken).ok) << broken;
    }
}

TEST(Merge, EmptyRowsCountAsZero)
{
    std::vector<row_text> rows = scored_rows({30, 20, 10});
    rows.resize(10, row_text{"", ""});
    const struct {
        const char *score;
        placed_rank placed;
        std::vector<int> rows;
    } cases[] = {
        {"5", 4, {1, 2, 3, 0}},
        {"0", 0, {1, 2, 3}},
        {"-3", 0, {1, 2, 3}},
    };
    for (const auto &c : cases) {
        merge_result r = update(request_text("new", c.score, rows));
        EXPECT_EQ(r.placed, c.placed) << c.score;
        EXPECT_EQ(r.names, names(c.rows)) << c.score;
    }
}

TEST(Merge, KeepsScoreTextsByteForByte)
{
    merge_result r = update(request_text("new", " +0042", {{"a", "007"}, {"b", "0x10"}}));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.placed, 1);
    const std::vector<std::string> scores = {" +0042", "007", "0x10", "", "", "", "", "", "", ""};
    EXPECT_EQ(r.scores, scores);
}

TEST(Merge, ValuesTheNewScoreAsItIsStoredAfterTheCut)
{
    // 31 zeros fit; the 9 after them is cut off, so the stored score is worth 0.
    const std::string score = std::string(31, '0') + "9";
    merge_result r = update(request_text("new", score, scored_rows({5, 3, 1})));
    EXPECT_EQ(r.placed, 4);
    EXPECT_EQ(r.scores[3], std::string(31, '0'));
}

TEST(Merge, RowsHoldWhatTheirLinesShow)
{
    // 255 + 31 bytes don't fit on line 10 (at most 255 bytes with "10", the marks, "-" and
    // CR LF): the row keeps the 215 bytes of name that the line shows.
    const std::string name(255, 'n'), score(31, '1');
    const std::vector<row_text> nine = scored_rows({9, 9, 9, 9, 9, 9, 9, 9, 9});
    merge_result r = update(request_text(name, score, nine));
    ASSERT_EQ(r.placed, 1);
    EXPECT_EQ(r.names[0], name.substr(0, 216));
    r = update(request_text(name, "-" + score.substr(1), nine));
    ASSERT_EQ(r.placed, 10);
    EXPECT_EQ(r.names[9], name.substr(0, 215));
    EXPECT_EQ(r.output.substr(r.output.size() - 255 + 2 + 4, 215), name.substr(0, 215));
}

TEST(Merge, RefusesARequestWithoutItsHeader)
{
    for (const std::string &request : {std::string(""), std::string("Bob\r\n500"),
                                       std::string("Bob\r"), std::string("\r\r\r")})
        EXPECT_FALSE(update(request).ok) << request;
}

TEST(Update, RenumbersTheListAndDropsTheHeader)
{
    const std::string request = "Eve\r\n250\r\n" + entry_line_text(5, "Ann", "300") +
                                entry_line_text(3, "Bob", "200") + entry_line_text(9, "Cy", "100");
    merge_result r = update(request);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.placed, 2);
    EXPECT_EQ(r.output, ten_lines({{"Ann", "300"}, {"Eve", "250"}, {"Bob", "200"}, {"Cy", "100"}}));
}

// A header line the player left empty is an empty field: the line after it stays a row of
// the list, and no field holds the LF that began its line.
TEST(Update, AnEmptyHeaderLineSwallowsNoRow)
{
    const std::string taro = entry_line_text(1, "\x88\xCA\x81\x40Taro", "9000");
    const struct {
        std::string request;
        placed_rank placed;
        std::vector<row_text> rows;
    } cases[] = {
        {"\r\n500\r\n" + taro, 2, {{"\x88\xCA\x81\x40Taro", "9000"}, {"", "500"}}},
        {"Bob\r\n\r\n" + taro, 2, {{"\x88\xCA\x81\x40Taro", "9000"}, {"Bob", ""}}},
        {"\r\n\r\n" + entry_line_text(1, "p1", "5"), 2, {{"p1", "5"}, {"", ""}}},
    };
    for (const auto &c : cases) {
        merge_result r = update(c.request);
        ASSERT_TRUE(r.ok) << c.request;
        EXPECT_EQ(r.placed, c.placed) << c.request;
        EXPECT_EQ(r.output, ten_lines(c.rows)) << c.request;
    }
}

TEST(Update, ReadsNothingPastTheTenthRow)
{
    // The byte after the tenth row's line is never needed, nor anything after it.
    const std::string list = request_text("new", "1", scored_rows(ten));
    const std::string tail = std::string(100000, 'x') + "\r\n" + entry_line_text(11, "late", "9");
    for (const std::string &request : {list, list + tail}) {
        merge_result r = update(request);
        EXPECT_EQ(r.placed, 0);
        EXPECT_EQ(r.read, list.size());
    }
    // A new entry that takes the first row leaves the tenth line unread.
    const std::string beaten = request_text("new", "1000", scored_rows(ten));
    EXPECT_EQ(update(beaten + tail).read,
              beaten.size() - entry_line_text(10, "p10", "50").size());
}

TEST(Update, WritesNothingWhenAReadFailsBeforeTheMergeHasItsRows)
{
    const std::string request = request_text("new", "5", scored_rows({30, 20, 10}));
    for (size_t good = 0; good <= request.size(); good++) {
        // The first good bytes arrive, then the read fails (even once all have come: the
        // end of the text is not known then).
        text_stream t(request.substr(0, good), 3);
        t.fails_at_end = true;
        static rank_update u;
        EXPECT_EQ(classify_and_update(&t.s, &u), 0) << good;
    }
}

}  // namespace
