// SPDX-License-Identifier: MIT
// The pacing core; the fine-time arithmetic and the wait itself are private here.
#include "time_core.h"

static uint64_t fine_now(const time_clock *clock)
{
    return clock->fine(clock->context);
}

// ms milliseconds in fine units with their thousandths, split so that no product overflows
// for ms up to 2^31 at any frequency below 2^40 units a second.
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

// ms milliseconds in fine units, rounded down; exact at any frequency (the count's unit is
// seldom a whole part of a millisecond: 3,579,545 a second on many machines).
static uint64_t units_of_ms(uint64_t per_second, uint64_t ms)
{
    return ms * (per_second / 1000u) + ms * (per_second % 1000u) / 1000u;
}

// A span of fine units in milliseconds, rounded down, or to the nearest; against the
// count's true frequency, split so that nothing overflows.
static uint64_t ms_of_units(uint64_t per_second, uint64_t units)
{
    return units / per_second * 1000u + units % per_second * 1000u / per_second;
}
static uint64_t ms_of_units_rounded(uint64_t per_second, uint64_t units)
{
    return units / per_second * 1000u + (units % per_second * 1000u + per_second / 2u) / per_second;
}

// The margin: the largest overshoot of the last margin_window sleeps, within its bounds.
static uint64_t margin_of(const time_state *state, uint64_t per_second)
{
    uint32_t us = 0;
    for (uint32_t i = 0; i < margin_window; i++) {
        const uint32_t seen = i < state->sleeps ? state->overshoot_us[i] : (uint32_t)margin_start_us;
        if (seen > us) us = seen;
    }
    if (us < margin_min_us) us = margin_min_us;
    if (us > margin_max_us) us = margin_max_us;
    return per_second * us / 1000000u;
}

static void note_overshoot(time_state *state, uint64_t per_second, uint64_t over)
{
    const uint64_t us = over * 1000000u / per_second;
    state->overshoot_us[state->sleeps % margin_window] = (uint16_t)(us < 0xFFFFu ? us : 0xFFFFu);
    state->sleeps++;
}

// Sleeps ms for the bulk of a wait. The first time, it chooses how: on the high-resolution
// timer where it can be set, else with the system's sleep, the resolution raised to 1 ms
// once (at the default 15.6 ms a sleep could end that much late). A timer another thread
// holds leaves that thread's wait to the system's sleep.
static void sleep_bulk(time_state *state, const time_clock *clock, uint32_t ms)
{
    if (state->sleeper == sleeper_unknown) {
        state->sleeper = clock->timer_make(clock->context) ? sleeper_timer : sleeper_raised;
        if (state->sleeper == sleeper_raised) clock->raise_resolution(clock->context);
    }
    if (state->sleeper == sleeper_timer && clock->timer_sleep(clock->context, ms)) return;
    clock->sleep(clock->context, ms);
}

// Returns once span fine units (no more than a period: the callers see to that) have passed.
// Sleeps while more than the margin and a millisecond are left, then spins the rest. The
// time passed is the sum of the count's steps forward: a count that steps back adds nothing
// (a sleep then counts for what it was asked), so no wait lasts longer than its span.
static void wait_for(time_state *state, const time_clock *clock, uint64_t span)
{
    const uint64_t per_second = clock->fine_per_second(clock->context);
    const uint64_t one_ms = units_of_ms(per_second, 1);
    uint64_t passed = 0, last = fine_now(clock), margin = margin_of(state, per_second);
    while (passed < span) {
        const uint64_t left = span - passed;
        uint32_t ms = 0;
        if (left <= margin + one_ms) {
            clock->yield(clock->context);
        } else {
            ms = (uint32_t)ms_of_units(per_second, left - margin);
            sleep_bulk(state, clock, ms);
        }
        const uint64_t now = fine_now(clock);
        const int64_t step = fine_span(last, now);
        last = now;
        const uint64_t asked = units_of_ms(per_second, ms);
        if (step < 0) {
            passed += asked;
            continue;
        }
        passed += (uint64_t)step;
        if (!ms) continue;
        // Only a sleep moves the margin: the spin's steps leave it as it is.
        note_overshoot(state, per_second, (uint64_t)step > asked ? (uint64_t)step - asked : 0);
        margin = margin_of(state, per_second);
    }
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
    const uint64_t waited =
        ms_of_units_rounded(clock->fine_per_second(clock->context), (uint64_t)left);
    return -(int32_t)(waited < (uint64_t)period ? waited : (uint64_t)period);
}
