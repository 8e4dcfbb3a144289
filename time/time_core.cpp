#include "time_core.h"

static uint32_t now(const time_clock *clock)
{
    return clock->tick(clock->context);
}

// a - b modulo 2^32, read as a signed 32-bit value (the conversion is modular on every
// compiler this builds with, and required to be from C++20 on).
static int32_t tick_difference(uint32_t a, uint32_t b)
{
    return (int32_t)(a - b);
}

int32_t pace_timer(const time_clock *clock)
{
    return -(int32_t)(now(clock) & 0x7FFFFFFFu);
}

int32_t pace_sleep(const time_clock *clock, int32_t ms)
{
    // The platform's wait takes an unsigned count: -1 would mean forever.
    if (ms >= 0) clock->wait(clock->context, (uint32_t)ms);
    return 0;
}

int32_t pace_asleep(time_state *state, const time_clock *clock, int32_t period)
{
    if (state->reference_set && period > 0) {
        int32_t wait = tick_difference(state->reference + (uint32_t)period, now(clock));
        clock->wait(clock->context, wait > 0 ? (uint32_t)wait : 0u);
    }
    state->reference = now(clock);
    state->reference_set = 1;
    return 0;
}

int32_t pace_asleep2(time_state *state, const time_clock *clock, int32_t period)
{
    if (!state->target_set) {
        state->target = now(clock);
        state->target_set = 1;
    }
    if (period < 0) {
        state->target = now(clock);
        return 0;
    }
    state->target += (uint32_t)period;
    int32_t wait = tick_difference(state->target, now(clock));
    if (wait < 0) wait = 0;
    clock->wait(clock->context, (uint32_t)wait);
    return -wait;
}
