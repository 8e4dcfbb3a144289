// SPDX-License-Identifier: MIT
// Native benchmark of the ranking updater, printed as ratios against anchors run side by
// side in the same run:
//  1. one ten-line update against starting a trivial program, and against the least work a
//     safe update needs (safe_update), in memory (tmpfs) and on disk;
//  2. large requests (64, 128, 256 MiB of ASCII lines; 256 MiB of Japanese text and of
//     Shift_JIS punctuation) against cat reading the same file, in memory and on disk, with
//     the growth per doubling; the peak memory of the 256 MiB update;
//  3. a list that comes first, followed by 256 MiB of other lines, against the ten-line
//     request alone;
//  4. given another build's program (BASELINE), the same updates head to head with it, each
//     program in turn.
// Usage: ranking_bench BIN_DIR WORD MEM_DIR DISK_DIR [RUNS [BASELINE]]
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench_request.h"

extern char **environ;

namespace {

double now_s()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// Runs argv with its output thrown away.
double timed_run(std::vector<std::string> args)
{
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    double start = now_s();
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        perror(argv[0]);
        exit(1);
    }
    int status;
    waitpid(pid, &status, 0);
    double took = now_s() - start;
    posix_spawn_file_actions_destroy(&actions);
    return took;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void write_bytes(const std::string &path, const std::string &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fclose(f) != 0) {
        perror(path.c_str());
        exit(1);
    }
}

// Copies the file from to to inside the kernel, so this process never holds a large
// request in memory while it starts the programs (a child started with posix_spawn counts
// its parent's memory in its own peak until it runs its program).
void copy_file(const std::string &from, const std::string &to)
{
    int in = open(from.c_str(), O_RDONLY), out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0) {
        perror("copy");
        exit(1);
    }
    while (copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0) > 0) {
    }
    close(in);
    close(out);
}


// Makes file another name of master's: an update that replaces file then frees nothing, since
// master still holds the old bytes, so what is timed is the program's own cost, as cat's is.
void link_file(const std::string &master, const std::string &file)
{
    unlink(file.c_str());
    if (link(master.c_str(), file.c_str()) != 0) {
        perror("link");
        exit(1);
    }
}


struct programs {
    std::string ranking, trivial, safe, peak, word;
};

// The peak resident memory, in KiB, of one run of args, taken by the peak_rss helper.
long peak_kib(const programs &p, const std::vector<std::string> &args)
{
    std::string command = p.peak;
    for (const std::string &a : args) command += " '" + a + "'";
    FILE *out = popen(command.c_str(), "r");
    long kib = -1;
    if (!out || fscanf(out, "%ld", &kib) != 1) kib = -1;
    if (out) pclose(out);
    return kib;
}

// Median seconds of one update of request and of one run of each anchor, taken in turns.
void one_update(const programs &p, const std::string &file, int runs, double *update,
                double *trivial, double *safe)
{
    const std::string request = bench_header + entry_lines();
    std::vector<double> u, t, s;
    for (int i = 0; i < runs; i++) {
        // Which goes first changes every run: a program that follows another's flushes
        // would otherwise always find the disk in the same state.
        for (int turn = 0; turn < 2; turn++) {
            write_bytes(file, request);
            if ((turn + i) % 2 == 0)
                u.push_back(timed_run({p.ranking, p.word, file}));
            else
                s.push_back(timed_run({p.safe, file}));
        }
        t.push_back(timed_run({p.trivial}));
    }
    *update = median(u);
    *trivial = median(t);
    *safe = median(s);
}

// Median seconds of the update of a mib MiB request and of an anchor reading the same file
// (cat, or the least safe update reading only its head), each over a name linked to one
// master, so that the update's replace frees nothing; and of the least safe update and the
// update over copies of it, each freeing its old file as it replaces it. The update's peak
// memory and the trivial program's.
struct large_cost {
    double update, anchor, safe, update_copied;
    long peak, trivial_peak;
};

large_cost large_update(const programs &p, const std::string &file, int mib, bool list_first,
                        filler_text text = filler_ascii)
{
    const std::string master = file + ".master";
    write_bytes(master, large_request(mib, list_first, text));
    std::vector<double> u, a, s, c;
    for (int i = 0; i < 5; i++) {
        link_file(master, file);
        if (list_first)
            a.push_back(timed_run({p.safe, file, "--head"}));
        else
            a.push_back(timed_run({"/bin/cat", file}));
        link_file(master, file);
        u.push_back(timed_run({p.ranking, p.word, file}));
        copy_file(master, file);
        s.push_back(timed_run({p.safe, file}));
        copy_file(master, file);
        c.push_back(timed_run({p.ranking, p.word, file}));
    }
    link_file(master, file);
    large_cost cost = {median(u), median(a), median(s), median(c),
                       peak_kib(p, {p.ranking, p.word, file}), peak_kib(p, {p.trivial})};
    unlink(file.c_str());
    unlink(master.c_str());
    return cost;
}

// Median seconds of each of two programs updating the same file, the two in turn (which goes
// first changes every run), with the file made afresh before each update as another name of
// master's (so neither's replace frees the old bytes).
void head_to_head(const std::string &a, const std::string &b, const std::string &word,
                  const std::string &file, const std::string &master, int runs, double *ta,
                  double *tb)
{
    std::vector<double> x, y;
    for (int i = 0; i < runs; i++) {
        for (int turn = 0; turn < 2; turn++) {
            link_file(master, file);
            const bool first = (turn + i) % 2 == 0;
            (first ? x : y).push_back(timed_run({first ? a : b, word, file}));
        }
    }
    *ta = median(x);
    *tb = median(y);
}

// The updates of the bench, head to head with another build's program.
void against_baseline(const programs &p, const std::string &baseline, const std::string &mem,
                      const std::string &disk, int runs)
{
    printf("\nhead to head with %s (this build / it, medians)\n", baseline.c_str());
    const struct {
        const char *what;
        std::string request;
        int runs;
    } cases[] = {
        {"one ten-line update", bench_header + entry_lines(), runs},
        {"256 MiB, the list at its end", large_request(256, false), 7},
        {"256 MiB Japanese, list at end", large_request(256, false, filler_japanese), 7},
        {"the list first, then 256 MiB", large_request(256, true), 7},
    };
    for (const auto &c : cases) {
        for (const std::string &file : {mem, disk}) {
            const std::string master = file + ".master";
            write_bytes(master, c.request);
            double a, b;
            head_to_head(p.ranking, baseline, p.word, file, master, c.runs, &a, &b);
            printf("  %-30s %-7s %.3fx\n", c.what, file == mem ? "memory" : "disk", a / b);
            unlink(master.c_str());
        }
    }
    const std::string file = mem;
    write_bytes(file, large_request(256, false));
    const long ours = peak_kib(p, {p.ranking, p.word, file});
    write_bytes(file, large_request(256, false));
    const long theirs = peak_kib(p, {baseline, p.word, file});
    printf("  peak memory of the 256 MiB update: %ld KiB / %ld KiB\n", ours, theirs);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 5) {
        fprintf(stderr, "usage: ranking_bench BIN_DIR WORD MEM_DIR DISK_DIR [RUNS]\n");
        return 2;
    }
    const std::string bin = argv[1];
    const programs p = {bin + "/ranking", bin + "/trivial", bin + "/safe_update",
                        bin + "/peak_rss", argv[2]};
    const std::string mem = std::string(argv[3]) + "/bench-score.txt";
    const std::string disk = std::string(argv[4]) + "/bench-score.txt";
    const int runs = argc > 5 ? atoi(argv[5]) : 200;

    printf("one ten-line update (median of %d; disk: of %d)\n", runs, runs / 2);
    double u, t, s;
    one_update(p, mem, runs, &u, &t, &s);
    printf("  in memory: update / trivial start = %.3fx, update / least safe update = %.3fx\n",
           u / t, u / s);
    one_update(p, disk, runs / 2, &u, &t, &s);
    printf("  on disk:   update / least safe update = %.3fx   (goal: at most 1.10x)\n", u / s);

    printf("\na large request of ASCII lines, the list at its end, against cat reading the same");
    printf(" file\n(its old bytes kept by another name), and against the least safe update (which");
    printf(" reads it all\nand replaces it, freeing the old file as the update then does too)");
    printf(" (median of 5)\n");
    printf("  %6s  %14s  %14s  %14s  %14s\n", "MiB", "memory: / cat", "/ safe update",
           "disk: / cat", "/ safe update");
    large_cost first = {}, last = {};
    for (int mib : {64, 128, 256}) {
        large_cost m = large_update(p, mem, mib, false);
        large_cost d = large_update(p, disk, mib, false);
        printf("  %6d  %13.3fx  %13.3fx  %13.3fx  %13.3fx\n", mib, m.update / m.anchor,
               m.update_copied / m.safe, d.update / d.anchor, d.update_copied / d.safe);
        if (mib == 64) first = m;
        last = m;
    }
    printf("  (goal: / cat at most 1.15x)\n");
    printf("  growth 64 -> 256 MiB, in memory: %.2fx (linear: 4x)\n", last.update / first.update);
    printf("  peak memory of the 256 MiB update: %ld KiB (goal: at most 1024 KiB);"
           " of the trivial program: %ld KiB\n",
           last.peak, last.trivial_peak);

    printf("\n256 MiB of other text, the list at its end, in memory: / cat (median of 5)\n");
    for (filler_text text : {filler_japanese, filler_punctuation}) {
        large_cost m = large_update(p, mem, 256, false, text);
        printf("  %-12s %.3fx   (goal: at most 1.25x)\n", filler_words(text), m.update / m.anchor);
    }

    large_cost head = large_update(p, mem, 256, true);
    one_update(p, mem, 25, &u, &t, &s);
    printf("\nthe list first, then 256 MiB of other lines, in memory\n");
    printf("  / the ten-line request alone = %.3fx   (goal: at most 1.1x)\n", head.update / u);
    printf("  / the least safe update of the same file, reading its head = %.3fx\n",
           head.update / head.anchor);
    if (argc > 6) against_baseline(p, argv[6], mem, disk, runs);
    for (const std::string &f : {mem, disk}) {
        unlink(f.c_str());
        unlink((f + ".sys").c_str());
    }
    return 0;
}
