// SPDX-License-Identifier: MIT
// check.exe, for the game maker rather than the host: tells what an update would do with a
// ranking file, runs one and says why it failed, and measures how time.dll paces on this
// machine. A console program without the C runtime; everything here is private.
//   check.exe request <file>
//   check.exe update <launch word> <file>
//   check.exe pace [period] [frames]
// Exit code: 0 when the update would succeed, succeeded, or paced within 1 ms for 99% of the
// frames; 1 otherwise; 2 for a wrong command line.
#include <windows.h>

#include "check_request.h"
#include "rank_command.h"
#include "rank_text.h"

namespace {

int japanese;  // the user's interface language is Japanese

// The program's large buffers, allocated at the start: zero-filled data would otherwise be
// stored in the file itself.
struct check_memory {
    char request[request_buffer_size];
    request_check checked;
    char report[8192];
    WCHAR wide[8192];
};
check_memory *memory;

// Writes UTF-8 text: to a console through its own wide call, which shows it in any code page
// (Shift_JIS on a Japanese console); redirected, as UTF-8 bytes.
void say(const char *text)
{
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    const int len = (int)bounded_length(text, 1 << 20);
    DWORD mode, done;
    if (GetConsoleMode(out, &mode)) {
        WCHAR *wide = memory->wide;
        for (int at = 0; at < len;) {
            // Cut on a character's first byte, so no character is split between two calls.
            int n = len - at < 4096 ? len - at : 4096;
            while (at + n < len && ((unsigned char)text[at + n] & 0xC0) == 0x80) n--;
            int units = MultiByteToWideChar(CP_UTF8, 0, text + at, n, wide, 8192);
            WriteConsoleW(out, wide, (DWORD)units, &done, 0);
            at += n;
        }
    } else {
        WriteFile(out, text, (DWORD)len, &done, 0);
    }
}

// A line of text gathered in a buffer: strings, numbers, fixed-point numbers.
struct line_out {
    char text[512];
    size_t len;
};

void add(line_out *l, const char *s)
{
    while (*s && l->len < sizeof l->text - 1) l->text[l->len++] = *s++;
    l->text[l->len] = 0;
}

void add_number(line_out *l, uint64_t v)
{
    char digits[24];
    int n = 0;
    do digits[n++] = (char)('0' + v % 10);
    while ((v /= 10) && n < 24);
    while (n > 0 && l->len < sizeof l->text - 1) l->text[l->len++] = digits[--n];
    l->text[l->len] = 0;
}

// v with places decimals, rounded; v >= 0.
void add_fixed(line_out *l, double v, int places)
{
    uint64_t scale = 1;
    for (int i = 0; i < places; i++) scale *= 10;
    const uint64_t n = (uint64_t)(v * (double)scale + 0.5);
    add_number(l, n / scale);
    if (!places) return;
    add(l, ".");
    char digits[20];
    uint64_t f = n % scale;
    for (int i = places - 1; i >= 0; i--, f /= 10) digits[i] = (char)('0' + f % 10);
    digits[places] = 0;
    add(l, digits);
}

// The next space-separated word of s into word (cap bytes); returns what follows its one
// space, or null when there is no word.
const char *next_word(const char *s, char *word, size_t cap)
{
    if (!s || !*s) return 0;
    size_t n = 0;
    while (s[n] && s[n] != ' ') n++;
    if (n >= cap) return 0;
    for (size_t i = 0; i < n; i++) word[i] = s[i];
    word[n] = 0;
    return s[n] ? s + n + 1 : s + n;
}

int usage()
{
    say(japanese ? "使い方:\n"
                   "  check.exe request <ファイル名>         更新で何が起きるかを表示します（何も変えません）\n"
                   "  check.exe update <起動キーワード> <ファイル名>  実際に更新し、結果と失敗の理由を表示します\n"
                   "  check.exe pace [周期 ms] [フレーム数]   time.dll の待機の精度をこの PC で測ります\n"
                 : "usage:\n"
                   "  check.exe request <file>              tells what an update would do (changes nothing)\n"
                   "  check.exe update <launch word> <file> runs the update and tells its outcome, or why it failed\n"
                   "  check.exe pace [period ms] [frames]   measures how time.dll paces on this machine\n");
    return 2;
}

// Shift_JIS text as UTF-8, as a person reads it (names and lines hold the format's marks).
size_t shown_sjis(const char *sjis, char *out, size_t cap)
{
    WCHAR wide[rank_line_size];
    const int units = MultiByteToWideChar(932, 0, sjis, -1, wide, rank_line_size);
    const int bytes = units ? WideCharToMultiByte(CP_UTF8, 0, wide, -1, out, (int)cap, 0, 0) : 0;
    return bytes > 0 ? (size_t)bytes - 1 : 0;
}

int request_verb(const char *name)
{
    check_request(name, memory->request, sizeof memory->request, &memory->checked);
    check_report(name, &memory->checked, japanese, shown_sjis, memory->report, sizeof memory->report);
    say(memory->report);
    return memory->checked.verdict == verdict_update ? 0 : 1;
}

// A system error of a failed step, in words where it is a common one.
const char *error_words(uint32_t error)
{
    switch (error) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return japanese ? "ファイルをほかのプログラムが使っています" : "the file is held by another program";
    case ERROR_ACCESS_DENIED:
        return japanese ? "アクセスが拒否されました（読み取り専用のファイルやフォルダー、または権限がありません）"
                        : "access is denied (a read-only file or folder, or no right to it)";
    case ERROR_WRITE_PROTECT:
        return japanese ? "ディスクが書き込み禁止です" : "the disk is write-protected";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return japanese ? "ディスクがいっぱいです" : "the disk is full";
    case ERROR_FILE_NOT_FOUND:
        return japanese ? "ファイルがありません" : "the file does not exist";
    case ERROR_PATH_NOT_FOUND:
        return japanese ? "フォルダーがありません" : "the folder does not exist";
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_NAME:
        return japanese ? "名前がこのファイルシステムには長すぎるか、使えない文字を含みます"
                        : "the name is too long for this file system, or holds a character it can't";
    default:
        return 0;
    }
}

int update_verb(const char *command_text)
{
    char word[64];
    const char *rest = next_word(command_text, word, sizeof word);
    if (!rest || !*rest) return usage();
    line_out l = {};
    const char *name = command_file_name(command_text, launch_word);
    if (!name) {
        add(&l, japanese ? "起動キーワードがこの ranking.exe のもの（\"" : "the launch word is not this build's (\"");
        add(&l, launch_word);
        add(&l, japanese ? "\"）と違います。何も変わっていません。\n" : "\"): nothing changed\n");
        say(l.text);
        return 1;
    }
    const run_result r = run_ranking(command_text, launch_word, request_buffer_size);
    const file_failure failure = first_file_failure();
    if (r == run_done) {
        char rank_name[os_path_size];
        request_file place;
        char place_text[16] = "?";
        if (rank_file_name(name, rank_name) && open_request_file(rank_name, &place)) {
            size_t got = 0;
            if (read_request_file(&place, place_text, sizeof place_text - 1, &got)) place_text[got] = 0;
            close_request_file(&place);
        }
        add(&l, japanese ? "更新しました。順位: " : "updated: place ");
        add(&l, place_text);
        add(&l, "\n");
        say(l.text);
        return 0;
    }
    static const char *const outcomes_en[] = {
        "nothing changed", "refused: the list is as it was, the old rank file is gone",
        "the list could not be saved; no rank file is there",
        "the list was saved, but the rank file could not be written", ""};
    static const char *const outcomes_ja[] = {
        "何も変わっていません", "受け付けませんでした。一覧はもとのまま、古い順位ファイルは削除されています",
        "一覧を保存できませんでした。順位ファイルはありません",
        "一覧は保存しましたが、順位ファイルを書けませんでした", ""};
    add(&l, (japanese ? outcomes_ja : outcomes_en)[r]);
    add(&l, "\n");
    say(l.text);
    l = {};
    if (failure.step != file_none) {
        add(&l, japanese ? "失敗した手順: " : "failed step: ");
        add(&l, step_words(failure.step, japanese));
        add(&l, japanese ? "（システムのエラー " : " (system error ");
        add_number(&l, failure.error);
        add(&l, ")");
        if (const char *words = error_words(failure.error)) {
            add(&l, ": ");
            add(&l, words);
        }
        add(&l, "\n");
        say(l.text);
    } else {
        // Refused by the run's own rules: the request check tells which, and where.
        check_request(name, memory->request, sizeof memory->request, &memory->checked);
        check_report(name, &memory->checked, japanese, shown_sjis, memory->report,
                     sizeof memory->report);
        say(memory->report);
    }
    return 1;
}

double now_ms()
{
    static LARGE_INTEGER frequency;
    if (!frequency.QuadPart) QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return (double)t.QuadPart * 1000.0 / (double)frequency.QuadPart;
}

double thread_cpu_ms()
{
    FILETIME created, ended, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user);
    const uint64_t k = ((uint64_t)kernel.dwHighDateTime << 32) | kernel.dwLowDateTime;
    const uint64_t u = ((uint64_t)user.dwHighDateTime << 32) | user.dwLowDateTime;
    return (double)(k + u) / 10000.0;
}

double square_root(double x)
{
    if (x <= 0) return 0;
    double r = x > 1 ? x : 1;
    for (int i = 0; i < 60; i++) r = (r + x / r) / 2;
    return r;
}

// Parses a decimal number of 1 to 6 digits; 0 when it is none.
uint32_t small_number(const char *s)
{
    uint32_t v = 0;
    int n = 0;
    for (; *s >= '0' && *s <= '9' && n < 6; s++, n++) v = v * 10 + (uint32_t)(*s - '0');
    return *s || !n ? 0 : v;
}

typedef int(__stdcall *pace_fn)(int, int, int, int);
typedef HANDLE(WINAPI *create_timer_fn)(LPSECURITY_ATTRIBUTES, LPCWSTR, DWORD, DWORD);
typedef LONG(WINAPI *query_resolution_fn)(ULONG *, ULONG *, ULONG *);

// Whether this Windows gives the high-resolution timer that time.dll sleeps on, by the same
// test time.dll makes (made, and set once).
bool has_fine_timer()
{
    create_timer_fn create = (create_timer_fn)(void *)GetProcAddress(
        GetModuleHandleA("kernel32.dll"), "CreateWaitableTimerExW");
    if (!create) return false;
    HANDLE timer = create(0, 0, 0x00000002, TIMER_ALL_ACCESS);  // high resolution
    if (!timer) return false;
    LARGE_INTEGER due;
    due.QuadPart = -1;
    const bool set = SetWaitableTimer(timer, &due, 0, 0, 0, FALSE) != 0;
    CloseHandle(timer);
    return set;
}

int pace_verb(const char *args)
{
    char word[16];
    uint32_t period = 16, frames = 600;
    const char *rest = next_word(args, word, sizeof word);
    if (rest && !(period = small_number(word))) return usage();
    if (rest && next_word(rest, word, sizeof word) && !(frames = small_number(word))) return usage();
    if (period > 1000 || frames < 10) return usage();

    // time.dll from this program's own folder, never from the search path.
    char path[MAX_PATH + 16];
    DWORD n = GetModuleFileNameA(0, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return 1;
    const size_t folder = path_folder_length(path);
    lstrcpyA(path + folder, "time.dll");
    HMODULE dll = LoadLibraryA(path);
    pace_fn asleep2 = dll ? (pace_fn)(void *)GetProcAddress(dll, "_asleep2@16") : 0;
    if (!asleep2) {
        say(japanese ? "check.exe と同じフォルダーに time.dll がありません\n"
                     : "no time.dll beside check.exe\n");
        return 1;
    }
    double *periods = (double *)VirtualAlloc(0, frames * sizeof(double), MEM_COMMIT, PAGE_READWRITE);
    if (!periods) return 1;
    asleep2(-1, 0, 0, 0);
    const double first_start = now_ms();
    asleep2((int)period, 0, 0, 0);
    const double first_wait = now_ms() - first_start;
    double last = now_ms(), wait_cpu = 0;
    const double start = last;
    for (uint32_t f = 0; f < frames; f++) {
        const double until = now_ms() + 5;  // a frame's work
        while (now_ms() < until) {
        }
        const double cpu = thread_cpu_ms();
        asleep2((int)period, 0, 0, 0);
        wait_cpu += thread_cpu_ms() - cpu;
        const double t = now_ms();
        periods[f] = t - last;
        last = t;
    }
    const double wall = last - start;

    double sum = 0, var = 0;
    uint32_t within = 0;
    for (uint32_t f = 0; f < frames; f++) sum += periods[f];
    const double mean = sum / frames;
    for (uint32_t f = 0; f < frames; f++) var += (periods[f] - mean) * (periods[f] - mean);

    // Each frame's period to pace.csv beside check.exe, for a plot.
    lstrcpyA(path + folder, "pace.csv");
    HANDLE csv = CreateFileA(path, GENERIC_WRITE, 0, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
    DWORD done;
    if (csv != INVALID_HANDLE_VALUE) {
        WriteFile(csv, "frame,period_ms\r\n", 17, &done, 0);
        for (uint32_t f = 0; f < frames; f++) {
            line_out l = {};
            add_number(&l, f);
            add(&l, ",");
            add_fixed(&l, periods[f], 3);
            add(&l, "\r\n");
            WriteFile(csv, l.text, (DWORD)l.len, &done, 0);
        }
        CloseHandle(csv);
    }

    // |period - P| sorted, for the share within 1 ms and the 99th percentile.
    for (uint32_t f = 0; f < frames; f++) {
        double d = periods[f] - period;
        periods[f] = d < 0 ? -d : d;
        if (periods[f] <= 1.0) within++;
    }
    for (uint32_t i = 1; i < frames; i++)
        for (uint32_t j = i; j > 0 && periods[j - 1] > periods[j]; j--) {
            const double t = periods[j];
            periods[j] = periods[j - 1];
            periods[j - 1] = t;
        }
    const double p99 = periods[(frames - 1) * 99 / 100];
    const double share = 100.0 * within / frames;

    ULONG coarsest = 0, finest = 0, current = 0;
    query_resolution_fn query = (query_resolution_fn)(void *)GetProcAddress(
        GetModuleHandleA("ntdll.dll"), "NtQueryTimerResolution");
    const bool have_resolution = query && query(&coarsest, &finest, &current) == 0;

    line_out l = {};
    add(&l, "asleep2(");
    add_number(&l, period);
    add(&l, japanese ? ") を " : ") over ");
    add_number(&l, frames);
    add(&l, japanese ? " フレーム（各 5 ms の処理）\n" : " frames of 5 ms of work\n");
    say(l.text);
    const struct {
        const char *en, *ja;
        double value;
        int places;
        const char *unit_en, *unit_ja;
    } rows[] = {
        {"  mean period:            ", "  平均周期:               ", mean, 3, " ms\n", " ms\n"},
        {"  standard deviation:     ", "  標準偏差:               ", square_root(var / frames), 3, " ms\n", " ms\n"},
        {"  frames within 1 ms:     ", "  1 ms 以内のフレーム:    ", share, 1, " %\n", " %\n"},
        {"  99th percentile:        ", "  99 パーセンタイル:      ", p99, 3, " ms\n", " ms\n"},
        {"  processor time waiting: ", "  待機中の CPU 時間:      ", 100.0 * wait_cpu / wall, 1,
         " % of one core\n", " %（1 コアあたり）\n"},
        {"  first wait:             ", "  最初の待機:             ", first_wait, 1, " ms\n", " ms\n"},
    };
    for (const auto &row : rows) {
        l = {};
        add(&l, japanese ? row.ja : row.en);
        add_fixed(&l, row.value, row.places);
        add(&l, japanese ? row.unit_ja : row.unit_en);
        say(l.text);
    }
    l = {};
    add(&l, japanese ? "  待機の方法:             " : "  how time.dll sleeps:    ");
    const bool fine = has_fine_timer();
    const bool raised = have_resolution && current <= 10000;
    add(&l, fine ? (japanese ? "高分解能タイマー" : "a high-resolution timer")
        : raised ? (japanese ? "タイマー分解能を 1 ms に上げて Sleep" : "Sleep, the timer resolution raised to 1 ms")
                 : (japanese ? "どちらも使えません（Sleep のみ）" : "neither (Sleep alone)"));
    add(&l, "\n");
    say(l.text);
    if (have_resolution) {
        l = {};
        add(&l, japanese ? "  現在のタイマー分解能:   " : "  timer resolution now:   ");
        add_fixed(&l, current / 10000.0, 3);
        add(&l, " ms\n");
        say(l.text);
    }
    say(japanese ? "  各フレームの周期: pace.csv（check.exe と同じフォルダー）\n"
                 : "  each frame's period: pace.csv, beside check.exe\n");
    return share >= 99.0 ? 0 : 1;
}

}  // namespace

// The process entry (the link names it): the command line's verb, then its arguments.
extern "C" void __stdcall check_start(void)
{
    japanese = (GetUserDefaultUILanguage() & 0x3FF) == LANG_JAPANESE;
    memory = (check_memory *)VirtualAlloc(0, sizeof *memory, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!memory) ExitProcess(1);
    const char *args = skip_program_name(GetCommandLineA());
    char verb[16];
    const char *rest = next_word(args, verb, sizeof verb);
    int code = 2;
    if (!rest) {
        code = usage();
    } else if (lstrcmpA(verb, "request") == 0 && *rest) {
        code = request_verb(rest);
    } else if (lstrcmpA(verb, "update") == 0) {
        code = update_verb(rest);
    } else if (lstrcmpA(verb, "pace") == 0) {
        code = pace_verb(rest);
    } else {
        code = usage();
    }
    ExitProcess((UINT)code);
}
