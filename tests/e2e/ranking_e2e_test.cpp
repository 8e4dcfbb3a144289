// SPDX-License-Identifier: MIT
// The real ranking program, started with exact command lines, checked by the files it leaves.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#endif

#include <fstream>
#include <iterator>
#include <vector>

#include "whole_file.h"

#include "careless_requests.h"
#include "cp932.h"
#include "held_file.h"
#include "ranking_text.h"
#include "spawn.h"
#include "test_files.h"

namespace {

const std::string word = RANKING_LAUNCH_WORD;
struct Ranking : ::testing::Test {
    std::string dir;
    void SetUp() override
    {
        dir = fresh_dir(std::string("e2e-") +
                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    int run(const std::string &command_text)
    {
        return run_program(RANKING_PROGRAM, dir, command_text);
    }
};

TEST_F(Ranking, UpdatesTheListAndWritesThePlace)
{
    const std::string request = "Eve\r\n250\r\n" + ten_lines(scored_rows({300, 200, 100}));
    const struct {
        std::string file;     // the ranking file, in dir
        std::string command;  // the command text after the program's name
    } cases[] = {
        {"score.txt", word + " score.txt"},
        {"my file.txt", word + " my file.txt"},   // the whole rest of the line is the name
        {" lead.txt", word + "  lead.txt"},       // two spaces: the name starts with one
        {"x.dat.txt", word + " x.dat.txt"},
    };
    for (const auto &c : cases) {
        fresh_dir(dir);
        write_file(dir + "/" + c.file, request);
        EXPECT_EQ(run(c.command), 0);
        EXPECT_EQ(read_file(dir + "/" + c.file),
                  ten_lines({{"p1", "300"}, {"Eve", "250"}, {"p2", "200"}, {"p3", "100"}}))
            << c.command;
        EXPECT_EQ(read_file(dir + "/" + c.file + ".sys"), "2") << c.command;
        EXPECT_EQ(list_dir(dir), (std::set<std::string>{c.file, c.file + ".sys"}));
    }
}

// A name with trailing spaces or dots (a host that padded it): Windows opens the file
// without them, and the place goes beside that file, the old one removed; POSIX keeps every
// byte, so the name is a file of its own.
TEST_F(Ranking, ThePlaceIsNamedAfterTheFileTheSystemOpened)
{
    const std::string request = "Eve\r\n250\r\n" + ten_lines(scored_rows({300}));
    for (const std::string typed : {"score.txt ", "score.txt.", "score.txt . ."}) {
        fresh_dir(dir);
#ifdef _WIN32
        const std::string opened = "score.txt";
        write_file(dir + "/score.txt.sys", "9");  // an old place, to be removed
#else
        const std::string opened = typed;
#endif
        write_file(dir + "/" + opened, request);
        EXPECT_EQ(run(word + " " + typed), 0) << typed;
        EXPECT_EQ(read_file(dir + "/" + opened), ten_lines({{"p1", "300"}, {"Eve", "250"}})) << typed;
        EXPECT_EQ(read_file(dir + "/" + opened + ".sys"), "2") << typed;
        EXPECT_EQ(list_dir(dir), (std::set<std::string>{opened, opened + ".sys"})) << typed;
    }
}

TEST_F(Ranking, UnplacedEntryStillRewritesTheListAndWritesZero)
{
    const std::vector<row_text> rows =
        scored_rows({900, 800, 700, 600, 500, 400, 300, 200, 100, 50});
    write_file(dir + "/score.txt", "Low\r\n50\r\n" + ten_lines(rows));
    EXPECT_EQ(run(word + " score.txt"), 0);
    EXPECT_EQ(read_file(dir + "/score.txt"), ten_lines(rows));
    EXPECT_EQ(read_file(dir + "/score.txt.sys"), "0");
}

// The requests a game meets when a player types nothing, and a list whose last row lost its
// line end: no row is lost, and a list that can't be read whole is refused, not cut.
TEST_F(Ranking, NoRowIsLostToABlankOrBrokenLine)
{
    const std::string taro = entry_line_text(1, "Taro", "9000");
    const std::string none = "-";
    const struct {
        std::string request;
        std::string list;  // after the run: "" for the request left as it was
        std::string place;
    } cases[] = {
        {"\r\n500\r\n" + taro, ten_lines({{"Taro", "9000"}, {"", "500"}}), "2"},
        {"Bob\r\n\r\n" + taro, ten_lines({{"Taro", "9000"}, {"Bob", ""}}), "2"},
        {"New\r\n50\r\n" + taro + "2\x88\xCA\x81\x40Ken-100", "", none},
    };
    for (const auto &c : cases) {
        fresh_dir(dir);
        write_file(dir + "/score.txt", c.request);
        write_file(dir + "/score.txt.sys", "7");
        EXPECT_EQ(run(word + " score.txt"), 0);
        EXPECT_EQ(read_file(dir + "/score.txt"), c.list.empty() ? c.request : c.list);
        if (c.place == none)
            EXPECT_FALSE(file_exists(dir + "/score.txt.sys")) << c.request;
        else
            EXPECT_EQ(read_file(dir + "/score.txt.sys"), c.place) << c.request;
    }
}

TEST_F(Ranking, DoesNothingForAWrongCommandOrAMissingFile)
{
    std::string upper = word;
    upper[0] = (char)(upper[0] - 'a' + 'A');
    const std::string request = "Eve\r\n250\r\n" + ten_lines(scored_rows({300}));
    const std::string commands[] = {
        upper + " score.txt",
        word + "x score.txt",
        word,
        "",
        word + " missing.txt",
    };
    for (const std::string &command : commands) {
        fresh_dir(dir);
        write_file(dir + "/score.txt", request);
        EXPECT_EQ(run(command), 0) << command;
        EXPECT_EQ(read_file(dir + "/score.txt"), request) << command;
        EXPECT_EQ(list_dir(dir), std::set<std::string>{"score.txt"}) << command;
    }
}

TEST_F(Ranking, ASecondRunOnTheWrittenListChangesNothing)
{
    write_file(dir + "/score.txt", "Eve\r\n250\r\n" + ten_lines(scored_rows({300, 200, 100})));
    EXPECT_EQ(run(word + " score.txt"), 0);
    const std::string list = read_file(dir + "/score.txt");
    ASSERT_EQ(read_file(dir + "/score.txt.sys"), "2");
    EXPECT_EQ(run(word + " score.txt"), 0);
    EXPECT_EQ(read_file(dir + "/score.txt"), list);
    EXPECT_EQ(read_file(dir + "/score.txt.sys"), "2");
    EXPECT_EQ(list_dir(dir), (std::set<std::string>{"score.txt", "score.txt.sys"}));
}

// An old place that can't be removed must not stand beside a new list: the run writes
// nothing. (On POSIX a file held open can still be removed; a folder can't.)
TEST_F(Ranking, AnOldRankFileThatCannotBeRemovedStopsTheRun)
{
    const std::string request = "Eve\r\n250\r\n" + ten_lines(scored_rows({300}));
    for (bool folder : {true, false}) {
        fresh_dir(dir);
        write_file(dir + "/score.txt", request);
        intptr_t held = -1;
        if (folder) {
            std::filesystem::create_directory(dir + "/score.txt.sys");
        } else {
            write_file(dir + "/score.txt.sys", "9");
            ASSERT_NE(held = hold_file(dir + "/score.txt.sys"), -1);
        }
        EXPECT_EQ(run(word + " score.txt"), 0);
        let_go(held);
#ifdef _WIN32
        const bool removable = false;
#else
        const bool removable = !folder;
#endif
        if (removable) {
            EXPECT_EQ(read_file(dir + "/score.txt.sys"), "2");
            continue;
        }
        EXPECT_EQ(read_file(dir + "/score.txt"), request) << folder;
        if (!folder) {
            EXPECT_EQ(read_file(dir + "/score.txt.sys"), "9");
        }
        EXPECT_EQ(list_dir(dir), (std::set<std::string>{"score.txt", "score.txt.sys"}));
    }
}

// A killed run's leftover under either temporary name is taken over; one a live run holds
// is waited for, within the budget: a run that lets go in time is followed, one that holds
// it throughout leaves the files as they were.
TEST_F(Ranking, TakesOverLeftoversAndWaitsForALiveRun)
{
    const int guide_budget_ms = 3000;  // "for up to 3 seconds in all"
    const std::string request = "Eve\r\n250\r\n" + ten_lines(scored_rows({300}));
    const struct {
        const char *leftover;
        int held_ms;  // how long a live run holds it: 0 not at all, -1 throughout
    } cases[] = {{"score.txt.~", 0}, {"score.txt.sys.~", 0}, {"score.txt.~", 300},
                 {"score.txt.~", -1}};
    for (const auto &c : cases) {
        fresh_dir(dir);
        write_file(dir + "/score.txt", request);
        write_file(dir + "/score.txt.sys", "9");
        const std::string leftover = dir + "/" + c.leftover;
        write_file(leftover, "killed run's");
        intptr_t held = c.held_ms ? hold_file(leftover) : -1;
        if (c.held_ms) {
            ASSERT_NE(held, -1);
        }
        std::thread release([&] {
            if (c.held_ms <= 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(c.held_ms));
            let_go(held);
        });
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(run(word + " score.txt"), 0);
        const auto took = std::chrono::steady_clock::now() - start;
        release.join();
        const std::string label = std::string(c.leftover) + " held " + std::to_string(c.held_ms);
        if (c.held_ms < 0) {
            let_go(held);
            EXPECT_GE(took, std::chrono::milliseconds(guide_budget_ms)) << label;
            EXPECT_EQ(read_file(dir + "/score.txt"), request) << label;
            EXPECT_EQ(read_file(dir + "/score.txt.sys"), "9") << label;
            EXPECT_EQ(read_file(leftover), "killed run's") << label;
            continue;
        }
        EXPECT_GE(took, std::chrono::milliseconds(c.held_ms)) << label;
        EXPECT_EQ(read_file(dir + "/score.txt"), ten_lines({{"p1", "300"}, {"Eve", "250"}})) << label;
        EXPECT_EQ(read_file(dir + "/score.txt.sys"), "2") << label;
        EXPECT_EQ(list_dir(dir), (std::set<std::string>{"score.txt", "score.txt.sys"})) << label;
    }
}

// Whether the file at path has no write permission for anyone (Windows: read-only).
bool read_only(const std::string &path)
{
    const auto perms = std::filesystem::status(utf8_path(path)).permissions();
    return (perms & std::filesystem::perms::owner_write) == std::filesystem::perms::none;
}

#ifdef _WIN32
// Starts the program beside this one in a folder that the system's code page may not hold
// (the fixture's UTF-8 name, given in UTF-16), with the command text as a host's Unicode
// start (CreateProcessW) gives it.
int run_wide(const std::string &program, const std::string &dir, const std::wstring &command_text)
{
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(0, self, MAX_PATH);
    std::wstring path(self, n);
    path = path.substr(0, path.find_last_of(L"\\/") + 1) +
           std::wstring(program.begin(), program.end());
    const std::wstring folder = std::filesystem::absolute(utf8_path(dir)).wstring();
    std::wstring line = L"\"x\" " + command_text;
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(path.c_str(), line.data(), 0, 0, FALSE, 0, 0, folder.c_str(), &si, &pi))
        return -1;
    return wait_for_exit(pi.hProcess, pi.hThread);
}

// The same with the command text's bytes read in code_page: the system's (as the ANSI start
// would give them) or UTF-8.
int run_in(const std::string &program, const std::string &dir, const std::string &command_text,
           unsigned code_page = CP_ACP)
{
    std::vector<wchar_t> line(command_text.size() + 1);
    const int n = MultiByteToWideChar(code_page, 0, command_text.c_str(), -1, line.data(),
                                      (int)line.size());
    return run_wide(program, dir, std::wstring(line.data(), n > 0 ? n - 1 : 0));
}
#else
int run_in(const std::string &program, const std::string &dir, const std::string &command_text)
{
    return run_program(program, dir, command_text);
}
#endif

// Nothing outside the folder is ever changed: an old rank file or a leftover under its
// temporary name that leads out of the folder leaves what it leads to as it was (its bytes,
// its name, its read-only mark). The neighbours (see make_links.sh): symbolic links to a file of another
// last part, of the same one, of the same one in another case, to one whose final path is
// too long to read, into a sibling folder that differs only in case, between two folders
// named in Japanese (under a Western code page too), and hard links to read-only files.
// POSIX removes each link itself (a leftover's as a leftover, the rank file's as the old
// place) and never clears a mark; under Wine, which shows a symbolic link as its target and
// would delete the target, the run leaves such a name alone and writes nothing, and a
// read-only file with another name is left as it is too.
TEST_F(Ranking, NeverChangesWhatALinkLeadsTo)
{
    const std::string fixture = "e2e-links";
    if (!file_exists(fixture + "/plain/score.txt.sys")) GTEST_SKIP() << "no link fixture (ctest makes it)";
    const std::string deep(100, 'd');
    const std::string long_outside =
        "outside-long/" + deep + "/" + deep + "/" + deep + "/" + deep + "/" + deep;
    const struct {
        std::string folder, outside, place, leftover;
        bool hard;
    } cases[] = {
        {"plain", "outside-plain", "place", "leftover", false},
        {"same", "outside-same", "score.txt.sys", "score.txt.sys.~", false},
        {"case", "outside-case", "SCORE.TXT.SYS", "SCORE.TXT.SYS.~", false},
        {"long", long_outside, "score.txt.sys", "score.txt.sys.~", false},
        {"twin/game", "twin/GAME", "score.txt.sys", "score.txt.sys.~", false},
        {"japanese/日本", "japanese/中国", "score.txt.sys", "score.txt.sys.~", false},
        {"hard", "outside-hard", "score.txt.sys", "score.txt.sys.~", true},
    };
    const std::string request = "Eve\r\n250\r\n" + ten_lines(scored_rows({300}));
    for (const auto &c : cases) {
        const std::string folder = fixture + "/" + c.folder;
        const std::string outside = fixture + "/" + c.outside;
        {
            std::ofstream out(utf8_path(folder + "/score.txt"), std::ios::binary);
            out << request;
        }
#ifdef _WIN32
        // check.exe meets what the run meets: an old place it may not remove.
        EXPECT_EQ(run_in("check.exe", folder, "request score.txt"), 1) << c.folder;
#endif
        EXPECT_EQ(run_in(RANKING_PROGRAM, folder, word + " score.txt"), 0) << c.folder;
        EXPECT_EQ(read_file(outside + "/" + c.place), "outside place") << c.folder;
        EXPECT_EQ(read_file(outside + "/" + c.leftover), "outside leftover") << c.folder;
        if (c.hard) {
            EXPECT_TRUE(read_only(outside + "/" + c.place)) << c.folder;
            EXPECT_TRUE(read_only(outside + "/" + c.leftover)) << c.folder;
        }
#ifdef _WIN32
        // The name leads elsewhere, or is a read-only file with another name: nothing is
        // written, and the leftover is not taken over.
        EXPECT_EQ(read_file(folder + "/score.txt"), request) << c.folder;
        EXPECT_EQ(read_file(folder + "/score.txt.sys.~"), "outside leftover") << c.folder;
#else
        // A hard leftover is one name of a file, removed as such, the other name kept; a
        // symbolic one is removed as the link it is. The update goes through.
        EXPECT_EQ(read_file(folder + "/score.txt"), ten_lines({{"p1", "300"}, {"Eve", "250"}}))
            << c.folder;
        EXPECT_FALSE(std::filesystem::is_symlink(utf8_path(folder + "/score.txt.sys"))) << c.folder;
        EXPECT_EQ(read_file(folder + "/score.txt.sys"), "2") << c.folder;
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(utf8_path(folder + "/score.txt.sys.~"))))
            << c.folder;
#endif
    }
}

#ifdef _WIN32
// A host that starts the programs with CreateProcessW names any path, whatever the system's
// code page: Polish, Japanese and accented folder names, under a Western code page as under
// 932. Half of a surrogate pair names no file: nothing is written (not even to the file whose
// name has U+FFFD in its place), and check.exe tells why.
TEST_F(Ranking, AUnicodeStartNamesAnyPath)
{
    const std::string request = "Eve\r\n250\r\n" + ten_lines(scored_rows({300}));
    for (const std::string folder : {"\xC5\x81ukasz", "\xE3\x83\x8F\xE3\x82\xA4\xE3\x82\xB9\xE3\x82\xB3\xE3\x82\xA2",
                                     "caf\xC3\xA9 \xC3\xB1 \xE2\x82\xAC \xF0\xA0\xAE\xB7"}) {
        const std::string name = folder + "/score.txt";
        std::filesystem::create_directories(utf8_path(dir + "/" + folder));
        std::ofstream(utf8_path(dir + "/" + name), std::ios::binary) << request;
        EXPECT_EQ(run_in("check.exe", dir, "request " + name, CP_UTF8), 0) << name;
        EXPECT_EQ(run_in(RANKING_PROGRAM, dir, word + " " + name, CP_UTF8), 0) << name;
        EXPECT_EQ(read_file(dir + "/" + name), ten_lines({{"p1", "300"}, {"Eve", "250"}})) << name;
        EXPECT_EQ(read_file(dir + "/" + name + ".sys"), "2") << name;
    }
    const std::string replaced = "score\xEF\xBF\xBD.txt";  // U+FFFD
    std::ofstream(utf8_path(dir + "/" + replaced), std::ios::binary) << request;
    const std::wstring half = L"score\xD800.txt";
    const std::wstring wide_word(word.begin(), word.end());
    EXPECT_EQ(run_wide("check.exe", dir, L"request " + half), 2);
    EXPECT_EQ(run_wide(RANKING_PROGRAM, dir, wide_word + L" " + half), 0);
    EXPECT_EQ(read_file(dir + "/" + replaced), request);
    EXPECT_FALSE(file_exists(dir + "/" + replaced + ".sys"));
}
#endif

// Every request a careless host writes, through the real program: read as meant (the list
// and the place), refused (the request kept, no place), or a finished list left alone.
TEST_F(Ranking, ReadsWhatCarelessHostsWriteAsMeantOrRefusesIt)
{
    for (const careless_case &c : careless_requests()) {
        fresh_dir(dir);
        write_file(dir + "/score.txt", c.request);
        write_file(dir + "/score.txt.sys", "7");
        EXPECT_EQ(run(word + " score.txt"), 0) << c.what;
        const std::string list = read_file(dir + "/score.txt");
        switch (c.outcome) {
        case goes_through:
            EXPECT_EQ(list, ten_lines(c.rows)) << c.what;
            EXPECT_EQ(read_file(dir + "/score.txt.sys"), std::to_string(c.placed)) << c.what;
            break;
        case refused:
            EXPECT_EQ(list, c.request) << c.what;
            EXPECT_FALSE(file_exists(dir + "/score.txt.sys")) << c.what;
            break;
        case finished_list:
            EXPECT_EQ(list, c.request) << c.what;
            EXPECT_EQ(read_file(dir + "/score.txt.sys"), "7") << c.what;
            break;
        }
    }
}

#ifdef _WIN32
// Holds the file at path for ms milliseconds from a thread of its own, as a virus scanner or
// a sync client does: opened to read, with or without delete sharing.
// A program that holds a file for hold_ms from now, or (INFINITE) until the holder goes: a
// hold past a run is let go only once the run has ended, however slowly it started.
struct holder {
    HANDLE file, thread, done;
    DWORD ms;
    holder(const std::string &path, bool share_delete, DWORD hold_ms) : ms(hold_ms)
    {
        file = CreateFileA(path.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | (share_delete ? FILE_SHARE_DELETE : 0), 0,
                           OPEN_EXISTING, 0, 0);
        done = CreateEventA(0, TRUE, FALSE, 0);
        thread = CreateThread(0, 0, let_go_later, this, 0, 0);
    }
    static DWORD WINAPI let_go_later(void *context)
    {
        holder *h = static_cast<holder *>(context);
        WaitForSingleObject(h->done, h->ms);
        CloseHandle(h->file);
        return 0;
    }
    ~holder()
    {
        SetEvent(done);
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        CloseHandle(done);
    }
};

// Another program holds the request or the old rank file, without and with delete sharing:
// a hold shorter than the run's budget is waited out and the update goes through; a longer
// one ends the run as if the holder had refused it for good, the request left in the file.
TEST_F(Ranking, WaitsOutAProgramThatHoldsAFile)
{
    const DWORD readme_budget_ms = 3000;  // the README: "up to 3 s of pauses in a run"
    const std::string request = "Eve\r\n250\r\n" + ten_lines(scored_rows({300}));
    for (const char *held : {"score.txt", "score.txt.sys"}) {
        for (bool share_delete : {false, true}) {
            for (DWORD ms : {(DWORD)300, (DWORD)INFINITE}) {
                fresh_dir(dir);
                write_file(dir + "/score.txt", request);
                write_file(dir + "/score.txt.sys", "9");
                const std::string label = std::string(held) + (share_delete ? " shared" : "") +
                                          (ms == INFINITE ? " past the run" : " 300 ms");
                {
                    holder h(dir + "/" + held, share_delete, ms);
                    ASSERT_NE(h.file, INVALID_HANDLE_VALUE) << label;
                    EXPECT_EQ(run(word + " score.txt"), 0) << label;
                }
                const std::string list = read_file(dir + "/score.txt");
                // A place file held with delete sharing is moved aside at once: no wait.
                const bool through = ms < readme_budget_ms || (share_delete && std::string(held) != "score.txt");
                if (through) {
                    EXPECT_EQ(list, ten_lines({{"p1", "300"}, {"Eve", "250"}})) << label;
                    EXPECT_EQ(read_file(dir + "/score.txt.sys"), "2") << label;
                } else {
                    EXPECT_EQ(list, request) << label;
                    EXPECT_NE(read_file(dir + "/score.txt.sys"), "2") << label;
                }
            }
        }
    }
}

// check.exe request meets another program's hold as the run meets it: a ranking file held
// for 1.5 s is waited out, and the check says the update would go through (exit 0), as the
// run then places the entry; one held past the run's 3 s is no success for either.
TEST_F(Ranking, TheCheckWaitsOutAHoldAsTheRunDoes)
{
    const std::string request = "Eve\r\n250\r\n" + ten_lines(scored_rows({300}));
    for (DWORD ms : {(DWORD)1500, (DWORD)INFINITE}) {
        fresh_dir(dir);
        write_file(dir + "/score.txt", request);
        int check_code;
        {
            holder h(dir + "/score.txt", false, ms);
            ASSERT_NE(h.file, INVALID_HANDLE_VALUE);
            check_code = run_program("check.exe", dir, "request score.txt");
        }
        EXPECT_EQ(check_code, ms < 3000 ? 0 : 1) << ms << " ms";
        EXPECT_EQ(read_file(dir + "/score.txt"), request) << "the check changed the file";
    }
}

// A ranking file reached by its 8.3 short name is the file of its long name: the run writes
// the place beside the long name, where the old place stood and a run by the long name finds
// it, and no file takes the short name's spelling; both spellings then update one list.
TEST_F(Ranking, AShortNameUpdatesTheLongNamesFiles)
{
    fresh_dir(dir);
    const std::string name = "ranking-scores.txt";
    write_file(dir + "/" + name, "Eve\r\n250\r\n" + ten_lines(scored_rows({300})));
    write_file(dir + "/" + name + ".sys", "9");
    char full[MAX_PATH], short_path[MAX_PATH];
    ASSERT_GT(GetFullPathNameA((dir + "\\" + name).c_str(), MAX_PATH, full, 0), 0u);
    ASSERT_GT(GetShortPathNameA(full, short_path, MAX_PATH), 0u);
    const std::string short_name = strrchr(short_path, '\\') + 1;
    if (short_name == name) GTEST_SKIP() << "no short name here";
    EXPECT_EQ(run(word + " " + short_name), 0);
    EXPECT_EQ(read_file(dir + "/" + name + ".sys"), "2") << short_name;
    EXPECT_FALSE(file_exists(dir + "/" + short_name + ".sys")) << short_name;
    write_file(dir + "/" + name, "Ann\r\n280\r\n" + read_file(dir + "/" + name));
    EXPECT_EQ(run(word + " " + name), 0);
    EXPECT_EQ(read_file(dir + "/" + name + ".sys"), "2");
    EXPECT_EQ(read_file(dir + "/" + name), ten_lines({{"p1", "300"}, {"Ann", "280"}, {"Eve", "250"}}));
}

// A program that holds the game's folder (opened sharing reading only, as a backup or an
// indexing client may, for as long as it likes) stops no update: the folder is opened only
// to read then, and its flush left to the system.
TEST_F(Ranking, AProgramHoldingTheFolderStopsNoUpdate)
{
    fresh_dir(dir);
    write_file(dir + "/score.txt", "Eve\r\n250\r\n" + ten_lines(scored_rows({300})));
    const HANDLE folder = CreateFileA(dir.c_str(), GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, 0);
    ASSERT_NE(folder, INVALID_HANDLE_VALUE);
    EXPECT_EQ(run(word + " score.txt"), 0);
    CloseHandle(folder);
    EXPECT_EQ(read_file(dir + "/score.txt"), ten_lines({{"p1", "300"}, {"Eve", "250"}}));
    EXPECT_EQ(read_file(dir + "/score.txt.sys"), "2");
}

// Paths in every form a host may pass work from the first run to the second (which meets
// the old rank file the first left): a \\?\ path, forward slashes, a drive-relative name,
// "." and "..", and short names for the folder; and check.exe's verdict is the run's.
TEST_F(Ranking, PathsInEveryFormWorkFromTheFirstRunOn)
{
    std::filesystem::create_directories(dir + "/a long folder name");
    char full[MAX_PATH], short_name[MAX_PATH];
    ASSERT_GT(GetFullPathNameA((dir + "/a long folder name").c_str(), MAX_PATH, full, 0), 0u);
    ASSERT_GT(GetShortPathNameA(full, short_name, MAX_PATH), 0u);
    // The folder is in the run's current folder, on the same drive: "Z:name" names it.
    const std::string drive_relative = std::string(full, 2) + "a long folder name\\score.txt";
    const std::string forms[] = {
        drive_relative,
        std::string("\\\\?\\") + full + "\\score.txt",
        std::string("\\\\.\\") + full + "\\score.txt",
        std::string(full) + "/score.txt",
        "a long folder name\\.\\..\\a long folder name\\score.txt",
        std::string(short_name) + "\\score.txt",
    };
    const std::string request = "Eve\r\n250\r\n" + ten_lines(scored_rows({300}));
    for (const std::string &name : forms) {
        for (int run_number = 1; run_number <= 2; run_number++) {
            write_file(std::string(full) + "/score.txt", request);
            const std::string label = name + ", run " + std::to_string(run_number);
            EXPECT_EQ(run_program("check.exe", dir, "request " + name), 0) << label;
            EXPECT_EQ(run(word + " " + name), 0) << label;
            EXPECT_EQ(read_file(std::string(full) + "/score.txt"),
                      ten_lines({{"p1", "300"}, {"Eve", "250"}})) << label;
            EXPECT_EQ(read_file(std::string(full) + "/score.txt.sys"), "2") << label;
        }
        EXPECT_EQ(list_dir(full), (std::set<std::string>{"score.txt", "score.txt.sys"})) << name;
    }
}

// A name spelled in another case names the same file on Windows: the run compares last parts
// as the file system does, so SCORE.TXT updates score.txt, and its old place score.txt.sys
// goes, run after run, leaving no other file behind.
TEST_F(Ranking, ANameInAnotherCaseIsTheSameFile)
{
    const std::string request = "Eve\r\n250\r\n" + ten_lines(scored_rows({300}));
    for (int run_number = 1; run_number <= 2; run_number++) {
        write_file(dir + "/score.txt", request);
        write_file(dir + "/score.txt.sys", "9");  // the first run makes it in lower case
        const std::string label = "run " + std::to_string(run_number);
        EXPECT_EQ(run_program("check.exe", dir, "request SCORE.TXT"), 0) << label;
        EXPECT_EQ(run(word + " SCORE.TXT"), 0) << label;
        EXPECT_EQ(read_file(dir + "/score.txt"), ten_lines({{"p1", "300"}, {"Eve", "250"}})) << label;
        EXPECT_EQ(read_file(dir + "/SCORE.TXT.sys"), "2") << label;
        EXPECT_EQ(list_dir(dir).size(), 2u) << label;
    }
}

// Runs a program beside this one with its output into the file out_path.
int run_to_file(const std::string &program, const std::string &dir, const std::string &command_text,
                const std::string &out_path)
{
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, 0, TRUE};
    HANDLE out = CreateFileA(out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                             CREATE_ALWAYS, 0, 0);
    char self[MAX_PATH];
    std::string path(self, GetModuleFileNameA(0, self, MAX_PATH));
    path = path.substr(0, path.find_last_of("\\/") + 1) + program;
    std::string line = "\"" + path + "\" " + command_text;
    std::vector<char> buf(line.begin(), line.end());
    buf.push_back(0);
    char folder[MAX_PATH];
    GetFullPathNameA(dir.c_str(), MAX_PATH, folder, 0);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = si.hStdError = out;
    PROCESS_INFORMATION pi = {};
    int code = -1;
    if (CreateProcessA(path.c_str(), buf.data(), 0, 0, TRUE, 0, 0, folder, &si, &pi))
        code = wait_for_exit(pi.hProcess, pi.hThread);
    CloseHandle(out);
    return code;
}

// Writes bytes to the file at path, a name of the system's code page (the C++ library's
// streams would take it for UTF-8).
void write_ansi(const std::string &path, const std::string &bytes)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, 0, CREATE_ALWAYS, 0, 0);
    DWORD done = 0;
    WriteFile(h, bytes.data(), (DWORD)bytes.size(), &done, 0);
    CloseHandle(h);
}

std::string read_ansi(const std::string &path)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0);
    std::string bytes(65536, 0);
    DWORD done = 0;
    if (h == INVALID_HANDLE_VALUE || !ReadFile(h, &bytes[0], (DWORD)bytes.size(), &done, 0)) done = 0;
    CloseHandle(h);
    bytes.resize(done);
    return bytes;
}

// The tests below need the system's code page to be 932, as a Japanese Windows has it (the
// test runs them apart, with a Japanese locale).
#define NEED_CODE_PAGE_932()                                                        \
    if (GetACP() != 932) GTEST_SKIP() << "code page " << GetACP() << ", not 932"

// A path's length is counted in UTF-16 units, as Windows counts it, whatever bytes the code
// page takes: where the longest name the run makes (the old place's aside) has a full path of
// 259 units, the file is taken, one of 260 is refused, and one about halfway, whose Japanese
// characters take far more than 259 bytes, is no longer than its characters. The folder
// is built from where the test runs, so any clone that leaves the path room for one
// character of it will do.
TEST_F(Ranking, Cp932JapanesePathsAreCountedAsWindowsCountsThem)
{
    NEED_CODE_PAGE_932();
    wchar_t base[MAX_PATH];
    char full[MAX_PATH * 2];
    ASSERT_GT(GetFullPathNameA(dir.c_str(), sizeof full, full, 0), 0u);
    const int base_units = MultiByteToWideChar(932, 0, full, -1, base, MAX_PATH) - 1;
    const std::string a = "\x82\xA0";  // あ: two bytes, one unit
    const std::string request = "Eve\r\n250\r\n" + ten_lines(scored_rows({300}));
    // base \ folder \ score.txt.sys.~~: the folder's characters make up the rest.
    const int fixed_units = base_units + 18;
    ASSERT_LT(fixed_units, 259) << full << ": the clone lies too deep for this test";
    for (int units : {fixed_units + (259 - fixed_units + 1) / 2, 259, 260}) {
        const int k = units - fixed_units;
        std::string folder;
        for (int i = 0; i < k; i++) folder += a;
        fresh_dir(dir);
        const std::string folder_path = std::string(full) + "\\" + folder;
        ASSERT_TRUE(CreateDirectoryA(folder_path.c_str(), 0)) << units;
        const std::string name = folder_path + "\\score.txt";
        write_ansi(name, request);
        EXPECT_EQ(run(word + " " + name), 0) << units;
        EXPECT_EQ(read_ansi(name + ".sys"), units <= 259 ? "2" : "") << units << " units";
        EXPECT_EQ(read_ansi(name), units <= 259 ? ten_lines({{"p1", "300"}, {"Eve", "250"}}) : request)
            << units << " units";
    }
}

// check.exe redirected on a Japanese system writes its words in code page 932 with CR LF, so
// that type, more and Notepad show them; the name the host passed reads back as it was.
TEST_F(Ranking, Cp932CheckWritesRedirectedTextAJapaneseConsoleShows)
{
    NEED_CODE_PAGE_932();
    const std::string name = "\x83\x6E\x83\x43\x83\x58\x83\x52\x83\x41.txt";  // ハイスコア.txt
    write_ansi(dir + "/" + name, "Eve\r\n250\r\n" + ten_lines(scored_rows({300})));
    EXPECT_EQ(run_to_file("check.exe", dir, "request " + name, dir + "/out.txt"), 0);
    const std::string out = read_file(dir + "/out.txt");
    EXPECT_NE(out.find("\x8D\x58\x90\x56\x82\xCD\x90\xAC\x8C\xF7\x82\xB5\x82\xDC\x82\xB7"),
              std::string::npos) << out;  // 更新は成功します
    EXPECT_NE(out.find(name), std::string::npos) << out;  // the name as it was passed
    EXPECT_NE(out.find("\r\n"), std::string::npos);
    for (size_t i = 0; i < out.size(); i++) {
        const bool bare_lf = out[i] == '\n' && (i == 0 || out[i - 1] != '\r');
        ASSERT_FALSE(bare_lf) << "a bare LF at " << i;
    }
    wchar_t wide[8192];
    EXPECT_GT(MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, out.data(), (int)out.size(), wide, 8192), 0);
}

// check.exe's usage, in the language this run's system speaks (Japanese under code page 932,
// English otherwise), lines up as a console shows it: each command at column 3, its words
// at column 7, no line wider than 79 columns, a double-width character taking two.
TEST_F(Ranking, Cp932AndOtherwiseCheckUsageLinesUp)
{
    EXPECT_EQ(run_to_file("check.exe", dir, "", dir + "/usage.txt"), 2);
    const std::string out = read_file(dir + "/usage.txt");
    int commands = 0, words = 0;
    for (size_t at = 0, end; (end = out.find("\r\n", at)) != std::string::npos; at = end + 2) {
        const std::string line = out.substr(at, end - at);
        size_t columns = 0;
        for (size_t i = 0; i < line.size(); i++, columns++)
            if (IsDBCSLeadByteEx(GetACP(), (BYTE)line[i])) i++, columns++;
        EXPECT_LE(columns, 79u) << line;
        if (at == 0) continue;  // the heading
        const size_t indent = line.find_first_not_of(' ');
        if (line.compare(indent, 10, "check.exe ") == 0) {
            EXPECT_EQ(indent, 2u) << line;
            commands++;
        } else {
            EXPECT_EQ(indent, 6u) << line;
            words++;
        }
    }
    EXPECT_EQ(commands, 3) << out;
    EXPECT_GE(words, 3) << out;
}
#endif

#ifndef _WIN32
// Past a file-size limit the write fails and the run cleans up as for a full disk; it does
// not die by the signal with its new file half-written.
TEST_F(Ranking, AFileSizeLimitFailsTheWriteQuietly)
{
    const std::string request = "Eve\r\n250\r\n" + ten_lines(scored_rows({300}));
    write_file(dir + "/score.txt", request);
    write_file(dir + "/score.txt.sys", "7");
    rlimit before;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int code = run(word + " score.txt");
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(read_file(dir + "/score.txt"), request);
    EXPECT_EQ(list_dir(dir), std::set<std::string>{"score.txt"});
}

// A bare name whose longest name made from it (the old place's aside) would pass the
// platform's limit for one name (255 bytes) is refused before anything is written; one byte shorter goes through.
TEST_F(Ranking, RefusesANameWhoseRankFileCannotBeNamed)
{
    for (size_t size : {248, 249, 255}) {
        fresh_dir(dir);
        const std::string name(size, 'n');
        const std::string request = "Eve\r\n250\r\n";
        write_file(dir + "/" + name, request);
        EXPECT_EQ(run(word + " " + name), 0);
        if (size == 248) {
            EXPECT_EQ(read_file(dir + "/" + name + ".sys"), "1") << size;
            continue;
        }
        EXPECT_EQ(read_file(dir + "/" + name), request) << size;
        EXPECT_EQ(list_dir(dir), std::set<std::string>{name}) << size;
    }
}

// Only "/" separates on POSIX: a name may hold ":" and "\" (a Shift_JIS trail byte), and
// its temporary file and rank file stand beside it.
TEST_F(Ranking, NamesWithColonsAndBackslashesGetTheirPlace)
{
    for (const std::string name : {"score:1", "\x95\\.txt", "a\\b"}) {
        fresh_dir(dir);
        write_file(dir + "/" + name, "Eve\r\n250\r\n");
        EXPECT_EQ(run(word + " " + name), 0);
        EXPECT_EQ(read_file(dir + "/" + name + ".sys"), "1") << name;
        EXPECT_EQ(list_dir(dir), (std::set<std::string>{name, name + ".sys"})) << name;
    }
}
#endif

// A link that leads nowhere at one of the run's own names (see make_links.sh), at the list's
// temporary name and at the old place's aside. POSIX removes the first as the link it is and
// updates, and leaves the aside name, which it never uses. Under Wine, which shows a link as
// what it leads to and so can open no dangling one, the run writes nothing for the first, and
// check.exe says so (its exit code) and names the link, not another program's hold; the move
// aside replaces the second, the link itself, and the update goes through, as check.exe says.
TEST_F(Ranking, ALinkThatLeadsNowhereIsToldAsALink)
{
    const std::string fixture = "e2e-links";
    if (!file_exists(fixture + "/dangling-aside/score.txt.sys")) GTEST_SKIP() << "no link fixture (ctest makes it)";
    const std::string request = "Eve\r\n250\r\n" + ten_lines(scored_rows({300}));
    for (const std::string where : {"dangling", "dangling-aside"}) {
        const std::string folder = fixture + "/" + where;
        write_file(folder + "/score.txt", request);
#ifdef _WIN32
        const bool through = where != "dangling";
        EXPECT_EQ(run_to_file("check.exe", folder, "request score.txt", folder + "/out.txt"), through ? 0 : 1)
            << where;
        const std::string out = read_file(folder + "/out.txt");
        std::filesystem::remove(folder + "/out.txt");
        // The guide's words for the cause, in either language the check may speak.
        if (!through) {
            EXPECT_TRUE(out.find("it is a link that leads outside the folder") != std::string::npos ||
                        out.find(in_cp932("フォルダーの外を指すリンク")) != std::string::npos)
                << where << ": " << out;
        }
        EXPECT_EQ(run_in(RANKING_PROGRAM, folder, word + " score.txt"), 0) << where;
        EXPECT_EQ(read_file(folder + "/score.txt"),
                  through ? ten_lines({{"p1", "300"}, {"Eve", "250"}}) : request)
            << where;
#else
        EXPECT_EQ(run_in(RANKING_PROGRAM, folder, word + " score.txt"), 0) << where;
        EXPECT_EQ(read_file(folder + "/score.txt"), ten_lines({{"p1", "300"}, {"Eve", "250"}})) << where;
        EXPECT_EQ(std::filesystem::is_symlink(folder + (where == "dangling" ? "/score.txt.~" : "/score.txt.sys.~~")),
                  where != "dangling")
            << where;
#endif
    }
}

}  // namespace
