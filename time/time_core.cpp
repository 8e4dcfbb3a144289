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
static uint64_t ms_of_units_rounded(uint64_t per_second, uint64_t units)
{
    // Half a millisecond rounds up: floor(x + 1/2) is floor((2x + 1) / 2), x = ms of the rest.
    return units / per_second * 1000u +
           (units % per_second * 2000u + per_second) / (2u * per_second);
}
static uint64_t hundred_ns_of_units(uint64_t per_second, uint64_t units)
{
    return units / per_second * 10000000u + units % per_second * 10000000u / per_second;
}

// Whether the system's sleep keeps its default resolution: there is no timer, and the raise
// was refused.
static int coarse(const time_state *state)
{
    return __atomic_load_n(&state->raise_refused, __ATOMIC_RELAXED) != 0;
}

// The records' fields, moved by relaxed atomics: a record is one thread's, but the state's
// shared one stands for every thread that has none.
static uint32_t load_relaxed(const uint32_t *at)
{
    return __atomic_load_n(at, __ATOMIC_RELAXED);
}
static uint32_t load_relaxed(const uint16_t *at)
{
    return __atomic_load_n(at, __ATOMIC_RELAXED);
}

// The margin of the thread whose record is mine: of its last margin_window sleeps, the
// margin_rank-th largest overshoot (the largest where the sleep ends only on a step of the
// default resolution: there the overshoot is the step's phase, not a late wake-up), or its
// last sleep's where that was later, within its bounds.
static uint64_t margin_of(const time_state *state, const time_thread *mine, uint64_t per_second)
{
    const uint32_t seen_sleeps = load_relaxed(&mine->sleeps);
    const int is_coarse = coarse(state);
    const uint32_t largest = is_coarse ? (uint32_t)margin_coarse_us : (uint32_t)margin_max_us;
    const int rank = is_coarse ? 1 : margin_rank;
    uint32_t top[margin_rank] = {};  // the largest so far, largest first
    for (uint32_t i = 0; i < margin_window; i++) {
        uint32_t seen = i < seen_sleeps ? load_relaxed(&mine->overshoot_us[i]) : largest;
        for (int k = 0; k < rank; k++) {
            if (seen <= top[k]) continue;
            const uint32_t lower = top[k];
            top[k] = seen;
            seen = lower;
        }
    }
    uint32_t us = top[rank - 1];
    if (seen_sleeps) {
        const uint32_t last = load_relaxed(&mine->overshoot_us[(seen_sleeps - 1u) % margin_window]);
        if (last > us) us = last;
    }
    if (us < margin_min_us) us = margin_min_us;
    if (us > largest) us = largest;
    return units_of_us(per_second, us);
}

static void note_overshoot(time_thread *mine, uint64_t per_second, uint64_t over)
{
    const uint64_t us = over * 1000000u / per_second;
    const uint32_t at = __atomic_fetch_add(&mine->sleeps, 1u, __ATOMIC_RELAXED);
    __atomic_store_n(&mine->overshoot_us[at % margin_window],
                     (uint16_t)(us < 0xFFFFu ? us : 0xFFFFu), __ATOMIC_RELAXED);
}

// Makes the thread's own timer, once for its record. The first that can't be made, where
// no thread's ever was, tells that the system has none (Windows before 10 1803, or one that
// can't be set); one that can't where others were is one more than the system gives, and
// that thread alone does without.
static void make_timer(time_state *state, const time_clock *clock, time_thread *mine)
{
    mine->timer = clock->timer_make(clock->context, mine) ? 1 : -1;
    if (mine->timer > 0)
        __atomic_store_n(&state->timer_made, 1, __ATOMIC_RELAXED);
    else if (!__atomic_load_n(&state->timer_made, __ATOMIC_RELAXED))
        __atomic_store_n(&state->no_timer, 1, __ATOMIC_RELAXED);
}

// Sleeps units fine units on a high-resolution timer: the thread's own (own: its record,
// or null), made at its first sleep; or, for a thread with no record or whose timer can't be
// made, one made for this sleep. Returns 0, having slept nothing, when none can be had.
static int sleep_on_timer(time_state *state, const time_clock *clock, time_thread *own,
                          uint64_t units, uint64_t per_second)
{
    if (__atomic_load_n(&state->no_timer, __ATOMIC_RELAXED)) return 0;
    const uint64_t hundred_ns = hundred_ns_of_units(per_second, units);
    if (own && own->timer == 0) make_timer(state, clock, own);
    if (own && own->timer > 0) {
        clock->timer_sleep(clock->context, own, hundred_ns);
        return 1;
    }
    if (__atomic_load_n(&state->no_timer, __ATOMIC_RELAXED)) return 0;
    // Never the system's sleep while a timer can be had: that would need the raise (a
    // load, and a resolution Windows 11 may ignore).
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
static uint64_t sleep_bulk(time_state *state, const time_clock *clock, time_thread *own,
                           uint64_t units, uint64_t per_second, int fraction)
{
    const uint32_t ms = (uint32_t)ms_of_units(per_second, units);
    if (ms == 0) {
        if (!fraction || units < units_of_us(per_second, shortest_timer_sleep_us)) return 0;
        return sleep_on_timer(state, clock, own, units, per_second) ? units : 0;
    }
    const uint64_t whole = units_of_ms(per_second, ms);
    if (sleep_on_timer(state, clock, own, whole, per_second)) return whole;
    const int was_coarse = coarse(state);
    if (!raised(state, clock) || coarse(state) != was_coarse) return 0;
    clock->sleep(clock->context, ms);
    return whole;
}

// Whether the thread whose record is own (or null) has readied how its waits sleep: its
// timer tried, or, where the system has none, the raise asked and answered.
static int ready(const time_state *state, const time_thread *own)
{
    if (__atomic_load_n(&state->no_timer, __ATOMIC_RELAXED))
        return __atomic_load_n(&state->raise, __ATOMIC_ACQUIRE) == once_done;
    return !own || own->timer != 0;
}

// Readies how the thread's waits sleep, before a wait reads the time: its timer made, or,
// where the system has none, the resolution raised. Returns whether this call did any of it
// (it may take a while once: the raise loads winmm.dll).
static int ready_to_sleep(time_state *state, const time_clock *clock, time_thread *own)
{
    int did = 0;
    if (own && own->timer == 0 && !__atomic_load_n(&state->no_timer, __ATOMIC_RELAXED)) {
        make_timer(state, clock, own);
        did = 1;
    }
    if (__atomic_load_n(&state->no_timer, __ATOMIC_RELAXED) &&
        __atomic_load_n(&state->raise, __ATOMIC_ACQUIRE) == once_not_yet)
        did |= raised(state, clock);
    return did;
}

// The fine units one turn of a wait took, from *last (moved on to now): the count's step
// forward, or what the turn asked to sleep where the count stood or stepped back, so no wait
// lasts longer than it should. A sleep's overshoot moves the margin; a spin's step does not.
static uint64_t turn_took(time_thread *mine, const time_clock *clock, uint64_t per_second,
                          uint64_t *last, uint64_t asked)
{
    const uint64_t now = fine_now(clock);
    const int64_t step = fine_span(*last, now);
    *last = now;
    if (step <= 0) return asked;
    if (asked) note_overshoot(mine, per_second, (uint64_t)step > asked ? (uint64_t)step - asked : 0);
    return (uint64_t)step;
}

// The margin for a wait of span units: at most half of it where the sleep is fine.
static uint64_t margin_for(const time_state *state, const time_thread *mine, uint64_t per_second,
                           uint64_t span)
{
    const uint64_t margin = margin_of(state, mine, per_second);
    return coarse(state) || margin <= span / 2 ? margin : span / 2;
}

// The record the calling thread's margin lives in: its own, or the shared one.
static time_thread *margins_of(time_state *state, time_thread *own)
{
    return own ? own : &state->shared;
}

// Returns once span fine units (no more than a period: the callers see to that) have passed
// (turn_took's sum). Sleeps while more than the margin is left and the sleep has something to
// sleep, then spins the rest.
static void wait_for(time_state *state, const time_clock *clock, time_thread *own, uint64_t span)
{
    const uint64_t per_second = clock->fine_per_second(clock->context);
    time_thread *mine = margins_of(state, own);
    uint64_t passed = 0, last = fine_now(clock);
    int slept = 0;
    while (passed < span) {
        // Afresh each turn: a raise found refused meanwhile widens it.
        const uint64_t margin = margin_for(state, mine, per_second, span);
        const uint64_t left = span - passed;
        const uint64_t asked =
            left > margin ? sleep_bulk(state, clock, own, left - margin, per_second,
                                       !slept || left > span / 2)
                          : 0;
        slept |= asked != 0;
        if (!asked) clock->yield(clock->context);
        passed += turn_took(mine, clock, per_second, &last, asked);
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
    time_thread *own = clock->own(clock->context), *mine = margins_of(state, own);
    uint64_t passed = 0, last = fine_now(clock);
    // Each turn sleeps what is left, so no turn spins; a timer that woke a hair early sleeps
    // the rest.
    while (passed < span) {
        const uint64_t left = span - passed;
        uint64_t asked = left;
        if (!sleep_on_timer(state, clock, own, left, per_second)) {
            raised(state, clock);
            const uint64_t whole = ms_of_units(per_second, left + units_of_ms(per_second, 1) - 1);
            clock->sleep(clock->context, (uint32_t)(whole ? whole : 1));
            asked = units_of_ms(per_second, whole ? whole : 1);
        }
        passed += turn_took(mine, clock, per_second, &last, asked);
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
        if (left > 0)
            wait_for(state, clock, clock->own(clock->context),
                     left > (int64_t)span ? span : (uint64_t)left);
    }
    state->reference = fine_now(clock);
    state->reference_set = 1;
    return 0;
}

int32_t pace_asleep2(time_state *state, const time_clock *clock, int32_t period)
{
    // The first wait's one-time cost comes before the time is read, and the schedule moves
    // on by what it took: it is never a debt the next frames pay.
    time_thread *own = period >= 0 ? clock->own(clock->context) : 0;
    const int first = period > 0 && !ready(state, own);
    const uint64_t before = first ? fine_now(clock) : 0;
    const int readied = first && ready_to_sleep(state, clock, own);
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
    // The deadline is the first whole unit at or after the schedule; once it has come, there
    // is nothing to wait for.
    const int64_t ahead = fine_span(now, fine_ceil(state->target));
    if (ahead <= 0) return 0;
    wait_for(state, clock, own, (uint64_t)ahead);
    const uint64_t planned = ms_of_units_rounded(clock->fine_per_second(clock->context), (uint64_t)ahead);
    return -(int32_t)(planned < (uint64_t)period ? planned : (uint64_t)period);
}

void pace_thread_end(time_state *, const time_clock *clock, time_thread *thread)
{
    if (thread->timer > 0) clock->timer_close(clock->context, thread);
    *thread = {};
}

void pace_unload(time_state *state, const time_clock *clock)
{
    if (state->raise == once_done && !state->raise_refused) clock->lower_resolution(clock->context);
    state->raise = once_not_yet;
    state->raise_refused = 0;
    state->no_timer = 0;
    state->timer_made = 0;
    state->shared = {};
}
