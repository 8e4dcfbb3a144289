// Building ranking file bytes for tests.
#ifndef RANKING_TEXT_H
#define RANKING_TEXT_H

#include <string>
#include <vector>

// An entry line as the updater writes it: number, rank mark, entry marker, name-score, CR LF.
inline std::string entry_line_text(int k, const std::string &name, const std::string &score)
{
    return std::to_string(k) + "\x88\xCA\x81\x40" + name + "-" + score + "\r\n";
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

// Ten rows named p1, p2, ... with the given scores; rows past the scores are empty.
inline std::vector<row_text> scored_rows(const std::vector<int> &scores)
{
    std::vector<row_text> rows;
    for (size_t i = 0; i < scores.size(); i++)
        rows.push_back({"p" + std::to_string(i + 1), std::to_string(scores[i])});
    return rows;
}

#endif
