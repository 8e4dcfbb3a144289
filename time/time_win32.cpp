// SPDX-License-Identifier: MIT
// The plug-in's Windows side: the clock's primitives (the tick count, the performance
// counter, the sleeps, the yield, the high-resolution timers and the raised resolution), the
// four exports and the entry; all of it but the exports is private here.
#include <windows.h>

#include "high_resolution_timer.h"
#include "time_core.h"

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

// Each slot's timer. Since Windows 10 2004 a process sleeps at the default resolution
// (15.625 ms) unless it asks for a finer one itself, and Windows 11 may ignore that ask from
// a process whose window is hidden: a high-resolution timer (Windows 10 1803 on) wakes on
// time whatever the resolution.
static HANDLE timers[timer_slots];

static int timer_make(void *, int slot)
{
    timers[slot] = make_high_resolution_timer();
    return timers[slot] != 0;
}

static void timer_sleep(void *, int slot, uint64_t hundred_ns)
{
    // Relative, in 100 ns units. Set by the one thread that holds the slot, which alone
    // waits on it: it is due, so the wait ends.
    LARGE_INTEGER due;
    due.QuadPart = -(LONGLONG)hundred_ns;
    if (SetWaitableTimer(timers[slot], &due, 0, 0, 0, FALSE))
        WaitForSingleObject(timers[slot], INFINITE);
}

static void timer_close(void *, int slot)
{
    CloseHandle(timers[slot]);
    timers[slot] = 0;
}

// A timer for one sleep, of a thread that found every kept one taken: a few microseconds to
// make and close, and nothing loaded.
static int timer_sleep_once(void *, uint64_t hundred_ns)
{
    HANDLE timer = create_high_resolution_timer();
    LARGE_INTEGER due;
    due.QuadPart = -(LONGLONG)hundred_ns;
    const int set = timer && SetWaitableTimer(timer, &due, 0, 0, 0, FALSE);
    if (set) WaitForSingleObject(timer, INFINITE);
    if (timer) CloseHandle(timer);
    return set;
}

typedef UINT(WINAPI *time_period_fn)(UINT);
static time_period_fn end_period;  // set once a raise was granted: what ends it

// Where there is no high-resolution timer, the resolution is raised to 1 ms with
// timeBeginPeriod: documented on every Windows the plug-in runs on (the call it makes,
// NtSetTimerResolution, is not). winmm.dll is loaded at the first wait (tens of milliseconds
// under Wine, once) from the system folder alone, its own dependencies too
// (LOAD_LIBRARY_SEARCH_SYSTEM32), never from the host's folder; by its full path where that
// flag is unknown (Windows XP, Vista and 7 without its update). The plug-in holds its own
// reference for the process, even to a winmm.dll the host loaded: a host that frees its own
// can't unload it under the raise, and the free ends the raise into a winmm.dll that is there
// (freeing it at the plug-in's free would be a call into the loader while it holds its lock).
// Where it can't be had, or refuses, nothing was raised and nothing is to end.
static int raise_resolution(void *)
{
    const DWORD search_system32 = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32
    WCHAR path[MAX_PATH + 16];
    const UINT n = GetSystemDirectoryW(path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return 0;
    lstrcpyW(path + n, L"\\winmm.dll");
    HMODULE winmm = LoadLibraryExW(path, 0, search_system32);
    if (!winmm && GetLastError() == ERROR_INVALID_PARAMETER) winmm = LoadLibraryW(path);
    if (!winmm) return 0;
    time_period_fn begin = (time_period_fn)(void *)GetProcAddress(winmm, "timeBeginPeriod");
    time_period_fn end = (time_period_fn)(void *)GetProcAddress(winmm, "timeEndPeriod");
    if (begin && end && begin(1) == TIMERR_NOERROR) end_period = end;
    return end_period != 0;
}

static void lower_resolution(void *)
{
    if (end_period) end_period(1);
    end_period = 0;
}

static const time_clock platform_clock = {
    .tick = tick_count,
    .fine = performance_count,
    .fine_per_second = performance_frequency,
    .sleep = sleep_ms,
    .yield = yield,
    .timer_make = timer_make,
    .timer_sleep = timer_sleep,
    .timer_close = timer_close,
    .timer_sleep_once = timer_sleep_once,
    .raise_resolution = raise_resolution,
    .lower_resolution = lower_resolution,
    .context = 0,
};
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

// The library's entry: success for every reason. Only when the host frees the plug-in (a
// detach with no reserved pointer; a process that ends leaves it all to the system) does it
// undo what the waits made: it closes their timers and ends a raise they asked. That is all
// safe while the loader holds its lock: CloseHandle is KERNEL32's, and timeEndPeriod is a
// call into winmm.dll, loaded and kept by the plug-in itself, that only asks the system for
// the resolution back; neither loads a library, starts a thread or waits. The state is
// touched at no other time.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_DETACH && !reserved) pace_unload(&state, &platform_clock);
    return TRUE;
}
