// The whole-file operations and the run over real files, with faults put in at every step.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "file_api.h"
#include "rank_file.h"
#include "rank_run.h"
#include "ranking_text.h"
#include "test_files.h"

namespace {

enum step { s_none, s_open, s_size, s_alloc, s_read, s_create, s_write, s_sync, s_close,
            s_replace };
enum mode { m_fail, m_short, m_zero };

// The fault to put in: the nth call (from 1) of one step fails or comes back short.
struct fault {
    step which = s_none;
    int nth = 1;
    mode how = m_fail;
    int calls = 0;
};
fault injected;

bool hit(step s)
{
    return injected.which == s && ++injected.calls == injected.nth;
}

const file_api &real = platform_files;

os_file f_open(const char *n) { return hit(s_open) ? no_file : real.open_read(n); }
int f_size(os_file f, uint64_t *s) { return hit(s_size) ? 0 : real.size(f, s); }
void *f_alloc(size_t n) { return hit(s_alloc) ? nullptr : real.alloc(n); }
int f_read(os_file f, void *b, uint32_t want, uint32_t *got)
{
    if (!hit(s_read)) return real.read(f, b, want, got);
    if (injected.how == m_fail) return 0;
    if (injected.how == m_zero) return (*got = 0), 1;
    return real.read(f, b, want / 2, got);
}
os_file f_create(const char *n, int *exists)
{
    if (hit(s_create)) return (*exists = 0), no_file;
    return real.create_new(n, exists);
}
int f_write(os_file f, const void *b, uint32_t want, uint32_t *put)
{
    if (!hit(s_write)) return real.write(f, b, want, put);
    if (injected.how == m_fail) return 0;
    if (injected.how == m_zero) return (*put = 0), 1;
    return real.write(f, b, want / 2, put);
}
int f_sync(os_file f) { return hit(s_sync) ? 0 : real.sync(f); }
int f_close(os_file f)
{
    int ok = real.close(f);  // the handle is released either way
    return hit(s_close) ? 0 : ok;
}
int f_replace(const char *a, const char *b) { return hit(s_replace) ? 0 : real.replace(a, b); }

const file_api faulty = {f_open, f_size,    f_read,        f_create,     f_write, f_sync,
                         f_close, f_replace, real.remove, f_alloc, real.release};

struct FileOps : ::testing::Test {
    void SetUp() override
    {
        injected = fault();
        use_file_api(&faulty);
        dir = fresh_dir(std::string("files-") +
                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override { use_file_api(nullptr); }
    std::string dir;
};

TEST_F(FileOps, LoadGivesTheWholeContentWithANul)
{
    const std::string bytes("a\0b\r\n\x81\x40", 7);
    write_file(dir + "/f", bytes);
    char *text = load_text_file((dir + "/f").c_str());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text, 8), bytes + std::string(1, '\0'));
    release_text_file(text);

    write_file(dir + "/empty", "");
    text = load_text_file((dir + "/empty").c_str());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text[0], 0);
    release_text_file(text);

    EXPECT_EQ(load_text_file((dir + "/missing").c_str()), nullptr);
    EXPECT_EQ(load_text_file(dir.c_str()), nullptr);  // a folder is not a readable file
    EXPECT_EQ(load_text_file(nullptr), nullptr);
}

TEST_F(FileOps, SaveReplacesTheWholeContentAndLeavesNoOtherFile)
{
    const std::string target = dir + "/score.txt";
    write_file(target, std::string(5000, 'x'));
    EXPECT_EQ(save_text_file(target.c_str(), "new"), 1);
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(save_text_file(target.c_str(), ""), 1);
    EXPECT_EQ(read_file(target), "");
    EXPECT_EQ(save_text_file((dir + "/fresh").c_str(), "made"), 1);
    EXPECT_EQ(read_file(dir + "/fresh"), "made");
    EXPECT_EQ(list_dir(dir), (std::set<std::string>{"score.txt", "fresh"}));
    EXPECT_EQ(save_text_file(nullptr, "x"), 0);
    EXPECT_EQ(save_text_file(target.c_str(), nullptr), 0);
    EXPECT_EQ(save_text_file((dir + "/no/such/folder").c_str(), "x"), 0);
}

TEST_F(FileOps, SaveNeverOverwritesAFileInTheWayOfItsTemporaryName)
{
    char first[max_path_size];
    ASSERT_TRUE(temp_file_name((dir + "/score.txt").c_str(), 0, first));
    write_file(first, "someone else's");
    EXPECT_EQ(save_text_file((dir + "/score.txt").c_str(), "list"), 1);
    EXPECT_EQ(read_file(first), "someone else's");
    EXPECT_EQ(read_file(dir + "/score.txt"), "list");
    EXPECT_EQ(list_dir(dir).size(), 2u);
}

TEST(TempFileName, StaysInTheTargetsFolderAndWithinThePathLimit)
{
    const std::string folder254 = std::string(253, 'd') + "/";
    const struct {
        std::string target;
        unsigned n;
        const char *name;  // null: refused
    } cases[] = {
        {"score.txt", 0, "~0000"},
        {"dir/score.txt", 0x1a2b, "dir/~1a2b"},
        {"C:\\My Games\\score.txt", 1, "C:\\My Games\\~0001"},
        {"C:score.txt", 0xffff, "C:~ffff"},
        {std::string(255, 'a'), 3, "~0003"},
        {std::string(254, 'd') + "/", 4, nullptr},  // 260 bytes with the NUL
        {"x", 0x10000, nullptr},
    };
    for (const auto &c : cases) {
        char out[max_path_size];
        int ok = temp_file_name(c.target.c_str(), c.n, out);
        if (!c.name) {
            EXPECT_EQ(ok, 0) << c.target;
            continue;
        }
        ASSERT_EQ(ok, 1) << c.target;
        EXPECT_EQ(std::string(out), c.name);
    }
    char out[max_path_size];
    ASSERT_EQ(temp_file_name((folder254 + "a").c_str(), 2, out), 1);  // 259 bytes fit
    EXPECT_EQ(std::string(out), folder254 + "~0002");
}

// The run, with each file step made to fail in turn: the ranking file keeps its old bytes or
// holds the whole new list, no temporary file is left, and the rank file exists only when
// the list was saved.
TEST_F(FileOps, NoFaultLosesTheList)
{
    const std::string request = request_text("Eve", "250", scored_rows({300, 200, 100}));
    const std::string m = "\x88\xCA\x81\x40";
    const std::string new_list = "1" + m + "p1-300\r\n2" + m + "Eve-250\r\n3" + m + "p2-200\r\n4" +
                                 m + "p3-100\r\n5" + m + "-\r\n6" + m + "-\r\n7" + m + "-\r\n8" +
                                 m + "-\r\n9" + m + "-\r\n10" + m + "-\r\n";
    enum outcome { kept, saved, saved_without_rank };
    const struct {
        step which;
        int nth;
        mode how;
        outcome expect;
    } cases[] = {
        {s_none, 1, m_fail, saved},
        {s_open, 1, m_fail, kept},
        {s_size, 1, m_fail, kept},
        {s_alloc, 1, m_fail, kept},
        {s_read, 1, m_fail, kept},
        {s_read, 1, m_zero, kept},   // the file ends before its size
        {s_read, 1, m_short, saved}, // a short read is taken up again
        {s_create, 1, m_fail, kept},
        {s_write, 1, m_fail, kept},
        {s_write, 1, m_zero, kept},
        {s_write, 1, m_short, saved},
        {s_sync, 1, m_fail, kept},
        {s_close, 2, m_fail, kept},  // the first close is the load's
        {s_replace, 1, m_fail, kept},
        {s_create, 2, m_fail, saved_without_rank},
        {s_write, 2, m_fail, saved_without_rank},
        {s_sync, 2, m_fail, saved_without_rank},
        {s_close, 3, m_fail, saved_without_rank},
        {s_replace, 2, m_fail, saved_without_rank},
    };
    for (const auto &c : cases) {
        const std::string name = dir + "/score.txt";
        fresh_dir(dir);
        write_file(name, request);
        injected = fault();
        injected.which = c.which;
        injected.nth = c.nth;
        injected.how = c.how;
        const std::string command = std::string("abcdefghijkl ") + name;
        run_result r = run_ranking(command.c_str(), "abcdefghijkl");
        const std::string label = std::to_string(c.which) + "/" + std::to_string(c.nth) + "/" +
                                  std::to_string(c.how);
        EXPECT_EQ(read_file(name), c.expect == kept ? request : new_list) << label;
        if (c.expect == saved) {
            EXPECT_EQ(r, run_done) << label;
            EXPECT_EQ(read_file(name + ".sys"), "2") << label;
            EXPECT_EQ(list_dir(dir), (std::set<std::string>{"score.txt", "score.txt.sys"}));
        } else {
            EXPECT_EQ(r, c.expect == kept ? (c.which <= s_read ? run_wrote_nothing : run_list_failed)
                                          : run_rank_failed)
                << label;
            EXPECT_EQ(list_dir(dir), std::set<std::string>{"score.txt"}) << label;
        }
    }
}

TEST_F(FileOps, RunWritesNothingUnlessItCanReadARequest)
{
    const struct {
        std::string file;     // the ranking file's content, "-" for none
        std::string command;
    } cases[] = {
        {"-", "abcdefghijkl " + dir + "/score.txt"},
        {"Bob\r\n500", "abcdefghijkl " + dir + "/score.txt"},
        {"", "abcdefghijkl " + dir + "/score.txt"},
        {"Bob\r\n500\r\n", "Abcdefghijkl " + dir + "/score.txt"},
        {"Bob\r\n500\r\n", "abcdefghijkl"},
        {"Bob\r\n500\r\n", "abcdefghijkl " + dir + "/" + std::string(256 - dir.size(), 'n')},
    };
    for (const auto &c : cases) {
        fresh_dir(dir);
        if (c.file != "-") write_file(dir + "/score.txt", c.file);
        EXPECT_EQ(run_ranking(c.command.c_str(), "abcdefghijkl"), run_wrote_nothing) << c.command;
        if (c.file != "-") {
            EXPECT_EQ(read_file(dir + "/score.txt"), c.file);
            EXPECT_EQ(list_dir(dir), std::set<std::string>{"score.txt"}) << c.command;
        } else {
            EXPECT_TRUE(list_dir(dir).empty());
        }
    }
}

TEST_F(FileOps, RunTakesANameOf255Bytes)
{
    const std::string name = dir + "/" + std::string(255 - dir.size() - 1, 'n');
    ASSERT_EQ(name.size(), 255u);
    write_file(name, request_text("Bob", "1", {}));
    EXPECT_EQ(run_ranking(("abcdefghijkl " + name).c_str(), "abcdefghijkl"), run_done);
    EXPECT_EQ(read_file(name + ".sys"), "0");
}

}  // namespace
