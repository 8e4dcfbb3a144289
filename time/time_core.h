// The clock and the waits of the timing plug-in, over a clock of two calls.
// Ticks are unsigned 32-bit millisecond counts that wrap at 2^32; the difference of two
// ticks is read as a signed 32-bit value, so a wrap between two calls is harmless.
#ifndef TIME_CORE_H
#define TIME_CORE_H

#include <stdint.h>

struct time_clock {
    uint32_t (*tick)(void *context);             // the millisecond tick count
    void (*wait)(void *context, uint32_t ms);    // waits ms milliseconds
    void *context;
};

// The state the paced waits keep between calls; zero-filled at the start.
struct time_state {
    uint32_t reference;      // tick read when pace_asleep's previous wait ended
    int reference_set;       // whether pace_asleep has run before
    uint32_t target;         // pace_asleep2's current deadline
    int target_set;          // whether pace_asleep2 has run before
};

// Minus the tick count with bit 31 cleared: 0 to -(2^31 - 1).
int32_t pace_timer(const time_clock *clock);

// Waits ms milliseconds and returns 0; a negative ms returns at once.
int32_t pace_sleep(const time_clock *clock, int32_t ms);

// Holds the call back until period ms have passed since the previous call's wait ended;
// returns 0. The first call, and any call with a period of 0 or less, doesn't wait; every
// call sets the reference tick to the tick after its wait.
int32_t pace_asleep(time_state *state, const time_clock *clock, int32_t period);

// Waits for the next deadline of a schedule period ms apart and returns minus the
// milliseconds waited (0 when the deadline has passed). The first call starts the schedule
// at the present; a negative period restarts it at the present and returns 0 at once.
int32_t pace_asleep2(time_state *state, const time_clock *clock, int32_t period);

#endif
