// The real ranking program, started with exact command lines, checked by the files it leaves.
#include <gtest/gtest.h>

#include <string>

#include "ranking_text.h"
#include "spawn.h"
#include "test_files.h"

namespace {

const std::string word = RANKING_LAUNCH_WORD;
const std::string m = "\x88\xCA\x81\x40";

std::string ten_lines(const std::vector<row_text> &rows)
{
    std::string text;
    for (int k = 1; k <= 10; k++) {
        const row_text r = k <= (int)rows.size() ? rows[k - 1] : row_text{"", ""};
        text += entry_line_text(k, r.name, r.score);
    }
    return text;
}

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

}  // namespace
