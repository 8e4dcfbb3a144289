// SPDX-License-Identifier: MIT
// Requests as careless hosts write them: LF alone, a text-mode CR CR LF, a lone CR, a lost
// marker, UTF-8, a first game without a list, NUL bytes from fixed buffers, a forgotten
// score line, a last row without its line end. One table, each row with what the update
// must make of it: the rows and the place, a refusal by its rule, or a finished list left
// alone. The core, the run (natively and under Wine), the real program and the request
// check all read it.
#ifndef CARELESS_REQUESTS_H
#define CARELESS_REQUESTS_H

#include <string>
#include <vector>

#include "rank_read.h"
#include "ranking_text.h"

enum careless_outcome {
    goes_through,   // the list is rewritten with rows and the place
    refused,        // the request is refused by the rule named
    finished_list   // the file holds a finished list: nothing is touched
};

struct careless_case {
    const char *what;
    std::string request;
    careless_outcome outcome;
    refusal_kind rule;            // for a refusal
    placed_rank placed;           // for one that goes through
    std::vector<row_text> rows;   // its rows
};

// A list line k as a host might end it.
inline std::string row_line(int k, const std::string &name, const std::string &score,
                            const std::string &end)
{
    return std::to_string(k) + rank_marks + name + "-" + score + end;
}

// Ten rows P1 to P10, scores 10000 down to 1000, each line ended by end.
inline std::string ten_rows(const std::string &end)
{
    std::string text;
    for (int k = 1; k <= 10; k++)
        text += row_line(k, "P" + std::to_string(k), std::to_string(11000 - 1000 * k), end);
    return text;
}

// The rows P1 to P10 with the new entry inserted at place (1 to 10), the list cut to ten.
inline std::vector<row_text> ten_with(int place, const row_text &entry)
{
    std::vector<row_text> rows;
    for (int k = 1; k <= 10; k++) rows.push_back({"P" + std::to_string(k), std::to_string(11000 - 1000 * k)});
    rows.insert(rows.begin() + (place - 1), entry);
    rows.resize(10);
    return rows;
}

inline std::vector<careless_case> careless_requests()
{
    const std::string crlf = "\r\n", bom = "\xEF\xBB\xBF";
    const std::string utf8_rank = "\xE4\xBD\x8D", utf8_space = "\xE3\x80\x80";
    const std::string hanako_utf8 = "\xE8\x8A\xB1\xE5\xAD\x90";  // 花子 in UTF-8
    const std::string taro = row_line(1, "Taro", "9000", crlf);
    const row_text hanako = {"Hanako", "4200"};
    return {
        {"header ended by LF alone, rows by CR LF", "Hanako\n4200\n" + ten_rows(crlf),
         goes_through, refused_none, 7, ten_with(7, hanako)},
        {"the name line ended by LF alone", "Hanako\n4200\r\n" + taro, goes_through,
         refused_none, 2, {{"Taro", "9000"}, hanako}},
        {"a row ended by LF alone",
         "Hanako\r\n4200\r\n" + row_line(1, "Taro", "9000", "\n") + row_line(2, "Jiro", "8000", crlf),
         goes_through, refused_none, 3, {{"Taro", "9000"}, {"Jiro", "8000"}, hanako}},
        {"a text-mode host's CR CR LF", "Hanako\r\r\n4200\r\r\n" + row_line(1, "Taro", "9000", "\r\r\n"),
         goes_through, refused_none, 2, {{"Taro", "9000"}, hanako}},
        {"CR CR CR LF", "Hanako\r\r\r\n4200\r\r\r\n" + ten_rows("\r\r\r\n"), goes_through,
         refused_none, 7, ten_with(7, hanako)},
        {"LF alone everywhere, ten rows", "Hanako\n4200\n" + ten_rows("\n"), goes_through,
         refused_none, 7, ten_with(7, hanako)},
        {"LF alone at the very end", "Hanako\r\n4200\r\n" + row_line(1, "Taro", "9000", "\n"),
         goes_through, refused_none, 2, {{"Taro", "9000"}, hanako}},
        {"a CR alone at the very end", "Hanako\r\n4200\r\n" + row_line(1, "Taro", "9000", "\r"),
         goes_through, refused_none, 2, {{"Taro", "9000"}, hanako}},
        {"a lone CR in the header", "Hanako\r4200\r\n" + taro, refused, refused_lone_cr, 0, {}},
        {"a lone CR in a row", "Hanako\r\n4200\r\n1" + rank_marks + "Taro-90\r00\r\n", refused,
         refused_lone_cr, 0, {}},
        {"a row whose marker was lost",
         "Hanako\r\n4200\r\n" + taro + "2\x88\xCA  Jiro-8000\r\n", refused, refused_lost_marker,
         0, {}},
        {"a request in UTF-8",
         hanako_utf8 + "\r\n4200\r\n1" + utf8_rank + utf8_space + "Taro-9000\r\n", refused,
         refused_utf8, 0, {}},
        {"a request in UTF-8 with its byte-order mark", bom + "Hanako\r\n4200\r\n" + taro,
         refused, refused_utf8, 0, {}},
        {"a byte-order mark before a finished list", bom + ten_rows(crlf), finished_list,
         refused_none, 0, {}},
        {"a first game: the header and nothing after it", "Hanako\r\n4200\r\n", goes_through,
         refused_none, 1, {hanako}},
        {"a first game: the header and blank lines", "Hanako\r\n4200\r\n\r\n\n", goes_through,
         refused_none, 1, {hanako}},
        {"text after the header, but no row", "Hanako\r\n4200\r\nTaro 9000\r\n", refused,
         refused_no_list, 0, {}},
        {"a name holding E4 BD 8D", "Ha\xE4\xBD\x8Dnako\r\n4200\r\n" + taro, goes_through,
         refused_none, 2, {{"Taro", "9000"}, {"Ha\xE4\xBD\x8Dnako", "4200"}}},
        {"a UTF-8 name, read as bytes", hanako_utf8 + "\r\n4200\r\n" + taro, goes_through,
         refused_none, 2, {{"Taro", "9000"}, {hanako_utf8, "4200"}}},
        {"a row that ends in \"-\"", "Hanako\r\n4200\r\n" + row_line(1, "Jean-Luc", "", crlf),
         goes_through, refused_none, 1, {hanako, {"Jean-Luc", ""}}},
        // A C host's fixed buffers: NUL bytes anywhere but a run at the very end are no end.
        {"a name written from a fixed buffer",
         "Ann" + std::string(13, '\0') + "\r\n100\r\n" + taro, refused, refused_nul, 0, {}},
        {"a NUL inside the score", "Hanako\r\n42" + std::string(2, '\0') + "\r\n" + taro, refused,
         refused_nul, 0, {}},
        {"a NUL between the header and the list",
         "Hanako\r\n4200\r\n" + std::string(1, '\0') + ten_rows(crlf), refused, refused_nul, 0, {}},
        {"a NUL between two rows",
         "Hanako\r\n4200\r\n" + taro + std::string(1, '\0') + row_line(2, "Jiro", "8000", crlf),
         refused, refused_nul, 0, {}},
        {"a NUL and text after the tenth row",
         "Hanako\r\n4200\r\n" + ten_rows(crlf) + std::string(1, '\0') + "junk", goes_through,
         refused_none, 7, ten_with(7, hanako)},
        {"a run of NULs at the end",
         "Hanako\r\n4200\r\n" + taro + std::string(64, '\0'), goes_through, refused_none, 2,
         {{"Taro", "9000"}, hanako}},
        {"the score line forgotten", "Hanako\r\n" + taro + row_line(2, "Jiro", "8000", crlf),
         refused, refused_no_score, 0, {}},
        {"a last row with its marker and \"-\" but no line end",
         "Hanako\r\n4200\r\n" + taro + "\x81\x40" "B-1", refused, refused_broken_row, 0, {}},
        {"a last line with its marker but no \"-\" and no line end",
         "Hanako\r\n4200\r\n" + taro + "\x81\x40" "total", goes_through, refused_none, 0,
         {{"Taro", "9000"}}},
    };
}

#endif
