// The whole-file operations and the run over real files, with faults put in at every step:
// a step fails, comes back short, or the run stops dead after it as in a crash.
#include <gtest/gtest.h>

#include <string.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>

#include "file_api.h"
#include "held_file.h"
#include "rank_file.h"
#include "rank_run.h"
#include "ranking_text.h"
#include "test_files.h"

namespace {

enum step { s_none, s_open, s_size, s_alloc, s_read, s_create, s_lock, s_mode, s_write, s_sync,
            s_close, s_replace, s_sync_folder, s_remove, s_open_leftover, s_modified, s_clock,
            s_remove_examined, s_any };
enum mode {
    m_fail,   // the call fails and does nothing
    m_short,  // a read or write moves half of what was asked
    m_zero,   // a read or write moves nothing
    m_from,   // this call and every later one fail; create finds every name taken
    m_crash   // the call is made, then every later one does nothing, as if the run had died
};

// The fault to put in: the nth call (from 1) of one step, or of any step.
struct fault {
    step which = s_none;
    int nth = 1;
    mode how = m_fail;
    int calls = 0;
    bool crashed = false;
    int64_t clock_offset = 0;   // seconds the primitives' clock runs ahead of the real one
    std::set<os_file> open;     // handles the run holds, closed as a dying process's are
    bool swap_at_lock = false;  // another file takes the examined leftover's name meanwhile
    std::string examined;       // the name of the last leftover examined
};
fault injected;

const file_api &real = platform_files;

// Whether the call of step s takes the fault. Calls after a crash do nothing at all.
bool hit(step s)
{
    if (injected.crashed) return true;
    if (injected.which != s && injected.which != s_any) return false;
    int n = ++injected.calls;
    if (injected.how == m_from) return n >= injected.nth;
    if (n != injected.nth) return false;
    if (injected.how != m_crash) return true;
    injected.crashed = true;
    return false;  // the call itself is made
}

bool dead() { return injected.crashed; }

os_file opened(os_file f)
{
    if (f != no_file) injected.open.insert(f);
    return f;
}

os_file f_open(const char *n) { return hit(s_open) ? no_file : opened(real.open_read(n)); }
int f_size(os_file f, uint64_t *s) { return hit(s_size) ? 0 : real.size(f, s); }
void *f_alloc(size_t n) { return hit(s_alloc) ? nullptr : real.alloc(n); }
int f_read(os_file f, void *b, uint32_t want, uint32_t *got)
{
    if (!hit(s_read)) return real.read(f, b, want, got);
    if (dead() || injected.how == m_fail) return 0;
    if (injected.how == m_zero) return (*got = 0), 1;
    return real.read(f, b, want / 2 ? want / 2 : 1, got);
}
os_file f_create(const char *n, int *exists)
{
    if (hit(s_create)) return (*exists = injected.how == m_from && !dead()), no_file;
    return opened(real.create_new(n, exists));
}
int f_lock(os_file f)
{
    if (injected.swap_at_lock && !injected.examined.empty()) {
        std::filesystem::remove(injected.examined);
        write_file(injected.examined, "third run's");
        injected.swap_at_lock = false;
    }
    return hit(s_lock) ? 0 : real.lock(f);
}
int f_mode(os_file f, const char *t) { return hit(s_mode) ? 0 : real.match_mode(f, t); }
int f_write(os_file f, const void *b, uint32_t want, uint32_t *put)
{
    if (!hit(s_write)) return real.write(f, b, want, put);
    if (dead() || injected.how == m_fail) return 0;
    if (injected.how == m_zero) return (*put = 0), 1;
    return real.write(f, b, want / 2 ? want / 2 : 1, put);
}
int f_sync(os_file f) { return hit(s_sync) ? 0 : real.sync(f); }
int f_close(os_file f)
{
    if (dead()) return 0;  // a dead run closes nothing: the test does, as the system would
    injected.open.erase(f);
    int ok = real.close(f);  // the handle is released either way
    return hit(s_close) ? 0 : ok;
}
int f_replace(const char *a, const char *b) { return hit(s_replace) ? 0 : real.replace(a, b); }
int f_sync_folder(const char *d) { return hit(s_sync_folder) ? 0 : real.sync_folder(d); }
int f_remove(const char *n) { return hit(s_remove) ? 0 : real.remove(n); }
os_file f_open_leftover(const char *n)
{
    injected.examined = n;
    return hit(s_open_leftover) ? no_file : opened(real.open_leftover(n));
}
int f_modified(os_file f, int64_t *t) { return hit(s_modified) ? 0 : real.modified(f, t); }
int f_clock(int64_t *t)
{
    if (hit(s_clock) || !real.clock(t)) return 0;
    *t += injected.clock_offset;
    return 1;
}
int f_remove_examined(const char *n, os_file f)
{
    return hit(s_remove_examined) ? 0 : real.remove_examined(n, f);
}
void f_release(void *p, size_t n) { real.release(p, n); }  // memory goes with the process anyway

const file_api faulty = {f_open,  f_size,          f_read,       f_create,     f_lock,
                         f_mode,  f_write,         f_sync,       f_close,      f_replace,
                         f_sync_folder, f_remove,  f_open_leftover, f_modified, f_clock,
                         f_remove_examined, f_alloc, f_release,  real.replace_open};

// After a simulated crash: the system closes what the dead run held.
void bury_the_run()
{
    for (os_file f : injected.open) real.close(f);
    injected = fault();
}

struct FileOps : ::testing::Test {
    void SetUp() override
    {
        injected = fault();
        use_file_api(&faulty);
        dir = fresh_dir(std::string("files-") +
                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override
    {
        bury_the_run();
        use_file_api(nullptr);
    }
    std::string dir;
    const std::string word = "abcdefghijkl";
    run_result run(const std::string &name, size_t buffer_size = request_buffer_size)
    {
        return run_ranking((word + " " + name).c_str(), word.c_str(), buffer_size);
    }
};

// A file whose last write lies the given number of seconds back.
void write_aged(const std::string &path, const std::string &bytes, int seconds)
{
    write_file(path, bytes);
    std::filesystem::last_write_time(
        path, std::filesystem::last_write_time(path) - std::chrono::seconds(seconds));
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

// A taken temporary name is swept only when it is a dead run's leftover: old enough, and
// held by no one. Otherwise the next name is taken, and the file is left as it was.
TEST_F(FileOps, SaveSweepsOnlyOldLeftoversAndNeverOverwritesAFileInTheWay)
{
    char first[max_path_size];
    const std::string target = dir + "/score.txt";
    ASSERT_TRUE(temp_file_name(target.c_str(), 0, first));
    const struct {
        int age;  // seconds
        bool held;
        bool swept;
    } cases[] = {
        {3600, false, true},
        {leftover_age, false, true},
        {leftover_age - 5, false, false},
        {0, false, false},
        {3600, true, false},
    };
    for (const auto &c : cases) {
        fresh_dir(dir);
        write_aged(first, "someone else's", c.age);
        intptr_t holder = -1;
        if (c.held) ASSERT_NE(holder = hold_file(first), -1);
        EXPECT_EQ(save_text_file(target.c_str(), "list"), 1);
        EXPECT_EQ(read_file(target), "list");
        let_go(holder);
        const std::string label = std::to_string(c.age) + (c.held ? " held" : "");
        if (c.swept) {
            EXPECT_EQ(list_dir(dir), std::set<std::string>{"score.txt"}) << label;
        } else {
            EXPECT_EQ(read_file(first), "someone else's") << label;
            EXPECT_EQ(list_dir(dir), (std::set<std::string>{"score.txt", "~0000"})) << label;
        }
    }
}

// Two runs sweep one leftover at once: the first removes it and a third run makes a new file
// of that name before the second, which examined the old file, removes anything. The second
// must leave the new file alone.
TEST_F(FileOps, ASweepRemovesOnlyTheFileItExamined)
{
#ifdef _WIN32
    GTEST_SKIP() << "the examined file is held with its name: no other file can take it";
#endif
    const std::string target = dir + "/score.txt";
    write_aged(dir + "/~0000", "dead run's", 3600);
    injected.swap_at_lock = true;
    EXPECT_EQ(save_text_file(target.c_str(), "list"), 1);
    EXPECT_EQ(read_file(target), "list");
    EXPECT_EQ(read_file(dir + "/~0000"), "third run's");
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

const std::string request = request_text("Eve", "250", scored_rows({300, 200, 100}));
const std::string new_list =
    ten_lines({{"p1", "300"}, {"Eve", "250"}, {"p2", "200"}, {"p3", "100"}});

// What a ranking folder may hold after any run, failed or dead: the old list beside its old
// rank file or none, or the new list beside its right place or none; and a leftover only
// where a run died.
void expect_consistent(const std::string &dir, const std::string &label, bool may_litter)
{
    const std::string list = read_file(dir + "/score.txt");
    const bool is_new = list == new_list;
    EXPECT_TRUE(is_new || list == request) << label;
    if (file_exists(dir + "/score.txt.sys"))
        EXPECT_EQ(read_file(dir + "/score.txt.sys"), is_new ? "2" : "9") << label;
    std::set<std::string> names = list_dir(dir);
    names.erase("score.txt");
    names.erase("score.txt.sys");
    if (may_litter) names.erase("~0000");
    EXPECT_TRUE(names.empty()) << label << ": " << *names.begin();
}

// The run, with each file step made to fail in turn, beside an old rank file ("9") and,
// in some rows, a dead run's leftover.
TEST_F(FileOps, NoFaultLosesTheListOrLeavesAStalePlace)
{
    enum list_after { old_list, new_list_done };
    const std::string none = "-";
    const bool open_across_replace = real.replace_open != 0;
    const struct {
        step which;
        int nth;
        mode how;
        bool leftover;       // an hour-old leftover ~0000 lies in the folder
        list_after list;
        std::string rank;    // the rank file after the run, "-" for none
        run_result result;
    } cases[] = {
        {s_none, 1, m_fail, false, new_list_done, "2", run_done},
        {s_open, 1, m_fail, false, old_list, "9", run_wrote_nothing},
        {s_size, 1, m_fail, false, old_list, "9", run_wrote_nothing},
        {s_alloc, 1, m_fail, false, old_list, "9", run_wrote_nothing},
        {s_read, 1, m_fail, false, old_list, "9", run_wrote_nothing},
        {s_read, 1, m_zero, false, old_list, "9", run_wrote_nothing},  // ends before its size
        {s_read, 1, m_short, false, new_list_done, "2", run_done},    // taken up again
        {s_remove, 1, m_fail, false, old_list, "9", run_wrote_nothing},  // old place stuck
        {s_create, 1, m_fail, false, old_list, none, run_list_failed},
        {s_create, 1, m_from, false, old_list, none, run_list_failed},  // no name free
        {s_lock, 1, m_fail, false, old_list, none, run_list_failed},
        {s_mode, 1, m_fail, false, old_list, none, run_list_failed},
        {s_write, 1, m_fail, false, old_list, none, run_list_failed},
        {s_write, 1, m_zero, false, old_list, none, run_list_failed},
        {s_write, 1, m_short, false, new_list_done, "2", run_done},
        {s_sync, 1, m_fail, false, old_list, none, run_list_failed},
        {s_replace, 1, m_fail, false, old_list, none, run_list_failed},
        // The request's close is the first; where the new file stays open across its
        // replace, its close comes after the list is in place.
        {s_close, 2, m_fail, false, open_across_replace ? new_list_done : old_list, none,
         run_list_failed},
        {s_sync_folder, 1, m_fail, false, new_list_done, none, run_list_failed},
        {s_create, 2, m_fail, false, new_list_done, none, run_rank_failed},
        {s_write, 2, m_fail, false, new_list_done, none, run_rank_failed},
        {s_sync, 2, m_fail, false, new_list_done, none, run_rank_failed},
        {s_replace, 2, m_fail, false, new_list_done, none, run_rank_failed},
        {s_sync_folder, 2, m_fail, false, new_list_done, "2", run_rank_failed},
        // A leftover is swept and its name taken; when any step of the sweep fails, it stays
        // and the next name serves.
        {s_none, 1, m_fail, true, new_list_done, "2", run_done},
        {s_open_leftover, 1, m_from, true, new_list_done, "2", run_done},
        {s_modified, 1, m_from, true, new_list_done, "2", run_done},
        {s_clock, 1, m_from, true, new_list_done, "2", run_done},
        {s_lock, 1, m_fail, true, new_list_done, "2", run_done},  // swept by the rank's save
        {s_remove_examined, 1, m_from, true, new_list_done, "2", run_done},
    };
    for (size_t buffer_size : {(size_t)request_buffer_size, (size_t)1}) {
        for (const auto &c : cases) {
            const std::string name = dir + "/score.txt";
            fresh_dir(dir);
            write_file(name, request);
            write_file(name + ".sys", "9");
            if (c.leftover) write_aged(dir + "/~0000", "dead run's", 3600);
            injected = fault();
            injected.which = c.which;
            injected.nth = c.nth;
            injected.how = c.how;
            run_result r = run(name, buffer_size);
            const std::string label = std::to_string(c.which) + "/" + std::to_string(c.nth) +
                                      "/" + std::to_string(c.how) + (c.leftover ? " L" : "") +
                                      " @" + std::to_string(buffer_size);
            EXPECT_EQ(r, c.result) << label;
            EXPECT_EQ(read_file(name), c.list == old_list ? request : new_list) << label;
            if (c.rank == none)
                EXPECT_FALSE(file_exists(name + ".sys")) << label;
            else
                EXPECT_EQ(read_file(name + ".sys"), c.rank) << label;
            const bool swept = c.leftover && c.how != m_from;
            expect_consistent(dir, label, c.leftover && !swept);
            EXPECT_EQ(file_exists(dir + "/~0000"), c.leftover && !swept) << label;
        }
    }
}

// The run stops dead after each primitive call in turn. Whatever it left, a later run on a
// new request goes through and, once the dead run's leftover is old enough, leaves none.
TEST_F(FileOps, ACrashAtAnyStepLeavesNothingALaterRunCannotMend)
{
    for (bool leftover : {false, true}) {
        for (int n = 1;; n++) {
            const std::string name = dir + "/score.txt";
            fresh_dir(dir);
            write_file(name, request);
            write_file(name + ".sys", "9");
            if (leftover) write_aged(dir + "/~0000", "dead run's", 3600);
            injected = fault();
            injected.which = s_any;
            injected.nth = n;
            injected.how = m_crash;
            run(name, 3);
            const bool reached = injected.crashed;
            const std::string label = "crash after call " + std::to_string(n) +
                                      (leftover ? " L" : "");
            bury_the_run();
            expect_consistent(dir, label, true);

            write_file(name, request);
            injected.clock_offset = 3600;
            EXPECT_EQ(run(name), run_done) << label;
            EXPECT_EQ(read_file(name), new_list) << label;
            EXPECT_EQ(read_file(name + ".sys"), "2") << label;
            EXPECT_EQ(list_dir(dir), (std::set<std::string>{"score.txt", "score.txt.sys"}))
                << label;
            if (!reached) break;  // the run ended before its nth call
        }
    }
}

TEST_F(FileOps, RunWritesNothingUnlessItCanReadARequest)
{
    // 256 bytes of name: its rank file's name would not fit the path limit.
    const std::string name256 = std::string(255 - dir.size(), 'n');
    const struct {
        std::string file;     // the ranking file's name in dir, and its content
        std::string content;  // "-": no such file
        std::string command;
    } cases[] = {
        {"score.txt", "-", word + " " + dir + "/score.txt"},
        {"score.txt", "Bob\r\n500", word + " " + dir + "/score.txt"},
        {"score.txt", "", word + " " + dir + "/score.txt"},
        {"score.txt", new_list, word + " " + dir + "/score.txt"},  // a list, not a request
        {"score.txt", "Bob\r\n500\r\n", "Abcdefghijkl " + dir + "/score.txt"},
        {"score.txt", "Bob\r\n500\r\n", word},
        {name256, "Bob\r\n500\r\n", word + " " + dir + "/" + name256},
    };
    for (const auto &c : cases) {
        fresh_dir(dir);
        const std::string path = dir + "/" + c.file;
        if (c.content != "-") write_file(path, c.content);
        write_file(dir + "/score.txt.sys", "7");
        const std::string label = c.command.substr(0, 60);
        EXPECT_EQ(run_ranking(c.command.c_str(), word.c_str(), request_buffer_size),
                  run_wrote_nothing)
            << label;
        if (c.content != "-") EXPECT_EQ(read_file(path), c.content) << label;
        EXPECT_EQ(read_file(dir + "/score.txt.sys"), "7") << label;
        EXPECT_EQ(list_dir(dir).size(), c.content != "-" ? 2u : 1u) << label;
    }
}

TEST_F(FileOps, RunTakesANameOf255Bytes)
{
    const std::string name = dir + "/" + std::string(255 - dir.size() - 1, 'n');
    ASSERT_EQ(name.size(), 255u);
    write_file(name, request_text("Bob", "1", {}));
    EXPECT_EQ(run(name), run_done);
    EXPECT_EQ(read_file(name + ".sys"), "0");
}

TEST_F(FileOps, RunStopsWhenTheOldRankFileCannotBeRemoved)
{
    const std::string name = dir + "/score.txt";
    write_file(name, request);
    std::filesystem::create_directory(name + ".sys");
    EXPECT_EQ(run(name), run_wrote_nothing);
    EXPECT_EQ(read_file(name), request);
    EXPECT_EQ(list_dir(dir), (std::set<std::string>{"score.txt", "score.txt.sys"}));
}

}  // namespace
