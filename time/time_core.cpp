// SPDX-License-Identifier: MIT
// The pacing core; the fine-time arithmetic, the interlocked flags, the sleep and the wait
// itself are private here.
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

// us microseconds in fine units, rounded down; exact at any frequency (the count's unit is
// seldom a whole part of a millisecond: 3,579,545 a second on many machines).
static uint64_t units_of_us(uint64_t per_second, uint64_t us)
{
    return us * (per_second / 1000000u) + us * (per_second % 1000000u) / 1000000u;
}
static uint64_t units_of_ms(uint64_t per_second, uint64_t ms)
{
    return ms * (per_second / 1000u) + ms * (per_second % 1000u) / 1000u;
}

// A span of fine units in milliseconds, rounded down, or to the nearest; and in 100 ns
// units, rounded down; against the count's true frequency, split so nothing overflows.
static uint64_t ms_of_units(uint64_t per_second, uint64_t units)
{
    return units / per_second * 1000u + units % per_second * 1000u / per_second;
}
static uint64_t ms_of_units_rounded(uint64_t per_second, uint64_t units, uint32_t thousandths)
{
    return units / per_second * 1000u +
           (units % per_second * 1000u + thousandths + per_second / 2u) / per_second;
}
static uint64_t hundred_ns_of_units(uint64_t per_second, uint64_t units)
{
    return units / per_second * 10000000u + units % per_second * 10000000u / per_second;
}

// Takes an interlocked flag that was 0. Returns whether this thread took it.
static int take(int32_t *flag)
{
    int32_t free_value = 0;
    return __atomic_compare_exchange_n(flag, &free_value, 1, false, __ATOMIC_ACQUIRE,
                                       __ATOMIC_RELAXED);
}

static void give_back(int32_t *flag)
{
    __atomic_store_n(flag, 0, __ATOMIC_RELEASE);
}

// Whether the system's sleep keeps its default resolution: there is no timer, and the raise
// was refused.
static int coarse(const time_state *state)
{
    return __atomic_load_n(&state->raise_refused, __ATOMIC_RELAXED) != 0;
}

// The margin: the largest overshoot of the last margin_window sleeps, within its bounds.
static uint64_t margin_of(const time_state *state, uint64_t per_second)
{
    const uint32_t seen_sleeps = __atomic_load_n(&state->sleeps, __ATOMIC_RELAXED);
    const uint32_t largest = coarse(state) ? (uint32_t)margin_coarse_us : (uint32_t)margin_max_us;
    uint32_t us = 0;
    for (uint32_t i = 0; i < margin_window; i++) {
        const uint32_t seen = i < seen_sleeps ? state->overshoot_us[i] : largest;
        if (seen > us) us = seen;
    }
    if (us < margin_min_us) us = margin_min_us;
    if (us > largest) us = largest;
    return units_of_us(per_second, us);
}

static void note_overshoot(time_state *state, uint64_t per_second, uint64_t over)
{
    const uint64_t us = over * 1000000u / per_second;
    const uint32_t at = __atomic_fetch_add(&state->sleeps, 1u, __ATOMIC_RELAXED);
    state->overshoot_us[at % margin_window] = (uint16_t)(us < 0xFFFFu ? us : 0xFFFFu);
}

// Sleeps units fine units on a high-resolution timer that this thread takes for the sleep,
// making it the first time its slot is taken. Returns 0, having slept nothing, when none can
// be had: all are taken, or the system can make none.
static int sleep_on_timer(time_state *state, const time_clock *clock, uint64_t units,
                          uint64_t per_second)
{
    if (__atomic_load_n(&state->no_timer, __ATOMIC_RELAXED)) return 0;
    const uint64_t hundred_ns = hundred_ns_of_units(per_second, units);
    for (int slot = 0; slot < timer_slots; slot++) {
        if (!take(&state->slot_taken[slot])) continue;
        int32_t *made = &state->slot_made[slot];
        if (!*made) *made = clock->timer_make(clock->context, slot) ? 1 : -1;
        const int slept = *made > 0;
        if (slept) clock->timer_sleep(clock->context, slot, hundred_ns);
        // The first timer can't be made: the system has none (Windows before 10 1803, or one
        // that can't be set). A later one that can't is one more than it gives.
        if (!slept && slot == 0) __atomic_store_n(&state->no_timer, 1, __ATOMIC_RELAXED);
        give_back(&state->slot_taken[slot]);
        return slept;
    }
    // Every kept timer is another thread's: one of its own for this sleep, never the
    // system's sleep, which would need the raise (a load, and a resolution Windows 11 may
    // ignore).
    return clock->timer_sleep_once(clock->context, hundred_ns);
}

// Whether the system's sleep keeps a 1 ms resolution now. The first thread to find it not
// yet asked asks for it, once for the process; the others, while it asks, are told no.
static int raised(time_state *state, const time_clock *clock)
{
    int32_t seen = once_not_yet;
    if (__atomic_compare_exchange_n(&state->raise, &seen, once_taking, false, __ATOMIC_ACQ_REL,
                                    __ATOMIC_ACQUIRE)) {
        if (!clock->raise_resolution(clock->context))
            __atomic_store_n(&state->raise_refused, 1, __ATOMIC_RELAXED);
        __atomic_store_n(&state->raise, once_done, __ATOMIC_RELEASE);
        return 1;
    }
    return seen == once_done;
}

// Sleeps for the bulk of a wait, units fine units of it, in whole milliseconds where one
// fits: the part of a millisecond left over adds to the margin, as a timer that wakes only
// on whole milliseconds of its own (Wine's) needs. A bulk of less than a millisecond is
// slept on a high-resolution timer, in the timer's own 100 ns units, only where the spin
// would take more than it should (fraction: nothing slept yet, or more than half of the wait
// left). The timer serves where one can be had; else the system's sleep, the resolution
// raised to 1 ms (at the default 15.6 ms a sleep could end that much late). Returns the units
// it asked to sleep; 0 when it slept none (nothing to sleep that way, the raise still being
// asked by another thread, or just found refused), and the caller spins instead: it never
// sleeps at the default resolution but within the margin that resolution needs.
static uint64_t sleep_bulk(time_state *state, const time_clock *clock, uint64_t units,
                           uint64_t per_second, int fraction)
{
    const uint32_t ms = (uint32_t)ms_of_units(per_second, units);
    if (ms == 0) {
        if (!fraction || units < units_of_us(per_second, shortest_timer_sleep_us)) return 0;
        return sleep_on_timer(state, clock, units, per_second) ? units : 0;
    }
    const uint64_t whole = units_of_ms(per_second, ms);
    if (sleep_on_timer(state, clock, whole, per_second)) return whole;
    const int was_coarse = coarse(state);
    if (!raised(state, clock) || coarse(state) != was_coarse) return 0;
    clock->sleep(clock->context, ms);
    return whole;
}

// Readies how the waits sleep, before a wait reads the time: the first timer made, or, where
// there is none, the resolution raised. Returns whether this call did any of it (it may take
// a while once: the raise loads winmm.dll).
static int ready_to_sleep(time_state *state, const time_clock *clock)
{
    int did = 0, ready = 0;
    if (!__atomic_load_n(&state->no_timer, __ATOMIC_RELAXED) && take(&state->slot_taken[0])) {
        if (!state->slot_made[0]) {
            state->slot_made[0] = clock->timer_make(clock->context, 0) ? 1 : -1;
            did = 1;
        }
        if (state->slot_made[0] < 0) __atomic_store_n(&state->no_timer, 1, __ATOMIC_RELAXED);
        ready = state->slot_made[0] > 0;
        give_back(&state->slot_taken[0]);
    }
    if (__atomic_load_n(&state->no_timer, __ATOMIC_RELAXED) &&
        __atomic_load_n(&state->raise, __ATOMIC_ACQUIRE) == once_not_yet)
        did |= raised(state, clock);
    ready |= __atomic_load_n(&state->raise, __ATOMIC_ACQUIRE) == once_done;
    // Ready for good: later waits skip all of this (an unload starts it again).
    if (ready) __atomic_store_n(&state->readied, 1, __ATOMIC_RELEASE);
    return did;
}

// The fine units one turn of a wait took, from *last (moved on to now): the count's step
// forward, or what the turn asked to sleep where the count stood or stepped back, so no wait
// lasts longer than it should. A sleep's overshoot moves the margin; a spin's step does not.
static uint64_t turn_took(time_state *state, const time_clock *clock, uint64_t per_second,
                          uint64_t *last, uint64_t asked)
{
    const uint64_t now = fine_now(clock);
    const int64_t step = fine_span(*last, now);
    *last = now;
    if (step <= 0) return asked;
    if (asked) note_overshoot(state, per_second, (uint64_t)step > asked ? (uint64_t)step - asked : 0);
    return (uint64_t)step;
}

// The margin for a wait of span units: at most half of it where the sleep is fine.
static uint64_t margin_for(const time_state *state, uint64_t per_second, uint64_t span)
{
    const uint64_t margin = margin_of(state, per_second);
    return coarse(state) || margin <= span / 2 ? margin : span / 2;
}

// Returns once span fine units (no more than a period: the callers see to that) have passed
// (turn_took's sum). Sleeps while more than the margin is left and the sleep has something to
// sleep, then spins the rest.
static void wait_for(time_state *state, const time_clock *clock, uint64_t span)
{
    const uint64_t per_second = clock->fine_per_second(clock->context);
    uint64_t passed = 0, last = fine_now(clock);
    int slept = 0;
    while (passed < span) {
        // Afresh each turn: a raise found refused meanwhile widens it.
        const uint64_t margin = margin_for(state, per_second, span);
        const uint64_t left = span - passed;
        const uint64_t asked =
            left > margin ? sleep_bulk(state, clock, left - margin, per_second,
                                       !slept || left > span / 2)
                          : 0;
        slept |= asked != 0;
        if (!asked) clock->yield(clock->context);
        passed += turn_took(state, clock, per_second, &last, asked);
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
    const uint64_t per_second = clock->fine_per_second(clock->context);
    const uint64_t span = fine_ceil(fine_of_ms(clock, (uint32_t)ms));
    uint64_t passed = 0, last = fine_now(clock);
    // Each turn sleeps what is left, so no turn spins; a timer that woke a hair early sleeps
    // the rest.
    while (passed < span) {
        const uint64_t left = span - passed;
        uint64_t asked = left;
        if (!sleep_on_timer(state, clock, left, per_second)) {
            raised(state, clock);
            const uint64_t whole = ms_of_units(per_second, left + units_of_ms(per_second, 1) - 1);
            clock->sleep(clock->context, (uint32_t)(whole ? whole : 1));
            asked = units_of_ms(per_second, whole ? whole : 1);
        }
        passed += turn_took(state, clock, per_second, &last, asked);
    }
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
    // The first wait's one-time cost comes before the time is read, and the schedule moves
    // on by what it took: it is never a debt the next frames pay.
    const int first = period > 0 && !__atomic_load_n(&state->readied, __ATOMIC_ACQUIRE);
    const uint64_t before = first ? fine_now(clock) : 0;
    const int readied = first && ready_to_sleep(state, clock);
    const uint64_t now = fine_now(clock);
    if (readied && now > before) state->target.units += now - before;
    if (!state->target_set || period < 0) {
        state->target = {now, 0};
        state->target_set = 1;
        if (period < 0) return 0;
    }
    const fine_time step = fine_of_ms(clock, (uint32_t)period);
    state->target = fine_add(state->target, step);
    // A counter that jumped back: the schedule starts again here rather than wait longer.
    if (fine_span(now, fine_ceil(state->target)) > (int64_t)fine_ceil(step))
        state->target = fine_add({now, 0}, step);
    // The whole units to the deadline; less than one left, it has come.
    const int64_t whole = fine_span(now, state->target.units);
    if (whole <= 0) return 0;
    wait_for(state, clock, (uint64_t)whole + (state->target.thousandths ? 1u : 0u));
    const uint64_t planned = ms_of_units_rounded(clock->fine_per_second(clock->context),
                                                 (uint64_t)whole, state->target.thousandths);
    return -(int32_t)(planned < (uint64_t)period ? planned : (uint64_t)period);
}

void pace_unload(time_state *state, const time_clock *clock)
{
    for (int slot = 0; slot < timer_slots; slot++) {
        if (state->slot_made[slot] > 0) clock->timer_close(clock->context, slot);
        state->slot_made[slot] = 0;
    }
    if (state->raise == once_done && !state->raise_refused) clock->lower_resolution(clock->context);
    state->raise = once_not_yet;
    state->raise_refused = 0;
    state->no_timer = 0;
    state->readied = 0;
}
