// Native benchmark of the ranking updater, printed as ratios:
//  1. the median time of one update against the median start of a trivial C program;
//  2. large requests (64, 128, 256 MiB) against cat reading the same file.
// Usage: ranking_bench RANKING TRIVIAL WORD DIR [RUNS [--update-only]]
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

extern char **environ;

namespace {

double now_s()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// Runs argv with its output thrown away and returns the seconds it took.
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

std::string entry_lines()
{
    std::string s;
    for (int k = 1; k <= 10; k++)
        s += std::to_string(k) + "\x88\xCA\x81\x40player" + std::to_string(k) + "-" +
             std::to_string(1000 - 50 * k) + "\r\n";
    return s;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 5) {
        fprintf(stderr, "usage: ranking_bench RANKING TRIVIAL WORD DIR [RUNS]\n");
        return 2;
    }
    const std::string ranking = argv[1], trivial = argv[2], word = argv[3], dir = argv[4];
    const int runs = argc > 5 ? atoi(argv[5]) : 300;
    const std::string file = dir + "/bench-score.txt";
    const std::string request = "Newcomer\r\n777\r\n" + entry_lines();

    std::vector<double> update, start;
    for (int i = 0; i < runs; i++) {
        write_bytes(file, request);
        update.push_back(timed_run({ranking, word, file}));
        start.push_back(timed_run({trivial}));
    }
    printf("one update against starting a trivial C program (median of %d)\n", runs);
    printf("  update / trivial start = %.3fx   (goal: at most 1.15x)\n",
           median(update) / median(start));
    if (argc > 6 && std::string(argv[6]) == "--update-only") return 0;
    printf("\n");

    printf("a large request against cat reading the same file (median of 5)\n");
    printf("  %8s  %14s  %18s\n", "MiB", "update / cat", "update / previous");
    double previous = 0;
    for (int mib : {64, 128, 256}) {
        // Lines without an entry marker fill the request; the list follows them.
        std::string big = "Newcomer\r\n777\r\n";
        const std::string filler = std::string(126, 'x') + "\r\n";
        const size_t size = (size_t)mib << 20;
        big.reserve(size);
        while (big.size() + filler.size() + 400 < size) big += filler;
        big += entry_lines();
        std::vector<double> up, cat;
        for (int i = 0; i < 5; i++) {
            write_bytes(file, big);
            cat.push_back(timed_run({"/bin/cat", file}));
            up.push_back(timed_run({ranking, word, file}));
        }
        double u = median(up), c = median(cat);
        if (previous > 0)
            printf("  %8d  %13.3fx  %17.3fx\n", mib, u / c, u / previous);
        else
            printf("  %8d  %13.3fx  %18s\n", mib, u / c, "-");
        previous = u;
    }
    printf("  (goal: update / cat at most 2x; each doubling about 2x, i.e. linear)\n");
    unlink(file.c_str());
    unlink((file + ".sys").c_str());
    return 0;
}
