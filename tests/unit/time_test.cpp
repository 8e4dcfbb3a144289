// SPDX-License-Identifier: MIT
// The clock and the waits on a fake clock: a fine count the test sets, a sleep that moves it
// on by what was asked plus an overshoot, a yield that moves it on by one step, and a model
// of Windows' timer (its default resolution, the 1 ms raise, the high-resolution timer).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "time_core.h"

namespace {

struct fake_clock {
    uint64_t now = 0;              // fine units
    uint64_t per_second = 1000000;  // microseconds unless a test says otherwise
    uint32_t tick_base = 0;        // the tick count at fine 0
    uint64_t overshoot = 0;        // fine units every sleep lasts beyond what it was asked
    uint64_t pause_step = 1;       // fine units one yield takes
    std::vector<uint32_t> sleeps;  // every sleep asked for, in order
    uint64_t paused = 0;           // fine units spent in yields
    uint64_t back_at_sleep = 0;    // the count steps back this far in the next sleep
    // Windows' timer. At the default resolution a plain sleep ends only at the next step of
    // 15.625 ms (of the count from 0) at or after its due time, unless the waits raised the
    // resolution to 1 ms; a high-resolution timer wakes on time. Every sleep may wake up to
    // late_max later still, by a fixed sequence of pseudo-random amounts.
    bool coarse = false;           // the default resolution is in force
    bool has_timer = false;        // a high-resolution timer can be made...
    bool timer_settable = true;    // ...and set
    int timers_available = 1 << 20;  // how many the system gives at once
    bool records_available = true;   // the platform can give a thread a record of its own
    bool raise_ignored = false;    // a raise changes nothing (Windows 11, the window hidden)
    bool raise_refused = false;    // the system refuses the raise (an old Windows)
    bool raising = false;          // a caller is asking for the raise now
    uint64_t timer_overshoot = 0;  // fine units every timer sleep lasts beyond its due time
    std::map<int, uint64_t> thread_overshoot;  // and beyond that, for one thread's sleeps
    uint64_t timer_grid = 0;       // a timer sleep ends only on a step of this many fine units
                                   // (of the count from 0), as Wine's timers end on a whole ms
    uint64_t raise_cost = 0;       // fine units the raise takes (winmm's load)
    uint64_t late_max = 0;
    uint32_t seed = 12345;
    int timer_tries = 0, timers_made = 0, timers_closed = 0, raises = 0, lowers = 0, timer_sleeps = 0;
    int once_sleeps = 0;  // sleeps on a timer made for them alone
    std::vector<uint64_t> timer_asked;  // every timer sleep's 100 ns units
    // Threads: the caller that is running now; each thread's record; who made each record's
    // timer; the timers slept on now; what went wrong between them.
    int thread = 0;
    std::map<int, time_thread> records;
    std::map<const time_thread *, int> maker;
    std::set<const time_thread *> sleeping;
    std::vector<std::string> faults;
    // Another caller's call, run while this one sleeps (on a timer, or in the raise), as a
    // second thread would.
    std::function<void()> meanwhile;
    // One more pseudo-random wake-up delay, from 0 to late_max.
    uint64_t late()
    {
        seed = seed * 1103515245u + 12345u;
        return late_max ? (uint64_t)(seed >> 8) % (late_max + 1) : 0;
    }
    uint64_t units(uint32_t ms) const { return (uint64_t)ms * per_second / 1000; }
    // What one sleep on a timer lasts beyond its due time, for the caller now.
    uint64_t timer_late()
    {
        const auto own = thread_overshoot.find(thread);
        return timer_overshoot + (own == thread_overshoot.end() ? 0 : own->second) + late();
    }
    // Runs call as thread t, on another processor: the count stands still for this caller.
    void on_thread(int t, const std::function<void()> &call)
    {
        const int was = thread;
        const uint64_t at = now;
        thread = t;
        call();
        thread = was;
        now = at;
    }
    // Runs the call meant for meanwhile, once, as the other thread.
    void run_meanwhile()
    {
        if (!meanwhile) return;
        std::function<void()> call = meanwhile;
        meanwhile = nullptr;
        const int was = thread;
        thread = was + 1;
        call();
        thread = was;
    }
};

uint32_t fake_tick(void *c)
{
    fake_clock *f = static_cast<fake_clock *>(c);
    return f->tick_base + (uint32_t)(f->now / (f->per_second / 1000));
}
uint64_t fake_fine(void *c) { return static_cast<fake_clock *>(c)->now; }
uint64_t fake_per_second(void *c) { return static_cast<fake_clock *>(c)->per_second; }
void fake_sleep(void *c, uint32_t ms)
{
    fake_clock *f = static_cast<fake_clock *>(c);
    f->sleeps.push_back(ms);
    if (ms) f->run_meanwhile();
    uint64_t due = f->now + f->units(ms) + f->overshoot + f->late();
    if (ms && f->coarse && (f->raises == 0 || f->raise_ignored || f->raise_refused)) {
        // A plain sleep while another caller asks for the raise sleeps as the system does:
        // it never spins, and the raise is not there yet.
        if (!f->raise_ignored && !f->raise_refused && !f->raising)
            f->faults.push_back("a sleep at the default resolution");
        const uint64_t step = f->per_second * 15625 / 1000000;
        due = (due + step - 1) / step * step;
    }
    f->now = due - f->back_at_sleep;
    f->back_at_sleep = 0;
}
time_thread *fake_own(void *c)
{
    fake_clock *f = static_cast<fake_clock *>(c);
    return f->records_available ? &f->records[f->thread] : nullptr;
}
// Whether t is the record of the caller now.
bool callers_own(fake_clock *f, const time_thread *t)
{
    const auto own = f->records.find(f->thread);
    return own != f->records.end() && &own->second == t;
}
int fake_timer_make(void *c, time_thread *t)
{
    fake_clock *f = static_cast<fake_clock *>(c);
    if (f->maker.count(t)) f->faults.push_back("a thread's timer made twice");
    if (!callers_own(f, t)) f->faults.push_back("a timer made for another thread");
    f->timer_tries++;
    const int live = f->timers_made - f->timers_closed;
    if (live >= f->timers_available || !f->has_timer || !f->timer_settable) return 0;
    f->timers_made++;
    f->maker[t] = f->thread;
    return 1;
}
void fake_timer_sleep(void *c, time_thread *t, uint64_t hundred_ns)
{
    fake_clock *f = static_cast<fake_clock *>(c);
    const auto made = f->maker.find(t);
    if (made == f->maker.end()) f->faults.push_back("a sleep on a timer never made");
    else if (made->second != f->thread) f->faults.push_back("a sleep on another thread's timer");
    if (!f->sleeping.insert(t).second) f->faults.push_back("two sleepers on one timer");
    f->timer_sleeps++;
    f->timer_asked.push_back(hundred_ns);
    f->run_meanwhile();
    f->now += hundred_ns * f->per_second / 10000000 + f->timer_late();
    if (f->timer_grid) f->now = (f->now + f->timer_grid - 1) / f->timer_grid * f->timer_grid;
    f->sleeping.erase(t);
}
void fake_timer_close(void *c, time_thread *t)
{
    fake_clock *f = static_cast<fake_clock *>(c);
    if (!f->maker.erase(t)) f->faults.push_back("a timer closed that was never made");
    f->timers_closed++;
}
int fake_timer_sleep_once(void *c, uint64_t hundred_ns)
{
    fake_clock *f = static_cast<fake_clock *>(c);
    const int live = f->timers_made - f->timers_closed;
    if (!f->has_timer || !f->timer_settable || live >= f->timers_available) return 0;
    f->once_sleeps++;
    f->timer_asked.push_back(hundred_ns);
    f->run_meanwhile();
    f->now += hundred_ns * f->per_second / 10000000 + f->timer_late();
    if (f->timer_grid) f->now = (f->now + f->timer_grid - 1) / f->timer_grid * f->timer_grid;
    return 1;
}
int fake_raise(void *c)
{
    fake_clock *f = static_cast<fake_clock *>(c);
    f->raising = true;
    f->run_meanwhile();  // another caller, while this one raises
    f->raising = false;
    f->now += f->raise_cost;
    f->raises++;
    return !f->raise_refused;
}
void fake_lower(void *c)
{
    static_cast<fake_clock *>(c)->lowers++;
}
void fake_yield(void *c)
{
    fake_clock *f = static_cast<fake_clock *>(c);
    f->now += f->pause_step;
    f->paused += f->pause_step;
}

// The clock of the waits over fake.
time_clock clock_of(fake_clock &fake)
{
    return {.tick = fake_tick,
            .fine = fake_fine,
            .fine_per_second = fake_per_second,
            .sleep = fake_sleep,
            .yield = fake_yield,
            .own = fake_own,
            .timer_make = fake_timer_make,
            .timer_sleep = fake_timer_sleep,
            .timer_close = fake_timer_close,
            .timer_sleep_once = fake_timer_sleep_once,
            .raise_resolution = fake_raise,
            .lower_resolution = fake_lower,
            .context = &fake};
}

const uint64_t us = 1;           // fine units of the default fake clock
const uint64_t ms = 1000 * us;

struct Pacing : ::testing::TestWithParam<uint64_t> {
    fake_clock fake;
    time_clock clock = clock_of(fake);
    time_state state = {};
    void SetUp() override { fake.now = GetParam(); }

    struct step_result {
        uint64_t waited;  // fine units from the call to its return
        int32_t result;
    };
    // work fine units of work, then one call.
    template <typename F>
    step_result step(uint64_t work, F call)
    {
        fake.now += work;
        const uint64_t before = fake.now;
        const int32_t r = call();
        return {fake.now - before, r};
    }
};

struct pace_step {
    uint64_t work;  // fine units
    int32_t period;
    uint64_t waited;  // fine units
    int32_t result;
};

std::string label(const pace_step &s, size_t i)
{
    return "step " + std::to_string(i) + ": work " + std::to_string(s.work) + " us, period " +
           std::to_string(s.period);
}

TEST_P(Pacing, AsleepHoldsEachCallAPeriodAfterThePreviousWaitEnded)
{
    fake.overshoot = 300 * us;
    const pace_step steps[] = {
        {0, 16, 0, 0},                // the first call never waits
        {5300 * us, 16, 10700 * us, 0},  // measured in fine units, not whole ticks
        {5 * ms, 16, 11 * ms, 0},
        {20 * ms, 16, 0, 0},          // late: no wait, and the next period counts from here
        {5 * ms, 16, 11 * ms, 0},
        {16 * ms, 16, 0, 0},
        {0, 0, 0, 0},                 // a period of 0 or less never waits
        {0, -5, 0, 0},
        {0, INT32_MIN, 0, 0},
        {3 * ms, 16, 13 * ms, 0},     // ... but still sets the reference
        {15999 * us, 16, 1 * us, 0},  // one unit short: spun, not slept
    };
    for (size_t i = 0; i < sizeof steps / sizeof steps[0]; i++) {
        const pace_step &s = steps[i];
        step_result r = step(s.work, [&] { return pace_asleep(&state, &clock, s.period); });
        EXPECT_EQ(r.waited, s.waited) << label(s, i);
        EXPECT_EQ(r.result, s.result) << label(s, i);
    }
}

TEST_P(Pacing, Asleep2KeepsAFixedScheduleThroughAHiccup)
{
    fake.overshoot = 300 * us;
    const pace_step steps[] = {
        {0, 16, 16 * ms, -16},          // the first call starts the schedule, waits a period
        {5300 * us, 16, 10700 * us, -11},  // rounded to the nearest millisecond
        {5 * ms, 16, 11 * ms, -11},
        {45 * ms, 16, 0, 0},            // 40 ms longer: 29 ms late
        {5 * ms, 16, 0, 0},             // still 18 ms behind
        {5 * ms, 16, 0, 0},             // 7 ms behind
        {5 * ms, 16, 4 * ms, -4},       // the schedule is met again
        {5 * ms, 16, 11 * ms, -11},
        {0, -1, 0, 0},                  // resynchronise: no wait
        {0, 16, 16 * ms, -16},
        {30 * ms, -1, 0, 0},            // after a pause
        {5 * ms, 16, 11 * ms, -11},
        {20 * ms, 0, 0, 0},             // a period of 0: the deadline has passed
        {0, -1, 0, 0},
        {0, 16, 16 * ms, -16},
        {15500 * us, 16, 500 * us, -1},  // half a millisecond rounds up
        {15501 * us, 16, 499 * us, 0},
    };
    for (size_t i = 0; i < sizeof steps / sizeof steps[0]; i++) {
        const pace_step &s = steps[i];
        step_result r = step(s.work, [&] { return pace_asleep2(&state, &clock, s.period); });
        EXPECT_EQ(r.waited, s.waited) << label(s, i);
        EXPECT_EQ(r.result, s.result) << label(s, i);
    }
}

TEST_P(Pacing, Asleep2FirstCallResynchronisingWaitsNothing)
{
    EXPECT_EQ(step(0, [&] { return pace_asleep2(&state, &clock, -1); }).waited, 0u);
    EXPECT_EQ(step(0, [&] { return pace_asleep2(&state, &clock, 16); }).waited, 16 * ms);
}

TEST_P(Pacing, TheTwoPacedWaitsKeepSeparateState)
{
    EXPECT_EQ(step(0, [&] { return pace_asleep(&state, &clock, 100); }).waited, 0u);
    EXPECT_EQ(step(0, [&] { return pace_asleep2(&state, &clock, 16); }).waited, 16 * ms);
    EXPECT_EQ(step(0, [&] { return pace_asleep(&state, &clock, 100); }).waited, 84 * ms);
    EXPECT_EQ(step(0, [&] { return pace_asleep2(&state, &clock, 16); }).waited, 0u);
}

TEST_P(Pacing, SleepWaitsItsArgumentAndNeverANegativeOne)
{
    const struct {
        int32_t ms;
        uint64_t waited;
        size_t sleeps;  // calls of the platform's sleep
    } cases[] = {
        {0, 0, 1},  // a yield
        {16, 16 * ms, 1},
        {1, 1 * ms, 1},  // slept too: a plain wait never spins
        {-1, 0, 0},
        {INT32_MIN, 0, 0},
    };
    for (const auto &c : cases) {
        fake.sleeps.clear();
        step_result r = step(0, [&] { return pace_sleep(&state, &clock, c.ms); });
        EXPECT_EQ(r.waited, c.waited) << c.ms;
        EXPECT_EQ(fake.sleeps.size(), c.sleeps) << c.ms;
        EXPECT_EQ(r.result, 0);
    }
}

// The wait sleeps for the bulk and spins only the margin, which follows the sleep's
// overshoot within its bounds; a sleep that overshoots more than the bound ends late.
TEST_P(Pacing, WaitsSpinOnlyTheLastStretch)
{
    const struct {
        uint64_t overshoot;
        uint64_t max_spin;  // fine units spun in the later frames
        uint64_t late;      // how far past the deadline each frame ends
    } cases[] = {
        {0, 1 * ms + margin_min_us * us, 0},
        {300 * us, 1 * ms + 300 * us, 0},
        {1500 * us, 1 * ms + 1500 * us, 0},
        {5 * ms, 0, 3 * ms},  // past the bound: spins nothing, ends late by the rest
    };
    for (const auto &c : cases) {
        state = {};
        fake.overshoot = c.overshoot;
        pace_asleep2(&state, &clock, -1);
        uint64_t start = fake.now;
        for (int f = 1; f <= 100; f++) {
            fake.now += 5 * ms;
            fake.paused = 0;
            pace_asleep2(&state, &clock, 16);
            if (f <= margin_window) continue;  // the margin has settled
            EXPECT_LE(fake.paused, c.max_spin) << "overshoot " << c.overshoot << " frame " << f;
            EXPECT_EQ(fake.now - (start + (uint64_t)f * 16 * ms), c.late)
                << "overshoot " << c.overshoot << " frame " << f;
        }
    }
}

// A counter that jumps back (seen on multi-core machines) never holds a call longer than
// its period.
TEST_P(Pacing, ACounterThatJumpsBackHoldsNoCallPastItsPeriod)
{
    pace_asleep2(&state, &clock, -1);
    pace_asleep(&state, &clock, 16);
    fake.now -= 1000 * ms;
    EXPECT_EQ(step(0, [&] { return pace_asleep2(&state, &clock, 16); }).waited, 16 * ms);
    EXPECT_EQ(step(5 * ms, [&] { return pace_asleep2(&state, &clock, 16); }).waited, 11 * ms);
    EXPECT_EQ(step(0, [&] { return pace_asleep(&state, &clock, 16); }).waited, 16 * ms);

    // Back by a second in the middle of a wait: the wait ends a period after it began, as
    // the count read it before the step.
    fake.back_at_sleep = 1000 * ms;
    const uint64_t before = fake.now;
    pace_asleep(&state, &clock, 16);
    EXPECT_EQ(fake.now + 1000 * ms, before + 16 * ms);
}

// On every timer Windows may give (its default resolution of 15.625 ms or 1 ms, a
// high-resolution timer or none, one that can't be set, a raise that is ignored or refused),
// and with every sleep waking up to 2 ms late besides, each wait ends within 1 ms after its
// deadline, the first frames after the load too, and never before. How a wait sleeps is chosen once, at the first wait: the timer where it can
// be set, else the raise, asked once; sleep(0) chooses nothing; no sleep ever ends on a step
// of the default resolution.
TEST(PacingOnWindowsTimers, EveryWaitEndsWithinAMillisecondOfItsDeadline)
{
    const struct {
        const char *what;
        bool coarse, has_timer, settable, raise_ignored, raise_refused;
        int raises;  // asked at the first wait
    } cases[] = {
        {"1 ms, no timer", false, false, true, false, false, 1},
        {"default resolution, high-resolution timer", true, true, true, false, false, 0},
        {"default resolution, a timer that can't be set", true, true, false, false, false, 1},
        {"default resolution, no timer (XP, Vista to 10 1709)", true, false, true, false, false, 1},
        {"raises ignored, high-resolution timer (11, hidden)", true, true, true, true, false, 0},
        {"default resolution, no timer, the raise refused", true, false, true, false, true, 1},
    };
    for (const auto &c : cases) {
        for (uint64_t late_max : {0 * ms, 2 * ms}) {
            for (bool scheduled : {true, false}) {
                fake_clock fake;
                fake.now = 7 * ms + 123 * us;  // between two steps of the resolution
                fake.coarse = c.coarse;
                fake.has_timer = c.has_timer;
                fake.timer_settable = c.settable;
                fake.raise_ignored = c.raise_ignored;
                fake.raise_refused = c.raise_refused;
                fake.timer_overshoot = 50 * us;
                fake.overshoot = 100 * us;
                fake.late_max = late_max;
                time_clock clock = clock_of(fake);
                time_state state = {};
                const std::string what = std::string(c.what) + ", late up to " +
                                         std::to_string(late_max / ms) + " ms, " +
                                         (scheduled ? "asleep2" : "asleep");
                pace_sleep(&state, &clock, 0);
                EXPECT_EQ(fake.timer_tries + fake.raises, 0) << what << ": sleep(0)";
                uint64_t deadline = fake.now + 16 * ms, worst = 0, worst_warming = 0;
                if (scheduled) {
                    pace_asleep2(&state, &clock, -1);
                } else {
                    pace_asleep(&state, &clock, 16);
                }
                for (int frame = 0; frame < 3000; frame++) {
                    fake.now += 5 * ms;
                    if (!scheduled) deadline = fake.now - 5 * ms + 16 * ms;
                    if (scheduled) {
                        pace_asleep2(&state, &clock, 16);
                    } else {
                        pace_asleep(&state, &clock, 16);
                    }
                    ASSERT_GE(fake.now, deadline) << what << ", frame " << frame;
                    uint64_t &kept = frame < margin_window ? worst_warming : worst;
                    kept = std::max(kept, fake.now - deadline);
                    if (scheduled) deadline += 16 * ms;
                }
                EXPECT_LE(worst, 1 * ms) << what;
                EXPECT_LE(worst_warming, 1 * ms) << what << ": the first frames after the load";
                EXPECT_EQ(fake.timer_tries, 1) << what;
                EXPECT_EQ(fake.raises, c.raises) << what;
                EXPECT_EQ(fake.timer_sleeps > 0, c.has_timer && c.settable) << what;
                EXPECT_EQ(fake.faults, std::vector<std::string>{}) << what;
            }
        }
    }
}

// A fake of a Windows with high-resolution timers at its default resolution, where every
// sleep on the system's plain sleep without the raise would be a fault.
fake_clock timers_at_default_resolution()
{
    fake_clock fake;
    fake.now = 7 * ms + 123 * us;
    fake.coarse = true;
    fake.has_timer = true;
    fake.timer_overshoot = 30 * us;
    return fake;
}

// Where the high-resolution timer serves, short periods sleep too: a period of 1, 2 or 4 ms
// (with work of 5/16 of it) sleeps its whole milliseconds, and a wait with less than one to
// sleep sleeps it in the timer's own units of 100 ns; once the margin is learnt, a wait spins
// no more than the margin and the part of a millisecond left over, never its whole length.
TEST(PacingOnWindowsTimers, ShortPeriodsSleepOnTheTimerAndSpinOnlyTheMargin)
{
    for (uint32_t period : {1u, 2u, 4u}) {
        fake_clock fake = timers_at_default_resolution();
        fake.pause_step = 10 * us;
        time_clock clock = clock_of(fake);
        time_state state = {};
        pace_asleep2(&state, &clock, -1);
        bool sub_millisecond = false;
        for (int frame = 0; frame < 200; frame++) {
            fake.now += period * 5 * ms / 16;
            fake.paused = 0;
            const uint64_t before = fake.now;
            pace_asleep2(&state, &clock, (int32_t)period);
            // At most half of any wait is spun, learnt margin or not.
            EXPECT_LE(fake.paused, (fake.now - before) / 2 + fake.pause_step)
                << period << " ms, frame " << frame;
            if (frame < margin_window) continue;  // the margin is still being learnt
            EXPECT_LT(fake.paused, 1 * ms + margin_min_us * us + fake.pause_step)
                << period << " ms, frame " << frame;
        }
        for (uint64_t asked : fake.timer_asked) sub_millisecond |= asked % 10000 != 0;
        EXPECT_TRUE(sub_millisecond || period > 1) << period << " ms";  // under 1 ms to sleep
        EXPECT_EQ(fake.faults, std::vector<std::string>{}) << period << " ms";
    }
}

// A timer that ends its sleeps only on a grid (Wine's whole milliseconds). Slept to the margin
// in 100 ns units, a sleep there overshoots the less the larger the margin is, so the margin
// shrinks until a sleep wakes a step late: a frame in 16 to 50. Slept in whole milliseconds,
// the part of a millisecond left over is slack: at most one frame in 200 of a paced loop, at
// any phase of its deadlines on the grid, ends more than a tenth of a millisecond late.
TEST(PacingOnWindowsTimers, ATimerOnAGridLeavesAFrameLateOnlyRarely)
{
    for (uint64_t phase : {100 * us, 400 * us, 700 * us, 950 * us}) {
        for (bool scheduled : {true, false}) {
            fake_clock fake = timers_at_default_resolution();
            fake.timer_overshoot = 0;
            fake.timer_grid = 1 * ms;
            fake.now = 10 * ms + phase;
            fake.pause_step = 5 * us;
            time_clock clock = clock_of(fake);
            time_state state = {};
            if (scheduled) pace_asleep2(&state, &clock, -1);
            if (!scheduled) pace_asleep(&state, &clock, 16);
            uint64_t deadline = fake.now + 16 * ms;
            int late = 0;
            const int frames = 2000;
            for (int frame = 0; frame < frames; frame++) {
                fake.now += 5 * ms;
                if (!scheduled) deadline = fake.now - 5 * ms + 16 * ms;
                if (scheduled) {
                    pace_asleep2(&state, &clock, 16);
                } else {
                    pace_asleep(&state, &clock, 16);
                }
                late += fake.now > deadline + 100 * us;
                if (scheduled) deadline += 16 * ms;
            }
            EXPECT_LE(late, frames / 200) << (scheduled ? "asleep2" : "asleep") << ", phase "
                                          << phase << " us";
            EXPECT_EQ(fake.faults, std::vector<std::string>{});
        }
    }
}

// Ends every thread's record, as the platform does when the threads end or the plug-in is
// freed.
void end_threads(fake_clock &fake, time_state &state, const time_clock &clock)
{
    for (auto &record : fake.records) pace_thread_end(&state, &clock, &record.second);
}

// Callers that sleep at once, as threads do (each next one calls while the one before it is
// asleep on its timer), any number of them: each sleeps on a timer of its own, made by itself
// at its first sleep, kept for its next sleeps and never slept on by another. None falls back
// to the system's sleep, none asks for the raise (a load), none waits on another. A thread's
// end closes its timer.
TEST(PacingOnWindowsTimers, CallersSleepingAtOnceEachTakeATimerOfTheirOwn)
{
    for (int callers : {2, 8, 9, 16, 32, 100}) {
        fake_clock fake = timers_at_default_resolution();
        time_clock clock = clock_of(fake);
        time_state state = {};
        int started = 0;
        std::function<void()> next = [&] {
            if (++started < callers) fake.meanwhile = next;
            pace_sleep(&state, &clock, 11);
        };
        const std::string what = std::to_string(callers) + " callers";
        for (int round = 0; round < 3; round++) {
            started = 0;
            next();
            EXPECT_EQ(started, callers) << what;
        }
        EXPECT_EQ(fake.timers_made, callers) << what << ": a timer for each, kept for its life";
        EXPECT_EQ(fake.timer_sleeps, 3 * callers) << what;
        EXPECT_EQ(fake.once_sleeps, 0) << what;
        EXPECT_EQ(fake.raises, 0) << what;
        EXPECT_TRUE(fake.sleeps.empty()) << what;
        fake.on_thread(1, [&] { pace_thread_end(&state, &clock, &fake.records[1]); });
        EXPECT_EQ(fake.timers_closed, 1) << what << ": a thread's end closes its timer";
        end_threads(fake, state, clock);
        EXPECT_EQ(fake.timers_closed, callers) << what;
        EXPECT_EQ(fake.faults, std::vector<std::string>{}) << what;
    }
}

// A pacer's frames are its own: 32 threads sleeping beside it, on other processors, whose
// timers wake 3 ms late, change none of its deadlines, results or spins (one margin for all
// would let their overshoots widen the pacer's spin to the largest bound).
TEST(PacingOnWindowsTimers, SleepersBesideAPacerChangeNothingOfIt)
{
    struct frame {
        uint64_t end, spun;
        int32_t result;
    };
    const auto pace = [](bool with_sleepers) {
        fake_clock fake = timers_at_default_resolution();
        fake.pause_step = 10 * us;
        for (int t = 1; t <= 32; t++) fake.thread_overshoot[t] = 3 * ms;
        time_clock clock = clock_of(fake);
        time_state state = {};
        std::vector<frame> frames;
        pace_asleep2(&state, &clock, -1);
        for (int f = 0; f < 200; f++) {
            if (with_sleepers)
                for (int t = 1; t <= 32; t++)
                    fake.on_thread(t, [&] { pace_sleep(&state, &clock, t % 2 ? 1 : 16); });
            fake.now += 5 * ms;
            fake.paused = 0;
            const int32_t r = pace_asleep2(&state, &clock, 16);
            frames.push_back({fake.now, fake.paused, r});
        }
        EXPECT_EQ(fake.faults, std::vector<std::string>{});
        return frames;
    };
    const std::vector<frame> alone = pace(false), beside = pace(true);
    for (size_t f = 0; f < alone.size(); f++) {
        EXPECT_EQ(beside[f].end, alone[f].end) << "frame " << f << " ended elsewhere";
        EXPECT_EQ(beside[f].spun, alone[f].spun) << "frame " << f << " spun otherwise";
        EXPECT_EQ(beside[f].result, alone[f].result) << "frame " << f;
    }
}

// The system's answer on timers is kept as it gave it. Where it makes none, the first slot is
// tried once and never again, and the resolution raised once, for every later wait of every
// caller. Where it gives fewer timers than there are callers, a caller past them falls back
// alone: the system still has a timer, and the next wait sleeps on it again.
TEST(PacingOnWindowsTimers, TheSystemsAnswerOnTimersIsKeptAsGiven)
{
    {
        fake_clock fake;
        fake.coarse = true;  // no timer at all
        time_clock clock = clock_of(fake);
        time_state state = {};
        fake.meanwhile = [&] { pace_sleep(&state, &clock, 5); };  // a second caller
        for (int i = 0; i < 10; i++) pace_sleep(&state, &clock, 11);
        pace_asleep2(&state, &clock, -1);
        for (int frame = 0; frame < 10; frame++) pace_asleep2(&state, &clock, 16);
        EXPECT_EQ(fake.timer_tries, 1);
        EXPECT_EQ(fake.raises, 1);
        EXPECT_EQ(fake.faults, std::vector<std::string>{});
    }
    {
        fake_clock fake = timers_at_default_resolution();
        fake.timers_available = 1;
        time_clock clock = clock_of(fake);
        time_state state = {};
        fake.meanwhile = [&] { pace_sleep(&state, &clock, 11); };  // while the first sleeps
        pace_sleep(&state, &clock, 11);
        EXPECT_EQ(fake.timers_made, 1);
        EXPECT_EQ(fake.raises, 1) << "the second caller, past the one timer, falls back";
        const int on_timers = fake.timer_sleeps;
        pace_sleep(&state, &clock, 11);
        EXPECT_EQ(fake.timer_sleeps, on_timers + 1) << "the next wait sleeps on the timer again";
        EXPECT_EQ(fake.faults, std::vector<std::string>{});
    }
}

// Where there is no high-resolution timer, the first caller asks for the raise; a paced wait
// that comes while it asks (the ask loads winmm.dll, 80 ms) never sleeps unraised meanwhile:
// it spins, and ends on time.
TEST(PacingOnWindowsTimers, NoPacedWaitSleepsUnraisedWhileTheRaiseIsAsked)
{
    fake_clock fake;
    fake.coarse = true;  // no timer: the raise is the only fine sleep
    fake.raise_cost = 80 * ms;
    time_clock clock = clock_of(fake);
    time_state state = {};
    uint64_t second_waited = 0;
    fake.meanwhile = [&] {
        pace_asleep(&state, &clock, 11);  // the first call: no wait
        const uint64_t before = fake.now;
        pace_asleep(&state, &clock, 11);
        second_waited = fake.now - before;
    };
    pace_sleep(&state, &clock, 11);
    EXPECT_EQ(fake.raises, 1);
    EXPECT_GE(second_waited, 11 * ms);
    EXPECT_LE(second_waited, 12 * ms);
    EXPECT_EQ(fake.faults, std::vector<std::string>{});
}

// The one-time cost of the first wait (the raise and winmm.dll's load, where there is no
// timer) is no debt: the schedule moves on by it, and every frame after the first waits for
// its period's rest, none runs through at once.
TEST(PacingOnWindowsTimers, TheFirstWaitsCostIsNoDebt)
{
    for (bool has_timer : {false, true}) {
        fake_clock fake;
        fake.coarse = true;
        fake.has_timer = has_timer;
        fake.raise_cost = 80 * ms;
        time_clock clock = clock_of(fake);
        time_state state = {};
        pace_asleep2(&state, &clock, -1);
        fake.now += 5 * ms;
        pace_asleep2(&state, &clock, 16);
        for (int frame = 1; frame <= 20; frame++) {
            fake.now += 5 * ms;
            const uint64_t before = fake.now;
            EXPECT_EQ(pace_asleep2(&state, &clock, 16), -11) << has_timer << ", frame " << frame;
            EXPECT_GE(fake.now - before, 11 * ms) << has_timer << ", frame " << frame;
        }
        EXPECT_EQ(fake.faults, std::vector<std::string>{});
    }
}

// asleep2 returns minus the wait it planned, held in every frame to a model of the header's
// words: the deadline is the first whole unit of the count at or after the exact schedule;
// the wait planned is that deadline less the count at entry, in milliseconds, half a
// millisecond rounding up; a call whose deadline has come returns 0 with no sleep and no
// yield. 20,001 frames of every length of work (now and then exactly up to the deadline, or a
// part of a unit short of it), at counters whose unit is no whole part of a millisecond, on
// a timer that wakes on time or up to 2 ms late, at periods of 16 and 1 ms.
TEST(PacingSchedule, ReturnsTheWaitItPlannedAndYieldsNothingWhenDue)
{
    for (uint64_t per_second : {3579545ull, 10000000ull, 2995000000ull}) {
        for (uint64_t late_max : {(uint64_t)0, per_second / 500}) {
            for (int32_t period : {16, 1}) {
                fake_clock fake;
                fake.per_second = per_second;
                fake.has_timer = true;
                fake.late_max = late_max;
                fake.pause_step = per_second / 100000;
                time_clock clock = clock_of(fake);
                time_state state = {};
                pace_asleep2(&state, &clock, -1);
                const uint64_t start = fake.now;
                const std::string what = std::to_string(per_second) + " Hz, late up to " +
                                         std::to_string(late_max * 1000 / per_second) +
                                         " ms, period " + std::to_string(period);
                uint32_t seed = 7;
                int due = 0;
                for (uint64_t f = 1; f <= 20001; f++) {
                    seed = seed * 1103515245u + 12345u;
                    // The schedule in thousandths of a unit, and its deadline in units.
                    const uint64_t exact_k = start * 1000 + f * (uint64_t)period * per_second;
                    const uint64_t deadline = (exact_k + 999) / 1000;
                    fake.now += (seed >> 8) % (per_second * (uint64_t)period * 21 / 16000);
                    if (f % 97 == 0) fake.now = std::max(fake.now, deadline);
                    if (f % 89 == 0) fake.now = std::max(fake.now, exact_k / 1000);
                    const uint64_t entry = fake.now;
                    const uint64_t yields = fake.paused, sleeps = fake.timer_sleeps + fake.once_sleeps;
                    const int32_t r = pace_asleep2(&state, &clock, period);
                    const std::string at = what + ", frame " + std::to_string(f) + ", entered " +
                                           std::to_string((int64_t)(deadline - entry)) +
                                           " units before the deadline";
                    if (deadline <= entry) {
                        due++;
                        ASSERT_EQ(r, 0) << at;
                        ASSERT_EQ(fake.paused, yields) << at << ": a yield though it was due";
                        ASSERT_EQ(fake.timer_sleeps + fake.once_sleeps, sleeps) << at;
                        continue;
                    }
                    const uint64_t ahead = deadline - entry;
                    const uint64_t planned = std::min<uint64_t>(
                        ahead / per_second * 1000 +
                            (ahead % per_second * 2000 + per_second) / (2 * per_second),
                        (uint64_t)period);
                    ASSERT_EQ(r, -(int32_t)planned) << at;
                    ASSERT_GE(fake.now, deadline) << at;
                }
                EXPECT_GT(due, 100) << what;
            }
        }
    }
}

// The first frame after a load is on time even on a timer that wakes late: before any sleep
// was seen, the margin is the largest, not a guess of what the timer will do.
TEST(PacingOnWindowsTimers, TheFirstFrameAfterALoadIsOnTimeOnALateTimer)
{
    for (uint64_t overshoot : {0 * us, 500 * us, 1000 * us, 1900 * us}) {
        fake_clock fake = timers_at_default_resolution();
        fake.timer_overshoot = overshoot;
        time_clock clock = clock_of(fake);
        time_state state = {};
        pace_asleep2(&state, &clock, -1);
        const uint64_t deadline = fake.now + 16 * ms;
        fake.now += 5 * ms;
        EXPECT_EQ(pace_asleep2(&state, &clock, 16), -11) << overshoot << " us late";
        EXPECT_GE(fake.now, deadline) << overshoot << " us late";
        EXPECT_LE(fake.now, deadline + fake.pause_step) << overshoot << " us late";
    }
}

// A plain sleep sleeps: a loop of sleep(1), as loader and audio threads idle, never spins
// (no yield at all) and each sleep lasts at least its millisecond, on a high-resolution timer
// and on the system's sleep with the resolution raised.
TEST(PacingOnWindowsTimers, ASleepLoopSleepsAndNeverSpins)
{
    for (bool has_timer : {true, false}) {
        // At 3,579,545 Hz a sleep in the timer's 100 ns units wakes a hair short of its span.
        for (uint64_t per_second : {1000000ull, 3579545ull}) {
            fake_clock fake;
            fake.per_second = per_second;
            fake.coarse = true;
            fake.has_timer = has_timer;
            fake.late_max = per_second * 3 / 10000;  // 0.3 ms
            time_clock clock = clock_of(fake);
            time_state state = {};
            const std::string what = std::to_string(has_timer) + ", " + std::to_string(per_second) + " Hz";
            for (int i = 0; i < 1000; i++) {
                const uint64_t before = fake.now;
                pace_sleep(&state, &clock, 1 + i % 3);
                ASSERT_GE(fake.now - before, fake.units(1 + i % 3)) << what << ", sleep " << i;
            }
            EXPECT_EQ(fake.paused, 0u) << what << ": a yield in a plain sleep";
            EXPECT_EQ(fake.faults, std::vector<std::string>{}) << what;
        }
    }
}

// A host that loads and frees the plug-in again and again: each load starts with a fresh
// state, and its free ends every thread's record and then the process's state, closing
// every timer the load made and ending the raise it asked; nothing of one load is left for
// the next.
TEST(PacingOnWindowsTimers, AnUnloadLeavesNothingBehind)
{
    for (bool has_timer : {false, true}) {
        fake_clock fake;
        fake.coarse = true;
        fake.has_timer = has_timer;
        time_clock clock = clock_of(fake);
        for (int load = 0; load < 1000; load++) {
            time_state state = {};
            fake.records.clear();
            const int made = fake.timers_made, raises = fake.raises;
            fake.meanwhile = [&] { pace_sleep(&state, &clock, 3); };  // a second thread
            pace_asleep2(&state, &clock, -1);
            pace_asleep2(&state, &clock, 16);
            pace_sleep(&state, &clock, 11);
            end_threads(fake, state, clock);
            pace_unload(&state, &clock);
            ASSERT_EQ(fake.timers_made, fake.timers_closed) << has_timer << ", load " << load;
            ASSERT_EQ(fake.raises, fake.lowers) << has_timer << ", load " << load;
            // Each load slept as the system lets it: on timers, or raised.
            ASSERT_EQ(fake.timers_made > made, has_timer) << has_timer << ", load " << load;
            ASSERT_EQ(fake.raises > raises, !has_timer) << has_timer << ", load " << load;
        }
        EXPECT_EQ(fake.faults, std::vector<std::string>{}) << has_timer;
    }
}

// The milliseconds asleep2 returns are its span rounded against the counter's true
// frequency: at 3,579,545 a second (many Windows XP machines), a span of 31.496 ms is 31.
TEST(PacingSchedule, RoundsTheWaitedSpanAtTheTrueFrequency)
{
    fake_clock fake;
    fake.per_second = 3579545;
    time_clock clock = clock_of(fake);
    time_state state = {};
    pace_asleep2(&state, &clock, -1);
    fake.now += 1804;  // 0.504 ms of the 32 ms deadline, 114,546 units away
    EXPECT_EQ(pace_asleep2(&state, &clock, 32), -31);
}

// Started at 0, just below where a 32-bit millisecond count would wrap, and far along a
// 64-bit count.
INSTANTIATE_TEST_SUITE_P(StartCounts, Pacing,
                         ::testing::Values(0u, 0xFFFFFFF0ull * 1000u, 0x7FFFFFFFFFFFull));

// Thousands of frames on counters whose unit is no whole part of a millisecond: the
// deadlines stay exactly where the schedule puts them, with no drift, and each wait ends
// within one yield of its deadline.
TEST(PacingSchedule, HasNoDriftAtAnyFrequency)
{
    for (uint64_t per_second : {3579545ull, 14318180ull, 10000000ull, 2992530000ull}) {
        fake_clock fake;
        fake.per_second = per_second;
        fake.overshoot = per_second / 5000;  // 0.2 ms
        fake.now = 12345;
        fake.pause_step = per_second / 100000;  // 10 us
        time_clock clock = clock_of(fake);
        time_state state = {};
        pace_asleep2(&state, &clock, -1);
        const uint64_t start = fake.now;
        for (uint64_t f = 1; f <= 20000; f++) {
            fake.now += per_second / 200;  // 5 ms of work
            int32_t r = pace_asleep2(&state, &clock, 16);
            // The deadline: the first unit at or past start + f * 16 ms.
            const uint64_t exact = f * 16 * per_second;
            const uint64_t deadline = start + exact / 1000 + (exact % 1000 ? 1 : 0);
            ASSERT_EQ(state.target.units + (state.target.thousandths ? 1 : 0), deadline)
                << per_second << " Hz, frame " << f;
            ASSERT_GE(fake.now, deadline) << per_second << " Hz, frame " << f;
            ASSERT_LT(fake.now, deadline + fake.pause_step) << per_second << " Hz, frame " << f;
            ASSERT_EQ(r, -11) << per_second << " Hz, frame " << f;
        }
    }
}

TEST(Timer, ClearsBit31AndNegatesThroughTheWrap)
{
    const struct {
        uint32_t tick;
        int32_t result;
    } cases[] = {
        {0, 0},
        {1, -1},
        {0x7FFFFFFFu, -0x7FFFFFFF},
        {0x80000000u, 0},
        {0x80000010u, -0x10},
        {0xFFFFFFFFu, -0x7FFFFFFF},
    };
    for (const auto &c : cases) {
        fake_clock fake;
        fake.tick_base = c.tick;
        time_clock clock = clock_of(fake);
        EXPECT_EQ(pace_timer(&clock), c.result) << c.tick;
        EXPECT_TRUE(fake.sleeps.empty());
    }
    // 32 ms after 0xFFFFFFF0 the tick count has wrapped through 2^32 to 0x10: the timer
    // follows it.
    fake_clock fake;
    fake.tick_base = 0xFFFFFFF0u;
    time_clock clock = clock_of(fake);
    fake.now = 0x20 * 1000;
    EXPECT_EQ(pace_timer(&clock), -0x10);
}

}  // namespace
