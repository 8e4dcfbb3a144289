// Pacing benchmark, run under Wine: 300 frames of 5 ms of busy work, one of them 40 ms longer,
// paced by asleep2(16), asleep(16) and plain sleep(16) from time.dll. Prints the mean period
// and the 95th-percentile deviation from 16 ms for each, and writes every frame's period to
// a CSV file.   Usage: pace_bench OUT.csv
#include <windows.h>

#include "win_clock.h"

#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <vector>

namespace {

typedef int(__stdcall *export_fn)(int, int, int, int);

const int frames = 300, period = 16, work_ms = 5, hiccup_frame = 100, hiccup_ms = 40;

void busy(double ms)
{
    double until = now_ms() + ms;
    while (now_ms() < until) {
    }
}

// The median step of the tick count the plug-in reads, over 300 ms.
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

// The period of each frame: the time from one pacer return to the next.
std::vector<double> run(export_fn pace)
{
    std::vector<double> periods;
    pace(-1, 0, 0, 0);  // resynchronises asleep2; a harmless first call for the others
    pace(period, 0, 0, 0);
    double last = now_ms();
    for (int f = 0; f < frames; f++) {
        busy(work_ms + (f == hiccup_frame ? hiccup_ms : 0));
        pace(period, 0, 0, 0);
        double t = now_ms();
        periods.push_back(t - last);
        last = t;
    }
    return periods;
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
        std::vector<double> periods;
    } pacers[] = {{"asleep2(16)", "_asleep2@16", {}},
                  {"asleep(16)", "_asleep@16", {}},
                  {"sleep(16)", "_sleep@16", {}}};
    for (pacer &p : pacers) {
        export_fn fn = (export_fn)(void *)GetProcAddress(dll, p.symbol);
        if (!fn) {
            fprintf(stderr, "no export %s\n", p.symbol);
            return 1;
        }
        p.periods = run(fn);
    }

    printf("%d frames of %d ms of work (frame %d: %d ms more), paced to %d ms\n", frames,
           work_ms, hiccup_frame, hiccup_ms, period);
    printf("  %-12s  %18s  %22s  %24s\n", "pacer", "mean period / 16", "p95 |period-16| (ms)",
           "behind schedule at end");
    for (const pacer &p : pacers) {
        double sum = 0;
        std::vector<double> dev;
        for (double d : p.periods) {
            sum += d;
            dev.push_back(fabs(d - period));
        }
        std::sort(dev.begin(), dev.end());
        printf("  %-12s  %17.4fx  %22.2f  %19.1f ms\n", p.name, sum / frames / period,
               dev[(size_t)(0.95 * (frames - 1))], sum - frames * period);
    }
    printf("  tick count: median step %.1f ms (what limits both paced waits)\n",
           tick_step_ms());

    if (argc > 1) {
        FILE *f = fopen(argv[1], "w");
        if (!f) return 1;
        fprintf(f, "frame,asleep2,asleep,sleep\n");
        for (int i = 0; i < frames; i++)
            fprintf(f, "%d,%.3f,%.3f,%.3f\n", i, pacers[0].periods[i], pacers[1].periods[i],
                    pacers[2].periods[i]);
        fclose(f);
    }
    return 0;
}
