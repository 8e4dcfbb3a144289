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

// Each thread's record: the core's part first, then the thread's timer, and its place in the
// list of every record made. Since Windows 10 2004 a process sleeps at the default resolution
// (15.625 ms) unless it asks for a finer one itself, and Windows 11 may ignore that ask from
// a process whose window is hidden: a high-resolution timer (Windows 10 1803 on) wakes on
// time whatever the resolution. A thread's record is found through its own thread-local
// slot; the list is only ever pushed to, by an interlocked exchange, and a record a thread
// gave back at its end is taken again by the next thread that needs one, so the records
// never outnumber the threads that slept at once. The free walks the list.
struct thread_record {
    time_thread core;
    HANDLE timer;
    thread_record *next;
    int32_t taken;  // 1 while a thread owns the record
};
static thread_record *records;
static DWORD record_slot = TLS_OUT_OF_INDEXES;

static thread_record *record_of(time_thread *thread)
{
    return reinterpret_cast<thread_record *>(thread);
}

// The thread-local slot the records are found by, allocated by the first thread that needs
// it; TLS_OUT_OF_INDEXES where the process has none left.
static DWORD records_slot()
{
    DWORD slot = __atomic_load_n(&record_slot, __ATOMIC_ACQUIRE);
    if (slot != TLS_OUT_OF_INDEXES) return slot;
    const DWORD mine = TlsAlloc();
    if (mine == TLS_OUT_OF_INDEXES) return mine;
    if (__atomic_compare_exchange_n(&record_slot, &slot, mine, false, __ATOMIC_ACQ_REL,
                                    __ATOMIC_ACQUIRE))
        return mine;
    TlsFree(mine);  // another thread's came first
    return slot;
}

static time_thread *own(void *)
{
    const DWORD slot = records_slot();
    if (slot == TLS_OUT_OF_INDEXES) return 0;
    // TlsGetValue clears the thread's last error: the host's stays as it was.
    const DWORD error = GetLastError();
    thread_record *record = (thread_record *)TlsGetValue(slot);
    if (!record) {
        for (record = __atomic_load_n(&records, __ATOMIC_ACQUIRE); record; record = record->next) {
            int32_t free_record = 0;
            if (__atomic_compare_exchange_n(&record->taken, &free_record, 1, false,
                                            __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
                break;
        }
        if (!record) {
            record = (thread_record *)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof *record);
            if (record) {
                record->taken = 1;
                record->next = __atomic_load_n(&records, __ATOMIC_RELAXED);
                while (!__atomic_compare_exchange_n(&records, &record->next, record, true,
                                                    __ATOMIC_RELEASE, __ATOMIC_RELAXED)) {
                }
            }
        }
        if (record && !TlsSetValue(slot, record)) {
            __atomic_store_n(&record->taken, 0, __ATOMIC_RELEASE);
            record = 0;
        }
    }
    SetLastError(error);
    return record ? &record->core : 0;
}

static int timer_make(void *, time_thread *thread)
{
    record_of(thread)->timer = make_high_resolution_timer();
    return record_of(thread)->timer != 0;
}

// Sets timer due hundred_ns units of 100 ns from now and waits for it; 0 when it can't be
// set (nothing slept). Set by the one thread that waits on it: once due, the wait ends.
static int sleep_on(HANDLE timer, uint64_t hundred_ns)
{
    LARGE_INTEGER due;
    due.QuadPart = -(LONGLONG)hundred_ns;  // relative
    if (!SetWaitableTimer(timer, &due, 0, 0, 0, FALSE)) return 0;
    WaitForSingleObject(timer, INFINITE);
    return 1;
}

static void timer_sleep(void *, time_thread *thread, uint64_t hundred_ns)
{
    sleep_on(record_of(thread)->timer, hundred_ns);
}

static void timer_close(void *, time_thread *thread)
{
    CloseHandle(record_of(thread)->timer);
    record_of(thread)->timer = 0;
}

// A timer for one sleep, of a thread that has no record or whose own timer can't be made: a
// few microseconds to make and close, and nothing loaded.
static int timer_sleep_once(void *, uint64_t hundred_ns)
{
    HANDLE timer = create_high_resolution_timer();
    const int slept = timer && sleep_on(timer, hundred_ns);
    if (timer) CloseHandle(timer);
    return slept;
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
    .own = own,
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

// The library's entry: success for every reason. When a thread ends, it closes that thread's
// timer and gives its record back. When the host frees the plug-in (a detach with no
// reserved pointer; a process that ends leaves it all to the system), it undoes what the
// waits made: every thread's timer closed and record freed, the thread-local slot freed, a
// raise they asked ended. All of it is safe while the loader holds its lock, which also keeps
// one detach from running beside another: CloseHandle, HeapFree and TlsFree are KERNEL32's,
// and timeEndPeriod is a call into winmm.dll, loaded and kept by the plug-in itself, that
// only asks the system for the resolution back; none loads a library, starts a thread or
// waits. The state is touched at no other time.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved)
{
    const DWORD slot = __atomic_load_n(&record_slot, __ATOMIC_ACQUIRE);
    if (reason == DLL_THREAD_DETACH && slot != TLS_OUT_OF_INDEXES) {
        thread_record *record = (thread_record *)TlsGetValue(slot);
        if (record) {
            pace_thread_end(&state, &platform_clock, &record->core);
            TlsSetValue(slot, 0);
            __atomic_store_n(&record->taken, 0, __ATOMIC_RELEASE);
        }
    }
    if (reason == DLL_PROCESS_DETACH && !reserved) {
        for (thread_record *record = records, *next; record; record = next) {
            next = record->next;
            pace_thread_end(&state, &platform_clock, &record->core);
            HeapFree(GetProcessHeap(), 0, record);
        }
        records = 0;
        if (slot != TLS_OUT_OF_INDEXES) TlsFree(slot);
        record_slot = TLS_OUT_OF_INDEXES;
        pace_unload(&state, &platform_clock);
    }
    return TRUE;
}
