// SPDX-License-Identifier: MIT
// Milliseconds from the performance counter, for measuring waits on Windows.
#ifndef WIN_CLOCK_H
#define WIN_CLOCK_H

#include <windows.h>

inline double now_ms()
{
    static LARGE_INTEGER frequency;
    if (!frequency.QuadPart) QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return 1000.0 * (double)t.QuadPart / (double)frequency.QuadPart;
}

#endif
