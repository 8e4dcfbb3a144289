// The plug-in's Windows side: the tick count, the wait, the four exports and the entry.
#include <windows.h>

#include "time_core.h"

static uint32_t tick_count(void *)
{
    return GetTickCount();
}

static void wait_ms(void *, uint32_t ms)
{
    Sleep(ms);
}

static const time_clock platform_clock = {tick_count, wait_ms, 0};
static time_state state;

// The exports take four 32-bit ints (only the first is ever used) and remove them from the
// stack themselves; time.def gives them their decorated names.
extern "C" int32_t __stdcall timer(int32_t, int32_t, int32_t, int32_t)
{
    return pace_timer(&platform_clock);
}

extern "C" int32_t __stdcall sleep(int32_t ms, int32_t, int32_t, int32_t)
{
    return pace_sleep(&platform_clock, ms);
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
