// SPDX-License-Identifier: MIT
// The high-resolution waitable timer the plug-in's waits sleep on, made the one way both the
// plug-in and check.exe (which tells how the plug-in sleeps) make it.
#ifndef HIGH_RESOLUTION_TIMER_H
#define HIGH_RESOLUTION_TIMER_H

#include <windows.h>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

// A new high-resolution timer (create_high_resolution_timer), and one set once and cancelled
// to prove it can be set (make_high_resolution_timer); null where there is none. Windows 10 1803 on: CreateWaitableTimerExW is looked up,
// so the caller still loads where it is missing; its flag is refused before 1803 (error 87),
// and one 1809 build makes the timer and then refuses to set it.
static inline HANDLE create_high_resolution_timer()
{
    typedef HANDLE(WINAPI * create_fn)(LPSECURITY_ATTRIBUTES, LPCWSTR, DWORD, DWORD);
    const create_fn create = (create_fn)(void *)GetProcAddress(GetModuleHandleA("kernel32.dll"),
                                                                "CreateWaitableTimerExW");
    return create ? create(0, 0, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS) : 0;
}

static inline HANDLE make_high_resolution_timer()
{
    HANDLE timer = create_high_resolution_timer();
    if (!timer) return 0;
    // A second from now, and cancelled long before: a timer set due at once would be left
    // signalled (a cancel keeps the state), and the first sleep on it would end at once.
    LARGE_INTEGER due;
    due.QuadPart = -10000000;
    if (!SetWaitableTimer(timer, &due, 0, 0, 0, FALSE)) {
        CloseHandle(timer);
        return 0;
    }
    CancelWaitableTimer(timer);
    return timer;
}

#endif
