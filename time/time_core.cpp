// SPDX-License-Identifier: MIT
// The pacing core; the fine-time arithmetic and the wait itself are private here.
#include "time_core.h"

static uint64_t fine_now(const time_clock *clock)
{
    return clock->fine(clock->context);
}

// ms milliseconds in fine units, split so that no product overflows for ms up to 2^31 at
// any frequency below 2^40 units a second.
static fine_time fine_of_ms(const time_clock *clock, uint32_t ms)
{
    const uint64_t per_second = clock->fine_per_second(clock->context);
    const uint64_t whole = per_second / 1000u, part = per_second % 1000u;
    const uint64_t rest = (uint64_t)ms * part;
    return {(uint64_t)ms * whole + rest / 1000u, (uint32_t)(rest % 1000u)};
}

static fine_time fine_add(fine_time a, fine_time b)
{
    a.units += b.units;
    a.thousandths += b.thousandths;
    if (a.thousandths >= 1000u) {
        a.thousandths -= 1000u;
        a.units++;
    }
    return a;
}

// The first whole unit at or after t.
static uint64_t fine_ceil(fine_time t)
{
    return t.units + (t.thousandths ? 1u : 0u);
}

// b - a on the fine count, signed: a count that jumps back gives a negative span.
static int64_t fine_span(uint64_t a, uint64_t b)
{
    return (int64_t)(b - a);
}

static uint64_t clamp(uint64_t v, uint64_t lo, uint64_t hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// Returns once span fine units (no more than a period: the callers see to that) have passed.
// Sleeps while more than the margin and a millisecond are left, then spins the rest; the
// margin rises at once to a sleep's overshoot and sinks slowly back. The time passed is the
// sum of the count's steps forward: a count that steps back adds nothing (a sleep then
// counts for what it was asked), so no wait lasts longer than its span.
static void wait_for(time_state *state, const time_clock *clock, uint64_t span)
{
    const uint64_t per_second = clock->fine_per_second(clock->context);
    const uint64_t per_ms = per_second / 1000u;
    const uint64_t lo = per_second * margin_min_us / 1000000u;
    const uint64_t hi = per_second * margin_max_us / 1000000u;
    if (!state->margin) state->margin = per_second * margin_start_us / 1000000u;
    uint64_t passed = 0, last = fine_now(clock);
    while (passed < span) {
        const uint64_t left = span - passed;
        uint32_t ms = 0;
        if (left <= state->margin + per_ms) {
            clock->pause(clock->context);
        } else {
            ms = (uint32_t)((left - state->margin) / per_ms);
            clock->sleep(clock->context, ms);
        }
        const uint64_t now = fine_now(clock);
        const int64_t step = fine_span(last, now);
        last = now;
        if (step < 0) {
            passed += (uint64_t)ms * per_ms;
            continue;
        }
        passed += (uint64_t)step;
        if (!ms) continue;
        const int64_t over = step - (int64_t)((uint64_t)ms * per_ms);
        const uint64_t seen = over > 0 ? (uint64_t)over : 0u;
        uint64_t margin = state->margin;
        margin = seen > margin ? seen : margin - (margin - seen) / 8u;
        state->margin = clamp(margin, lo, hi);
    }
}

// A span of fine units in milliseconds, rounded to the nearest.
static int32_t ms_of_span(const time_clock *clock, uint64_t span)
{
    const uint64_t per_ms = clock->fine_per_second(clock->context) / 1000u;
    uint64_t ms = span / per_ms;
    if (2u * (span % per_ms) >= per_ms) ms++;
    return (int32_t)ms;
}

int32_t pace_timer(const time_clock *clock)
{
    return -(int32_t)(clock->tick(clock->context) & 0x7FFFFFFFu);
}

int32_t pace_sleep(time_state *state, const time_clock *clock, int32_t ms)
{
    // The platform's sleep takes an unsigned count: -1 would mean forever.
    if (ms < 0) return 0;
    if (ms == 0) {
        clock->sleep(clock->context, 0);
        return 0;
    }
    wait_for(state, clock, fine_ceil(fine_of_ms(clock, (uint32_t)ms)));
    return 0;
}

int32_t pace_asleep(time_state *state, const time_clock *clock, int32_t period)
{
    if (state->reference_set && period > 0) {
        const uint64_t now = fine_now(clock);
        const uint64_t span = fine_ceil(fine_of_ms(clock, (uint32_t)period));
        const int64_t left = fine_span(now, state->reference + span);
        // A counter that jumped back would hold the call longer than a period: never more.
        if (left > 0) wait_for(state, clock, left > (int64_t)span ? span : (uint64_t)left);
    }
    state->reference = fine_now(clock);
    state->reference_set = 1;
    return 0;
}

int32_t pace_asleep2(time_state *state, const time_clock *clock, int32_t period)
{
    const uint64_t now = fine_now(clock);
    if (!state->target_set || period < 0) {
        state->target = {now, 0};
        state->target_set = 1;
        if (period < 0) return 0;
    }
    const fine_time step = fine_of_ms(clock, (uint32_t)period);
    state->target = fine_add(state->target, step);
    int64_t left = fine_span(now, fine_ceil(state->target));
    // A counter that jumped back: the schedule starts again here rather than wait longer.
    if (left > (int64_t)fine_ceil(step)) {
        state->target = fine_add({now, 0}, step);
        left = fine_span(now, fine_ceil(state->target));
    }
    if (left <= 0) return 0;
    wait_for(state, clock, (uint64_t)left);
    const int32_t waited = ms_of_span(clock, (uint64_t)left);
    return -(waited < period ? waited : period);
}
