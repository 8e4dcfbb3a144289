// SPDX-License-Identifier: MIT
// Benchmark of the updater under Wine, printed as ratios: one ten-line update against
// starting a trivial Windows program, a 64 MiB request against a Windows program that only
// reads it, and check.exe's start (a wrong launch word: one line said) against a trivial
// console program. Every program is built as the updater is and started with CreateProcessA,
// as the host starts it.   Usage: wine_bench WORD DIR RUNS
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench_request.h"
#include "spawn.h"
#include "win_clock.h"

namespace {

void write_bytes(const std::string &path, const std::string &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fclose(f) != 0) {
        perror(path.c_str());
        exit(1);
    }
}

double timed(const std::string &program, const std::string &dir, const std::string &text,
             int code = 0)
{
    double start = now_ms();
    if (run_program(program, dir, text) != code) {
        fprintf(stderr, "%s failed\n", program.c_str());
        exit(1);
    }
    return now_ms() - start;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// This build's updater over the baseline's, medians of rounds each, taking turns at going
// first: the file is written anew before every run.
double head_to_head(const std::string &file, const std::string &request, int rounds,
                    const std::string &dir, const std::string &word)
{
    std::vector<double> ours, theirs;
    for (int i = 0; i < rounds; i++) {
        for (int turn = 0; turn < 2; turn++) {
            write_bytes(file, request);
            const bool first = (turn + i) % 2 == 0;
            (first ? ours : theirs)
                .push_back(timed(first ? "ranking.exe" : "ranking-baseline.exe", dir,
                                 word + " bench-score.txt"));
        }
    }
    return median(ours) / median(theirs);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: wine_bench WORD DIR RUNS\n");
        return 2;
    }
    const std::string word = argv[1], dir = argv[2];
    const int runs = atoi(argv[3]);
    const std::string request = bench_header + entry_lines();
    const std::string file = dir + "\\bench-score.txt";

    std::vector<double> update, trivial;
    for (int i = 0; i < runs; i++) {
        write_bytes(file, request);
        update.push_back(timed("ranking.exe", dir, word + " bench-score.txt"));
        trivial.push_back(timed("trivial_win32.exe", dir, ""));
    }
    printf("one ten-line update against a trivial Windows program (median of %d)\n", runs);
    printf("  update / trivial start = %.3fx   (goal: at most 1.15x)\n",
           median(update) / median(trivial));

    for (filler_text text : {filler_ascii, filler_japanese}) {
        const std::string big = large_request(64, false, text);
        std::vector<double> up, reading;
        for (int i = 0; i < 9; i++) {
            write_bytes(file, big);
            reading.push_back(timed("read_only_win32.exe", dir, word + " bench-score.txt"));
            up.push_back(timed("ranking.exe", dir, word + " bench-score.txt"));
        }
        printf("a 64 MiB request of %s lines against a program that only reads it (median of 9)\n",
               filler_words(text));
        printf("  update / read-only = %.3fx   (goal: at most 1.5x)\n", median(up) / median(reading));
        // Head to head with another build's updater, when the bench was given one.
        if (GetFileAttributesA("ranking-baseline.exe") != INVALID_FILE_ATTRIBUTES) {
            printf("  head to head with ranking-baseline.exe: this build / it = %.3fx\n",
                   head_to_head(file, big, 9, dir, word));
        }
    }
    if (GetFileAttributesA("ranking-baseline.exe") != INVALID_FILE_ATTRIBUTES) {
        printf("one ten-line update head to head with ranking-baseline.exe (median of %d)\n", runs);
        printf("  this build / it = %.3fx\n", head_to_head(file, request, runs, dir, word));
    }

    std::vector<double> check, console;
    for (int i = 0; i < runs; i++) {
        check.push_back(timed("check.exe", dir, "update notthisword bench-score.txt", 1));
        console.push_back(timed("trivial_console_win32.exe", dir, ""));
    }
    printf("check.exe's start against a trivial console program (median of %d)\n", runs);
    printf("  check / trivial console start = %.3fx   (goal: under 1.2x)\n",
           median(check) / median(console));
    DeleteFileA(file.c_str());
    DeleteFileA((file + ".sys").c_str());
    return 0;
}
