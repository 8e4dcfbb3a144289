// SPDX-License-Identifier: MIT
// The real ranking program, started with exact command lines, checked by the files it leaves.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#ifndef _WIN32
#include <sys/resource.h>
#endif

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

// A dead run's leftover is swept and its name reused; one held by a live process, or
// written seconds ago, is left alone, and the update still goes through.
TEST_F(Ranking, SweepsOnlyLeftoversThatAreOldAndHeldByNoOne)
{
    const std::string request = "Eve\r\n250\r\n" + ten_lines(scored_rows({300}));
    const struct {
        int age;  // seconds
        bool held;
        bool swept;
    } cases[] = {{3600, false, true}, {3600, true, false}, {5, false, false}};
    for (const auto &c : cases) {
        fresh_dir(dir);
        write_file(dir + "/score.txt", request);
        const std::string leftover = dir + "/~0000";
        write_aged(leftover, "dead run's", std::chrono::seconds(c.age));
        intptr_t held = c.held ? hold_file(leftover) : -1;
        if (c.held) {
            ASSERT_NE(held, -1);
        }
        EXPECT_EQ(run(word + " score.txt"), 0);
        let_go(held);
        EXPECT_EQ(read_file(dir + "/score.txt"), ten_lines({{"p1", "300"}, {"Eve", "250"}}));
        EXPECT_EQ(read_file(dir + "/score.txt.sys"), "2");
        std::set<std::string> expected = {"score.txt", "score.txt.sys"};
        if (!c.swept) expected.insert("~0000");
        EXPECT_EQ(list_dir(dir), expected) << c.age << " " << c.held;
        if (!c.swept) {
            EXPECT_EQ(read_file(leftover), "dead run's");
        }
    }
}

// Nothing outside the folder is ever removed: an old rank file or an old temporary name that
// is a link to a file elsewhere leaves that file as it was. POSIX removes the rank file's
// link itself; under Wine, which shows a link as its target and would delete the target, the
// run leaves the link alone and writes nothing. A linked leftover is never swept.
// A rank file or a temporary name that is a link leads out of the folder, to a file of
// another last part, of the same one, of the same one in another case, or to one whose final
// path is too long to read: the file outside is never removed, nor the link swept.
TEST_F(Ranking, NeverRemovesWhatALinkPointsTo)
{
    const std::string fixture = "e2e-links";
    if (!file_exists(fixture + "/plain/score.txt.sys")) GTEST_SKIP() << "no link fixture (ctest makes it)";
    const std::string deep(100, 'd');
    const std::string long_outside =
        "outside-long/" + deep + "/" + deep + "/" + deep + "/" + deep + "/" + deep;
    const struct {
        std::string folder, outside, place, leftover;
    } cases[] = {
        {"plain", "outside-plain", "place", "leftover"},
        {"same", "outside-same", "score.txt.sys", "~0000"},
        {"case", "outside-case", "SCORE.TXT.SYS", "~0000"},
        {"long", long_outside, "score.txt.sys", "~0000"},
    };
    const std::string request = "Eve\r\n250\r\n" + ten_lines(scored_rows({300}));
    for (const auto &c : cases) {
        const std::string folder = fixture + "/" + c.folder;
        const std::string outside = fixture + "/" + c.outside;
        write_file(folder + "/score.txt", request);
        EXPECT_EQ(run_program(RANKING_PROGRAM, folder, word + " score.txt"), 0);
        EXPECT_EQ(read_file(outside + "/" + c.place), "outside place") << c.folder;
        EXPECT_EQ(read_file(outside + "/" + c.leftover), "outside leftover") << c.folder;
#ifdef _WIN32
        // Wine shows the link as its target: the name leads elsewhere, so nothing is written.
        EXPECT_EQ(read_file(folder + "/score.txt"), request) << c.folder;
#else
        EXPECT_EQ(read_file(folder + "/score.txt"), ten_lines({{"p1", "300"}, {"Eve", "250"}}))
            << c.folder;
        EXPECT_EQ(read_file(folder + "/score.txt.sys"), "2") << c.folder;
        EXPECT_FALSE(std::filesystem::is_symlink(folder + "/score.txt.sys")) << c.folder;
#endif
        EXPECT_EQ(read_file(folder + "/~0000"), "outside leftover") << c.folder;  // not swept
    }
}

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

// A bare name whose rank file's name would pass the platform's limit for one name (255
// bytes) is refused before anything is written; one byte shorter goes through.
TEST_F(Ranking, RefusesANameWhoseRankFileCannotBeNamed)
{
    for (size_t size : {251, 252, 255}) {
        fresh_dir(dir);
        const std::string name(size, 'n');
        const std::string request = "Eve\r\n250\r\n";
        write_file(dir + "/" + name, request);
        EXPECT_EQ(run(word + " " + name), 0);
        if (size == 251) {
            EXPECT_EQ(read_file(dir + "/" + name + ".sys"), "0") << size;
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
        EXPECT_EQ(read_file(dir + "/" + name + ".sys"), "0") << name;
        EXPECT_EQ(list_dir(dir), (std::set<std::string>{name, name + ".sys"})) << name;
    }
}
#endif

}  // namespace
