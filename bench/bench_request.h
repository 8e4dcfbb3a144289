// SPDX-License-Identifier: MIT
// The requests the benchmarks time: the header, ten entry lines, and large requests of lines
// without an entry marker around them.
#ifndef BENCH_REQUEST_H
#define BENCH_REQUEST_H

#include <stddef.h>

#include <string>

const std::string bench_header = "Newcomer\r\n777\r\n";

// Ten written entry lines, scores from 950 down.
inline std::string entry_lines()
{
    std::string s;
    for (int k = 1; k <= 10; k++)
        s += std::to_string(k) + "\x88\xCA\x81\x40player" + std::to_string(k) + "-" +
             std::to_string(1000 - 50 * k) + "\r\n";
    return s;
}

// The text of a large request's other lines: plain ASCII, Japanese prose in Shift_JIS (kanji,
// kana, and the 0x81 lead byte of its punctuation, the entry marker's lead byte), or Shift_JIS
// punctuation alone, 0x81 every other byte. None holds an entry marker.
enum filler_text { filler_ascii, filler_japanese, filler_punctuation };

inline std::string filler_line(filler_text text)
{
    switch (text) {
    case filler_ascii:  // as real text is: words, spaces, a dash and digits
        return "a line of junk without a marker, ranked by nobody - 12345, on 2024-12-21 at 10:30\r\n";
    case filler_japanese:  // 今日はとても良い天気です、明日もきっと晴れるでしょう。ゲームの記録を更新しました。
        return "\x8D\xA1\x93\xFA\x82\xCD\x82\xC6\x82\xC4\x82\xE0\x97\xC7\x82\xA2\x93\x56\x8B\x43\x82\xC5\x82\xB7\x81\x41\x96\xBE\x93\xFA\x82\xE0\x82\xAB\x82\xC1\x82\xC6\x90\xB0\x82\xEA\x82\xE9\x82\xC5\x82\xB5\x82\xE5\x82\xA4\x81\x42\x83\x51\x81\x5B\x83\x80\x82\xCC\x8B\x4C\x98\x5E\x82\xF0\x8D\x58\x90\x56\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81\x42\r\n";
    case filler_punctuation:  // 「、。・：；？！」『、。』【・ー】〈、。〉《…‥》
        return "\x81\x75\x81\x41\x81\x42\x81\x45\x81\x46\x81\x47\x81\x48\x81\x49\x81\x76\x81\x77\x81\x41\x81\x42\x81\x78\x81\x79\x81\x45\x81\x5B\x81\x7A\x81\x71\x81\x41\x81\x42\x81\x72\x81\x73\x81\x63\x81\x64\x81\x74\r\n";
    }
    return "\r\n";
}

inline const char *filler_words(filler_text text)
{
    switch (text) {
    case filler_ascii:
        return "ASCII";
    case filler_japanese:
        return "Japanese";
    case filler_punctuation:
        return "punctuation";
    }
    return "";
}

// A request of about mib MiB: the header, lines of text without an entry marker, and the
// list after them or, with list_first, before them.
inline std::string large_request(int mib, bool list_first, filler_text text = filler_ascii)
{
    const std::string filler = filler_line(text);
    const size_t size = (size_t)mib << 20;
    std::string big = bench_header + (list_first ? entry_lines() : "");
    big.reserve(size + 512);
    while (big.size() + filler.size() + 400 < size) big += filler;
    if (!list_first) big += entry_lines();
    return big;
}

#endif
