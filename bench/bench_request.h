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

// A request of about mib MiB: the header, lines without an entry marker, and the list
// after them or, with list_first, before them.
inline std::string large_request(int mib, bool list_first)
{
    const std::string filler = std::string(126, 'x') + "\r\n";
    const size_t size = (size_t)mib << 20;
    std::string big = bench_header + (list_first ? entry_lines() : "");
    big.reserve(size + 512);
    while (big.size() + filler.size() + 400 < size) big += filler;
    if (!list_first) big += entry_lines();
    return big;
}

#endif
