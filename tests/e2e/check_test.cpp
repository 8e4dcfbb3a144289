// SPDX-License-Identifier: MIT
// check.exe started as a game maker starts it, beside time.dll: its exit codes, pace
// writing one period a frame that together last at least the frames' schedule, and a failure
// to write what it says or measures told by its exit code.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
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
// what the first wait ran late (less than a period). The exit code follows the frames.
TEST(Check, PaceMeasuresEveryFrame)
{
    std::filesystem::remove("pace.csv");
    const int code = run_program("check.exe", ".", "pace 16 30");
    std::istringstream csv(read_file("pace.csv"));
    std::string line;
    ASSERT_TRUE(std::getline(csv, line));
    EXPECT_EQ(line, "frame,period_ms\r");
    int frames = 0, within = 0;
    double total = 0;
    while (std::getline(csv, line)) {
        const double period = std::stod(line.substr(line.find(',') + 1));
        EXPECT_GE(period, 0.0) << line;
        total += period;
        within += period >= 15.0 && period <= 17.0;
        frames++;
    }
    EXPECT_EQ(frames, 30);
    EXPECT_GE(total, 29 * 16);
    // Its exit code is its verdict on these very frames: 0 when 99% were within 1 ms.
    EXPECT_EQ(code, 100 * within >= 99 * frames ? 0 : 1) << within << " of " << frames << " within 1 ms";
}

// Starts check.exe (beside this program, in its folder) with its standard output on out, and
// returns its exit code.
int run_check_into(HANDLE out, const std::string &command_text)
{
    std::string line = "check.exe " + command_text;
    line.push_back(0);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = out;
    si.hStdError = out;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA("check.exe", &line[0], 0, 0, TRUE, 0, 0, 0, &si, &pi)) return -1;
    return wait_for_exit(pi.hProcess, pi.hThread);
}

// What check.exe could not write is never a success: pace.csv that can't be made (a folder
// has its name, as a game under Program Files can't take a new file), and a report into a
// pipe nobody reads.
TEST(Check, AnOutputItCannotWriteFailsItsExitCode)
{
    std::filesystem::remove("pace.csv");
    std::filesystem::create_directory("pace.csv");
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, 0, TRUE};
    HANDLE out = CreateFileA("pace-output.txt", GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                             CREATE_ALWAYS, 0, 0);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    EXPECT_EQ(run_check_into(out, "pace 16 10"), 1);
    CloseHandle(out);
    std::filesystem::remove("pace.csv");
    std::filesystem::remove("pace-output.txt");

    // A request the update would take: 0 when its report is read, 1 when it can't be written.
    write_file("check-request.txt", "Eve\r\n250\r\n");
    for (bool read : {true, false}) {
        HANDLE reader, writer;
        ASSERT_TRUE(CreatePipe(&reader, &writer, &inherit, 1 << 16));
        if (!read) CloseHandle(reader);  // every write to the pipe now fails
        EXPECT_EQ(run_check_into(writer, "request check-request.txt"), read ? 0 : 1) << read;
        CloseHandle(writer);
        if (read) CloseHandle(reader);
    }
    std::filesystem::remove("check-request.txt");
}

}  // namespace
