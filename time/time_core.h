// SPDX-License-Identifier: MIT
// The clock and the waits of the timing plug-in, over a clock of a few calls.
// The host's clock is the millisecond tick count: unsigned 32 bits, wrapping at 2^32. The
// waits measure with a fine monotonic count instead (64 bits, so it never wraps in the life
// of a process): they sleep for the bulk of a wait, then spin the last stretch on the fine
// count, so a wait ends within a small part of a millisecond of its deadline.
#ifndef TIME_CORE_H
#define TIME_CORE_H

#include <stdint.h>

struct time_clock {
    uint32_t (*tick)(void *context);           // the millisecond tick count
    uint64_t (*fine)(void *context);           // the fine monotonic count
    uint64_t (*fine_per_second)(void *context);  // its units a second (at least 1000)
    // Sleeps about ms milliseconds as the system's plain sleep does: at its default timer
    // resolution a sleep ends only at the resolution's next step. 0 gives up the time slice.
    void (*sleep)(void *context, uint32_t ms);
    void (*yield)(void *context);  // one step of the final spin: gives the processor away
    // Makes a high-resolution timer and sets it once; 1 when it can be set, so that
    // timer_sleep serves. Called once, at the first wait.
    int (*timer_make)(void *context);
    // Sleeps about ms milliseconds on that timer, whatever the resolution; 0, having slept
    // nothing, when another thread is sleeping on it.
    int (*timer_sleep)(void *context, uint32_t ms);
    // Asks the system for a timer resolution of 1 ms for the rest of the process. Called
    // once, at the first wait, when there is no timer to sleep on.
    void (*raise_resolution)(void *context);
    void *context;
};

// A point on the fine count with a thousandth of a unit besides, so a schedule of whole
// milliseconds adds up exactly whatever the count's frequency.
struct fine_time {
    uint64_t units;
    uint32_t thousandths;  // 0 to 999
};

// How long before a deadline a wait stops sleeping and spins, in microseconds: the largest
// overshoot of the last margin_window sleeps, within these bounds (margin_start_us until
// that many sleeps were seen).
enum {
    margin_min_us = 100,
    margin_max_us = 2000,
    margin_start_us = 1000,
    margin_window = 32
};

// How the bulk of a wait sleeps: chosen once, at the first wait.
enum time_sleeper {
    sleeper_unknown,  // no wait has slept yet
    sleeper_timer,    // on the high-resolution timer
    sleeper_raised    // with the system's sleep, the resolution raised to 1 ms
};

// The state the waits keep between calls; zero-filled at the start. The two paced waits
// each keep their own reference; they share how a wait sleeps and its margin, which are the
// sleep's and not a wait's.
struct time_state {
    uint64_t reference;      // fine count read when pace_asleep's previous wait ended
    int reference_set;       // whether pace_asleep has run before
    fine_time target;        // pace_asleep2's current deadline
    int target_set;          // whether pace_asleep2 has run before
    time_sleeper sleeper;
    uint16_t overshoot_us[margin_window];  // the last sleeps' overshoots, in microseconds
    uint32_t sleeps;                       // sleeps seen, for the next overshoot's place
};

// Minus the tick count with bit 31 cleared: 0 to -(2^31 - 1).
int32_t pace_timer(const time_clock *clock);

// Waits ms milliseconds on the fine count and returns 0. 0 yields the processor once; a
// negative ms returns at once.
int32_t pace_sleep(time_state *state, const time_clock *clock, int32_t ms);

// Holds the call back until period ms have passed since the previous call's wait ended;
// returns 0. The first call, and any call with a period of 0 or less, doesn't wait; every
// call sets the reference to the fine count after its wait. Lost time is never made up.
int32_t pace_asleep(time_state *state, const time_clock *clock, int32_t period);

// Waits for the next deadline of a schedule period ms apart and returns minus the
// milliseconds waited, rounded (0 when the deadline has passed, never more than period).
// The first call starts the schedule at the present; a negative period restarts it at the
// present and returns 0 at once.
int32_t pace_asleep2(time_state *state, const time_clock *clock, int32_t period);

#endif
