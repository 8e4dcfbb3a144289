// SPDX-License-Identifier: MIT
// The plug-in's Windows side: the tick count, the performance counter, the sleep and the
// yield, the four exports and the entry.
#include <windows.h>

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

static const time_clock platform_clock = {tick_count, performance_count, performance_frequency,
                                          sleep_ms,   yield,             0};
static time_state state;

// The exports take four 32-bit ints (only the first is ever used) and remove them from the
// stack themselves; time.def gives them their decorated names.
extern "C" int32_t __stdcall timer(int32_t, int32_t, int32_t, int32_t)
{
    return pace_timer(&platform_clock);
}

extern "C" int32_t __stdcall sleep(int32_t ms, int32_t, int32_t, int32_t)
{
    return pace_sleep(&state, &platform_clock, ms);
}

extern "C" int32_t __stdcall asleep(int32_t period, int32_t, int32_t, int32_t)
{
    return pace_asleep(&state, &platform_clock, period);
}

extern "C" int32_t __stdcall asleep2(int32_t period, int32_t, int32_t, int32_t)
{
    return pace_asleep2(&state, &platform_clock, period);
}

// The library's entry: success for every reason, and nothing else (the state is not touched).
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}
