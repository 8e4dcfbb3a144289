// SPDX-License-Identifier: MIT
// Building ranking file bytes for tests.
#ifndef RANKING_TEXT_H
#define RANKING_TEXT_H

#include <string>
#include <vector>

// The rank mark and the entry marker, as every written line carries them after its number.
const std::string rank_marks = "\x88\xCA\x81\x40";

// An entry line as the updater writes it: number, rank mark, entry marker, name-score, CR LF.
inline std::string entry_line_text(int k, const std::string &name, const std::string &score)
{
    return std::to_string(k) + rank_marks + name + "-" + score + "\r\n";
}

struct row_text {
    std::string name;
    std::string score;
};

// The request: name line, score line, then one entry line per row, numbered from 1.
inline std::string request_text(const std::string &name, const std::string &score,
                                const std::vector<row_text> &rows)
{
    std::string text = name + "\r\n" + score + "\r\n";
    for (size_t i = 0; i < rows.size(); i++)
        text += entry_line_text((int)i + 1, rows[i].name, rows[i].score);
    return text;
}

// The ten lines the updater writes for these rows; rows past them are empty.
inline std::string ten_lines(const std::vector<row_text> &rows)
{
    std::string text;
    for (int k = 1; k <= 10; k++) {
        const row_text r = k <= (int)rows.size() ? rows[k - 1] : row_text{"", ""};
        text += entry_line_text(k, r.name, r.score);
    }
    return text;
}

// Ten rows named p1, p2, ... with the given scores; rows past the scores are empty.
inline std::vector<row_text> scored_rows(const std::vector<int> &scores)
{
    std::vector<row_text> rows;
    for (size_t i = 0; i < scores.size(); i++)
        rows.push_back({"p" + std::to_string(i + 1), std::to_string(scores[i])});
    return rows;
}

#endif
