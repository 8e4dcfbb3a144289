// SPDX-License-Identifier: MIT
// check.exe started as a game maker starts it, beside time.dll: its exit codes, pace
// writing one period a frame that together last at least the frames' schedule, and a failure
// to write what it says or measures told by its exit code.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

// Starts check.exe (in folder, beside this program by default, and there) with its standard
// output on out, and returns its exit code.
int run_check_into(HANDLE out, const std::string &command_text, const std::string &folder = ".")
{
    std::string line = "check.exe " + command_text;
    line.push_back(0);
    const std::string program = folder + "\\check.exe";
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = out;
    si.hStdError = out;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(program.c_str(), &line[0], 0, 0, TRUE, 0, 0, folder.c_str(), &si, &pi))
        return -1;
    return wait_for_exit(pi.hProcess, pi.hThread);
}

// check.exe's output, redirected to a file: its exit code and its text.
struct check_output {
    int code;
    std::string text;
};
check_output run_check(const std::string &command_text, const std::string &folder = ".")
{
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, 0, TRUE};
    HANDLE out = CreateFileA("check-output.txt", GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                             CREATE_ALWAYS, 0, 0);
    if (out == INVALID_HANDLE_VALUE) return {-1, ""};
    const int code = run_check_into(out, command_text, folder);
    CloseHandle(out);
    return {code, read_file("check-output.txt")};
}

// The value after a report line's label, or -1 when the report has no such line.
double reported(const std::string &text, const std::string &label)
{
    const size_t at = text.find(label);
    return at == std::string::npos ? -1 : std::stod(text.substr(text.find_first_not_of(' ', at + label.size())));
}

// Only a lower bound on the real clock: the 30 frames after the first wait end on the
// schedule's deadlines, 31 periods after its start, so they take at least 30 periods less
// what the first wait ran late (less than a period). The exit code follows the frames.
TEST(Check, PaceMeasuresEveryFrame)
{
    std::filesystem::remove("pace.csv");
    const check_output report = run_check("pace 16 30");
    const int code = report.code;
    std::istringstream csv(read_file("pace.csv"));
    std::string line;
    ASSERT_TRUE(std::getline(csv, line));
    EXPECT_EQ(line, "frame,period_ms,asked_ms\r");
    int frames = 0, within = 0;
    double total = 0, largest = 0;
    while (std::getline(csv, line)) {
        const size_t comma = line.find(',');
        const double period = std::stod(line.substr(comma + 1));
        EXPECT_EQ(std::stoi(line.substr(line.find(',', comma + 1) + 1)), 16) << line;
        EXPECT_GE(period, 0.0) << line;
        total += period;
        within += period >= 15.0 && period <= 17.0;
        largest = std::max(largest, std::abs(period - 16.0));
        frames++;
    }
    EXPECT_EQ(frames, 30);
    EXPECT_GE(total, 29 * 16);
    // Its exit code is its verdict on these very frames: 0 when 99% were within 1 ms.
    EXPECT_EQ(code, 100 * within >= 99 * frames ? 0 : 1) << within << " of " << frames << " within 1 ms";
    // It names where pace.csv really went (in the VirtualStore, under Program Files).
    char full[MAX_PATH];
    ASSERT_GT(GetFullPathNameA("pace.csv", MAX_PATH, full, 0), 0u);
    EXPECT_NE(report.text.find(std::string("each frame's period: ") + full), std::string::npos)
        << report.text;
    // Each figure of the report beside its own label.
    EXPECT_NEAR(reported(report.text, "mean period:"), total / frames, 0.01) << report.text;
    EXPECT_NEAR(reported(report.text, "periods asked, on average:"), 16.0, 0.001) << report.text;
    EXPECT_NEAR(reported(report.text, "frames within 1 ms of the period:"), 100.0 * within / frames, 0.1)
        << report.text;
    EXPECT_NEAR(reported(report.text, "largest |period - asked|:"), largest, 0.002) << report.text;
}

// Its verdict is the guide's: 99% of the frames within 1 ms, or exit code 1. Beside a
// time.dll whose tenth frame ends 3 ms late, 28 of 30 frames are within 1 ms (93%): however
// the machine runs, that is no pass.
TEST(Check, PaceFailsAPlugInThatMissesFrames)
{
    std::filesystem::remove_all("late-pacer");
    std::filesystem::create_directory("late-pacer");
    std::filesystem::copy_file("check.exe", "late-pacer/check.exe");
    std::filesystem::copy_file("late-time.dll", "late-pacer/time.dll");
    const check_output report = run_check("pace 16 30", "late-pacer");
    EXPECT_EQ(report.code, 1) << report.text;
    EXPECT_LE(reported(report.text, "frames within 1 ms of the period:"), 93.4) << report.text;
}

// pace finds time.dll and writes pace.csv by their wide names: in a folder named beyond the
// system's code page (Japanese, on the Western code page the tests run under) it paces
// there, where ANSI calls found no time.dll.
TEST(Check, PaceWorksInAFolderTheCodePageCantShow)
{
    const std::wstring folder = L"\u30b2\u30fc\u30e0 \u8a18\u9332";  // ゲーム 記録
    CreateDirectoryW(folder.c_str(), 0);
    for (const wchar_t *file : {L"check.exe", L"time.dll"})
        ASSERT_TRUE(CopyFileW(file, (folder + L"\\" + file).c_str(), FALSE));
    DeleteFileW((folder + L"\\pace.csv").c_str());
    std::wstring line = L"check.exe pace 16 10";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(CreateProcessW((folder + L"\\check.exe").c_str(), &line[0], 0, 0, FALSE, 0, 0,
                               folder.c_str(), &si, &pi));
    const int code = wait_for_exit(pi.hProcess, pi.hThread);
    EXPECT_NE(code, 2);
    const HANDLE csv = CreateFileW((folder + L"\\pace.csv").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                   0, OPEN_EXISTING, 0, 0);
    EXPECT_NE(csv, INVALID_HANDLE_VALUE) << "no pace.csv: no time.dll found there";
    if (csv != INVALID_HANDLE_VALUE) CloseHandle(csv);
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
    // ... told for what it is: the folder takes new files, the name is taken.
    const std::string said = read_file("pace-output.txt");
    EXPECT_NE(said.find("something of that name beside check.exe"), std::string::npos) << said;
    EXPECT_EQ(said.find("takes no new file"), std::string::npos) << said;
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

// A time.dll that can't be used is named for what it is: none beside check.exe, a file that
// is no 32-bit DLL (a 64-bit one, a damaged file), or another DLL.
TEST(Check, PaceNamesWhyTimeDllCantBeUsed)
{
    const std::string dir = "check-alone";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directory(dir);
    std::filesystem::copy_file("check.exe", dir + "/check.exe");
    const struct {
        const char *plugin;  // what stands as time.dll: null none, "" text, else a file's copy
        const char *words;
    } cases[] = {
        {nullptr, "no time.dll beside check.exe"},
        {"", "it is no 32-bit DLL"},
        {"ranking.exe", "it has no _asleep2@16"},
    };
    for (const auto &c : cases) {
        std::filesystem::remove(dir + "/time.dll");
        if (c.plugin && *c.plugin) std::filesystem::copy_file(c.plugin, dir + "/time.dll");
        if (c.plugin && !*c.plugin) write_file(dir + "/time.dll", "not a DLL");
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, 0, TRUE};
        HANDLE out = CreateFileA("check-alone.txt", GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                 CREATE_ALWAYS, 0, 0);
        ASSERT_NE(out, INVALID_HANDLE_VALUE);
        std::string line = "check.exe pace 16 10";
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdOutput = si.hStdError = out;
        PROCESS_INFORMATION pi = {};
        const std::string program = dir + "/check.exe";
        ASSERT_TRUE(CreateProcessA(program.c_str(), &line[0], 0, 0, TRUE, 0, 0, 0, &si, &pi));
        EXPECT_EQ(wait_for_exit(pi.hProcess, pi.hThread), 1) << c.words;
        CloseHandle(out);
        EXPECT_NE(read_file("check-alone.txt").find(c.words), std::string::npos)
            << read_file("check-alone.txt");
    }
    std::filesystem::remove_all(dir);
    std::filesystem::remove("check-alone.txt");
}

// What check.exe update says of each outcome it can be shown here: the words of that outcome.
TEST(Check, UpdateNamesEachOutcome)
{
    const struct {
        const char *request;  // null: no file
        int code;
        const char *words;
    } cases[] = {
        {"Eve\r\n250\r\n", 0, "updated: place 1"},
        {nullptr, 1, "nothing changed"},
        {"Eve\r\n250\r\n2\x88\xCA Ken-100\r\n", 1, "refused: the list is as it was"},
    };
    for (const auto &c : cases) {
        std::filesystem::remove("check-update.txt");
        if (c.request) write_file("check-update.txt", c.request);
        const check_output out = run_check("update " RANKING_LAUNCH_WORD " check-update.txt");
        EXPECT_EQ(out.code, c.code) << c.words;
        EXPECT_NE(out.text.find(c.words), std::string::npos) << out.text;
    }
    std::filesystem::remove("check-update.txt");
    std::filesystem::remove("check-update.txt.sys");
}

}  // namespace
