// SPDX-License-Identifier: MIT
// The clock and the waits of the timing plug-in, over a clock of a few calls.
// The host's clock is the millisecond tick count: unsigned 32 bits, wrapping at 2^32. The
// waits measure with a fine monotonic count instead (64 bits, so it never wraps in the life
// of a process): they sleep for the bulk of a wait, then spin the last stretch on the fine
// count, so a wait ends within a small part of a millisecond of its deadline.
//
// Threads: the two paced waits keep one reference each for the whole process (asleep's last
// wait, asleep2's schedule), so a host paces from one thread; any number of threads may wait,
// and every sleeping thread sleeps finely. How a wait sleeps is shared and taken without a
// lock that a stopped thread could hold: each kept high-resolution timer is one thread's at a
// time, taken and given back by an interlocked flag, and set only by the thread that holds
// it; a thread that finds every one taken sleeps on a timer made for that sleep alone.
#ifndef TIME_CORE_H
#define TIME_CORE_H

#include <stdint.h>

// How many high-resolution timers the process keeps for its sleeping threads, one a thread
// sleeping at once; past them each sleep makes one of its own.
enum { timer_slots = 8 };

struct time_clock {
    uint32_t (*tick)(void *context);             // the millisecond tick count
    uint64_t (*fine)(void *context);             // the fine monotonic count
    uint64_t (*fine_per_second)(void *context);  // its units a second (at least 1000)
    // Sleeps about ms milliseconds as the system's plain sleep does: at its default timer
    // resolution a sleep ends only at the resolution's next step. 0 gives up the time slice.
    void (*sleep)(void *context, uint32_t ms);
    void (*yield)(void *context);  // one step of the final spin: gives the processor away
    // Makes slot's high-resolution timer and sets it once, to prove it can be set; 1 when it
    // can. Called by the thread that holds the slot, once for the slot.
    int (*timer_make)(void *context, int slot);
    // Sleeps on slot's timer (made, and held by the caller) for hundred_ns units of 100 ns,
    // whatever the resolution.
    void (*timer_sleep)(void *context, int slot, uint64_t hundred_ns);
    void (*timer_close)(void *context, int slot);  // closes a made timer
    // Makes a high-resolution timer for one sleep of hundred_ns units of 100 ns, sleeps on it
    // and closes it; 0 when none could be made (nothing slept). It loads nothing.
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

// How long before a deadline a wait stops sleeping and spins, in microseconds: the largest
// overshoot of the last margin_window sleeps, within these bounds; until that many sleeps were
// seen, each one unseen counts as the largest, so the first frames after a load are on time
// however late the timer wakes. Where the system refused the raise, and has no
// high-resolution timer, its sleep ends only on a step of its default resolution (15.625 ms):
// the margin may then grow to margin_coarse_us, and a wait sleeps only what it safely can.
// A wait spins at most half of itself on a fine sleep: at periods of 1 and 2 ms the margin
// would take it all.
enum {
    margin_min_us = 100,
    margin_max_us = 2000,
    margin_coarse_us = 18000,  // the default resolution's 15.625 ms, and a late wake-up
    margin_window = 32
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

// The state the waits keep between calls; zero-filled at the start (a load of the plug-in).
// The two paced waits each keep their own reference; they share how a wait sleeps and its
// margin, which are the sleep's and not a wait's.
struct time_state {
    uint64_t reference;      // fine count read when pace_asleep's previous wait ended
    int reference_set;       // whether pace_asleep has run before
    fine_time target;        // pace_asleep2's current deadline
    int target_set;          // whether pace_asleep2 has run before
    // Taken and read by interlocked operations alone:
    int32_t no_timer;                 // a timer could not be made: the system has none
    int32_t slot_taken[timer_slots];  // 1 while a thread holds the slot
    int32_t raise;                    // the 1 ms resolution's ask (once_*)
    int32_t raise_refused;            // the ask was made, and the system refused it
    uint32_t sleeps;                  // sleeps seen, for the next overshoot's place
    int32_t readied;                  // how waits sleep is ready: a timer made, or the raise
    // Written by the thread that holds the slot alone:
    int32_t slot_made[timer_slots];  // the slot's timer: 0 not tried, 1 made, -1 can't be
    // Each sleep's own entry, its place taken by the interlocked count of sleeps:
    uint16_t overshoot_us[margin_window];  // the last sleeps' overshoots, in microseconds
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
// planned: the deadline less the time at entry, in milliseconds rounded (0 when the deadline
// has come, and then it returns without yielding; never more than period).
// The first call starts the schedule at the present; a negative period restarts it at the
// present and returns 0 at once. The first wait of the process readies how waits sleep
// (a timer made, or the resolution raised) before it reads the time, and the schedule moves
// on by what that one-time cost took: the frames after it never pay it.
int32_t pace_asleep2(time_state *state, const time_clock *clock, int32_t period);

// Undoes what the waits made, when the plug-in is freed: closes every timer made and ends a
// raise that was asked. No wait may run meanwhile.
void pace_unload(time_state *state, const time_clock *clock);

#endif
