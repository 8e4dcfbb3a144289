// SPDX-License-Identifier: MIT
// The clock and the waits of the timing plug-in, over a clock of a few calls.
// The host's clock is the millisecond tick count: unsigned 32 bits, wrapping at 2^32. The
// waits measure with a fine monotonic count instead (64 bits, so it never wraps in the life
// of a process): they sleep for the bulk of a wait, then spin the last stretch on the fine
// count, so a wait ends within a small part of a millisecond of its deadline.
//
// Threads: the two paced waits keep one reference each for the whole process (asleep's last
// wait, asleep2's schedule), so a host paces from one thread; any number of threads may wait,
// and every sleeping thread sleeps finely. Each thread keeps what its sleeps need for its own
// life: a high-resolution timer, made at its first sleep and closed when it ends, and the
// overshoots its margin is learnt from, so no thread's sleeps move another thread's waits.
// Nothing a thread does waits on a lock that a stopped thread could hold: the choices made once
// for the process are taken by interlocked flags.
#ifndef TIME_CORE_H
#define TIME_CORE_H

#include <stdint.h>

struct time_clock {
    uint32_t (*tick)(void *context);             // the millisecond tick count
    uint64_t (*fine)(void *context);             // the fine monotonic count
    uint64_t (*fine_per_second)(void *context);  // its units a second (at least 1000)
    // Sleeps about ms milliseconds as the system's plain sleep does: at its default timer
    // resolution a sleep ends only at the resolution's next step. 0 gives up the time slice.
    void (*sleep)(void *context, uint32_t ms);
    void (*yield)(void *context);  // one step of the final spin: gives the processor away
    // The calling thread's own record, zero-filled at its first call in that thread and the
    // same at every later one until the thread ends (pace_thread_end); null where none can be
    // had (no memory).
    struct time_thread *(*own)(void *context);
    // Makes the thread's high-resolution timer and sets it once, to prove it can be set; 1 when
    // it can. Called by the record's own thread, once for the record.
    int (*timer_make)(void *context, struct time_thread *thread);
    // Sleeps on the thread's own timer (made) for hundred_ns units of 100 ns, whatever the
    // resolution.
    void (*timer_sleep)(void *context, struct time_thread *thread, uint64_t hundred_ns);
    void (*timer_close)(void *context, struct time_thread *thread);  // closes a made timer
    // Makes a high-resolution timer for one sleep of hundred_ns units of 100 ns, sleeps on it
    // and closes it; 0 when none could be made (nothing slept). It loads nothing. For a thread
    // without a record or a timer of its own.
    int (*timer_sleep_once)(void *context, uint64_t hundred_ns);
    // Asks the system for a timer resolution of 1 ms (1 when it granted it), and ends that ask.
    int (*raise_resolution)(void *context);
    void (*lower_resolution)(void *context);
    void *context;
};

// A point on the fine count with a thousandth of a unit besides, so a schedule of whole
// milliseconds adds up exactly whatever the count's frequency.
struct fine_time {
    uint64_t units;
    uint32_t thousandths;  // 0 to 999
};

// How long before a deadline a wait stops sleeping and spins, in microseconds: of the
// thread's last margin_window sleeps, the overshoot that all but margin_rank - 1 of them stayed
// within, or the last sleep's where that one was later (a late wake-up raises it at once), within
// these bounds. Until that many sleeps were seen, each one unseen counts as the largest, so
// the first frames after a load are on time however late the timer wakes. Where the system
// refused the raise, and has no high-resolution timer, its sleep ends only on a step of its
// default resolution (15.625 ms): the margin may then grow to margin_coarse_us, and a wait
// sleeps only what it safely can. A wait spins at most half of itself on a fine sleep: at
// periods of 1 and 2 ms the margin would take it all.
enum {
    margin_min_us = 100,
    margin_max_us = 2000,
    margin_coarse_us = 18000,  // the default resolution's 15.625 ms, and a late wake-up
    margin_window = 32,
    margin_rank = 3  // 30 of the last 32: one wake-up in ten or so may be later
};

// The shortest sleep on a high-resolution timer: below it, a wait spins.
enum { shortest_timer_sleep_us = 50 };

// Interlocked states: a choice or an ask made once for the process, by the first thread to
// take it; the others never wait for it to finish.
enum {
    once_not_yet,
    once_taking,
    once_done
};

// What one thread's sleeps keep for its life, zero-filled when it first sleeps; read and
// written by that thread alone (the stores are relaxed atomics all the same: where the
// platform can give a thread no record of its own, the threads share the state's).
struct time_thread {
    int32_t timer;    // the thread's high-resolution timer: 0 not tried, 1 made, -1 can't be
    uint32_t sleeps;  // sleeps seen, for the next overshoot's place
    uint16_t overshoot_us[margin_window];  // the last sleeps' overshoots, in microseconds
};

// The state the waits keep between calls; zero-filled at the start (a load of the plug-in).
// The two paced waits each keep their own reference; how a wait sleeps is the process's.
struct time_state {
    uint64_t reference;      // fine count read when pace_asleep's previous wait ended
    int reference_set;       // whether pace_asleep has run before
    fine_time target;        // pace_asleep2's current deadline
    int target_set;          // whether pace_asleep2 has run before
    // Taken and read by interlocked operations alone:
    int32_t no_timer;       // a timer could not be made, and none ever was: the system has none
    int32_t timer_made;     // some thread's timer was made: the system has them
    int32_t raise;          // the 1 ms resolution's ask (once_*)
    int32_t raise_refused;  // the ask was made, and the system refused it
    time_thread shared;     // the margins of the threads the platform gives no record of their own
};

// Minus the tick count with bit 31 cleared: 0 to -(2^31 - 1).
int32_t pace_timer(const time_clock *clock);

// Sleeps at least ms milliseconds and returns 0: on a high-resolution timer, else the
// system's sleep (the resolution raised where it can be), never spinning; a plain wait, not a
// paced one, may end a little late. 0 gives up the time slice once; a negative ms returns at
// once.
int32_t pace_sleep(time_state *state, const time_clock *clock, int32_t ms);

// Holds the call back until period ms have passed since the previous call's wait ended;
// returns 0. The first call, and any call with a period of 0 or less, doesn't wait; every
// call sets the reference to the fine count after its wait. Lost time is never made up.
int32_t pace_asleep(time_state *state, const time_clock *clock, int32_t period);

// Waits for the next deadline of a schedule period ms apart and returns minus the wait it
// planned. The deadline is the first whole unit of the fine count at or after the exact
// schedule; the wait planned is the deadline less the count at entry, in milliseconds, half
// a millisecond rounding up (never more than period). A call whose deadline has come returns
// 0 at once: no sleep, no yield. The first call, of any period from 0 on, starts the schedule
// at the present; a negative period restarts it at the present and returns 0 at once. The
// first wait of a thread readies how its waits sleep (its timer made, or the resolution
// raised) before it reads the time, and the schedule moves on by what that one-time cost
// took: the frames after it never pay it.
int32_t pace_asleep2(time_state *state, const time_clock *clock, int32_t period);

// Closes what a thread's sleeps made, when the thread ends or the plug-in is freed, and
// zero-fills its record for the next thread. The thread waits no more.
void pace_thread_end(time_state *state, const time_clock *clock, time_thread *thread);

// Undoes what the waits made for the process, when the plug-in is freed, once every
// thread's record was ended: ends a raise that was asked. No wait may run meanwhile.
void pace_unload(time_state *state, const time_clock *clock);

#endif
