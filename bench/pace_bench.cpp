// SPDX-License-Identifier: MIT
// Pacing benchmark, run under Wine: frames of 5 ms of busy work paced to 16 ms by asleep2,
// asleep and sleep from time.dll, and side by side by the anchor: the same three waits
// measured with the tick count, as the plug-in paced before. For 300 steady frames it prints
// each pacer's mean period, its standard deviation, the share of frames within 1 ms of 16,
// the 95th and 99th percentile of |period - 16| and the processor time the waits took as a
// share of one core; then, for 60 frames of which the tenth is 40 ms longer, where the run
// ends against the 16 ms schedule. Writes every steady frame's period to a CSV file.
//
// Wine's Sleep is precise to a tenth of a millisecond; Windows' is not. With a model the
// bench puts Windows' timer in front of time.dll, by patching the plug-in's imports (Sleep,
// and the calls it finds with GetProcAddress), and the anchor sleeps through the same model:
//   default   Windows 10 1803 on and 11 at the default resolution: a Sleep(n > 0) ends at the
//             first 15.625 ms step of the performance counter at or after its due time,
//             unless the plug-in raised the resolution to 1 ms; a high-resolution waitable
//             timer passes through
//   vista     the same, and CreateWaitableTimerExW refuses the high-resolution flag (error
//             87), as from Vista to Windows 10 1709
//   xp        the same, with no CreateWaitableTimerExW at all
//   occluded  Windows 11 with the window hidden: raises change nothing, the timer works
//   refused   an old Windows whose raise is refused: no CreateWaitableTimerExW, and
//             timeBeginPeriod answers TIMERR_NOCANDO
// Each model runs in a process of its own, so the plug-in's first wait is its first. Then
// threads: sleepers at once, a pacer beside 8, 16 and 32 threads idle in sleep(1000), a
// thread idling in sleep(1), and periods of 1, 2 and 4 ms. --dll loads another time.dll (an
// earlier release's, head to head); --threads-only runs the pacer beside threads that sleep
// in loops of sleep(1000), sleep(16) and sleep(1), with a simple loop beside it, and periods
// of 1, 2, 4 and 16 ms alone; --load N starts N programs that never sleep beside them.
//   Usage: pace_bench [--model NAME] [--dll FILE] [--threads-only [--load N]] [OUT.csv]
#include <windows.h>

#include "import_patch.h"
#include "win_clock.h"

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string.h>

#include <algorithm>
#include <vector>

namespace {

// The model of Windows' timer in force; "wine" for none.
struct timer_model {
    const char *name;
    bool coarse;         // the default resolution of 15.625 ms is in force
    bool refuse_flag;    // CreateWaitableTimerExW refuses the high-resolution flag
    bool no_timer_call;  // there is no CreateWaitableTimerExW
    bool raise_ignored;  // timeBeginPeriod changes nothing
    bool raise_refused;  // timeBeginPeriod refuses (TIMERR_NOCANDO)
};
const timer_model models[] = {
    {"wine", false, false, false, false, false},
    {"default", true, false, false, false, false},
    {"vista", true, true, false, false, false},
    {"xp", true, false, true, false, false},
    {"occluded", true, false, false, true, false},
    {"refused", true, false, true, false, true},
};
const timer_model *model = &models[0];
bool raised;                 // the plug-in asked for 1 ms
int raises_begun, raises_ended;  // its timeBeginPeriod and timeEndPeriod calls

typedef HANDLE(WINAPI *create_timer_fn)(LPSECURITY_ATTRIBUTES, LPCWSTR, DWORD, DWORD);
typedef UINT(WINAPI *time_period_fn)(UINT);
create_timer_fn real_create_timer;
time_period_fn real_time_begin_period, real_time_end_period;

// A Sleep as Windows gives it under the model: at the default resolution it ends only at
// the first 15.625 ms step of the performance counter at or after its due time.
void WINAPI model_sleep(DWORD ms)
{
    if (ms == 0 || !model->coarse || (raised && !model->raise_ignored)) {
        Sleep(ms);
        return;
    }
    const double step = 15.625, due = now_ms() + ms;
    const double wake = (double)(int64_t)((due + step - 1e-9) / step) * step;
    double left = wake - now_ms();
    if (left > 1) Sleep((DWORD)left);
    while (now_ms() < wake) SwitchToThread();
}

HANDLE WINAPI model_create_timer(LPSECURITY_ATTRIBUTES a, LPCWSTR n, DWORD flags, DWORD access)
{
    if (model->refuse_flag && (flags & 2)) {  // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return real_create_timer(a, n, flags, access);
}

UINT WINAPI model_time_begin_period(UINT ms)
{
    raises_begun++;
    if (model->raise_refused) return 97;  // TIMERR_NOCANDO
    if (ms <= 1) raised = true;
    return real_time_begin_period ? real_time_begin_period(ms) : 0;
}

UINT WINAPI model_time_end_period(UINT ms)
{
    raised = false;
    raises_ended++;
    return real_time_end_period ? real_time_end_period(ms) : 0;
}

FARPROC WINAPI model_get_proc_address(HMODULE module, LPCSTR name)
{
    FARPROC real = GetProcAddress(module, name);
    if ((uintptr_t)name <= 0xFFFF) return real;  // by ordinal
    if (strcmp(name, "CreateWaitableTimerExW") == 0) {
        if (model->no_timer_call || !real) return 0;
        real_create_timer = (create_timer_fn)(void *)real;
        return (FARPROC)(void *)model_create_timer;
    }
    if (strcmp(name, "timeBeginPeriod") == 0) {
        real_time_begin_period = (time_period_fn)(void *)real;
        return (FARPROC)(void *)model_time_begin_period;
    }
    if (strcmp(name, "timeEndPeriod") == 0) {
        real_time_end_period = (time_period_fn)(void *)real;
        return (FARPROC)(void *)model_time_end_period;
    }
    return real;
}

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
        model_sleep(wait > 0 ? (DWORD)wait : 0);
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
    model_sleep((DWORD)wait);
    return -wait;
}
int __stdcall old_sleep(int p1, int, int, int)
{
    if (p1 >= 0) model_sleep((DWORD)p1);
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

// Right after the process's first wait: how many of the next n frames of 5 ms of work did
// not wait at all (asleep2 gave back 0), as frames paying a debt would.
int frames_not_waiting(export_fn asleep2, int n)
{
    int none = 0;
    for (int f = 0; f < n; f++) {
        busy(work_ms);
        none += asleep2(period, 0, 0, 0) == 0;
    }
    return none;
}

struct sleeper_run {
    export_fn sleep;
    HANDLE go;
    std::vector<double> deviation;  // |slept - 11 ms| of each sleep
};

DWORD WINAPI sleep_beside_work(void *context)
{
    sleeper_run *r = static_cast<sleeper_run *>(context);
    WaitForSingleObject(r->go, INFINITE);
    for (int i = 0; i < 150; i++) {
        busy(work_ms);
        const double start = now_ms();
        r->sleep(11, 0, 0, 0);
        r->deviation.push_back(fabs(now_ms() - start - 11));
    }
    return 0;
}

// Threads sleeping at once, each sleep(11) beside 5 ms of work: the share within 1 ms and
// the 99th percentile of |slept - 11| over all their sleeps.
void report_threads(export_fn sleep, int threads)
{
    std::vector<sleeper_run> runs(threads, {sleep, CreateEventA(0, TRUE, FALSE, 0), {}});
    std::vector<HANDLE> started;
    for (sleeper_run &r : runs) {
        r.go = runs[0].go;
        started.push_back(CreateThread(0, 0, sleep_beside_work, &r, 0, 0));
    }
    SetEvent(runs[0].go);
    WaitForMultipleObjects((DWORD)started.size(), started.data(), TRUE, INFINITE);
    std::vector<double> all;
    for (const sleeper_run &r : runs) all.insert(all.end(), r.deviation.begin(), r.deviation.end());
    std::sort(all.begin(), all.end());
    const double within = (double)(std::upper_bound(all.begin(), all.end(), 1.0) - all.begin());
    printf("  %d threads, sleep(11):  %7.1f%% within 1 ms, p99 %.2f ms\n", threads,
           100.0 * within / (double)all.size(), all[(size_t)(0.99 * (double)(all.size() - 1))]);
    for (HANDLE h : started) CloseHandle(h);
    CloseHandle(runs[0].go);
}

// A short period, the frame's work 5/16 of it: the share of frames within 1 ms of the
// period and the waits' processor time.
void report_short_period(export_fn asleep2, int p)
{
    const double work = p * 5.0 / 16.0;
    asleep2(-1, 0, 0, 0);
    int within = 0;
    double cpu = 0, start = now_ms(), last = start;
    const int n = 1000;
    for (int f = 0; f < n; f++) {
        busy(work);
        const double c = thread_cpu_ms();
        asleep2(p, 0, 0, 0);
        cpu += thread_cpu_ms() - c;
        const double t = now_ms();
        within += fabs(t - last - p) <= 1.0;
        last = t;
    }
    printf("  asleep2(%d), %.2f ms of work: %6.1f%% within 1 ms, waits %5.1f%% of a core\n", p,
           work, 100.0 * within / n, 100.0 * cpu / (last - start));
}

struct sleeper_loop {
    export_fn sleep;
    int ms;
    HANDLE stop;
};

DWORD WINAPI sleep_in_a_loop(void *context)
{
    const sleeper_loop *r = static_cast<const sleeper_loop *>(context);
    while (WaitForSingleObject(r->stop, 0) == WAIT_TIMEOUT) r->sleep(r->ms, 0, 0, 0);
    return 0;
}

// The anchor beside sleepers: the loop a host writes without the plug-in, the resolution
// raised to 1 ms and Sleep to each deadline of a 16 ms schedule, read on the fine clock.
double simple_deadline;
int __stdcall simple_asleep2(int p1, int, int, int)
{
    const double now = now_ms();
    if (p1 < 0) {
        simple_deadline = now;
        return 0;
    }
    simple_deadline += p1;
    if (simple_deadline > now) Sleep((DWORD)(simple_deadline - now));
    return 0;
}

// A pacer beside n threads that sleep in the plug-in, in a loop of sleep(ms) (1000: idle, as
// a game's workers are; 1 and 16: busy, as loader and audio threads are): asleep2(16) over
// 5 ms of work and the simple loop beside the same threads, in turns, each over 240 frames:
// the share of frames within 1 ms, the frames over 20 ms and the 99th percentile of
// |period - 16|.
void report_beside_sleepers(export_fn sleep, export_fn asleep2, int n, int ms)
{
    sleeper_loop loop = {sleep, ms, CreateEventA(0, TRUE, FALSE, 0)};
    std::vector<HANDLE> threads;
    for (int t = 0; t < n; t++) threads.push_back(CreateThread(0, 0, sleep_in_a_loop, &loop, 0, 0));
    Sleep(50);  // all of them sleeping
    std::vector<double> dev[2];
    for (int turn = 0; turn < 4; turn++) {
        const run_result r = run(turn % 2 ? simple_asleep2 : asleep2, 120, -1);
        for (double d : r.periods) dev[turn % 2].push_back(fabs(d - period));
    }
    printf("  asleep2(16) beside %2d threads in sleep(%d):", n, ms);
    for (std::vector<double> &d : dev) {
        std::sort(d.begin(), d.end());
        const double within = (double)(std::upper_bound(d.begin(), d.end(), 1.0) - d.begin());
        const size_t over = (size_t)(d.end() - std::upper_bound(d.begin(), d.end(), 20.0 - period));
        printf(" %s %5.1f%% within 1 ms, %zu over 20 ms, p99 %5.2f ms;", &d == dev ? "" : "simple loop",
               100.0 * within / (double)d.size(), over, d[(size_t)(0.99 * (double)(d.size() - 1))]);
    }
    printf("\n");
    SetEvent(loop.stop);
    WaitForMultipleObjects((DWORD)threads.size(), threads.data(), TRUE, INFINITE);
    for (HANDLE h : threads) CloseHandle(h);
    CloseHandle(loop.stop);
}

// --load N: N programs of the bench's own that never sleep, as a machine that streams,
// records or downloads beside the game has; each spins until the event named after this
// process is set (or five minutes have passed), so none outlives the bench.
void busy_until(const char *event_name)
{
    const HANDLE stop = OpenEventA(SYNCHRONIZE, FALSE, event_name);
    const double until = now_ms() + 300000;
    while (now_ms() < until && (!stop || WaitForSingleObject(stop, 0) == WAIT_TIMEOUT)) busy(10);
}

HANDLE start_load(int programs)
{
    char name[64], command[MAX_PATH + 96], self[MAX_PATH];
    snprintf(name, sizeof name, "pace_bench_load_%lu", GetCurrentProcessId());
    const HANDLE stop = CreateEventA(0, TRUE, FALSE, name);
    GetModuleFileNameA(0, self, sizeof self);
    snprintf(command, sizeof command, "\"%s\" --busy %s", self, name);
    for (int i = 0; i < programs; i++) {
        STARTUPINFOA start = {};
        start.cb = sizeof start;
        PROCESS_INFORMATION started;
        if (CreateProcessA(0, command, 0, 0, FALSE, 0, 0, 0, &start, &started)) {
            CloseHandle(started.hThread);
            CloseHandle(started.hProcess);
        }
    }
    Sleep(3000);  // all of them started (a Wine program takes a while) and spinning
    return stop;
}

// A thread idling in a loop of sleep(1) for a second, as loader and audio threads do: the
// share of a core it takes.
void report_sleep_loop(export_fn sleep)
{
    const double start = now_ms(), cpu = thread_cpu_ms();
    int n = 0;
    while (now_ms() - start < 1000) {
        sleep(1, 0, 0, 0);
        n++;
    }
    printf("  a loop of sleep(1): %d sleeps a second, %5.1f%% of a core\n", n,
           100.0 * (thread_cpu_ms() - cpu) / (now_ms() - start));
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
    const char *csv = 0, *dll_name = "time.dll";
    bool threads_only = false;
    int load = 0;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--busy") == 0 && i + 1 < argc) {
            busy_until(argv[i + 1]);
            return 0;
        } else if (strcmp(argv[i], "--load") == 0 && i + 1 < argc) {
            load = atoi(argv[++i]);
        } else if (strcmp(argv[i], "--dll") == 0 && i + 1 < argc) {
            dll_name = argv[++i];
        } else if (strcmp(argv[i], "--threads-only") == 0) {
            threads_only = true;
        } else if (strcmp(argv[i], "--model") == 0 && i + 1 < argc) {
            const char *name = argv[++i];
            model = 0;
            for (const timer_model &m : models)
                if (strcmp(m.name, name) == 0) model = &m;
            if (!model) {
                fprintf(stderr, "no model %s\n", name);
                return 2;
            }
        } else {
            csv = argv[i];
        }
    }
    HMODULE dll = LoadLibraryA(dll_name);
    if (!dll) {
        fprintf(stderr, "cannot load %s\n", dll_name);
        return 1;
    }
    if (model->coarse && (!patch_import(dll, "Sleep", (void *)model_sleep) ||
                          !patch_import(dll, "GetProcAddress", (void *)model_get_proc_address))) {
        fprintf(stderr, "time.dll imports no Sleep or GetProcAddress to patch\n");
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
    if (threads_only) {
        // Threads and periods alone, for a time.dll set beside this one or a loaded machine.
        const HANDLE loaded = load ? start_load(load) : 0;
        printf("timer: %s; %s; %d busy programs beside\n", model->name, dll_name, load);
        for (int ms : {1000, 16, 1})
            for (int n : {8, 16, 32}) report_beside_sleepers(pacers[2].fn, pacers[0].fn, n, ms);
        report_sleep_loop(pacers[2].fn);
        for (int p : {1, 2, 4, 16}) report_short_period(pacers[0].fn, p);
        if (loaded) SetEvent(loaded);
        return 0;
    }
    // The process's first wait: it chooses how every later wait sleeps; then whether the
    // frames right after it pay for it.
    const double first_start = now_ms();
    pacers[0].fn(-1, 0, 0, 0);
    pacers[0].fn(period, 0, 0, 0);
    const double first_wait = now_ms() - first_start;
    const int not_waiting = frames_not_waiting(pacers[0].fn, 20);
    // New and old in turns, so both see the same state of the machine.
    for (int i = 0; i < 3; i++) {
        for (pacer *p : {&pacers[i], &pacers[i + 3]}) {
            p->steady = run(p->fn, frames, -1);
            p->hiccup = run(p->fn, hiccup_frames, hiccup_frame);
        }
    }

    printf("timer: %s; %d frames of %d ms of work paced to %d ms; then %d frames, one %d ms "
           "longer\n",
           model->name, frames, work_ms, period, hiccup_frames, hiccup_ms);
    printf("  %-12s %9s %6s %8s %6s %6s %7s %9s\n", "pacer", "mean/16", "sd ms", "16+-1ms",
           "p95", "p99", "cpu", "hiccup ms");
    for (const pacer &p : pacers) report(p.name, p.steady, p.hiccup);
    printf("  (p95, p99: |period - 16| in ms; cpu: the waits' processor time, share of a core;\n"
           "   hiccup: ms behind the 16 ms schedule after the 60 frames)\n");
    printf("  tick count: median step %.1f ms\n", tick_step_ms());
    printf("  first wait: %.1f ms (its period: %d ms); resolution raised: %s; of the 20 frames"
           " after it, %d did not wait\n",
           first_wait, period, raised ? "yes" : "no", not_waiting);
    report_threads(pacers[2].fn, 2);
    report_threads(pacers[2].fn, 8);
    report_threads(pacers[2].fn, 16);
    for (int n : {8, 16, 32}) report_beside_sleepers(pacers[2].fn, pacers[0].fn, n, 1000);
    report_sleep_loop(pacers[2].fn);
    for (int p : {1, 2, 4}) report_short_period(pacers[0].fn, p);

    // Loads and frees, a wait in each: each free leaves no raise behind.
    FreeLibrary(dll);
    const int begun = raises_begun, ended = raises_ended;
    for (int load = 0; load < 1000; load++) {
        HMODULE again = LoadLibraryA(dll_name);
        if (model->coarse) {
            patch_import(again, "Sleep", (void *)model_sleep);
            patch_import(again, "GetProcAddress", (void *)model_get_proc_address);
        }
        ((export_fn)(void *)GetProcAddress(again, "_sleep@16"))(20, 0, 0, 0);
        FreeLibrary(again);
    }
    printf("  1000 loads and frees: %d raises begun, %d ended\n", raises_begun - begun,
           raises_ended - ended);

    if (csv) {
        FILE *f = fopen(csv, "w");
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
