// SPDX-License-Identifier: MIT
// Pacing benchmark, run under Wine: frames of 5 ms of busy work paced to 16 ms by asleep2,
// asleep and sleep from time.dll, and side by side by the anchor: the same three waits
// measured with the tick count, as the plug-in paced before. For 300 steady frames it prints
// each pacer's mean period, its standard deviation, the share of frames within 1 ms of 16,
// the 95th and 99th percentile of |period - 16| and the processor time the waits took as a
// share of one core; then, for 60 frames of which the tenth is 40 ms longer, where the run
// ends against the 16 ms schedule. Writes every steady frame's period to a CSV file.
//   Usage: pace_bench OUT.csv
#include <windows.h>

#include "win_clock.h"

#include <math.h>
#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <vector>

namespace {

typedef int(__stdcall *export_fn)(int, int, int, int);

const int frames = 300, period = 16, work_ms = 5;
const int hiccup_frames = 60, hiccup_frame = 9, hiccup_ms = 40;

void busy(double ms)
{
    double until = now_ms() + ms;
    while (now_ms() < until) {
    }
}

// The anchor: the waits as they were, on the tick count and whole-millisecond sleeps.
DWORD old_reference, old_target;
bool old_target_set;
int __stdcall old_asleep(int p1, int, int, int)
{
    if (p1 > 0 && old_reference) {
        int wait = (int)(old_reference + (DWORD)p1 - GetTickCount());
        Sleep(wait > 0 ? (DWORD)wait : 0);
    }
    old_reference = GetTickCount();
    return 0;
}
int __stdcall old_asleep2(int p1, int, int, int)
{
    if (!old_target_set || p1 < 0) {
        old_target = GetTickCount();
        old_target_set = true;
        if (p1 < 0) return 0;
    }
    old_target += (DWORD)p1;
    int wait = (int)(old_target - GetTickCount());
    if (wait < 0) wait = 0;
    Sleep((DWORD)wait);
    return -wait;
}
int __stdcall old_sleep(int p1, int, int, int)
{
    if (p1 >= 0) Sleep((DWORD)p1);
    return 0;
}

double thread_cpu_ms()
{
    FILETIME created, ended, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user);
    auto ms = [](FILETIME t) {
        return (double)(((uint64_t)t.dwHighDateTime << 32) | t.dwLowDateTime) / 10000.0;
    };
    return ms(kernel) + ms(user);
}

struct run_result {
    std::vector<double> periods;  // from one pacer return to the next
    double wait_cpu_ms = 0;       // processor time inside the pacer's calls
    double wall_ms = 0;
};

// n frames, of which frame hiccup (-1: none) takes hiccup_ms longer.
run_result run(export_fn pace, int n, int hiccup)
{
    run_result r;
    pace(-1, 0, 0, 0);  // resynchronises asleep2; a harmless first call for the others
    pace(period, 0, 0, 0);
    double start = now_ms(), last = start;
    for (int f = 0; f < n; f++) {
        busy(work_ms + (f == hiccup ? hiccup_ms : 0));
        double cpu = thread_cpu_ms();
        pace(period, 0, 0, 0);
        r.wait_cpu_ms += thread_cpu_ms() - cpu;
        double t = now_ms();
        r.periods.push_back(t - last);
        last = t;
    }
    r.wall_ms = last - start;
    return r;
}

void report(const char *name, const run_result &r, const run_result &hiccup)
{
    double sum = 0;
    int within = 0;
    std::vector<double> dev;
    for (double d : r.periods) {
        sum += d;
        dev.push_back(fabs(d - period));
        if (fabs(d - period) <= 1.0) within++;
    }
    double mean = sum / frames, var = 0;
    for (double d : r.periods) var += (d - mean) * (d - mean);
    std::sort(dev.begin(), dev.end());
    double behind = 0;
    for (double d : hiccup.periods) behind += d - period;  // the 40 ms included
    printf("  %-12s %8.4fx %6.2f %7.1f%% %6.2f %6.2f %6.1f%% %9.1f\n", name, mean / period,
           sqrt(var / frames), 100.0 * within / frames, dev[(size_t)(0.95 * (frames - 1))],
           dev[(size_t)(0.99 * (frames - 1))], 100.0 * r.wait_cpu_ms / r.wall_ms,
           behind);
}

// The median step of the tick count, over 300 ms: what limits the anchor's waits.
double tick_step_ms()
{
    std::vector<double> steps;
    DWORD last = GetTickCount();
    double until = now_ms() + 300;
    while (now_ms() < until) {
        DWORD t = GetTickCount();
        if (t != last) {
            steps.push_back((double)(t - last));
            last = t;
        }
    }
    if (steps.empty()) return 0;
    std::sort(steps.begin(), steps.end());
    return steps[steps.size() / 2];
}

}  // namespace

int main(int argc, char **argv)
{
    HMODULE dll = LoadLibraryA("time.dll");
    if (!dll) {
        fprintf(stderr, "cannot load time.dll\n");
        return 1;
    }
    struct pacer {
        const char *name, *symbol;
        export_fn fn;
        run_result steady, hiccup;
    } pacers[] = {{"asleep2(16)", "_asleep2@16", 0, {}, {}},
                  {"asleep(16)", "_asleep@16", 0, {}, {}},
                  {"sleep(16)", "_sleep@16", 0, {}, {}},
                  {"old asleep2", 0, old_asleep2, {}, {}},
                  {"old asleep", 0, old_asleep, {}, {}},
                  {"old sleep", 0, old_sleep, {}, {}}};
    for (pacer &p : pacers) {
        if (!p.fn) p.fn = (export_fn)(void *)GetProcAddress(dll, p.symbol);
        if (!p.fn) {
            fprintf(stderr, "no export %s\n", p.symbol);
            return 1;
        }
    }
    // New and old in turns, so both see the same state of the machine.
    for (int i = 0; i < 3; i++) {
        for (pacer *p : {&pacers[i], &pacers[i + 3]}) {
            p->steady = run(p->fn, frames, -1);
            p->hiccup = run(p->fn, hiccup_frames, hiccup_frame);
        }
    }

    printf("%d frames of %d ms of work paced to %d ms; then %d frames, one %d ms longer\n",
           frames, work_ms, period, hiccup_frames, hiccup_ms);
    printf("  %-12s %9s %6s %8s %6s %6s %7s %9s\n", "pacer", "mean/16", "sd ms", "16+-1ms",
           "p95", "p99", "cpu", "hiccup ms");
    for (const pacer &p : pacers) report(p.name, p.steady, p.hiccup);
    printf("  (p95, p99: |period - 16| in ms; cpu: the waits' processor time, share of a core;\n"
           "   hiccup: ms behind the 16 ms schedule after the 60 frames)\n");
    printf("  tick count: median step %.1f ms\n", tick_step_ms());

    if (argc > 1) {
        FILE *f = fopen(argv[1], "w");
        if (!f) return 1;
        fprintf(f, "frame,asleep2,asleep,sleep,old_asleep2,old_asleep,old_sleep\n");
        for (int i = 0; i < frames; i++) {
            fprintf(f, "%d", i);
            for (const pacer &p : pacers) fprintf(f, ",%.3f", p.steady.periods[i]);
            fprintf(f, "\n");
        }
        fclose(f);
    }
    return 0;
}
