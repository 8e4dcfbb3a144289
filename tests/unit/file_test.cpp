// SPDX-License-Identifier: MIT
// The whole-file operations and the run over real files, with faults put in at every step:
// a primitive fails, comes back short, or the run stops dead after it as in a crash.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>
#include <set>
#include <vector>
#include <string>

#ifdef _WIN32
#include <windows.h>

#include "windows_model.h"
#endif

#include <algorithm>

#include "careless_requests.h"
#include "cp932.h"
#include "check_request.h"
#include "file_api.h"
#include "held_file.h"
#include "rank_run.h"
#include "ranking_text.h"
#include "test_files.h"
#include "whole_file.h"

namespace {

using std::chrono::milliseconds;

// Any step at all, for a fault that counts every primitive's calls.
const file_step any_step = file_step_count;

enum mode {
    m_fail,   // the call fails and does nothing
    m_short,  // a read or write moves half of what was asked
    m_zero,   // a read or write moves nothing
    m_from,   // this call and every later one fail; create finds every name taken
    m_crash,  // the call is made, then every later one does nothing, as if the run had died
    m_held,   // a lock finds the file held by another run, which took it for a leftover
    m_holder  // another program holds the file: this call and the next ones fail as its hold
              // makes them, until holder_refusals of them have (-1: for ever)
};
const char *const mode_names[] = {"fails", "comes back short", "moves nothing",
                                  "fails from then on", "crashes after", "finds it held",
                                  "meets a holder"};

// The folder's files and their bytes.
using folder_state = std::map<std::string, std::string>;

// What the run wrote to the files it holds, by their names now: on Windows no one else can
// read them while it holds them.
std::map<os_file, std::string> held_names, held_bytes;

folder_state snapshot(const std::string &dir)
{
    folder_state state;
    for (const std::string &name : list_dir(dir)) {
        const std::string path = dir + "/" + name;
        std::ifstream in(path, std::ios::binary);
        state[name] = read_file(path);
        if (in) continue;
        for (const auto &[f, held] : held_names)
            if (held == path) state[name] = held_bytes[f];
    }
    return state;
}

// Puts the folder back as it stood, as a power cut that lost every later step would.
void restore(const std::string &dir, const folder_state &state)
{
    for (const std::string &name : list_dir(dir)) std::filesystem::remove(dir + "/" + name);
    for (const auto &[name, bytes] : state) write_file(dir + "/" + name, bytes);
}

// The fault to put in: the nth call (from 1) of one step, or of any step.
struct fault {
    file_step which = file_none;
    int nth = 1;
    mode how = m_fail;
    int calls = 0;
    bool crashed = false;
    bool faulted = false;        // the last call took the fault
    std::set<os_file> open;      // handles the run holds, closed as a dying process's are
    int sync_folders = 0;        // calls of sync_folder made
    int holder_refusals = 0;     // m_holder: how many calls the hold refuses (-1: all)
    bool holder_refused = false; // the last failed call was refused by the hold
    std::vector<uint32_t> pauses;  // the pauses asked, in ms (none is slept)
    std::vector<uint32_t> reads;   // the bytes each read of the request asked for
    std::string created;         // the last name create_new made
    // Another run takes the name meanwhile: at the next lock, the leftover just opened, or
    // the file just created, is removed and a file of its own put in its place.
    bool swap_opened_at_lock = false;
    bool take_created_at_lock = false;
    bool name_taken = false;     // ... and the other run's file has the name
    std::string opened;          // the name of the last leftover opened
    // Between the old place's move aside and its deletion, another run removes the aside and
    // makes its own file under that name, if it can; made tells whether it could.
    bool take_aside_at_removal = false;
    bool aside_made = false;
    bool aside_kept = false;     // ... and it was still there after the deletion
    intptr_t let_go_at_pause = -1;  // a holder that lets go at the first pause
    std::function<void(int)> at_write;  // called at each write, with its number from 1
    int writes = 0;
    bool probe_held_at_replace = false;
    int held_at_replace = -1;    // 1: no other program could hold the file being replaced
    // Power cuts: the watched folder as its last sync made it durable, and what each step
    // since did to its names. A cut may lose any of those steps, in any combination, as
    // POSIX allows a file system that orders nothing unsynced; what a sync made durable
    // stays. (Written bytes count with their file: only the run's new files take them, and
    // each is synced before it takes a name that matters.)
    // A step that changes one of the user's files: any write, and a step on any name but the
    // run's own (its temporary names and the aside), counted for what must change none.
    int changes = 0;
    std::string watched;
    folder_state durable;
    std::vector<folder_state> unsynced;  // each step's names: bytes, or absent_mark
};
fault injected;

std::string describe(file_step s, int nth, mode how)
{
    const std::string name = s == any_step ? "any" : file_step_name(s);
    return name + " call " + std::to_string(nth) + " " + mode_names[how];
}

const file_api &real = platform_files;

// Whether the call of step s takes the fault. Calls after a crash do nothing at all.
bool hit_step(file_step s)
{
    if (injected.crashed) return true;
    if (injected.which != s && injected.which != any_step) return false;
    int n = ++injected.calls;
    if (injected.how == m_from) return n >= injected.nth;
    if (injected.how == m_holder) {
        const int refused = n - injected.nth;  // refusals made before this call
        injected.holder_refused = n >= injected.nth &&
                                  (injected.holder_refusals < 0 || refused < injected.holder_refusals);
        return injected.holder_refused;
    }
    if (n != injected.nth) return false;
    if (injected.how != m_crash) return true;
    injected.crashed = true;
    return false;  // the call itself is made
}

// The same, remembered for the error the failed call leaves.
bool hit(file_step s)
{
    injected.faulted = hit_step(s);
    return injected.faulted;
}

bool dead() { return injected.crashed; }

// What a step did to a name: its new bytes, or this for a name it freed.
const std::string absent_mark = std::string("\0absent", 7);

// After a step that changed names of the folder, each path with its bytes or absent_mark;
// after the folder's sync, which makes all of it durable.
void changed(std::initializer_list<std::pair<std::string, std::string>> names)
{
    if (injected.watched.empty() || dead()) return;
    folder_state step;
    const std::string prefix = injected.watched + "/";
    for (const auto &[path, bytes] : names)
        if (path.compare(0, prefix.size(), prefix) == 0) step[path.substr(prefix.size())] = bytes;
    injected.unsynced.push_back(step);
}
void synced()
{
    if (injected.watched.empty()) return;
    injected.durable = snapshot(injected.watched);
    injected.unsynced.clear();
}

// The folder after a cut that kept the unsynced steps in mask alone.
folder_state after_cut(unsigned mask)
{
    folder_state state = injected.durable;
    for (size_t i = 0; i < injected.unsynced.size(); i++) {
        if (!(mask >> i & 1u)) continue;
        for (const auto &[name, bytes] : injected.unsynced[i]) {
            if (bytes == absent_mark)
                state.erase(name);
            else
                state[name] = bytes;
        }
    }
    return state;
}

// What the run wrote to the file now named path, which it holds.
std::string held_bytes_of(const std::string &path)
{
    for (const auto &[f, held] : held_names)
        if (held == path) return held_bytes[f];
    return "";
}

os_file opened(os_file f)
{
    if (f != no_file) injected.open.insert(f);
    return f;
}

// The replaces the faulty table made, in every test.
std::atomic<int> replaces_done{0};

// Replaces the file at name with another run's file.
void take_name(const std::string &name, const std::string &bytes)
{
    std::error_code ignored;
    std::filesystem::remove(name, ignored);
    write_file(name, bytes);
    // Windows keeps a name that a handle holds: there the other run could not take it.
    injected.name_taken = std::filesystem::exists(name, ignored) && read_file(name) == bytes;
}

os_file f_open_request(const char *n) { return hit(file_open_request) ? no_file : opened(real.open_request(n)); }
int f_size(os_file f, uint64_t *s) { return hit(file_size) ? 0 : real.size(f, s); }
void *f_alloc(size_t n) { return hit(file_alloc) ? nullptr : real.alloc(n); }
int f_read(os_file f, void *b, uint32_t want, uint32_t *got)
{
    injected.reads.push_back(want);
    if (!hit(file_read)) return real.read(f, b, want, got);
    if (dead() || injected.how == m_fail) return 0;
    if (injected.how == m_zero) return (*got = 0), 1;
    return real.read(f, b, want / 2 ? want / 2 : 1, got);
}
const char guide_temp_suffix[] = ".~";   // "score.txt through score.txt.~"

// Whether name is one of the run's temporary names, or the old place's aside (".~~").
bool is_temp(const std::string &name)
{
    const size_t n = name.size();
    return (n > 2 && name.compare(n - 2, 2, guide_temp_suffix) == 0) ||
           (n > 3 && name.compare(n - 3, 3, ".~~") == 0);
}

// Counts a step on name as a change, unless name is one of the run's own.
void change_of(const std::string &name)
{
    if (!is_temp(name)) injected.changes++;
}
os_file f_create_new(const char *n, int *exists)
{
    change_of(n);
    if (hit(file_create_new)) return (*exists = injected.how == m_from && !dead()), no_file;
    os_file f = opened(real.create_new(n, exists));
    if (f != no_file) {
        injected.created = n;
        held_names[f] = n;
        held_bytes[f].clear();
        changed({{n, ""}});
    }
    return f;
}
int f_lock(os_file f)
{
    if (injected.swap_opened_at_lock && !injected.opened.empty()) {
        take_name(injected.opened, "third run's");
        injected.swap_opened_at_lock = false;
    }
    if (injected.take_created_at_lock && !injected.created.empty()) {
        take_name(injected.created, "other run's");
        injected.take_created_at_lock = false;
    }
    if (hit(file_lock)) {
        if (injected.how != m_held || dead()) return 0;
        // The run that holds the lock removes the file it took for a killed run's.
        std::error_code ignored;
        std::filesystem::remove(injected.created, ignored);
        return -1;
    }
    return real.lock(f);
}
int f_still_named(os_file f, const char *n) { return hit(file_still_named) ? 0 : real.still_named(f, n); }
int f_match_mode(os_file f, const char *t) { return hit(file_match_mode) ? 0 : real.match_mode(f, t); }
int f_write(os_file f, const void *b, uint32_t want, uint32_t *put)
{
    injected.changes++;
    if (injected.at_write) injected.at_write(++injected.writes);
    if (!hit(file_write)) {
        int ok = real.write(f, b, want, put);
        if (ok) held_bytes[f].append((const char *)b, *put);
        return ok;
    }
    if (dead() || injected.how == m_fail) return 0;
    if (injected.how == m_zero) return (*put = 0), 1;
    return real.write(f, b, want / 2 ? want / 2 : 1, put);
}
int f_sync(os_file f) { return hit(file_sync) ? 0 : real.sync(f); }
int f_replace(os_file f, const char *a, const char *b)
{
    change_of(b);
    if (injected.probe_held_at_replace) {
        intptr_t other = hold_file(a);
        injected.held_at_replace = other == -1;
        let_go(other);
    }
    if (hit(file_replace)) return 0;
    int ok = real.replace(f, a, b);
    if (ok) replaces_done++;
    if (ok) changed({{a, absent_mark}, {b, held_bytes_of(a)}});
    for (auto &[held, name] : held_names)
        if (ok && name == a) name = b;
    return ok;
}
int f_close(os_file f)
{
    if (dead()) return 0;  // a dead run closes nothing: the test does, as the system would
    injected.open.erase(f);
    held_names.erase(f);
    held_bytes.erase(f);
    int ok = real.close(f);  // the handle is released either way
    return hit(file_close) ? 0 : ok;
}
os_file f_open_folder(const char *path)
{
    return hit(file_open_folder) ? no_file : opened(real.open_folder(path));
}
int f_sync_folder(os_file folder)
{
    if (!dead()) injected.sync_folders++;
    if (hit(file_sync_folder)) return 0;
    int ok = real.sync_folder(folder);
    if (ok) synced();
    return ok;
}
remove_result f_open_place(os_file folder, const char *n, os_file *held)
{
    if (hit(file_open_place)) return (*held = no_file), name_stuck;
    remove_result r = real.open_place(folder, n, held);
    opened(*held);
    return r;
}
remove_result f_free_name(os_file held, const char *n, const char *aside)
{
    change_of(n);
    if (hit(file_free_name)) return name_stuck;
    std::error_code ignored;
    const std::string bytes = std::filesystem::is_regular_file(n, ignored) ? read_file(n) : "";
    remove_result r = real.free_name(held, n, aside);
    if (r == name_removed && held == no_file) changed({{n, absent_mark}});
    if (r == name_removed && held != no_file) changed({{n, absent_mark}, {aside, bytes}});
    return r;
}
os_file f_open_leftover(os_file folder, const char *n, int *exists)
{
    injected.opened = n;
    if (hit(file_open_leftover)) return (*exists = 1), no_file;
    return opened(real.open_leftover(folder, n, exists));
}
int f_remove_held(const char *n, os_file f)
{
    change_of(n);
    const std::string name = n;
    const bool aside = name.size() > 3 && name.compare(name.size() - 3, 3, ".~~") == 0;
    if (aside && injected.take_aside_at_removal) {
        std::error_code ignored;
        std::filesystem::remove(n, ignored);
        std::ofstream out(n, std::ios::binary | std::ios::trunc);
        injected.aside_made = (bool)(out << "other run's" << std::flush);
        injected.take_aside_at_removal = false;
    }
    if (hit(file_remove_held)) return 0;  // the file stays, under its name
    int ok = real.remove_held(n, f);
    if (injected.aside_made) injected.aside_kept = read_file(n) == "other run's";
    if (ok) changed({{n, absent_mark}});
    return ok;
}
int f_probe_replace(os_file folder, const char *n, int *open_elsewhere)
{
    *open_elsewhere = 0;
    return hit(file_probe_replace) ? 0 : real.probe_replace(folder, n, open_elsewhere);
}
// A call the injected hold refused is one a holder caused; any other is as the platform says.
int f_held_by_other(const char *n)
{
    if (injected.faulted) return injected.how == m_holder && injected.holder_refused;
    return real.held_by_other(n);
}
void f_pause(uint32_t ms)
{
    if (!dead()) injected.pauses.push_back(ms);  // no real sleep: the waits are only counted
    let_go(injected.let_go_at_pause);
    injected.let_go_at_pause = -1;
}
void f_release(void *p, size_t n) { real.release(p, n); }  // memory goes with the process anyway
// A fault put in leaves this error, so a test can tell it reached the run's record.
const uint32_t injected_error = 0x7E57;
uint32_t f_last_error() { return injected.faulted ? injected_error : real.last_error(); }

#define FAULTY_PRIMITIVE(result, name, params) .name = f_##name,
const file_api faulty = {FILE_PRIMITIVES(FAULTY_PRIMITIVE)};
#undef FAULTY_PRIMITIVE

// After a simulated crash: the system closes what the dead run held.
void bury_the_run()
{
    for (os_file f : injected.open) real.close(f);
    held_names.clear();
    held_bytes.clear();
    injected = fault();
}

// The figures the guide states, held here as it states them rather than read from the code
// under test: a change to the code's constant turns the tests that use them red.
const uint32_t guide_budget_ms = 3000;  // "for up to 3 seconds in all"
// The README's pauses: "after pauses of 10, 20, 40, 80 and then 100 ms, up to 3 s".
const std::vector<uint32_t> readme_pauses = {10, 20, 40, 80, 100};
// Takes every write right from path (on Windows its read-only mark).
void make_read_only(const std::string &path)
{
    std::filesystem::permissions(path, std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_write |
                                           std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
}

struct FileOps : ::testing::Test {
    void SetUp() override
    {
        injected = fault();
        files = start_file_run(&faulty, guide_budget_ms);
        dir = fresh_dir(std::string("files-") +
                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override { bury_the_run(); }
    std::string dir;
    const std::string word = "abcdefghijkl";
    file_run files;  // the last run's record
    run_result run(const std::string &name, size_t buffer_size = request_buffer_size,
                   ranking_read *read = nullptr)
    {
        return run_command(word + " " + name, buffer_size, read);
    }
    run_result run_command(const std::string &command, size_t buffer_size = request_buffer_size,
                           ranking_read *read = nullptr)
    {
        files = start_file_run(&faulty, guide_budget_ms);
        return run_ranking(&files, command.c_str(), word.c_str(), buffer_size, read);
    }
    // Saves text as target in target's folder, as the run does.
    int save(const std::string &target, const char *text)
    {
        files = start_file_run(&faulty, guide_budget_ms);
        const os_file folder = open_folder_of(&files, target.c_str());
        new_file f;
        const int ok = folder != no_file && claim_new_file(&files, folder, target.c_str(), &f) &&
                       save_new_file(&files, folder, &f, target.c_str(), text);
        close_folder(&files, folder);
        return ok;
    }
    void check_file(const std::string &name, char *buf, size_t cap, request_check *c)
    {
        check_request(&faulty, name.c_str(), buf, cap, c);
    }
};

TEST_F(FileOps, SaveReplacesTheWholeContentAndLeavesNoOtherFile)
{
    const std::string target = dir + "/score.txt";
    write_file(target, std::string(5000, 'x'));
    EXPECT_EQ(save(target, "new"), 1);
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(save(target, ""), 1);
    EXPECT_EQ(read_file(target), "");
    EXPECT_EQ(save(dir + "/fresh", "made"), 1);
    EXPECT_EQ(read_file(dir + "/fresh"), "made");
    EXPECT_EQ(list_dir(dir), (std::set<std::string>{"score.txt", "fresh"}));
    EXPECT_EQ(save(target, nullptr), 0);  // claimed, then nothing to write: removed
    EXPECT_EQ(list_dir(dir), (std::set<std::string>{"score.txt", "fresh"}));
    EXPECT_EQ(save(dir + "/no/such/folder", "x"), 0);
}

// From its creation to its replace, no other program can hold the new file: no other run can
// take it, on either platform.
TEST_F(FileOps, TheNewFileIsHeldThroughItsReplace)
{
    injected.probe_held_at_replace = true;
    EXPECT_EQ(save(dir + "/score.txt", "list"), 1);
    EXPECT_EQ(injected.held_at_replace, 1);
}

// Each file has one temporary name, beside it: its name as the system opens it, and ".~".
TEST(TempFileName, IsTheTargetsOwnNameAndFitsThePathLimit)
{
    const struct {
        std::string target;
        const char *name;  // null: refused
    } cases[] = {
        {"score.txt", "score.txt.~"},
        {"dir/score.txt.sys", "dir/score.txt.sys.~"},
#ifdef _WIN32
        {"C:\\My Games\\score.txt", "C:\\My Games\\score.txt.~"},
        {"C:score.txt", "C:score.txt.~"},
        // The file the system opens: trailing dots and spaces dropped, but in the \\?\ form.
        {"dir\\score.txt. .", "dir\\score.txt.~"},
        {"\\\\?\\C:\\dir\\score.txt.", "\\\\?\\C:\\dir\\score.txt..~"},
#else
        {"dir/score.txt. ", "dir/score.txt. .~"},
#endif
        {std::string(os_path_size - 2, 'a'), nullptr},  // one byte past the limit
    };
    for (const auto &c : cases) {
        char out[os_path_size];
        const int ok = temp_file_name(c.target.c_str(), out);
        if (!c.name) {
            EXPECT_EQ(ok, 0) << c.target;
            continue;
        }
        ASSERT_EQ(ok, 1) << c.target;
        EXPECT_EQ(std::string(out), c.name);
    }
    char out[os_path_size];
    const std::string longest(os_path_size - 3, 'a');  // the limit, NUL included
    ASSERT_EQ(temp_file_name(longest.c_str(), out), 1);
    EXPECT_EQ(std::string(out), longest + ".~");
}

const std::string request = request_text("Eve", "250", scored_rows({300, 200, 100}));
const std::string new_list =
    ten_lines({{"p1", "300"}, {"Eve", "250"}, {"p2", "200"}, {"p3", "100"}});

// Only the run's own names are ever looked at: the user's files shaped like temporary names
// (read-only ones too) and thousands of other names in the folder are left as they are, and
// cost the run not one call more than an empty folder does; a ranking file so named is a
// ranking file like any other.
TEST_F(FileOps, OtherNamesInTheFolderAreNeverLookedAt)
{
    const std::string name = dir + "/score.txt";
    const auto calls_of_a_run = [&](const std::string &file) {
        write_file(file, request);
        write_file(file + ".sys", "9");
        injected = fault();
        injected.which = any_step;
        injected.nth = 0;  // counts every primitive's calls, fails none
        EXPECT_EQ(run(file), run_done) << file;
        EXPECT_EQ(read_file(file + ".sys"), "2") << file;
        return injected.calls;
    };
    const int alone = calls_of_a_run(name);
#ifdef _WIN32
    const int others = 2000;  // each new file costs Wine a few server calls: 10,000 take 20 s
#else
    const int others = 10000;
#endif
    for (int i = 0; i < others; i++) {
        char other[16];
        snprintf(other, sizeof other, "~%04X", i);
        write_file(dir + "/" + other, "");
    }
    const std::vector<std::string> users = {"~abcd", "~DEF0", "~ffff", "score.~", "score.txt~",
                                            "score.txt.~x"};
    for (const std::string &u : users) write_file(dir + "/" + u, "user's " + u);
    std::filesystem::permissions(dir + "/~DEF0", std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    EXPECT_EQ(calls_of_a_run(name), alone);
    for (const std::string &u : users) EXPECT_EQ(read_file(dir + "/" + u), "user's " + u) << u;
    EXPECT_EQ(std::filesystem::status(dir + "/~DEF0").permissions() & std::filesystem::perms::owner_write,
              std::filesystem::perms::none);
    EXPECT_EQ(list_dir(dir).size(), others + users.size() + 2);
    EXPECT_EQ(calls_of_a_run(dir + "/~0001"), alone);
    EXPECT_EQ(read_file(dir + "/~0001"), new_list);
}

// Two runs of one file never interleave: a second run started while the first writes waits
// for the first's temporary names, and reads only once both files are written. It then finds
// the first's list, a finished list, and leaves it and its place as they are.
std::atomic<int> early_reads{0};
os_file watched_open_request(const char *n)
{
    if (replaces_done < 2) early_reads++;
    return real.open_request(n);
}
TEST_F(FileOps, TwoRunsOfOneFileNeverInterleave)
{
    const std::string name = dir + "/score.txt";
    write_file(name, request);
    write_file(name + ".sys", "9");
    static file_api watching;
    watching = real;
    watching.open_request = watched_open_request;
    replaces_done = 0;
    early_reads = 0;
    std::thread second;
    run_result second_result = run_done;
    uint32_t second_waited = 0;
    injected.at_write = [&](int n) {
        if (n == 1) {
            second = std::thread([&] {
                file_run other = start_file_run(&watching, guide_budget_ms);
                second_result = run_ranking(&other, (word + " " + name).c_str(), word.c_str(),
                                            request_buffer_size, nullptr);
                second_waited = other.waited_ms;
            });
        }
        // Slow writes: the second run meets the claims before the list, and between the
        // list and the place.
        std::this_thread::sleep_for(milliseconds(300));
    };
    EXPECT_EQ(run(name), run_done);
    second.join();
    EXPECT_EQ(early_reads, 0) << "the second run read before the first had written both files";
    EXPECT_GT(second_waited, 0u);
    EXPECT_EQ(second_result, run_untouched);
    EXPECT_EQ(read_file(name), new_list);
    EXPECT_EQ(read_file(name + ".sys"), "2");
    EXPECT_EQ(list_dir(dir), (std::set<std::string>{"score.txt", "score.txt.sys"}));
}
// Another run takes a name between two of this run's steps: the file this run just made,
// before its lock (the name is the other run's now), or a killed run's leftover this run just
// opened to take over, before its lock (a third run's file has the name now). This run never
// writes, places or removes that other file as its own: its own bytes are the list, or
// nothing changed, and the third run's file stays.
TEST_F(FileOps, ANameAnotherRunTakesMeanwhileIsNeverTakenForOurs)
{
    const struct {
        const char *what;
        bool leftover;  // a killed run left score.txt.~
        bool created, opened;
    } cases[] = {
        {"the file just made, before its lock", false, true, false},
        {"the leftover just opened, before its lock", true, false, true},
    };
    const std::string name = dir + "/score.txt";
    for (const auto &c : cases) {
        fresh_dir(dir);
        write_file(name, request);
        write_file(name + ".sys", "9");
        if (c.leftover) write_file(name + guide_temp_suffix, "killed run's");
        injected = fault();
        injected.take_created_at_lock = c.created;
        injected.swap_opened_at_lock = c.opened;
        const run_result r = run(name);
        const std::string list = read_file(name);
        EXPECT_NE(list.find("run's"), 0u) << c.what << ": another run's file placed as the list";
        EXPECT_TRUE(r == run_done ? list == new_list : list == request) << c.what << ": " << r;
        if (c.opened && injected.name_taken) {
            EXPECT_EQ(read_file(name + guide_temp_suffix), "third run's")
                << c.what << ": the third run's file removed as the leftover";
        }
        EXPECT_FALSE(injected.take_created_at_lock || injected.swap_opened_at_lock)
            << c.what << ": the hook was never met";
    }
}

// A temporary name that another run holds for longer than the budget: the run waits it out,
// then gives up untouched, told at the step that met the holder (the leftover's open) as a
// hold, never as its own file's lock.
TEST_F(FileOps, ATemporaryNameHeldPastTheBudgetIsToldAsHeldThere)
{
    const std::string name = dir + "/score.txt";
    write_file(name, request);
    write_file(name + ".sys", "9");
    write_file(name + guide_temp_suffix, "a live run's");
    const intptr_t holder = hold_file(name + guide_temp_suffix);
    ASSERT_NE(holder, -1);
    EXPECT_EQ(run(name), run_untouched);
    let_go(holder);
    EXPECT_EQ(files.failure.step, file_open_leftover) << file_step_name(files.failure.step);
    EXPECT_EQ(files.failure.held, 1);
    EXPECT_EQ(files.waited_ms, guide_budget_ms);
    EXPECT_EQ(read_file(name), request);
    EXPECT_EQ(read_file(name + ".sys"), "9");
}

// What a ranking folder may hold after any run, failed or dead: the old list beside its old
// rank file or none, or the new list beside its right place or none; and a leftover only
// where a run died or could not take it over.
void expect_consistent(const std::string &dir, const std::string &label, bool may_litter)
{
    const std::string list = read_file(dir + "/score.txt");
    const bool is_new = list == new_list;
    EXPECT_TRUE(is_new || list == request) << label;
    if (file_exists(dir + "/score.txt.sys")) {
        EXPECT_EQ(read_file(dir + "/score.txt.sys"), is_new ? "2" : "9") << label;
    }
    std::set<std::string> names = list_dir(dir);
    names.erase("score.txt");
    names.erase("score.txt.sys");
    if (may_litter) std::erase_if(names, is_temp);
    EXPECT_TRUE(names.empty()) << label << ": " << *names.begin();
}

// The run, with each file step made to fail in turn, beside an old rank file ("9") and,
// in some rows, a dead run's leftover.
TEST_F(FileOps, NoFaultLosesTheListOrLeavesAStalePlace)
{
#ifdef _WIN32
    const int list_close = 3;
#else
    const int list_close = 2;
#endif
    enum list_after { old_list, new_list_done };
    const std::string none = "-";
    const struct {
        file_step which;
        int nth;
        mode how;
        bool leftover;       // a killed run's leftover score.txt.~ lies in the folder
        list_after list;
        std::string rank;    // the rank file after the run, "-" for none
        run_result result;
        file_step told = file_none;  // the step the record names, where not the one faulted
    } cases[] = {
        {file_none, 1, m_fail, false, new_list_done, "2", run_done},
        // Before the first bytes are known to be a request, nothing is touched.
        {file_alloc, 1, m_fail, false, old_list, "9", run_untouched},
        {file_open_folder, 1, m_fail, false, old_list, "9", run_untouched},  // no folder to sync
        // Both temporary names are claimed before anything is read.
        {file_create_new, 1, m_fail, false, old_list, "9", run_untouched},
        {file_lock, 1, m_fail, false, old_list, "9", run_untouched},
        {file_create_new, 2, m_fail, false, old_list, "9", run_untouched},
        {file_lock, 2, m_fail, false, old_list, "9", run_untouched},
        // Another run took the new file for a leftover before its lock: the run claims again.
        {file_lock, 1, m_held, false, new_list_done, "2", run_done},
        {file_open_request, 1, m_fail, false, old_list, "9", run_untouched},
        {file_size, 1, m_fail, false, old_list, "9", run_untouched},
        {file_read, 1, m_fail, false, old_list, "9", run_untouched},
        {file_read, 1, m_zero, false, old_list, "9", run_untouched},  // ends before its size
        {file_read, 1, m_short, false, new_list_done, "2", run_done},    // taken up again
        {file_open_place, 1, m_fail, false, old_list, "9", run_untouched},  // old place stuck
        {file_free_name, 1, m_fail, false, old_list, "9", run_untouched},
        // The removal is made durable before anything else is written.
        {file_sync_folder, 1, m_fail, false, old_list, none, run_refused},
        {file_match_mode, 1, m_fail, false, old_list, none, run_list_not_saved},
        {file_write, 1, m_fail, false, old_list, none, run_list_not_saved},
        {file_write, 1, m_zero, false, old_list, none, run_list_not_saved},
        {file_write, 1, m_short, false, new_list_done, "2", run_done},
        {file_sync, 1, m_fail, false, old_list, none, run_list_not_saved},
        {file_replace, 1, m_fail, false, old_list, none, run_list_not_saved},
        // The new list's close comes once it is in place, after the request's (and on
        // Windows the old place's, moved aside).
        {file_close, list_close, m_fail, false, new_list_done, none, run_list_not_saved},
        {file_sync_folder, 2, m_fail, false, new_list_done, none, run_list_not_saved},
        {file_write, 2, m_fail, false, new_list_done, none, run_place_not_saved},
        {file_sync, 2, m_fail, false, new_list_done, none, run_place_not_saved},
        {file_replace, 2, m_fail, false, new_list_done, none, run_place_not_saved},
        {file_sync_folder, 3, m_fail, false, new_list_done, "2", run_place_not_saved},
        // A killed run's leftover of the list is taken over; when any step of that fails, it
        // stays and the run writes nothing.
        {file_none, 1, m_fail, true, new_list_done, "2", run_done},
        {file_open_leftover, 1, m_from, true, old_list, "9", run_untouched},
        {file_lock, 1, m_fail, true, old_list, "9", run_untouched},
        {file_remove_held, 1, m_from, true, old_list, "9", run_untouched},
#ifdef _WIN32
        // The old place's deletion after its move aside fails: it goes back under its name,
        // and the run stops with nothing of its own left.
        {file_remove_held, 1, m_fail, false, old_list, "9", run_untouched, file_free_name},
#endif
    };
    for (size_t buffer_size : {(size_t)request_buffer_size, (size_t)1}) {
        for (const auto &c : cases) {
            const std::string name = dir + "/score.txt";
            fresh_dir(dir);
            write_file(name, request);
            write_file(name + ".sys", "9");
            if (c.leftover) write_file(name + ".~", "killed run's");
            injected = fault();
            injected.which = c.which;
            injected.nth = c.nth;
            injected.how = c.how;
            run_result r = run(name, buffer_size);
            const std::string label = describe(c.which, c.nth, c.how) +
                                      (c.leftover ? ", beside a leftover" : "") +
                                      ", buffer " + std::to_string(buffer_size);
            EXPECT_EQ(r, c.result) << label;
            // The first step that failed is kept, with the error it left.
            const file_failure failure = files.failure;
            EXPECT_EQ(failure.step, r == run_done ? file_none : c.told != file_none ? c.told : c.which)
                << label;
            EXPECT_EQ(failure.error, r == run_done ? 0u : injected_error) << label;
            // check.exe tells that step in words of its own.
            if (r != run_done) {
                EXPECT_STRNE(step_words(failure.step, 0), step_words(file_none, 0)) << label;
                EXPECT_STRNE(step_words(failure.step, 0), "?") << label;
            }
            EXPECT_EQ(read_file(name), c.list == old_list ? request : new_list) << label;
            if (c.rank == none)
                EXPECT_FALSE(file_exists(name + ".sys")) << label;
            else
                EXPECT_EQ(read_file(name + ".sys"), c.rank) << label;
            const bool stays = c.leftover && c.which != file_none;
            expect_consistent(dir, label, stays);
            EXPECT_EQ(file_exists(name + ".~"), stays) << label;
        }
    }
}

// Another program holds a file: each step that can meet a holder is refused k times and then
// goes through, or is refused for ever. The run waits it out, with pauses growing from 10 ms
// to 100 ms (asked of the platform, never slept here), up to 3 s in all; then it ends as the
// step's failure ends it, the hold named in its record.
TEST_F(FileOps, AHolderIsWaitedOutWithinTheBudget)
{
    const std::string none = "-";
    const struct {
        file_step which;
        int nth;
        run_result gave_up;  // what the run comes to when the hold never ends
        bool new_list;       // ... with the new list in place
    } steps[] = {
        {file_open_request, 1, run_untouched, false},
        {file_open_place, 1, run_untouched, false},
        {file_free_name, 1, run_untouched, false},
        {file_replace, 1, run_list_not_saved, false},  // the list's
        {file_replace, 2, run_place_not_saved, true},  // the place's
    };
    const std::string name = dir + "/score.txt";
    for (const auto &c : steps) {
        for (int refusals : {1, 3, -1}) {
            fresh_dir(dir);
            write_file(name, request);
            write_file(name + ".sys", "9");
            injected = fault();
            injected.which = c.which;
            injected.nth = c.nth;
            injected.how = m_holder;
            injected.holder_refusals = refusals;
            const run_result r = run(name);
            const std::string label = describe(c.which, c.nth, m_holder) + " " + std::to_string(refusals);
            const file_failure failure = files.failure;
            // The pauses as the README gives them, the last one cut to what the budget has left.
            std::vector<uint32_t> expected;
            for (uint32_t left = guide_budget_ms; left > 0 && (refusals < 0 || (int)expected.size() < refusals);) {
                const uint32_t pause = std::min(readme_pauses[std::min(expected.size(), readme_pauses.size() - 1)], left);
                expected.push_back(pause);
                left -= pause;
            }
            EXPECT_EQ(injected.pauses, expected) << label;
            uint32_t waited = 0;
            for (uint32_t pause : injected.pauses) waited += pause;
            EXPECT_EQ(waited, files.waited_ms) << label;
            if (refusals > 0) {
                EXPECT_EQ(r, run_done) << label;
                EXPECT_EQ(failure.step, file_none) << label;
                EXPECT_EQ(read_file(name), new_list) << label;
                EXPECT_EQ(read_file(name + ".sys"), "2") << label;
                continue;
            }
            EXPECT_EQ(r, c.gave_up) << label;
            EXPECT_EQ(waited, guide_budget_ms) << label;
            EXPECT_EQ(failure.step, c.which) << label;
            EXPECT_EQ(failure.error, injected_error) << label;
            EXPECT_EQ(failure.held, 1) << label;
            EXPECT_EQ(read_file(name), c.new_list ? new_list : request) << label;
            const bool place_kept = c.which != file_replace;
            EXPECT_EQ(read_file(name + ".sys"), place_kept ? "9" : "") << label;
            expect_consistent(dir, label, false);
        }
    }
}

#ifdef _WIN32
// What tells a holder's refusal from any other, on the system's own files: a file held
// without delete sharing refuses its removal (a sharing violation), one held with it refuses
// to be replaced (access denied, but the run could delete it); a read-only file, a folder and
// a missing file are refused for what they are.
TEST_F(FileOps, AHolderIsToldFromOtherRefusals)
{
    const std::string target = dir + "/score.txt", other = dir + "/score.txt.~";
    const auto replace_refused_by = [&](intptr_t (*hold)(const std::string &), bool read_only) {
        fresh_dir(dir);
        write_file(target, "old");
        write_file(other, "new");
        if (read_only) std::filesystem::permissions(target, std::filesystem::perms::owner_write,
                                                    std::filesystem::perm_options::remove);
        const intptr_t holder = hold ? hold(target) : -1;
        const int replaced = MoveFileExA(other.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
        const int held = !replaced && real.held_by_other(target.c_str());
        const DWORD error = GetLastError();
        let_go(holder);
        return std::make_pair(held, error);
    };
    EXPECT_EQ(replace_refused_by(hold_file, false).first, 1);  // no delete sharing
    EXPECT_EQ(replace_refused_by(hold_sharing_delete, false).first, 1);
    EXPECT_EQ(replace_refused_by(nullptr, true).first, 0);  // read-only: not a hold
    EXPECT_NE(replace_refused_by(hold_sharing_delete, false).second, (DWORD)0);  // error kept
}
#endif

// The folder is synced after each replace, and after the old place's removal only when
// there was one to remove.
TEST_F(FileOps, RemovalSyncsTheFolderOnlyWhenItRemovedAPlace)
{
    const std::string name = dir + "/score.txt";
    for (bool old_place : {false, true}) {
        fresh_dir(dir);
        write_file(name, request);
        if (old_place) write_file(name + ".sys", "9");
        injected = fault();
        EXPECT_EQ(run(name), run_done);
        EXPECT_EQ(injected.sync_folders, old_place ? 3 : 2) << old_place;
    }
}

// The run stops dead after each primitive call in turn. Whatever it left, a later run on a
// new request goes through, takes over the dead run's leftovers, and leaves none.
TEST_F(FileOps, ACrashAtAnyStepLeavesNothingALaterRunCannotMend)
{
    for (bool leftover : {false, true}) {
        for (int n = 1;; n++) {
            const std::string name = dir + "/score.txt";
            fresh_dir(dir);
            write_file(name, request);
            write_file(name + ".sys", "9");
            if (leftover) write_file(name + ".sys.~", "dead run's");
            injected = fault();
            injected.which = any_step;
            injected.nth = n;
            injected.how = m_crash;
            run(name, 3);
            const bool reached = injected.crashed;
            const std::string label = "crash after call " + std::to_string(n) +
                                      (leftover ? ", beside a leftover" : "");
            bury_the_run();
            expect_consistent(dir, label, true);

            write_file(name, request);
            EXPECT_EQ(run(name), run_done) << label;
            EXPECT_EQ(read_file(name), new_list) << label;
            EXPECT_EQ(read_file(name + ".sys"), "2") << label;
            EXPECT_EQ(list_dir(dir), (std::set<std::string>{"score.txt", "score.txt.sys"}))
                << label;
            if (!reached) break;  // the run ended before its nth call
        }
    }
}

// The power fails after each primitive call in turn, and the file system loses any of the
// steps since the folder's last sync, in every combination. Whatever it kept, the folder
// holds the old list or the new one with no stale place, and a later run mends the rest.
TEST_F(FileOps, APowerCutAtAnyStepLosesOnlyWhatWasNotSynced)
{
    const std::string name = dir + "/score.txt";
    int cuts = 0;
    for (int n = 1;; n++) {
        fresh_dir(dir);
        write_file(name, request);
        write_file(name + ".sys", "9");
        injected = fault();
        injected.which = any_step;
        injected.nth = n;
        injected.how = m_crash;
        injected.watched = dir;
        synced();
        run(name, 3);
        const bool reached = injected.crashed;
        const size_t steps = injected.unsynced.size();
        ASSERT_LE(steps, 10u);
        std::vector<folder_state> kept;
        for (unsigned mask = 0; mask < 1u << steps; mask++) kept.push_back(after_cut(mask));
        bury_the_run();
        for (size_t k = 0; k < kept.size(); k++, cuts++) {
            const std::string label = "power cut after call " + std::to_string(n) +
                                      ", kept of " + std::to_string(steps) +
                                      " unsynced steps those of mask " + std::to_string(k);
            restore(dir, kept[k]);
            expect_consistent(dir, label, true);
            injected = fault();
            write_file(name, request);
            EXPECT_EQ(run(name), run_done) << label;
            EXPECT_EQ(read_file(name + ".sys"), "2") << label;
            EXPECT_EQ(list_dir(dir), (std::set<std::string>{"score.txt", "score.txt.sys"}))
                << label;
        }
        if (!reached) break;
    }
    EXPECT_GT(cuts, 40);
}

// Nothing is touched unless the command is right and the file's first bytes show a request.
TEST_F(FileOps, RunWritesNothingUnlessItCanReadARequest)
{
    // 249 bytes of last part: its old place's aside would pass the limit for a name.
    const std::string name256 = std::string(249, 'n');
    const struct {
        std::string file;     // the ranking file's name in dir, and its content
        std::string content;  // "-": no such file
        std::string command;
    } cases[] = {
        {"score.txt", "-", word + " " + dir + "/score.txt"},
        {"score.txt", "", word + " " + dir + "/score.txt"},
        {"score.txt", new_list, word + " " + dir + "/score.txt"},  // a list, not a request
        {"score.txt", "12", word + " " + dir + "/score.txt"},  // may begin a list: unknown
        {"score.txt", "Bob\r\n500\r\n", "Abcdefghijkl " + dir + "/score.txt"},
        {"score.txt", "Bob\r\n500\r\n", word},
        {name256, "Bob\r\n500\r\n", word + " " + dir + "/" + name256},
    };
    for (const auto &c : cases) {
        fresh_dir(dir);
        const std::string path = dir + "/" + c.file;
        if (c.content != "-") write_file(path, c.content);
        write_file(dir + "/score.txt.sys", "7");
        const std::string label = c.command.substr(0, 60) + " / " + c.content.substr(0, 12);
        EXPECT_EQ(run_command(c.command), run_untouched)
            << label;
        if (c.content != "-") {
            EXPECT_EQ(read_file(path), c.content) << label;
        }
        EXPECT_EQ(read_file(dir + "/score.txt.sys"), "7") << label;
        EXPECT_EQ(list_dir(dir).size(), c.content != "-" ? 2u : 1u) << label;
    }
}

// Once the first bytes show a request, the old place goes before anything else can fail: a
// request the run can't use never stands beside the previous game's place.
TEST_F(FileOps, ARequestTheRunCannotUseLeavesNoOldPlace)
{
    const struct {
        std::string content;
        int failing_read;  // the read call that fails, 0 for none
    } cases[] = {
        {"Bob\r\n500", 0},           // the score line has no line end
        {"Bob\r500\r\n1\x88\xCA\x81\x40p1-9\r\n", 0},  // a lone CR ends no line
        {"Bob\r\n", 0},
        {"123\r", 0},                // digits alone, then the line's end: a name
        // A written row that can't be read whole: the rows after it would be lost.
        {"New\r\n50\r\n" + entry_line_text(1, "Taro", "9000") + "2\x88\xCA\x81\x40Ken-100", 0},
        {request, 2},                // a read fails after the first bytes
    };
    const std::string name = dir + "/score.txt";
    for (const auto &c : cases) {
        fresh_dir(dir);
        write_file(name, c.content);
        write_file(name + ".sys", "7");
        injected = fault();
        if (c.failing_read) {
            injected.which = file_read;
            injected.nth = c.failing_read;
        }
        const std::string label = c.content.substr(0, 12);
        EXPECT_EQ(run(name, 3), run_refused) << label;
        EXPECT_EQ(read_file(name), c.content) << label;
        EXPECT_EQ(list_dir(dir), std::set<std::string>{"score.txt"}) << label;
    }
}

// The longest names the run takes, and one byte more, which writes nothing: a last part of
// 248 bytes (the old place's aside, its longest name, then has 255); on Windows that name's
// full path of 259 bytes, and on POSIX a whole path far longer than Windows allows, absolute
// or not.
TEST_F(FileOps, RunTakesTheLongestNameThePlatformAllows)
{
    const std::string small = request_text("Bob", "1", {});
    struct name_case {
        std::string folder;  // under dir
        size_t part;         // bytes of the ranking file's last part
        bool taken;
    };
#ifdef _WIN32
    char full[MAX_PATH * 2];
    ASSERT_GT(GetFullPathNameA(dir.c_str(), sizeof full, full, nullptr), 0u);
    // The old place's aside may hold 259 bytes in its full path, 255 in its last part.
    const size_t longest = std::min<size_t>(248, 259 - strlen(full) - 1 - 7);
    std::vector<name_case> cases = {{"", longest, true}, {"", longest + 1, false}};
#else
    std::vector<name_case> cases = {{"", 248, true}, {"", 249, false}};
    const std::string deep = std::string(200, 'a') + "/" + std::string(200, 'b');
    cases.push_back({deep, 248, true});
    cases.push_back({deep, 249, false});
#endif
    for (const name_case &c : cases) {
        fresh_dir(dir);
        const std::string folder = c.folder.empty() ? dir : dir + "/" + c.folder;
        std::filesystem::create_directories(folder);
        for (const std::string &base :
             {folder, std::filesystem::absolute(folder).string()}) {
            const std::string name = base + "/" + std::string(c.part, 'n');
            write_file(name, small);
            std::error_code ignored;
            std::filesystem::remove(name + ".sys", ignored);
            const std::string label = std::to_string(name.size()) + " bytes, part " +
                                      std::to_string(c.part);
            EXPECT_EQ(run(name), c.taken ? run_done : run_untouched) << label;
            EXPECT_EQ(read_file(name + ".sys"), c.taken ? "1" : "") << label;
        }
    }
}

#ifndef _WIN32
// POSIX removes an old place at once and never moves a file aside: a file of the user's under
// the name the Windows build moves it aside to (score.txt.sys.~~) is no run's leftover here,
// and stays as it was, beside an old place or none.
TEST_F(FileOps, ThePosixRunLeavesAUsersAsideNameAlone)
{
    const std::string name = dir + "/score.txt";
    for (bool old_place : {false, true}) {
        fresh_dir(dir);
        write_file(name, request);
        if (old_place) write_file(name + ".sys", "9");
        write_file(name + ".sys.~~", "the user's");
        EXPECT_EQ(run(name), run_done) << old_place;
        EXPECT_EQ(read_file(name + ".sys"), "2") << old_place;
        EXPECT_EQ(read_file(name + ".sys.~~"), "the user's") << old_place;
    }
}
#endif

TEST_F(FileOps, RunStopsWhenTheOldRankFileCannotBeRemoved)
{
    const std::string name = dir + "/score.txt";
    write_file(name, request);
    std::filesystem::create_directory(name + ".sys");
    EXPECT_EQ(run(name), run_untouched);
    EXPECT_EQ(read_file(name), request);
    EXPECT_EQ(list_dir(dir), (std::set<std::string>{"score.txt", "score.txt.sys"}));
}

// The old place is deleted as the file it was, never by its name: a file another program
// made under the aside name meanwhile stays through the deletion (on Windows it can't be
// made: the run holds the aside, whose name stays taken until the run lets go).
TEST_F(FileOps, TheOldPlaceIsDeletedAsTheFileItWas)
{
    const std::string name = dir + "/score.txt";
    write_file(name, request);
    write_file(name + ".sys", "9");
    injected.take_aside_at_removal = true;
    EXPECT_EQ(run(name), run_done);
    EXPECT_EQ(read_file(name + ".sys"), "2");
    if (injected.aside_made) {
        EXPECT_TRUE(injected.aside_kept);
    }
    EXPECT_EQ(read_file(name), new_list);
}

// Another program holds what has the old place's aside name: the run waits for it (POSIX
// frees the old name without an aside at all), and then takes it over.
TEST_F(FileOps, AnAsideNameAnotherRunHoldsIsWaitedFor)
{
    const std::string name = dir + "/score.txt";
    write_file(name, request);
    write_file(name + ".sys", "9");
    write_file(name + ".sys.~~", "other run's");
    injected.let_go_at_pause = hold_file(name + ".sys.~~");
    ASSERT_NE(injected.let_go_at_pause, -1);
    EXPECT_EQ(run(name), run_done);
    let_go(injected.let_go_at_pause);
    EXPECT_EQ(read_file(name + ".sys"), "2");
    std::set<std::string> names = {"score.txt", "score.txt.sys"};
#ifndef _WIN32
    names.insert("score.txt.sys.~~");  // never a name of the run's on POSIX: left alone
#endif
    EXPECT_EQ(list_dir(dir), names);
}

// Another program holds the old place and lets others remove it: the name is freed at once
// all the same, so the new place, not the old, is what the host reads.
TEST_F(FileOps, AnOldPlaceHeldWithDeleteSharingIsReplaced)
{
    const std::string name = dir + "/score.txt";
    write_file(name, request);
    write_file(name + ".sys", "7");
    intptr_t holder = hold_sharing_delete(name + ".sys");
    ASSERT_NE(holder, -1);
    EXPECT_EQ(run(name), run_done);
    EXPECT_EQ(read_file(name + ".sys"), "2");
    EXPECT_EQ(read_file(name), new_list);
    let_go(holder);
    EXPECT_EQ(list_dir(dir), (std::set<std::string>{"score.txt", "score.txt.sys"}));
}

// What the run itself removes goes even when it is read-only (a game copied from a disc): the
// old place, moved aside, and a dead run's leftover. Nothing of the host's loses the mark.
TEST_F(FileOps, ReadOnlyFilesTheRunRemovesGoAllTheSame)
{
    const std::string name = dir + "/score.txt";
    write_file(name, request);
    write_file(name + ".sys", "9");
    write_file(name + ".~", "dead run's");
    make_read_only(name + ".sys");
    make_read_only(name + ".~");
    EXPECT_EQ(run(name), run_done);
    EXPECT_EQ(read_file(name + ".sys"), "2");
    EXPECT_EQ(list_dir(dir), (std::set<std::string>{"score.txt", "score.txt.sys"}));
}

// A list that comes first costs one small read, as the README says (one page, 4 KiB), however
// long the text after it; and on POSIX the new list keeps the old file's permission bits.
TEST_F(FileOps, AListThatComesFirstCostsOnePageAndKeepsItsMode)
{
    const std::string name = dir + "/score.txt";
    const std::vector<row_text> rows = scored_rows({1000, 900, 800, 700, 600, 500, 400, 300, 200, 100});
    write_file(name, request_text("Eve", "250", rows) + std::string(1 << 20, 'x') + "\r\n");
#ifndef _WIN32
    std::filesystem::permissions(name, std::filesystem::perms(0640));
#endif
    EXPECT_EQ(run(name), run_done);
    ASSERT_FALSE(injected.reads.empty());
    EXPECT_LE(injected.reads.front(), 4096u);
    EXPECT_EQ(injected.reads.size(), 1u);
#ifndef _WIN32
    EXPECT_EQ(std::filesystem::status(name).permissions(), std::filesystem::perms(0640));
#endif
}

#ifdef _WIN32
// Windows as it is where Wine is kind, in the model of its checks (windows_model.h), through
// the real run: each row stages one of them and says what the run then leaves.
TEST_F(FileOps, WindowsAsItIsKeepsTheListAndThePlace)
{
    const std::string name = dir + "/score.txt";
    enum stage {
        a_failed_write,
        a_pending_temp_name,
        no_final_path,
        virtualized,
        virtualized_without_environment,
        virtualized_through_a_junction,
        another_mirror,
        no_folder_flush,
        a_folder_flush_failing_later,
        a_link_at_the_list_s_temporary_name,
        a_link_at_the_old_place
    };
    const struct {
        stage what;
        const char *label;
        run_result result;
        bool new_list;
        check_verdict verdict;  // the request check's, before the run (it writes nothing)
    } cases[] = {
        // The new file's clean-up reads its attributes: a handle without the right would
        // leave it behind.
        {a_failed_write, "a write that fails, its file cleaned up", run_list_not_saved, false,
         verdict_update},
        // A temporary name whose deletion is pending is held by the handle the deletion waits
        // for: the run waits it out, and gives up with nothing changed.
        {a_pending_temp_name, "the list's temporary name pending deletion", run_untouched, false,
         verdict_no_new_file},
        // No final path at all: the old place, opened as itself and no link, is removed.
        {no_final_path, "no final path for any handle", run_done, true, verdict_update},
        // The folder's files seen in the user's VirtualStore mirror count as in the folder...
        {virtualized, "the files shown in the VirtualStore mirror", run_done, true, verdict_update},
        // ...told by the mirror's own path: in a process without LOCALAPPDATA, and in a
        // profile whose final path is not LOCALAPPDATA's (reached through a junction)...
        {virtualized_without_environment, "the mirror, LOCALAPPDATA unset", run_done, true,
         verdict_update},
        {virtualized_through_a_junction, "the mirror, the profile elsewhere", run_done, true,
         verdict_update},
        // ...and in no other folder.
        {another_mirror, "the files shown in another folder", run_untouched, false, verdict_place},
        // A file system that can't flush a folder, whatever it answers, keeps its own
        // ordering; a flush that worked once and then fails is a failure.
        {no_folder_flush, "a folder flush answering 87", run_done, true, verdict_update},
        {a_folder_flush_failing_later, "a folder flush failing after the first", run_refused, false,
         verdict_update},
        // A link at one of the run's names, opened as itself, goes as the link (the model's
        // stand-in file for it is removed by the same handle).
        {a_link_at_the_list_s_temporary_name, "a link at score.txt.~", run_done, true, verdict_update},
        {a_link_at_the_old_place, "a link at score.txt.sys", run_done, true, verdict_update},
    };
    for (const auto &c : cases) {
        fresh_dir(dir);
        write_file(name, request);
        write_file(name + ".sys", "9");
        injected = fault();
        const std::wstring folder = final_path_of(dir);
        ASSERT_FALSE(folder.empty());
        wchar_t local[MAX_PATH] = L"";
        GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH);
        const auto stage_it = [&] {
            model() = windows_model();
            switch (c.what) {
            case a_failed_write:
                injected.which = file_write;
                break;
            case a_pending_temp_name: model().pending = {"score.txt.~"}; break;
            case no_final_path: model().no_final_path = true; break;
            case virtualized:
            case virtualized_without_environment:
                ASSERT_NE(local[0], 0) << "no LOCALAPPDATA";
                model().folder = folder;
                model().shown_as = L"\\\\?\\" + std::wstring(local) + L"\\VirtualStore" + folder.substr(6);
                break;
            case virtualized_through_a_junction:
                model().folder = folder;
                model().shown_as = L"\\\\?\\D:\\Profiles\\player\\AppData\\Local\\VirtualStore" +
                                   folder.substr(6);
                break;
            case another_mirror:
                model().folder = folder;
                model().shown_as = L"\\\\?\\" + std::wstring(local) + L"\\Elsewhere" + folder.substr(6);
                break;
            case no_folder_flush: model().folder_flush_error = ERROR_INVALID_PARAMETER; break;
            case a_folder_flush_failing_later:
                model().folder_flush_error = ERROR_IO_DEVICE;
                model().folder_flushes_ok = 1;
                break;
            case a_link_at_the_list_s_temporary_name:
                model().links = {"score.txt.~"};
                write_file(name + ".~", "link");
                break;
            case a_link_at_the_old_place: model().links = {"score.txt.sys"}; break;
            }
        };
        stage_it();
        if (c.what == virtualized_without_environment) SetEnvironmentVariableW(L"LOCALAPPDATA", 0);
        std::vector<char> buf(request_buffer_size);
        request_check check = {};
        check_file(name, buf.data(), buf.size(), &check);
        EXPECT_EQ(check.verdict, c.verdict) << c.label;
        stage_it();  // afresh: the check's own folder flush counts in the model
        const run_result r = run(name);
        SetEnvironmentVariableW(L"LOCALAPPDATA", local);
        const int refused = model().refused_for_rights;
        model() = windows_model();
        EXPECT_EQ(r, c.result) << c.label;
        EXPECT_EQ(refused, 0) << c.label << ": a call refused for a right its handle lacks";
        EXPECT_EQ(read_file(name), c.new_list ? new_list : request) << c.label;
        EXPECT_EQ(read_file(name + ".sys"), c.result == run_done ? "2" : c.result == run_untouched ? "9" : "")
            << c.label;
        std::set<std::string> names = {"score.txt"};
        if (c.result == run_done || c.result == run_untouched) names.insert("score.txt.sys");
        EXPECT_EQ(list_dir(dir), names) << c.label;
    }
}
#endif

#ifdef _WIN32
// What the run will meet, the request check meets first, changing nothing and waiting for
// nothing: a program that holds the ranking file sharing only reading (the run's replace
// waits 3 s for it and fails), a folder that takes no new files (the run fails at its first
// temporary name), an old place whose attributes the run may not change (a right it lacks:
// refused at once, and told as no hold). The check's step is the run's.
TEST_F(FileOps, TheRequestCheckMeetsWhatTheRunWill)
{
    const std::string name = dir + "/score.txt";
    enum stage { held_for_reading, read_only_folder, place_without_right };
    const struct {
        stage what;
        const char *label;
        check_verdict verdict;
        file_step step;
        int held;
        run_result result;
    } cases[] = {
        {held_for_reading, "the ranking file held, sharing only reading", verdict_replace,
         file_replace, 1, run_list_not_saved},
        {read_only_folder, "a folder that takes no new files", verdict_no_new_file, file_create_new,
         0, run_untouched},
        {place_without_right, "an old place whose attributes the run may not change", verdict_place,
         file_open_place, 0, run_untouched},
    };
    static request_check check;
    static char buf[request_buffer_size];
    for (const auto &c : cases) {
        fresh_dir(dir);
        write_file(name, request);
        write_file(name + ".sys", "9");
        model() = windows_model();
        intptr_t holder = -1;
        switch (c.what) {
        case held_for_reading: ASSERT_NE(holder = hold_sharing_read(name), -1); break;
        case read_only_folder: model().read_only_folder = dir; break;
        case place_without_right: model().denied = {{"score.txt.sys", FILE_WRITE_ATTRIBUTES}}; break;
        }
        injected = fault();
        check_file(name, buf, sizeof buf, &check);
        EXPECT_EQ(check.verdict, c.verdict) << c.label;
        EXPECT_EQ(check.failure.step, c.step) << c.label;
        EXPECT_EQ(check.failure.held, c.held) << c.label;
        EXPECT_EQ(check.waited_ms, c.held ? guide_budget_ms : 0u) << c.label;  // as the run waits
        EXPECT_EQ(injected.changes, 0) << c.label;
        EXPECT_EQ(read_file(name + ".sys"), "9") << c.label;
        injected = fault();
        EXPECT_EQ(run(name), c.result) << c.label;
        let_go(holder);
        model() = windows_model();
        EXPECT_EQ(files.failure.step, c.step) << c.label;
        EXPECT_EQ(files.failure.held, c.held) << c.label;
        EXPECT_EQ(files.waited_ms, c.held ? guide_budget_ms : 0u) << c.label;
        EXPECT_EQ(read_file(name), request) << c.label;
        EXPECT_EQ(read_file(name + ".sys"), c.result == run_untouched ? "9" : "") << c.label;
    }
}
#endif

// Whatever has one of the run's own names, and however another program holds the ranking
// file or its old place, the request check comes to what the run comes to: an update exactly
// when the run updates, stopped at the run's own step, each with the run's wait. A link or a
// FIFO at a temporary name is taken over as the thing itself, what a link leads to untouched
// (POSIX; Windows takes over a link it opens as itself, and under Wine a link shows as what it
// leads to: see the link fixture's test); a folder there stops both, told as a folder; a
// read-only leftover is taken over. The POSIX build never touches the aside name.
TEST_F(FileOps, TheCheckMeetsWhateverHasTheRunsNamesAsTheRunDoes)
{
    const std::string name = dir + "/score.txt";
    enum state { folder, read_only_file, link, dangling_link, fifo, held_alone, held_read, held_delete, held_all };
    static const char *const states[] = {"a folder", "a read-only file", "a link", "a dangling link",
                                         "a FIFO", "held sharing nothing", "held sharing reading",
                                         "held sharing reading and deletion", "held sharing everything"};
    const bool posix =
#ifdef _WIN32
        false;
#else
        true;
#endif
    const struct {
        const char *suffix;  // of the name: "" the ranking file, ".sys" the old place
        state what;
        bool updates;        // the run's outcome, as the README promises it for this state
    } cases[] = {
        {".~", folder, false},
        {".~", read_only_file, true},
        {".~", link, true},
        {".~", dangling_link, true},
        {".~", fifo, true},
        {".~", held_alone, false},
        {".~", held_read, posix},
        {".~", held_delete, posix},
        {".~", held_all, posix},
        {".sys.~", folder, false},
        {".sys.~", read_only_file, true},
        {".sys.~", link, true},
        {".sys.~", fifo, true},
        {".sys.~", held_alone, false},
        {".sys.~", held_delete, posix},
        // The aside is met only where the run moves its old place aside.
        {".sys.~~", folder, posix},
        {".sys.~~", read_only_file, true},
        {".sys.~~", link, true},
        {".sys.~~", fifo, true},
        {".sys.~~", held_alone, posix},
        {".sys.~~", held_read, posix},
        {".sys.~~", held_delete, posix},
        {".sys.~~", held_all, posix},
        {"", held_alone, posix},
        {"", held_read, posix},
        {"", held_delete, posix},
        {"", held_all, posix},
        {".sys", held_alone, posix},
        {".sys", held_read, posix},
        {".sys", held_delete, true},
        {".sys", held_all, true},
    };
    static request_check check;
    static char buf[request_buffer_size];
    const std::string outside = dir + "-outside";
    for (const auto &c : cases) {
        const std::string label = std::string(states[c.what]) + " at score.txt" + c.suffix;
        if (!posix && (c.what == link || c.what == dangling_link || c.what == fifo)) continue;
        const std::string at = name + c.suffix;
        intptr_t holder = -1;
        const auto stage = [&] {
            fresh_dir(dir);
            fresh_dir(outside);
            write_file(name, request);
            write_file(name + ".sys", "9");
            write_file(outside + "/target", "outside");
            switch (c.what) {
            case folder: std::filesystem::create_directory(at); break;
            case read_only_file:
                write_file(at, "left");
                make_read_only(at);
                break;
            case link: std::filesystem::create_symlink(outside + "/target", at); break;
            case dangling_link: std::filesystem::create_symlink(outside + "/none", at); break;
            case fifo: ASSERT_EQ(system(("mkfifo " + at).c_str()), 0); break;
            default:
                if (std::string(c.suffix).find('~') != std::string::npos) write_file(at, "left");
                holder = c.what == held_alone  ? hold_file(at)
                         : c.what == held_read ? hold_sharing_read(at)
                         : c.what == held_delete ? hold_sharing_delete(at)
                                                 : hold_sharing_all(at);
                ASSERT_NE(holder, -1) << label;
            }
        };
        stage();
        injected = fault();
        check_file(name, buf, sizeof buf, &check);
        let_go(holder);
        holder = -1;
        EXPECT_EQ(injected.changes, 0) << label;
        EXPECT_EQ(read_file(name), request) << label;
        EXPECT_EQ(read_file(name + ".sys"), "9") << label;
        stage();
        injected = fault();
        const run_result r = run(name);
        let_go(holder);
        holder = -1;
        EXPECT_EQ(r == run_done, c.updates) << label << ": the run " << (int)r;
        EXPECT_EQ(check.verdict == verdict_update, r == run_done) << label << ": the check";
        EXPECT_EQ(check.failure.step, files.failure.step) << label << " error " << check.failure.error;
        EXPECT_EQ(check.failure.held, files.failure.held) << label;
        EXPECT_EQ(check.waited_ms, files.waited_ms) << label;
        EXPECT_EQ(read_file(outside + "/target"), "outside") << label;
        // The guide's advice for what stays at one of the run's own names.
        const bool own_name = std::string(c.suffix).find('~') != std::string::npos;
        if (c.what == folder && !c.updates) {
            EXPECT_EQ(files.failure.error, (uint32_t)error_folder) << label;
            EXPECT_EQ(std::string(check_advice(&check, 0)).rfind("move away what has one of ranking.exe's own names", 0), 0u)
                << label << ": " << check_advice(&check, 0);
        }
        if (own_name && c.what >= held_alone && !c.updates) {
            EXPECT_TRUE(files.failure.held) << label;
            EXPECT_EQ(std::string(check_advice(&check, 0))
                          .rfind("close the program that holds the file under one of ranking.exe's own names", 0),
                      0u)
                << label << ": " << check_advice(&check, 0);
        }
        if (posix && std::string(c.suffix) == ".sys.~~") {
            EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(at))) << label << " stays";
        }
    }
    std::filesystem::remove_all(outside);
}

#ifdef _WIN32
// Names Windows holds in 255 UTF-16 units, but whose longest name (the old place's aside)
// takes more than 255 bytes of UTF-8, as Wine's Unix folders and Samba shares store it: refused before anything
// is written. One character less fits, and is updated.
TEST_F(FileOps, RunRefusesANameNoFileSystemCouldHold)
{
    const struct {
        const char *character;
        size_t count;  // the longest that fits: (count + 1) characters would pass 255 bytes
    } cases[] = {{"\xC3\xA9", 124}, {"\xE3\x81\x82", 82}};  // é, あ: 2 and 3 bytes of UTF-8
    // A folder of its own whose full path is short, wherever the clone lies: the names must
    // reach the last part's limit long before the full path's.
    char temp[MAX_PATH];
    const DWORD temp_len = GetTempPathA(sizeof temp, temp);
    ASSERT_TRUE(temp_len > 0 && temp_len < 100) << "no short temporary folder";
    const std::string short_dir = std::string(temp) + "rn" + std::to_string(GetCurrentProcessId());
    for (const auto &c : cases) {
        for (size_t n : {c.count, c.count + 1}) {
            fresh_dir(short_dir);
            std::string part;
            for (size_t i = 0; i < n; i++) part += c.character;
            const std::string name = short_dir + "/" + part;
            write_file(name, request);
            EXPECT_EQ(run(name), n == c.count ? run_done : run_untouched) << n;
            EXPECT_EQ(read_file(name), n == c.count ? new_list : request) << n;
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(short_dir, ignored);
}
#endif

// A request that is no regular file is refused at once: a folder, and (POSIX) a FIFO that
// no writer ever opens, which would otherwise hold the run in its open.
TEST_F(FileOps, RunRefusesARequestThatIsNoRegularFile)
{
    const std::string name = dir + "/score.txt";
    std::filesystem::create_directory(name);
    write_file(name + ".sys", "7");
    EXPECT_EQ(run(name), run_untouched);
#ifndef _WIN32
    std::filesystem::remove(name);
    ASSERT_EQ(system(("mkfifo " + name).c_str()), 0);
    EXPECT_EQ(run(name), run_untouched);
#endif
    EXPECT_EQ(read_file(name + ".sys"), "7");
}

// The requests the checks below hold the request check to: this file's, every careless
// host's, and every kept fuzz seed.
std::vector<std::string> requests_to_check()
{
    const std::string taro = entry_line_text(1, "Taro", "9000");
    std::vector<std::string> texts = {
        request,
        request_text("Low", "1", scored_rows({900, 800, 700, 600, 500, 400, 300, 200, 100, 50})),
        "\r\n500\r\n" + taro,
        "Bob\r\n\r\n" + taro,
        "New\r\n50\r\n" + taro + "2\x88\xCA\x81\x40Ken-100",
        "New\r\n50\r\n" + taro + "2\x88\xCA\x81\x40nodash\r\n",
        "New\r\n50\r\n" + taro + "Total\x81\x40one-1\r\n",
        new_list,
        "",
        "12",
        "Bob\r\n500",
        std::string("Bob\r\n5\0\r\n", 9),
        request_text(std::string(300, 'n'), std::string(40, '7'), scored_rows({5})),
    };
    for (const careless_case &c : careless_requests()) texts.push_back(c.request);
    for (const auto &e : std::filesystem::directory_iterator(FUZZ_SEEDS_DIR))
        texts.push_back(read_file(e.path().string()));
    return texts;
}

// check.exe request reads a file by the run's own reading and changes none of the user's
// files: on every request here its verdict is the run's (the same place and lines, or the
// same rule at the same byte); it writes nothing, creates, moves or removes only the run's
// own names, and leaves none of them behind.
TEST_F(FileOps, TheRequestCheckSaysWhatTheRunDoes)
{
    const std::string name = dir + "/score.txt";
    static request_check check;
    static ranking_read read;
    static char buf[request_buffer_size];
    for (const std::string &text : requests_to_check()) {
        const std::string label = text.substr(0, 30);
        fresh_dir(dir);
        write_file(name, text);
        write_file(name + ".sys", "9");
        injected = fault();
        check_file(name, buf, 3, &check);
        EXPECT_EQ(injected.changes, 0) << label;
        EXPECT_EQ(list_dir(dir), (std::set<std::string>{"score.txt", "score.txt.sys"})) << label;
        EXPECT_EQ(read_file(name), text) << label;
        EXPECT_EQ(read_file(name + ".sys"), "9") << label;

        const run_result r = run(name, 3, &read);
        EXPECT_EQ(check.read.stop, read.stop) << label;
        EXPECT_EQ(check.read.update.why.kind, read.update.why.kind) << label;
        EXPECT_EQ(check.verdict == verdict_update, r == run_done) << label;
        if (r == run_done) {
            EXPECT_EQ(read_file(name), std::string(check.read.update.output, check.read.update.output_len))
                << label;
            EXPECT_EQ(read_file(name + ".sys"), std::to_string(check.read.update.placed)) << label;
            continue;
        }
        EXPECT_EQ(check.read.update.why.at, read.update.why.at) << label;
        EXPECT_EQ(check.verdict >= verdict_header, r == run_refused) << label;
        EXPECT_EQ(r == run_untouched, read_file(name + ".sys") == "9") << label;
    }
}

// check.exe names a refusal where an editor shows it: the line from 1 (lines end at their
// LF, however the host ended them), the byte from 1 within that line, never a line past the
// last one, and a broken row at its own line rather than at a line passed over before it.
TEST_F(FileOps, TheRequestCheckCountsPositionsAsAnEditorDoes)
{
    const std::string mark = "\x88\xCA\x81\x40";
    struct position_case {
        const char *what;
        std::string text;
        check_verdict verdict;
        uint32_t line, column;
    } cases[] = {
        {"a lone CR in the score", "Eve\r\n25\r0\r\n", verdict_lone_cr, 2, 3},
        {"a lone CR in an LF-only row", "Eve\n250\n1" + mark + "A-1\n2" + mark + "B\r-2\n",
         verdict_lone_cr, 4, 7},
        {"a lost marker after LF-only rows", "Eve\n250\n1" + mark + "A-1\n2\x88\xCA  B-2\n",
         verdict_lost_marker, 4, 1},
        {"a broken row after a line passed over", "Eve\r\n250\r\njunk\r\n1" + mark + "Ab\r\n",
         verdict_broken_row, 4, 1},
        {"a broken last row without its line end", "Eve\n250\n1" + mark + "A-1\n2" + mark + "B",
         verdict_broken_row, 4, 1},
        {"a byte-order mark", "\xEF\xBB\xBF" "Eve\r\n250\r\n", verdict_utf8, 1, 1},
        {"a score line without its end", "Eve\r\n250", verdict_header, 2, 4},
        {"text but no row", "Eve\n250\n\nfooter\n", verdict_no_list, 4, 1},
    };
    const std::string name = dir + "/score.txt";
    static request_check check;
    static char buf[request_buffer_size];
    for (const position_case &c : cases) {
        fresh_dir(dir);
        write_file(name, c.text);
        check_file(name, buf, 3, &check);
        EXPECT_EQ(check.verdict, c.verdict) << c.what;
        EXPECT_EQ(check.line, c.line) << c.what;
        EXPECT_EQ(check.column, c.column) << c.what;
    }
}

// A file the check can't read is told by its cause, the one the run met: a name in quotes
// (the quotes are part of the name), a folder, no file at all.
TEST_F(FileOps, TheRequestCheckNamesTheCauseOfAnUnreadableFile)
{
    write_file(dir + "/score.txt", request);
    std::filesystem::create_directories(dir + "/a folder");
    struct cause_case {
        std::string name;
        check_verdict verdict;
        file_step step;
        uint32_t error;  // 0: any but the folder's
    } cases[] = {
        {"\"" + dir + "/score.txt\"", verdict_quoted, file_open_folder, 0},  // no folder '"files-...'
#ifdef _WIN32
        {"\"score.txt\"", verdict_quoted, file_create_new, 0},  // no name holds a quote
#else
        {"\"score.txt\"", verdict_quoted, file_open_request, 0},
#endif
        {dir + "/a folder", verdict_unreadable, file_open_request, error_folder},
        {dir + "/absent.txt", verdict_unreadable, file_open_request, 0},
    };
    static request_check check;
    static char buf[request_buffer_size];
    for (const cause_case &c : cases) {
        check_file(c.name, buf, sizeof buf, &check);
        EXPECT_EQ(check.verdict, c.verdict) << c.name;
        EXPECT_EQ(check.failure.step, c.step) << c.name;
        if (c.error) EXPECT_EQ(check.failure.error, c.error) << c.name;
        else EXPECT_NE(check.failure.error, (uint32_t)error_folder) << c.name;
    }
}

// The old rank file is judged by the run's own checks: a folder where it goes, and (on
// Windows) one held without delete sharing, stop the run and the check alike, with the same
// step and error; the check says so without waiting for the holder.
TEST_F(FileOps, TheRequestCheckJudgesTheOldPlaceAsTheRunDoes)
{
    const std::string name = dir + "/score.txt";
    static request_check check;
    static char buf[request_buffer_size];
    for (bool folder : {true, false}) {
#ifndef _WIN32
        if (!folder) continue;  // a POSIX program's hold never keeps a name from being removed
#endif
        fresh_dir(dir);
        write_file(name, request);
        intptr_t holder = -1;
        if (folder) {
            std::filesystem::create_directory(name + ".sys");
        } else {
            write_file(name + ".sys", "9");
            ASSERT_NE(holder = hold_file(name + ".sys"), -1);
        }
        check_file(name, buf, sizeof buf, &check);
        EXPECT_EQ(check.verdict, verdict_place) << folder;
        // A hold waited out as the run waits it out (the README's 3 s); a folder is none.
        uint32_t waited = 0;
        for (uint32_t pause : injected.pauses) waited += pause;
        EXPECT_EQ(waited, folder ? 0u : guide_budget_ms) << folder;
        EXPECT_EQ(check.waited_ms, waited) << folder;
        const file_failure seen = check.failure;
        EXPECT_EQ(seen.step, file_open_place) << folder;
        EXPECT_EQ(seen.held, !folder) << folder;
        if (folder) {
            EXPECT_EQ(seen.error, (uint32_t)error_folder);
        }
        injected = fault();
        injected.pauses.clear();
        if (!folder) {  // the run waits for the holder, then gives up the same way
            EXPECT_EQ(run(name), run_untouched);
            EXPECT_EQ(files.failure.step, seen.step);
            EXPECT_EQ(files.failure.held, 1);
        } else {
            EXPECT_EQ(run(name), run_untouched);
            EXPECT_EQ(files.failure.error, seen.error);
        }
        let_go(holder);
        EXPECT_EQ(read_file(name), request) << folder;
    }
}

// The words check.exe says for each step: one for every step, each its own, in both
// languages, and each the words of its own step (a step moved in the list keeps them).
TEST(CheckWords, NameEveryStepAndVerdictInBothLanguages)
{
    // Each step, verdict and rule in both languages (the start of its words and of its
    // advice): two swapped in either language turn a row red. check.exe's Japanese is
    // Shift_JIS (UTF-8 where the compiler can't convert it, clang); the rows are written here
    // in UTF-8.
    const auto starts = [](const char *text, const char *start, int japanese) {
        const std::string t = text;
        return t.rfind(start, 0) == 0 || (japanese && t.rfind(in_cp932(start), 0) == 0);
    };
    const struct {
        file_step step;
        const char *english, *japanese;
    } named[] = {
        {file_open_request, "opening the ranking file", "ランキングファイルを開く"},
        {file_read, "reading the ranking file", "ランキングファイルを読む"},
        {file_replace, "putting the new file in place of the old one", "新しいファイルをもとのファイルと置き換える"},
        {file_close, "closing the new file", "新しいファイルを閉じる"},
        {file_free_name, "removing the old place file", "古い順位ファイルを削除する"},
        {file_open_place, "opening the old place file to remove it", "古い順位ファイルを削除のために開く"},
        {file_sync_folder, "making the folder's names durable", "フォルダーの内容をディスクに確定する"},
        {file_open_leftover, "opening what has one of ranking.exe's own names", "ranking.exe 専用の名前を持つものを開く"},
        {file_remove_held, "removing the file left under one of ranking.exe's own names", "ranking.exe 専用の名前で残っているファイルを削除する"},
    };
    for (const auto &n : named) {
        EXPECT_STREQ(step_words(n.step, 0), n.english) << file_step_name(n.step);
        const std::string japanese = step_words(n.step, 1);
        EXPECT_TRUE(japanese == n.japanese || japanese == in_cp932(n.japanese)) << file_step_name(n.step);
    }
    const struct {
        check_verdict verdict;
        const char *words, *advice, *words_ja, *advice_ja;
    } verdicts[] = {
        {verdict_update, "the update would go through", "", "更新は成功します", ""},
        {verdict_name, "the file's name can't be used", "keep the ranking file's full path within @P",
         "このファイル名は使えません", "ランキングファイルのフルパスは @P 文字まで"},
        {verdict_quoted, "the file name is in quotes", "remove the quotes", "ファイル名が引用符で",
         "引用符を外してください"},
        {verdict_unreadable, "the ranking file can't be read", "name a plain file below 4 GiB",
         "ランキングファイルを読めません", "4 GiB 未満の、実在する通常のファイル"},
        {verdict_no_request, "the file holds no request", "write the new name and the new score",
         "リクエストがありません", "新しい名前と新しいスコアを"},
        {verdict_finished_list, "the file holds a list ranking.exe wrote already", "write the request",
         "ranking.exe が書き出した一覧のまま", "一覧の前にリクエスト"},
        {verdict_folder, "the ranking file's folder can't be opened", "check that the folder exists",
         "ランキングファイルのフォルダーを開けません", "フォルダーがあること"},
        {verdict_no_new_file, "no new file can be made beside", "keep the ranking file in a folder",
         "ランキングファイルと同じフォルダーに新しいファイルを作れません", "書き込めるフォルダー"},
        {verdict_place, "the old place file can't be removed", "close the program that holds the place",
         "古い順位ファイルを削除できません", "順位ファイルを使っているプログラム"},
        {verdict_replace, "the new list can't replace", "close the program that holds the ranking",
         "新しい一覧でランキングファイルを置き換えられません", "ランキングファイルを使っているプログラム"},
        {verdict_header, "a header line has no line end", "end the name line and the score line",
         "先頭 2 行のどちらかに行末がありません", "名前の行とスコアの行を"},
        {verdict_lone_cr, "a line holds a CR that ends no line", "write CR LF at the end of every line",
         "行の途中に CR があります", "どの行も CR LF で終えて"},
        {verdict_utf8, "this file is UTF-8", "this file is UTF-8: write it in Shift_JIS",
         "このファイルは UTF-8 です", "このファイルは UTF-8 です。Shift_JIS"},
        {verdict_broken_row, "a row of the list that can't be read whole", "write every row as",
         "一覧の行が途中で壊れています", "どの行も \"k位　名前-スコア\""},
        {verdict_lost_marker, "a row lost its ideographic space", "write the ideographic space (81 40)",
         "一覧の行から全角スペースが抜けています", "位と名前の間に全角スペース"},
        {verdict_no_list, "the list is missing", "the list is missing: for a first game",
         "一覧がありません。先頭 2 行", "一覧がありません。最初のゲーム"},
        {verdict_nul, "a NUL byte, with text after it", "write only the text",
         "NUL バイトの後ろにテキスト", "バッファー全体ではなく"},
        {verdict_no_score, "the score line is missing", "write the new score",
         "スコアの行がありません", "名前の次の行に新しいスコア"},
    };
    ASSERT_EQ(sizeof verdicts / sizeof verdicts[0], (size_t)verdict_count);
    for (const auto &v : verdicts) {
        EXPECT_TRUE(starts(verdict_words(v.verdict, 0), v.words, 0)) << v.words;
        EXPECT_TRUE(starts(verdict_advice(v.verdict, 0), v.advice, 0)) << v.advice;
        EXPECT_TRUE(starts(verdict_words(v.verdict, 1), v.words_ja, 1)) << v.words;
        EXPECT_TRUE(starts(verdict_advice(v.verdict, 1), v.advice_ja, 1)) << v.advice;
    }
    // The run's own refusals of a name, each by its code.
    const struct {
        uint32_t error;
        const char *words, *japanese;
    } rules[] = {
        {error_folder, "a folder has that name", "その名前のフォルダーがあります"},
        {error_leads_elsewhere, "it is a link that leads outside the folder", "フォルダーの外を指すリンク"},
        {error_linked_read_only, "it is read-only and has another name", "読み取り専用で、別の名前"},
        {error_not_a_file, "it is no plain file", "通常のファイルではありません"},
        {error_too_large, "it is 4 GiB or larger", "4 GiB 以上あります"},
    };
    for (const auto &r : rules) {
        EXPECT_TRUE(starts(rule_error_words(r.error, 0), r.words, 0)) << r.words;
        EXPECT_TRUE(starts(rule_error_words(r.error, 1), r.japanese, 1)) << r.words;
    }
    EXPECT_EQ(rule_error_words(error_too_large + 1, 0), nullptr);
    // A failure by one of those rules is told in its words, never as a system error's number.
    char report[512];
    const report_style style = {0, nullptr};
    failure_report({file_open_request, error_folder, 0}, 0, &style, report, sizeof report);
    EXPECT_EQ(std::string(report), "failed step: opening the ranking file: a folder has that name\n");
    failure_report({file_read, 5, 0}, 0, &style, report, sizeof report);
    EXPECT_EQ(std::string(report), "failed step: reading the ranking file (system error 5)\n");
    for (int japanese : {0, 1}) {
        std::set<std::string> seen;
        for (int s = file_none; s < file_step_count; s++) {
            // Steps no failure record names (the run takes them up, or they can't fail) share
            // "?"; every other has words of its own.
            const std::string words = step_words((file_step)s, japanese);
            if (words == "?") continue;
            EXPECT_TRUE(seen.insert(words).second) << file_step_name((file_step)s) << ": " << words;
        }
        for (int v = verdict_update; v < verdict_count; v++) {
            EXPECT_STRNE(verdict_words((check_verdict)v, japanese), "?");
            EXPECT_EQ(*verdict_advice((check_verdict)v, japanese) == 0, v == verdict_update);
        }
    }
}

}  // namespace
