/* SPDX-License-Identifier: MIT */
/* time.dll, the timing plug-in of ranking and time: its four functions, for C and C++.
 *
 * Link them through an import library (libtime.dll.a for mingw-w64, time.lib for the
 * Microsoft linker, beside time.dll in the archive), or load
 * time.dll and find them with GetProcAddress by the export names below (TIME_TIMER_NAME,
 * ...) into pointers of type time_fn. Every one takes four ints, of which only the first is
 * used, and returns its result negated: a value v comes back as -v. In 32-bit code each is
 * stdcall (the callee removes the 16 bytes of arguments); in 64-bit code there is the one
 * Microsoft x64 convention, and the same names and ints.
 *
 * The name of this header clashes with nothing: the C library's is <time.h>. */
#ifndef RANKING_TIME_H
#define RANKING_TIME_H

#ifdef __cplusplus
extern "C" {
#endif

/* A pointer to any of the four, for GetProcAddress. */
typedef int(__stdcall *time_fn)(int p1, int p2, int p3, int p4);

/* The export names, as GetProcAddress takes them. */
#define TIME_TIMER_NAME "_timer@16"
#define TIME_SLEEP_NAME "_sleep@16"
#define TIME_ASLEEP_NAME "_asleep@16"
#define TIME_ASLEEP2_NAME "_asleep2@16"

/* Minus the Windows tick count with bit 31 cleared: -time_timer() runs from 0 to
   2147483647 and starts again at 0 every 24.8 days, in steps of about 16 ms. */
__declspec(dllimport) int __stdcall time_timer(int unused1, int unused2, int unused3, int unused4);

/* Waits p1 ms; 0 yields the processor once; a negative p1 returns at once. Returns 0. */
__declspec(dllimport) int __stdcall time_sleep(int p1, int unused2, int unused3, int unused4);

/* Holds the call until p1 ms have passed since the previous call's wait ended; the first
   call, and p1 <= 0, don't wait; lost time is not made up. Returns 0. */
__declspec(dllimport) int __stdcall time_asleep(int p1, int unused2, int unused3, int unused4);

/* Waits for the next deadline of a schedule p1 ms apart, so a late frame is made up by the
   next ones; p1 < 0 restarts the schedule now and returns 0; 0 returns 0 at once (as the
   first call it starts the schedule now). Returns minus the wait planned: the deadline less
   the time of the call, in ms, half a millisecond rounding up; 0 when the deadline has come. */
__declspec(dllimport) int __stdcall time_asleep2(int p1, int unused2, int unused3, int unused4);

#ifdef __cplusplus
}
#endif

#endif
