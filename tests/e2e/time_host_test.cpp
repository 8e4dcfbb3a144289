// SPDX-License-Identifier: MIT
// The plug-in loaded and called as the host does: by decorated name, four ints, stdcall.
#include <windows.h>

#include "win_clock.h"

#include <gtest/gtest.h>

#include <stdint.h>

namespace {

// Calls fn(p1, 0, 0, 0) the way a stdcall caller does and reports how far the stack pointer
// ended from where it was before the arguments were pushed (0 when the callee removed them).
int32_t call_stdcall(FARPROC fn, int32_t p1, int32_t *stack_delta)
{
    int32_t result, delta;
    __asm__ volatile(
        "movl %%esp, %%esi\n\t"
        "pushl $0\n\t"
        "pushl $0\n\t"
        "pushl $0\n\t"
        "pushl %[p1]\n\t"
        "call *%[fn]\n\t"
        "movl %%esp, %%ecx\n\t"
        "subl %%esi, %%ecx\n\t"
        "movl %%esi, %%esp\n\t"
        : "=a"(result), "=c"(delta)
        : [fn] "r"(fn), [p1] "r"(p1)
        : "esi", "edx", "memory", "cc");
    *stack_delta = delta;
    return result;
}

struct Plugin : ::testing::Test {
    HMODULE dll = 0;
    void SetUp() override
    {
        dll = LoadLibraryA("time.dll");
        ASSERT_NE(dll, nullptr);
    }
    void TearDown() override
    {
        if (dll) FreeLibrary(dll);
    }
    FARPROC get(const char *name)
    {
        FARPROC fn = GetProcAddress(dll, name);
        EXPECT_NE(fn, nullptr) << name;
        return fn;
    }
    // Calls name(p1) and returns its result and the milliseconds it took.
    int32_t call(const char *name, int32_t p1, double *took = nullptr)
    {
        FARPROC fn = get(name);
        if (!fn) return INT32_MIN;
        int32_t delta = -1;
        double start = now_ms();
        int32_t r = call_stdcall(fn, p1, &delta);
        if (took) *took = now_ms() - start;
        EXPECT_EQ(delta, 0) << name << " left the stack unbalanced";
        return r;
    }
};

TEST_F(Plugin, ExportsOnlyTheDecoratedNames)
{
    for (const char *name : {"_timer@16", "_sleep@16", "_asleep@16", "_asleep2@16"})
        EXPECT_NE(GetProcAddress(dll, name), nullptr) << name;
    for (const char *name : {"timer@16", "timer", "_timer", "sleep@16", "asleep2", "DllMain"})
        EXPECT_EQ(GetProcAddress(dll, name), nullptr) << name;
}

TEST_F(Plugin, TimerIsNeverPositiveAndMovesOn)
{
    int32_t first = call("_timer@16", 12345);
    EXPECT_LE(first, 0);
    call("_sleep@16", 30);
    int32_t second = call("_timer@16", 0);
    EXPECT_LE(second, 0);
    EXPECT_GE(first - second, 20);  // negated: a later tick is more negative (barring a wrap)
}

// The waits measure with the performance counter, as this test does: none ends before its
// deadline. Only lower bounds: the machine may be slow to hand the processor back.
TEST_F(Plugin, WaitsNeverEndBeforeTheirDeadline)
{
    const double counter_unit_ms = 0.01;  // leeway for the rounding of two readings
    double took = 0;
    EXPECT_EQ(call("_sleep@16", 50, &took), 0);
    EXPECT_GE(took, 50 - counter_unit_ms);
    EXPECT_EQ(call("_sleep@16", -1, &took), 0);  // returns at once instead of never
    EXPECT_LT(took, 1000.0);

    double before = now_ms();  // the first wait ends, and the period starts, after this
    EXPECT_EQ(call("_asleep@16", 100, &took), 0);  // the first call doesn't wait
    EXPECT_LT(took, 1000.0);
    EXPECT_EQ(call("_asleep@16", 30, &took), 0);
    EXPECT_GE(now_ms() - before, 30 - counter_unit_ms);
    EXPECT_EQ(call("_asleep@16", -100, &took), 0);
    EXPECT_LT(took, 1000.0);

    double start = now_ms();
    EXPECT_EQ(call("_asleep2@16", -1, &took), 0);  // resynchronise: no wait
    EXPECT_LT(took, 1000.0);
    for (int frame = 1; frame <= 5; frame++) {
        int32_t r = call("_asleep2@16", 20, &took);
        EXPECT_GE(now_ms() - start, 20 * frame - counter_unit_ms) << "frame " << frame;
        EXPECT_LE(r, 0);
        EXPECT_GE(r, -20);
    }
}

}  // namespace
