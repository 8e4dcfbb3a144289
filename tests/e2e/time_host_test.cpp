// SPDX-License-Identifier: MIT
// The plug-in loaded and called as the host does: by decorated name, four ints, stdcall.
#include <windows.h>

#include "import_patch.h"
#include "win_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <stdint.h>
#include <string.h>

namespace {

const double counter_unit_ms = 0.01;  // leeway for the rounding of two readings

// Calls fn(p1, 0, 0, 0) the way a stdcall caller does and reports how far the stack pointer
// ended from where it was before the arguments were pushed (0 when the callee removed them).
// In 64-bit code there is one convention, whose caller owns the stack: a plain call.
int32_t call_stdcall(FARPROC fn, int32_t p1, int32_t *stack_delta)
{
#ifdef _WIN64
    *stack_delta = 0;
    return ((int32_t(*)(int32_t, int32_t, int32_t, int32_t))(void *)fn)(p1, 0, 0, 0);
#else
    int32_t result, delta;
    __asm__ volatile(
        "movl %%esp, %%esi\n\t"
        "pushl $0\n\t"
        "pushl $0\n\t"
        "pushl $0\n\t"
        "pushl %[p1]\n\t"
        "call *%[fn]\n\t"
        "movl %%esp, %%ecx\n\t"
        "subl %%esi, %%ecx\n\t"
        "movl %%esi, %%esp\n\t"
        : "=a"(result), "=c"(delta)
        : [fn] "r"(fn), [p1] "r"(p1)
        : "esi", "edx", "memory", "cc");
    *stack_delta = delta;
    return result;
#endif
}

struct Plugin : ::testing::Test {
    HMODULE dll = 0;
    void SetUp() override
    {
        dll = LoadLibraryA("time.dll");
        ASSERT_NE(dll, nullptr);
    }
    void TearDown() override
    {
        if (dll) FreeLibrary(dll);
    }
    FARPROC get(const char *name)
    {
        FARPROC fn = GetProcAddress(dll, name);
        EXPECT_NE(fn, nullptr) << name;
        return fn;
    }
    // Calls name(p1) and returns its result and the milliseconds it took.
    int32_t call(const char *name, int32_t p1, double *took = nullptr)
    {
        FARPROC fn = get(name);
        if (!fn) return INT32_MIN;
        int32_t delta = -1;
        double start = now_ms();
        int32_t r = call_stdcall(fn, p1, &delta);
        if (took) *took = now_ms() - start;
        EXPECT_EQ(delta, 0) << name << " left the stack unbalanced";
        return r;
    }
};

TEST_F(Plugin, ExportsOnlyTheDecoratedNames)
{
    for (const char *name : {"_timer@16", "_sleep@16", "_asleep@16", "_asleep2@16"})
        EXPECT_NE(GetProcAddress(dll, name), nullptr) << name;
    for (const char *name : {"timer@16", "timer", "_timer", "sleep@16", "asleep2", "DllMain"})
        EXPECT_EQ(GetProcAddress(dll, name), nullptr) << name;
}

TEST_F(Plugin, TimerIsNeverPositiveAndMovesOn)
{
    int32_t first = call("_timer@16", 12345);
    EXPECT_LE(first, 0);
    call("_sleep@16", 30);
    int32_t second = call("_timer@16", 0);
    EXPECT_LE(second, 0);
    EXPECT_GE(first - second, 20);  // negated: a later tick is more negative (barring a wrap)
}

// The waits measure with the performance counter, as this test does: none ends before its
// deadline. Only lower bounds: the machine may be slow to hand the processor back.
TEST_F(Plugin, WaitsNeverEndBeforeTheirDeadline)
{
    double took = 0;
    EXPECT_EQ(call("_sleep@16", 50, &took), 0);
    EXPECT_GE(took, 50 - counter_unit_ms);
    EXPECT_EQ(call("_sleep@16", -1, &took), 0);  // returns at once instead of never
    EXPECT_LT(took, 1000.0);

    double before = now_ms();  // the first wait ends, and the period starts, after this
    EXPECT_EQ(call("_asleep@16", 100, &took), 0);  // the first call doesn't wait
    EXPECT_LT(took, 1000.0);
    EXPECT_EQ(call("_asleep@16", 30, &took), 0);
    EXPECT_GE(now_ms() - before, 30 - counter_unit_ms);
    EXPECT_EQ(call("_asleep@16", -100, &took), 0);
    EXPECT_LT(took, 1000.0);

    double start = now_ms();
    EXPECT_EQ(call("_asleep2@16", -1, &took), 0);  // resynchronise: no wait
    EXPECT_LT(took, 1000.0);
    for (int frame = 1; frame <= 5; frame++) {
        int32_t r = call("_asleep2@16", 20, &took);
        EXPECT_GE(now_ms() - start, 20 * frame - counter_unit_ms) << "frame " << frame;
        EXPECT_LE(r, 0);
        EXPECT_GE(r, -20);
    }
}

// Nor does a wait sleep far past its deadline: the median of five 20 ms sleeps stays under
// 50 ms, a bound that a timer set three times too long (57 ms) crosses and a busy machine,
// which delays a wake-up now and then, does not. (The exact length is the fake clock's.)
TEST_F(Plugin, AWaitEndsNearItsDeadline)
{
    std::vector<double> took(5);
    for (double &t : took) EXPECT_EQ(call("_sleep@16", 20, &t), 0);
    std::sort(took.begin(), took.end());
    EXPECT_LT(took[2], 50.0) << "the median of five 20 ms sleeps";
}

typedef int32_t(__stdcall *export_fn)(int32_t, int32_t, int32_t, int32_t);

struct first_wait {
    HANDLE go;
    export_fn wait;
};

DWORD WINAPI wait_when_released(void *context)
{
    const first_wait *w = static_cast<const first_wait *>(context);
    WaitForSingleObject(w->go, INFINITE);
    w->wait(3, 0, 0, 0);
    w->wait(2, 0, 0, 0);
    return 0;
}

// Threads released together by one event each make the first waits of a fresh load: every
// one returns (a thread still waiting after 5 s would be one that waits for ever).
TEST(PluginThreads, FirstWaitsStartedTogetherAllReturn)
{
    for (int threads : {2, 8}) {
        for (int load = 0; load < 100; load++) {
            HMODULE dll = LoadLibraryA("time.dll");
            ASSERT_NE(dll, nullptr);
            first_wait w = {CreateEventA(0, TRUE, FALSE, 0),
                            (export_fn)(void *)GetProcAddress(dll, "_sleep@16")};
            HANDLE started[8];
            for (int t = 0; t < threads; t++) started[t] = CreateThread(0, 0, wait_when_released, &w, 0, 0);
            SetEvent(w.go);
            const DWORD ended = WaitForMultipleObjects((DWORD)threads, started, TRUE, 5000);
            ASSERT_LT(ended, (DWORD)(WAIT_OBJECT_0 + threads))
                << threads << " threads, load " << load << ": a first wait never returned";
            for (int t = 0; t < threads; t++) CloseHandle(started[t]);
            CloseHandle(w.go);
            FreeLibrary(dll);
        }
    }
}

static DWORD WINAPI idle_in_sleep(void *context)
{
    ((export_fn)context)(1000, 0, 0, 0);
    return 0;
}

// Eight threads idle in sleep(1000), as a game's workers do, and then the main loop paces
// 17,17,16 with asleep2: every frame waits its rest of the schedule (1.3.0's first frame paid
// a load of winmm.dll, 40 ms, and the two after it did not wait at all), and nothing is loaded
// for it. Lower bounds only: a frame may end late on a busy machine, never early.
TEST(PluginThreads, APacerBesideIdleSleepersWaitsEveryFrame)
{
    const bool winmm_before = GetModuleHandleA("winmm.dll") != 0;
    HMODULE dll = LoadLibraryA("time.dll");
    ASSERT_NE(dll, nullptr);
    const export_fn sleep = (export_fn)(void *)GetProcAddress(dll, "_sleep@16");
    const export_fn asleep2 = (export_fn)(void *)GetProcAddress(dll, "_asleep2@16");
    HANDLE idle[8];
    for (HANDLE &h : idle) h = CreateThread(0, 0, idle_in_sleep, (void *)sleep, 0, 0);
    Sleep(100);  // all of them asleep in the plug-in
    const int periods[] = {17, 17, 16};
    asleep2(-1, 0, 0, 0);
    double start = now_ms(), schedule = 0;
    for (int frame = 0; frame < 30; frame++) {
        const int p = periods[frame % 3];
        schedule += p;
        const double entry = now_ms();
        const int32_t r = asleep2(p, 0, 0, 0);
        const double end = now_ms();
        EXPECT_GE(end - start, schedule - counter_unit_ms) << "frame " << frame;
        EXPECT_GE(end - entry, -r - 1 - counter_unit_ms) << "frame " << frame << ": it waited less than it said";
        if (end - start < schedule + p) {  // on schedule: the frame waited
            EXPECT_LT(r, 0) << "frame " << frame;
        }
    }
    EXPECT_EQ(WaitForMultipleObjects(8, idle, TRUE, 5000), WAIT_OBJECT_0);
    for (HANDLE h : idle) CloseHandle(h);
    if (!winmm_before) {
        EXPECT_EQ(GetModuleHandleA("winmm.dll"), nullptr) << "a load for the sleepers";
    }
    FreeLibrary(dll);
}

static double thread_cpu_ms()
{
    FILETIME created, ended, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user);
    const auto ms = [](FILETIME t) {
        return (double)(((uint64_t)t.dwHighDateTime << 32) | t.dwLowDateTime) / 10000.0;
    };
    return ms(kernel) + ms(user);
}

// A thread that idles in a loop of sleep(1), as loader and audio threads do, sleeps: its
// processor time stays far below its time (1.3.0 spun each millisecond: 99% of a core).
TEST(PluginThreads, ASleepLoopSleeps)
{
    HMODULE dll = LoadLibraryA("time.dll");
    ASSERT_NE(dll, nullptr);
    const export_fn sleep = (export_fn)(void *)GetProcAddress(dll, "_sleep@16");
    const double start = now_ms(), cpu = thread_cpu_ms();
    int sleeps = 0;
    while (now_ms() - start < 1000) {
        const double before = now_ms();
        sleep(1, 0, 0, 0);
        EXPECT_GE(now_ms() - before, 1 - counter_unit_ms);
        sleeps++;
    }
    const double share = (thread_cpu_ms() - cpu) / (now_ms() - start);
    EXPECT_LT(share, 0.5) << sleeps << " sleeps of 1 ms took " << 100 * share << "% of a core";
    FreeLibrary(dll);
}

// A Windows where the plug-in can raise nothing: no high-resolution timer, and winmm.dll
// can't be had. Its waits still end on time, and its free after them ends no raise it
// never began.
FARPROC WINAPI no_timer_proc(HMODULE module, LPCSTR name)
{
    if ((uintptr_t)name > 0xFFFF && strcmp(name, "CreateWaitableTimerExW") == 0) return 0;
    return GetProcAddress(module, name);
}
HMODULE WINAPI no_winmm_load_ex(LPCWSTR name, HANDLE file, DWORD flags)
{
    if (wcsstr(name, L"winmm")) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    return LoadLibraryExW(name, file, flags);
}

// Counts the access violations the process meets: Wine's loader catches one in a library's
// entry, where Windows would end the host.
LONG access_violations;
LONG WINAPI count_access_violation(EXCEPTION_POINTERS *e)
{
    if (e->ExceptionRecord->ExceptionCode == EXCEPTION_ACCESS_VIOLATION)
        InterlockedIncrement(&access_violations);
    return EXCEPTION_CONTINUE_SEARCH;
}

TEST(PluginThreads, AFreeAfterARaiseThatFailedEndsNothing)
{
    void *watch = AddVectoredExceptionHandler(1, count_access_violation);
    HMODULE dll = LoadLibraryA("time.dll");
    ASSERT_NE(dll, nullptr);
    ASSERT_TRUE(patch_import(dll, "GetProcAddress", (void *)no_timer_proc));
    ASSERT_TRUE(patch_import(dll, "LoadLibraryExW", (void *)no_winmm_load_ex));
    export_fn sleep_ms = (export_fn)(void *)GetProcAddress(dll, "_sleep@16");
    const double start = now_ms();
    EXPECT_EQ(sleep_ms(3, 0, 0, 0), 0);
    EXPECT_GE(now_ms() - start, 3.0);
    EXPECT_TRUE(FreeLibrary(dll));
    RemoveVectoredExceptionHandler(watch);
    EXPECT_EQ(access_violations, 0) << "the free called a timeEndPeriod it never found";
}

// A host that loaded winmm.dll itself and frees it while the plug-in's raise stands (sound
// code does): the plug-in holds a reference of its own, so winmm.dll stays, and the
// plug-in's free ends the raise in it rather than in unmapped code.
TEST(PluginThreads, AHostThatFreesItsWinmmLeavesThePluginsRaiseWhole)
{
    void *watch = AddVectoredExceptionHandler(1, count_access_violation);
    access_violations = 0;
    HMODULE host_winmm = LoadLibraryA("winmm.dll");
    ASSERT_NE(host_winmm, nullptr);
    HMODULE dll = LoadLibraryA("time.dll");
    ASSERT_NE(dll, nullptr);
    ASSERT_TRUE(patch_import(dll, "GetProcAddress", (void *)no_timer_proc));
    export_fn sleep_ms = (export_fn)(void *)GetProcAddress(dll, "_sleep@16");
    EXPECT_EQ(sleep_ms(2, 0, 0, 0), 0);
    FreeLibrary(host_winmm);
    EXPECT_NE(GetModuleHandleA("winmm.dll"), nullptr) << "the plug-in keeps no reference of its own";
    EXPECT_TRUE(FreeLibrary(dll));
    RemoveVectoredExceptionHandler(watch);
    EXPECT_EQ(access_violations, 0);
}

// A Windows without the high-resolution timer, where the plug-in raises the resolution: the
// raise it begins at the first wait is ended when the host frees it, once, as the guide says.
LONG raises_begun, raises_ended;
UINT WINAPI count_begin(UINT) { InterlockedIncrement(&raises_begun); return 0; }
UINT WINAPI count_end(UINT) { InterlockedIncrement(&raises_ended); return 0; }
FARPROC WINAPI raise_counting_proc(HMODULE module, LPCSTR name)
{
    if ((uintptr_t)name > 0xFFFF) {
        if (strcmp(name, "CreateWaitableTimerExW") == 0) return 0;
        if (strcmp(name, "timeBeginPeriod") == 0) return (FARPROC)(void *)count_begin;
        if (strcmp(name, "timeEndPeriod") == 0) return (FARPROC)(void *)count_end;
    }
    return GetProcAddress(module, name);
}

TEST(PluginThreads, AFreeEndsTheRaiseItBegan)
{
    HMODULE dll = LoadLibraryA("time.dll");
    ASSERT_NE(dll, nullptr);
    ASSERT_TRUE(patch_import(dll, "GetProcAddress", (void *)raise_counting_proc));
    export_fn sleep_ms = (export_fn)(void *)GetProcAddress(dll, "_sleep@16");
    EXPECT_EQ(sleep_ms(2, 0, 0, 0), 0);
    EXPECT_EQ(sleep_ms(2, 0, 0, 0), 0);
    EXPECT_EQ(raises_begun, 1);
    EXPECT_EQ(raises_ended, 0);
    EXPECT_TRUE(FreeLibrary(dll));
    EXPECT_EQ(raises_ended, 1);
}

// What time.dll asks of the system's timers, recorded through its patched imports: each
// timer it makes (with its flags), each due time it sets or cancels, in order (a set that a
// cancel follows is a proof that the timer can be set, not a sleep), each handle it closes.
struct timer_calls {
    CRITICAL_SECTION lock;
    std::vector<std::pair<HANDLE, DWORD>> made;  // the timer and the flags it was made with
    std::vector<std::pair<HANDLE, LONGLONG>> set;  // a cancel as a due time of 0
    std::vector<HANDLE> closed;
};
timer_calls recorded;
const DWORD high_resolution_flag = 0x00000002;  // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, per its docs

HANDLE WINAPI recording_create_timer(LPSECURITY_ATTRIBUTES attributes, LPCWSTR name, DWORD flags,
                                     DWORD access)
{
    typedef HANDLE(WINAPI * create_fn)(LPSECURITY_ATTRIBUTES, LPCWSTR, DWORD, DWORD);
    const create_fn create = (create_fn)(void *)GetProcAddress(GetModuleHandleA("kernel32.dll"),
                                                                "CreateWaitableTimerExW");
    const HANDLE timer = create(attributes, name, flags, access);
    EnterCriticalSection(&recorded.lock);
    recorded.made.push_back({timer, flags});
    LeaveCriticalSection(&recorded.lock);
    return timer;
}
FARPROC WINAPI recording_proc(HMODULE module, LPCSTR name)
{
    if ((uintptr_t)name > 0xFFFF && strcmp(name, "CreateWaitableTimerExW") == 0)
        return (FARPROC)(void *)recording_create_timer;
    return GetProcAddress(module, name);
}
BOOL WINAPI recording_set_timer(HANDLE timer, const LARGE_INTEGER *due, LONG period,
                                PTIMERAPCROUTINE routine, LPVOID argument, BOOL resume)
{
    EnterCriticalSection(&recorded.lock);
    recorded.set.push_back({timer, due->QuadPart});
    LeaveCriticalSection(&recorded.lock);
    return SetWaitableTimer(timer, due, period, routine, argument, resume);
}
BOOL WINAPI recording_cancel(HANDLE timer)
{
    EnterCriticalSection(&recorded.lock);
    recorded.set.push_back({timer, 0});
    LeaveCriticalSection(&recorded.lock);
    return CancelWaitableTimer(timer);
}
BOOL WINAPI recording_close(HANDLE handle)
{
    EnterCriticalSection(&recorded.lock);
    recorded.closed.push_back(handle);
    LeaveCriticalSection(&recorded.lock);
    return CloseHandle(handle);
}

static DWORD WINAPI sleep_7_twice(void *context)
{
    ((export_fn)context)(7, 0, 0, 0);
    ((export_fn)context)(7, 0, 0, 0);
    return 0;
}

// Twelve threads each sleep 7 ms twice, at once: each sleeps on a high-resolution timer of
// its own, made at its first sleep with the high-resolution flag and kept for its second,
// each sleep asked of it for its own length (the clock's unit rounds it by at most one unit),
// and each thread's timer is closed when the thread ends. Seen through time.dll's imports,
// not the clock: a timer made without the flag, or set for another length, waits just as
// long under Wine.
TEST(PluginThreads, EachThreadSleepsOnAHighResolutionTimerOfItsOwnForItsLength)
{
    InitializeCriticalSection(&recorded.lock);
    HMODULE dll = LoadLibraryA("time.dll");
    ASSERT_NE(dll, nullptr);
    ASSERT_TRUE(patch_import(dll, "GetProcAddress", (void *)recording_proc));
    ASSERT_TRUE(patch_import(dll, "SetWaitableTimer", (void *)recording_set_timer));
    ASSERT_TRUE(patch_import(dll, "CancelWaitableTimer", (void *)recording_cancel));
    ASSERT_TRUE(patch_import(dll, "CloseHandle", (void *)recording_close));
    const export_fn sleep = (export_fn)(void *)GetProcAddress(dll, "_sleep@16");
    HANDLE threads[12];
    for (HANDLE &h : threads) h = CreateThread(0, 0, sleep_7_twice, (void *)sleep, 0, 0);
    ASSERT_EQ(WaitForMultipleObjects(12, threads, TRUE, 10000), WAIT_OBJECT_0);
    for (HANDLE h : threads) CloseHandle(h);
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    const LONGLONG length = 70000, unit = 10000000 / frequency.QuadPart + 1;  // in 100 ns
    EnterCriticalSection(&recorded.lock);
    EXPECT_EQ(recorded.made.size(), 12u) << "one timer a thread, kept for its life";
    for (const auto &made : recorded.made) {
        EXPECT_EQ(made.second & high_resolution_flag, high_resolution_flag) << made.second;
        std::vector<LONGLONG> dues;
        for (const auto &set : recorded.set) {
            if (set.first != made.first) continue;
            if (set.second == 0 && !dues.empty()) dues.pop_back();  // a proof, cancelled
            if (set.second != 0) dues.push_back(set.second);
        }
        int sleeps = 0;
        for (const LONGLONG due : dues) {
            sleeps++;
            EXPECT_GE(-due, length - unit) << "a sleep of 7 ms asked for " << -due;
            EXPECT_LE(-due, length) << "a sleep of 7 ms asked for " << -due;
        }
        EXPECT_EQ(sleeps, 2) << "a thread's two sleeps on its timer, each in one";
        EXPECT_NE(std::find(recorded.closed.begin(), recorded.closed.end(), made.first),
                  recorded.closed.end())
            << "a timer left open after its thread ended";
    }
    LeaveCriticalSection(&recorded.lock);
    FreeLibrary(dll);
    DeleteCriticalSection(&recorded.lock);
}

// The value of the next handle the process gets: the lowest free entry of its handle table
// (Wine's process handle count is not kept, so the table's first free entry tells instead).
uintptr_t next_handle()
{
    HANDLE h = CreateEventA(0, FALSE, FALSE, 0);
    CloseHandle(h);
    return (uintptr_t)h;
}

// A host that loads and frees the plug-in again and again, with waits in between: each free
// closes what its load made, so a thousand cycles leave no handle behind.
TEST(PluginThreads, LoadsAndFreesLeaveNoHandle)
{
    const uintptr_t before = next_handle();
    for (int load = 0; load < 1000; load++) {
        HMODULE dll = LoadLibraryA("time.dll");
        ASSERT_NE(dll, nullptr);
        export_fn sleep_ms = (export_fn)(void *)GetProcAddress(dll, "_sleep@16");
        sleep_ms(1, 0, 0, 0);
        FreeLibrary(dll);
    }
    const uintptr_t after = next_handle();
    EXPECT_LE(after, before + 8 * sizeof(HANDLE)) << "the next handle was " << before
                                                  << " before the loads, " << after << " after";
}

}  // namespace
