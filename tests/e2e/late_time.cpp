// SPDX-License-Identifier: MIT
// A stand-in time.dll for check.exe pace: asleep2 keeps its schedule to the performance
// counter's unit, but its tenth frame ends 3 ms late (and so the eleventh 3 ms short).
#include <windows.h>

static LONGLONG deadline, frequency;
static int calls;

extern "C" int __stdcall late_asleep2(int p1, int, int, int)
{
    LARGE_INTEGER now, f;
    QueryPerformanceCounter(&now);
    if (!frequency && QueryPerformanceFrequency(&f)) frequency = f.QuadPart;
    if (p1 < 0 || !deadline) {
        deadline = now.QuadPart;
        if (p1 < 0) return 0;
    }
    deadline += p1 * frequency / 1000;
    // Call 1 restarts the schedule, call 2 is the first wait, call 3 the first frame's.
    const LONGLONG until = deadline + (++calls == 12 ? 3 * frequency / 1000 : 0);
    while (now.QuadPart < until) {
        if (until - now.QuadPart > frequency / 500) Sleep(1);
        QueryPerformanceCounter(&now);
    }
    return 0;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}
