// SPDX-License-Identifier: MIT
// check.exe started as a game maker starts it, beside time.dll: its exit codes, and pace
// writing one period a frame that together last at least the frames' schedule.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "spawn.h"
#include "test_files.h"

namespace {

TEST(Check, AWrongCommandLineGetsItsUsage)
{
    for (const char *command : {"", "nonsense", "pace 0", "pace 16 5", "update"})
        EXPECT_EQ(run_program("check.exe", ".", command), 2) << command;
}

// Only a lower bound on the real clock: the 30 frames after the first wait end on the
// schedule's deadlines, 31 periods after its start, so they take at least 30 periods less
// what the first wait ran late (less than a period).
TEST(Check, PaceMeasuresEveryFrame)
{
    std::filesystem::remove("pace.csv");
    const int code = run_program("check.exe", ".", "pace 16 30");
    EXPECT_TRUE(code == 0 || code == 1) << code;
    std::istringstream csv(read_file("pace.csv"));
    std::string line;
    ASSERT_TRUE(std::getline(csv, line));
    EXPECT_EQ(line, "frame,period_ms\r");
    int frames = 0;
    double total = 0;
    while (std::getline(csv, line)) {
        const double period = std::stod(line.substr(line.find(',') + 1));
        EXPECT_GE(period, 0.0) << line;
        total += period;
        frames++;
    }
    EXPECT_EQ(frames, 30);
    EXPECT_GE(total, 29 * 16);
}

}  // namespace
