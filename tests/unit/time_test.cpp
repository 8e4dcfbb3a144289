// The clock and the waits on a fake clock: a tick the test sets, a wait that moves it on.
#include <gtest/gtest.h>

#include <vector>

#include "time_core.h"

namespace {

struct fake_clock {
    uint32_t now = 0;
    std::vector<uint32_t> waits;  // every wait asked for, in order
};

uint32_t fake_tick(void *c)
{
    return static_cast<fake_clock *>(c)->now;
}

void fake_wait(void *c, uint32_t ms)
{
    fake_clock *f = static_cast<fake_clock *>(c);
    f->waits.push_back(ms);
    f->now += ms;
}

struct Pacing : ::testing::TestWithParam<uint32_t> {
    fake_clock fake;
    time_clock clock = {fake_tick, fake_wait, &fake};
    time_state state = {};
    void SetUp() override { fake.now = GetParam(); }

    // Does work ms of work, then one paced call; returns what it waited and returned.
    struct step_result {
        int64_t waited;  // -1: the wait was not called
        int32_t result;
    };
    template <typename F>
    step_result step(uint32_t work, F call)
    {
        fake.now += work;
        size_t before = fake.waits.size();
        int32_t r = call();
        if (fake.waits.size() == before) return {-1, r};
        EXPECT_EQ(fake.waits.size(), before + 1);
        return {fake.waits.back(), r};
    }
};

struct pace_step {
    uint32_t work;
    int32_t period;
    int64_t waited;  // -1: no wait at all
    int32_t result;
};

TEST_P(Pacing, AsleepHoldsEachCallAPeriodAfterThePreviousWaitEnded)
{
    const pace_step steps[] = {
        {0, 16, -1, 0},   // the first call never waits
        {5, 16, 11, 0},
        {5, 16, 11, 0},
        {20, 16, 0, 0},   // late: no wait, and the next period counts from here
        {5, 16, 11, 0},
        {16, 16, 0, 0},
        {0, 0, -1, 0},    // a period of 0 or less never waits
        {0, -5, -1, 0},
        {0, INT32_MIN, -1, 0},
        {3, 16, 13, 0},   // ... but still set the reference tick
        {0, INT32_MAX, INT32_MAX, 0},
    };
    for (const pace_step &s : steps) {
        step_result r = step(s.work, [&] { return pace_asleep(&state, &clock, s.period); });
        EXPECT_EQ(r.waited, s.waited) << "work " << s.work << " period " << s.period;
        EXPECT_EQ(r.result, s.result);
    }
}

TEST_P(Pacing, Asleep2KeepsAFixedScheduleThroughAHiccup)
{
    const pace_step steps[] = {
        {0, 16, 16, -16},  // the first call starts the schedule and waits a period
        {5, 16, 11, -11},
        {5, 16, 11, -11},
        {45, 16, 0, 0},    // 40 ms longer: 29 ms late
        {5, 16, 0, 0},     // still 18 ms behind
        {5, 16, 0, 0},     // 7 ms behind
        {5, 16, 4, -4},    // the schedule is met again
        {5, 16, 11, -11},
        {0, -1, -1, 0},    // resynchronise: no wait
        {0, 16, 16, -16},
        {30, -1, -1, 0},   // after a pause
        {5, 16, 11, -11},
        {20, 0, 0, 0},     // a period of 0: the deadline has passed
    };
    for (const pace_step &s : steps) {
        step_result r = step(s.work, [&] { return pace_asleep2(&state, &clock, s.period); });
        EXPECT_EQ(r.waited, s.waited) << "work " << s.work << " period " << s.period;
        EXPECT_EQ(r.result, s.result);
    }
}

TEST_P(Pacing, Asleep2FirstCallResynchronisingWaitsNothing)
{
    EXPECT_EQ(step(0, [&] { return pace_asleep2(&state, &clock, -1); }).waited, -1);
    EXPECT_EQ(step(0, [&] { return pace_asleep2(&state, &clock, 16); }).waited, 16);
}

TEST_P(Pacing, TheTwoPacedWaitsKeepSeparateState)
{
    EXPECT_EQ(step(0, [&] { return pace_asleep(&state, &clock, 100); }).waited, -1);
    EXPECT_EQ(step(0, [&] { return pace_asleep2(&state, &clock, 16); }).waited, 16);
    EXPECT_EQ(step(0, [&] { return pace_asleep(&state, &clock, 100); }).waited, 84);
    EXPECT_EQ(step(0, [&] { return pace_asleep2(&state, &clock, 16); }).waited, 0);
}

TEST_P(Pacing, SleepWaitsItsArgumentAndNeverANegativeOne)
{
    const struct {
        int32_t ms;
        int64_t waited;
    } cases[] = {{0, 0}, {16, 16}, {INT32_MAX, INT32_MAX}, {-1, -1}, {INT32_MIN, -1}};
    for (const auto &c : cases) {
        step_result r = step(0, [&] { return pace_sleep(&clock, c.ms); });
        EXPECT_EQ(r.waited, c.waited) << c.ms;
        EXPECT_EQ(r.result, 0);
    }
}

// Started at 0, just past 2^31 and just below 2^32, so every schedule runs through a wrap.
INSTANTIATE_TEST_SUITE_P(StartTicks, Pacing,
                         ::testing::Values(0u, 0x80000005u, 0xFFFFFFF0u, 0xFFFFFFFFu));

TEST(Timer, ClearsBit31AndNegates)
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
        fake.now = c.tick;
        time_clock clock = {fake_tick, fake_wait, &fake};
        EXPECT_EQ(pace_timer(&clock), c.result) << c.tick;
        EXPECT_TRUE(fake.waits.empty());
    }
}

}  // namespace
