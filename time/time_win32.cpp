// SPDX-License-Identifier: MIT
// The plug-in's Windows side: the clock's primitives (the tick count, the performance
// counter, the sleeps, the yield, the high-resolution timer and the raised resolution), the
// four exports and the entry; all of it but the exports is private here.
#include <windows.h>

#include "time_core.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

static uint32_t tick_count(void *)
{
    return GetTickCount();
}

static uint64_t performance_count(void *)
{
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return (uint64_t)t.QuadPart;
}

// Asked once, on the first wait, not in DllMain: the frequency is fixed at boot.
static uint64_t performance_frequency(void *)
{
    static uint64_t frequency;
    if (!frequency) {
        LARGE_INTEGER f;
        // Never fails from Windows XP on; a counter slower than 1 kHz would be no finer than
        // the tick count, and the waits need at least one unit a millisecond.
        frequency = QueryPerformanceFrequency(&f) && f.QuadPart >= 1000 ? (uint64_t)f.QuadPart
                                                                         : 1000u;
    }
    return frequency;
}

static void sleep_ms(void *, uint32_t ms)
{
    Sleep(ms);
}

static void yield(void *)
{
    // Gives the rest of the time slice to a ready thread on this processor, if any; a spin
    // of these costs far less than a spin of processor pauses on a loaded machine.
    SwitchToThread();
}

typedef HANDLE(WINAPI *create_timer_fn)(LPSECURITY_ATTRIBUTES, LPCWSTR, DWORD, DWORD);

static HANDLE fine_timer;
static volatile LONG fine_timer_busy;

// Since Windows 10 2004 a process sleeps at the default resolution (15.625 ms) unless it
// asks for a finer one itself, and Windows 11 may ignore that ask from a process whose
// window is hidden: a high-resolution timer (Windows 10 1803 on) wakes on time whatever
// the resolution. Looked up, so the plug-in still loads where it is missing (its flag is
// refused before 1803, error 87; one 1809 build makes the timer and then refuses to set
// it, so it is set once here to prove it).
static int timer_make(void *)
{
    create_timer_fn create = (create_timer_fn)(void *)GetProcAddress(
        GetModuleHandleA("kernel32.dll"), "CreateWaitableTimerExW");
    if (!create) return 0;
    HANDLE timer = create(0, 0, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    if (!timer) return 0;
    LARGE_INTEGER due;
    due.QuadPart = -1;  // 100 ns from now
    if (!SetWaitableTimer(timer, &due, 0, 0, 0, FALSE)) {
        CloseHandle(timer);
        return 0;
    }
    CancelWaitableTimer(timer);
    fine_timer = timer;  // kept for the life of the process
    return 1;
}

static int timer_sleep(void *, uint32_t ms)
{
    // One thread at a time: a second one that finds it busy sleeps the plain way.
    if (InterlockedExchange(&fine_timer_busy, 1)) return 0;
    LARGE_INTEGER due;
    due.QuadPart = -(LONGLONG)ms * 10000;  // relative, in 100 ns units
    const int slept = SetWaitableTimer(fine_timer, &due, 0, 0, 0, FALSE) &&
                      WaitForSingleObject(fine_timer, INFINITE) == WAIT_OBJECT_0;
    InterlockedExchange(&fine_timer_busy, 0);
    return slept;
}

typedef UINT(WINAPI *time_period_fn)(UINT);

// Where there is no high-resolution timer, the resolution is raised to 1 ms with
// timeBeginPeriod: documented on every Windows the plug-in runs on (the call it makes,
// NtSetTimerResolution, is not). winmm.dll is loaded by its full path in the system folder,
// never from the host's folder, at the first wait (one frame's time, once). The raise is never
// lowered, as there is no safe moment without a thread of its own (DllMain must not call
// into another library): the system drops it when the process ends.
static void raise_resolution(void *)
{
    char path[MAX_PATH + 16];
    const UINT n = GetSystemDirectoryA(path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    lstrcpyA(path + n, "\\winmm.dll");
    HMODULE winmm = LoadLibraryA(path);  // kept loaded: the raise lasts as long as it
    if (!winmm) return;
    time_period_fn begin = (time_period_fn)(void *)GetProcAddress(winmm, "timeBeginPeriod");
    if (begin) begin(1);
}

static const time_clock platform_clock = {tick_count, performance_count, performance_frequency,
                                          sleep_ms,   yield,             timer_make,
                                          timer_sleep, raise_resolution, 0};
static time_state state;

// The exports take four 32-bit ints (only the first is ever used) and remove them from the
// stack themselves; time.def gives them their decorated names (_timer@16 for time_timer).
extern "C" int32_t __stdcall time_timer(int32_t, int32_t, int32_t, int32_t)
{
    return pace_timer(&platform_clock);
}

extern "C" int32_t __stdcall time_sleep(int32_t ms, int32_t, int32_t, int32_t)
{
    return pace_sleep(&state, &platform_clock, ms);
}

extern "C" int32_t __stdcall time_asleep(int32_t period, int32_t, int32_t, int32_t)
{
    return pace_asleep(&state, &platform_clock, period);
}

extern "C" int32_t __stdcall time_asleep2(int32_t period, int32_t, int32_t, int32_t)
{
    return pace_asleep2(&state, &platform_clock, period);
}

// The library's entry: success for every reason, and nothing else (the state is not touched).
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}
