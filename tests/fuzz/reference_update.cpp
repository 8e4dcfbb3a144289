// SPDX-License-Identifier: MIT
// The plain model of the update, written from the format's rules: the text is cut into
// lines first, and each rule is a plain look at a whole line. Its readers are private here.
#include "reference_update.h"

#include <string.h>

#include <string>
#include <vector>

#include "rank_text.h"

namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// One line of the text: its bytes from start, up to its LF or the text's end.
struct line {
    size_t start;     // offset of its first byte
    std::string bytes;
    bool has_lf;      // an LF ends it; else the text does
};

std::vector<line> lines_of(const std::string &text, size_t from)
{
    std::vector<line> out;
    size_t p = from;
    while (p < text.size()) {
        const size_t lf = text.find('\n', p);
        if (lf == std::string::npos) {
            out.push_back({p, text.substr(p), false});
            break;
        }
        out.push_back({p, text.substr(p, lf - p), true});
        p = lf + 1;
    }
    return out;
}

// The first CR followed by a byte that is neither a CR nor an LF, in s (whose next byte, if
// any, is an LF); npos for none.
size_t lone_cr(const std::string &s)
{
    for (size_t i = 0; i + 1 < s.size(); i++)
        if (s[i] == '\r' && s[i + 1] != '\r') return i;
    return std::string::npos;
}

std::string without_end_crs(const std::string &s)
{
    size_t n = s.size();
    while (n > 0 && s[n - 1] == '\r') n--;
    return s.substr(0, n);
}

enum start_kind { other, row, rank, utf8 };

// How a line's bytes begin: digits, then the rank mark and the entry marker (a written row),
// the rank mark alone, or the rank mark as UTF-8 writes it.
start_kind start_of(const std::string &s)
{
    size_t d = 0;
    while (d < s.size() && is_digit(s[d])) d++;
    if (d == 0) return other;
    const std::string rest = s.substr(d);
    if (rest.compare(0, 4, "\x88\xCA\x81\x40") == 0) return row;
    if (rest.compare(0, 2, "\x88\xCA") == 0) return rank;
    if (rest.compare(0, 3, "\xE4\xBD\x8D") == 0) return utf8;
    return other;
}

bool is_plain_number(const std::string &s)
{
    size_t i = s.size() && (s[0] == '+' || s[0] == '-') ? 1 : 0;
    if (i == s.size()) return false;
    for (; i < s.size(); i++)
        if (!is_digit(s[i])) return false;
    return true;
}

rank_entry entry_of(const std::string &name, const std::string &score)
{
    rank_entry e;
    memset(&e, 0, sizeof e);
    set_field(e.name, sizeof e.name, {name.data(), name.data() + name.size()});
    set_field(e.score, sizeof e.score, {score.data(), score.data() + score.size()});
    return e;
}

reference_result refuse(reference_result r, refusal_kind kind, size_t at)
{
    r.ok = 0;
    r.why = {kind, (uint32_t)at};
    return r;
}

// A header line: its leading CRs skipped, empty when an LF comes next, else its bytes up to
// its LF less the CRs before it. Sets *field and *at (where it begins), or returns the
// refusal and its byte; a line the text's end cuts is refused_nul when a NUL that other text
// follows made that end.
refusal_kind header_field(const line &l, bool cut_by_nul, std::string *field, size_t *at)
{
    size_t p = 0;
    while (p < l.bytes.size() && l.bytes[p] == '\r') p++;
    *at = l.start + p;
    const std::string rest = l.bytes.substr(p);
    if (rest.empty() && l.has_lf) {
        field->clear();
        return refused_none;
    }
    const size_t cr = lone_cr(rest);
    if (cr != std::string::npos) {
        *at = l.start + p + cr;
        return refused_lone_cr;
    }
    if (!l.has_lf) {
        *at = l.start + l.bytes.size();
        return cut_by_nul ? refused_nul : refused_header;
    }
    *field = without_end_crs(rest);
    return refused_none;
}

}  // namespace

reference_result reference_update(const char *data, size_t size)
{
    reference_result r;
    memset(&r, 0, sizeof r);
    const std::string text(data, strnlen(data, size));
    // The text ends at its first NUL. When other text follows it, that end is no end the
    // host meant: whatever the reading finds only there (a line, the list's end) refuses.
    bool cut_by_nul = false;
    for (size_t i = text.size(); i < size; i++) cut_by_nul = cut_by_nul || data[i] != 0;

    // The first line: a finished list (in either encoding, after a byte-order mark), or the
    // start of a request.
    const bool bom = text.compare(0, 3, "\xEF\xBB\xBF") == 0;
    const size_t first = bom ? 3 : 0;
    std::vector<line> head = lines_of(text, first);
    if (head.empty() && !cut_by_nul) {  // nothing after the mark: not known
        r.list = 1;
        return r;
    }
    if (!head.empty()) {
        std::string s = head[0].bytes;
        size_t p = 0;
        while (p < s.size() && s[p] == '\r') p++;
        s = s.substr(p);
        size_t d = 0;
        while (d < s.size() && is_digit(s[d])) d++;
        const std::string marks = s.substr(d);
        const std::string sjis = "\x88\xCA\x81\x40", utf = "\xE4\xBD\x8D\xE3\x80\x80";
        if (d > 0 && (marks.compare(0, 4, sjis) == 0 || marks.compare(0, 6, utf) == 0)) {
            r.list = 1;
            return r;
        }
        // The text ends while the line may still become one: not known (unless a NUL that
        // text follows ended it: then it is a request cut short).
        if (!head[0].has_lf && !cut_by_nul && (s.empty() || (d == s.size()) ||
                                (d > 0 && (sjis.compare(0, marks.size(), marks) == 0 ||
                                           utf.compare(0, marks.size(), marks) == 0)))) {
            r.list = 1;
            return r;
        }
    }
    if (bom) return refuse(r, refused_utf8, 0);

    std::vector<line> lines = lines_of(text, 0);
    if (lines.empty()) return refuse(r, refused_nul, 0);
    std::string name, score;
    size_t at = 0;
    refusal_kind k = header_field(lines[0], cut_by_nul, &name, &at);
    if (k != refused_none) return refuse(r, k, at);
    if (lines.size() < 2) return refuse(r, cut_by_nul ? refused_nul : refused_header, text.size());
    k = header_field(lines[1], cut_by_nul, &score, &at);
    if (k != refused_none) return refuse(r, k, at);
    // A score line that begins as a written row: the host left its score out.
    if (start_of(score) != other) return refuse(r, refused_no_score, at);
    const rank_entry fresh = entry_of(name, score);
    const int32_t value = score_value(fresh.score);

    // The list: the rows read in the order of their lines, up to the tenth row (the new
    // entry, once it beats a row, takes one of the ten), and whether the text ends right
    // after the last of them.
    std::vector<rank_entry> rows;
    bool ends_after = false, beaten = false, text_seen = false, list_ended = false;
    size_t text_at = 0, i = 2;
    for (; i < lines.size() && rows.size() + (beaten ? 1 : 0) < rank_rows; i++) {
        const line &l = lines[i];
        const size_t nonblank = l.bytes.find_first_not_of('\r');
        if (!text_seen && nonblank != std::string::npos) {
            text_seen = true;
            text_at = l.start + nonblank;
        }
        const start_kind start = start_of(l.bytes);
        const size_t marker = l.bytes.find("\x81\x40");
        if (marker == std::string::npos) {
            if (!l.has_lf && cut_by_nul) return refuse(r, refused_nul, text.size());
            if (start == row || start == rank) return refuse(r, refused_lost_marker, l.start);
            if (start == utf8) return refuse(r, refused_utf8, l.start);
            continue;  // a line without a marker is passed over
        }
        if (start == utf8) return refuse(r, refused_utf8, l.start);
        // A lone CR before the marker (the marker is a byte after it too), or after it.
        const size_t cr = lone_cr(l.bytes);
        if (cr != std::string::npos) return refuse(r, refused_lone_cr, l.start + cr);
        if (!l.has_lf && cut_by_nul) return refuse(r, refused_nul, text.size());
        const std::string rest = l.bytes.substr(marker + 2);
        const bool ended = l.has_lf || (!rest.empty() && rest.back() == '\r');
        const std::string content = without_end_crs(rest);
        size_t dash = content.find('-');
        if (!ended || dash == std::string::npos) {
            // A row as written, or a marker and a "-" that lost their line end, is broken.
            if (start == row || start == rank || (!ended && dash != std::string::npos))
                return refuse(r, refused_broken_row, l.start);
            list_ended = true;
            break;  // a line that can't be read ends the list
        }
        size_t split = std::string::npos;
        for (size_t d = dash; d != std::string::npos; d = content.find('-', d + 1))
            if (is_plain_number(content.substr(d + 1))) {
                split = d;
                break;
            }
        if (split == std::string::npos) split = content.back() == '-' ? content.size() - 1 : dash;
        rows.push_back(entry_of(content.substr(0, split), content.substr(split + 1)));
        beaten = beaten || value > score_value(rows.back().score);
        // lines_of makes no empty line after a last LF: the text ends right after this row
        // when its line is the last.
        ends_after = i + 1 == lines.size();
    }
    // The reading came to the text's end, with room for more rows.
    if (!list_ended && i == lines.size() && rows.size() + (beaten ? 1 : 0) < rank_rows &&
        cut_by_nul)
        return refuse(r, refused_nul, text.size());
    if (rows.empty()) {
        if (text_seen) return refuse(r, refused_no_list, text_at);
        rows.push_back(fresh);
        r.placed = 1;
    }

    r.ok = 1;
    if (!r.placed) {
        r.listed = (int)rows.size();
        for (size_t k2 = 0; k2 < rows.size(); k2++) r.list_rows.rows[k2] = rows[k2];
        // Above the first row it beats; else after the rows, if the text ends right there.
        size_t place = 0;
        while (place < rows.size() && value <= score_value(rows[place].score)) place++;
        if (place < rows.size() || (ends_after && rows.size() < rank_rows)) {
            rows.insert(rows.begin() + (long)place, fresh);
            r.placed = (placed_rank)place + 1;
        }
    }
    if (rows.size() > rank_rows) rows.resize(rank_rows);
    for (size_t k2 = 0; k2 < rows.size(); k2++) r.table.rows[k2] = rows[k2];
    return r;
}
