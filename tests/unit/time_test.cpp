// SPDX-License-Identifier: MIT
// The clock and the waits on a fake clock: a fine count the test sets, a sleep that moves it
// on by what was asked plus an overshoot, a yield that moves it on by one step, and a model
// of Windows' timer (its default resolution, the 1 ms raise, the high-resolution timer).
#include <gtest/gtest.h>

#include <algorithm>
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
    bool raise_ignored = false;    // a raise changes nothing (Windows 11, the window hidden)
    uint64_t timer_overshoot = 0;  // fine units every timer sleep lasts beyond its due time
    uint64_t late_max = 0;
    uint32_t seed = 12345;
    int timers_made = 0, raises = 0, timer_sleeps = 0;
    // One more pseudo-random wake-up delay, from 0 to late_max.
    uint64_t late()
    {
        seed = seed * 1103515245u + 12345u;
        return late_max ? (uint64_t)(seed >> 8) % (late_max + 1) : 0;
    }
    uint64_t units(uint32_t ms) const { return (uint64_t)ms * per_second / 1000; }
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
    uint64_t due = f->now + f->units(ms) + f->overshoot + f->late();
    if (ms && f->coarse && (f->raises == 0 || f->raise_ignored)) {
        const uint64_t step = f->per_second * 15625 / 1000000;
        due = (due + step - 1) / step * step;
    }
    f->now = due - f->back_at_sleep;
    f->back_at_sleep = 0;
}
int fake_timer_make(void *c)
{
    fake_clock *f = static_cast<fake_clock *>(c);
    f->timers_made++;
    return f->has_timer && f->timer_settable;
}
int fake_timer_sleep(void *c, uint32_t ms)
{
    fake_clock *f = static_cast<fake_clock *>(c);
    f->timer_sleeps++;
    f->now += f->units(ms) + f->timer_overshoot + f->late();
    return 1;
}
void fake_raise(void *c)
{
    static_cast<fake_clock *>(c)->raises++;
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
    return {fake_tick,       fake_fine,        fake_per_second, fake_sleep, fake_yield,
            fake_timer_make, fake_timer_sleep, fake_raise,      &fake};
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
        {1, 1 * ms, 0},  // within the margin: spun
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
            if (f < 10) continue;  // the margin has settled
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
// high-resolution timer or none, one that can't be set, a raise that is ignored), and with
// every sleep waking up to 2 ms late besides, each wait ends within 1 ms after its deadline
// and never before. How a wait sleeps is chosen once, at the first wait: the timer where it
// can be set, else the raise, asked once; sleep(0) chooses nothing.
TEST(PacingOnWindowsTimers, EveryWaitEndsWithinAMillisecondOfItsDeadline)
{
    const struct {
        const char *what;
        bool coarse, has_timer, settable, raise_ignored;
        int raises;  // asked at the first wait
    } cases[] = {
        {"1 ms, no timer", false, false, true, false, 1},
        {"default resolution, high-resolution timer", true, true, true, false, 0},
        {"default resolution, a timer that can't be set", true, true, false, false, 1},
        {"default resolution, no timer (XP, Vista to 10 1709)", true, false, true, false, 1},
        {"raises ignored, high-resolution timer (11, hidden)", true, true, true, true, 0},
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
                fake.timer_overshoot = 50 * us;
                fake.overshoot = 100 * us;
                fake.late_max = late_max;
                time_clock clock = clock_of(fake);
                time_state state = {};
                const std::string what = std::string(c.what) + ", late up to " +
                                         std::to_string(late_max / ms) + " ms, " +
                                         (scheduled ? "asleep2" : "asleep");
                pace_sleep(&state, &clock, 0);
                EXPECT_EQ(fake.timers_made + fake.raises, 0) << what << ": sleep(0)";
                uint64_t deadline = fake.now + 16 * ms, worst = 0;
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
                    worst = std::max(worst, fake.now - deadline);
                    if (scheduled) deadline += 16 * ms;
                }
                EXPECT_LE(worst, 1 * ms) << what;
                EXPECT_EQ(fake.timers_made, 1) << what;
                EXPECT_EQ(fake.raises, c.raises) << what;
                EXPECT_EQ(fake.timer_sleeps > 0, c.has_timer && c.settable) << what;
            }
        }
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
