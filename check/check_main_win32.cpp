// SPDX-License-Identifier: MIT
// check.exe, for the game maker rather than the host: tells what an update would do with a
// ranking file, runs one and says why it failed, and measures how time.dll paces on this
// machine. A console program without the C runtime; everything here is private. Its words,
// like its reports, are Shift_JIS (code page 932).
//   check.exe request <file>
//   check.exe update <launch word> <file>
//   check.exe pace [period ms, or periods such as 17,17,16] [frames]
// Exit code: 0 when the update would succeed, succeeded, or paced within 1 ms for 99% of the
// frames; 1 otherwise, and when its own output or pace.csv could not be written; 2 for a
// wrong command line.
#include <windows.h>

#include "check_request.h"
#include "command_line.h"
#include "launch_word.h"
#include "high_resolution_timer.h"
#include "rank_command.h"
#include "rank_text.h"

// What pace takes, written once: the code reads the numbers, its usage and advice the same
// text (a macro, so that both are the one literal).
#define PACE_PERIOD_MAX 1000
#define PACE_PERIODS_MAX 8
#define PACE_FRAMES_MIN 10
#define PACE_FRAMES_MAX 100000
#define PACE_DEFAULT_PERIOD 16
#define PACE_DEFAULT_FRAMES 600
#define NUMBER_TEXT_OF(n) #n
#define NUMBER_TEXT(n) NUMBER_TEXT_OF(n)

namespace {

int japanese;       // the user's interface language is Japanese
int output_failed;  // a write of the program's own output failed

// The program's large buffers, allocated at the start: zero-filled data would otherwise be
// stored in the file itself.
struct check_memory {
    char request[request_buffer_size];
    request_check checked;
    char report[8192];
    WCHAR wide[4096 + 2];
    char bytes[3 * 4096 + 8];
    char command[command_line_size];
};
check_memory *memory;

// Writes text of code_page, a line at a time. To a console through its wide call, which
// shows it whatever the console's code page; redirected (a file, a pipe), in the code page a
// console's reader shows (the console's where there is one, else the system's), each line
// ended by CR LF, so that type, more and Notepad all read it. A write that fails is
// remembered for the exit code.
void say_in(UINT code_page, const char *text)
{
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode, done = 0;
    const int console = GetConsoleMode(out, &mode);
    const UINT shown = GetConsoleOutputCP() ? GetConsoleOutputCP() : GetACP();
    for (int at = 0, len = lstrlenA(text); at < len;) {
        int n = 0;
        while (at + n < len && text[at + n] != '\n' && n < 4000) n++;
        const int line_end = at + n < len;  // the LF, or a long line's cut
        int units = MultiByteToWideChar(code_page, 0, text + at, n, memory->wide, 4096);
        if (line_end && text[at + n] == '\n') {
            if (!console) memory->wide[units++] = '\r';
            memory->wide[units++] = '\n';
            n++;
        }
        int ok;
        if (console) {
            ok = WriteConsoleW(out, memory->wide, (DWORD)units, &done, 0) && done == (DWORD)units;
        } else {
            const int bytes = WideCharToMultiByte(shown, 0, memory->wide, units, memory->bytes,
                                                  (int)sizeof memory->bytes, 0, 0);
            ok = WriteFile(out, memory->bytes, (DWORD)bytes, &done, 0) && done == (DWORD)bytes;
        }
        if (!ok) output_failed = 1;
        at += n;
    }
}

// check's own words and reports; and a name as the host passed it (UTF-8, as the command
// line was read).
void say(const char *text)
{
    say_in(932, text);
}
void say_name(const char *name)
{
    say_in(CP_UTF8, name);
}

// Says a text of both languages (see in_language) in the user's.
void say2(const char *texts)
{
    say(in_language(texts, japanese));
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

void add_number(line_out *l, uint32_t v)
{
    char digits[count_digits_size];
    format_count(v, digits);
    add(l, digits);
}

// v with places decimals, rounded; 0 <= v < 2e6.
void add_fixed(line_out *l, double v, int places)
{
    uint32_t scale = 1;
    for (int i = 0; i < places; i++) scale *= 10;
    const uint32_t n = (uint32_t)(v * scale + 0.5);
    add_number(l, n / scale);
    if (!places) return;
    char digits[12] = ".";
    uint32_t f = n % scale;
    for (int i = places; i > 0; i--, f /= 10) digits[i] = (char)('0' + f % 10);
    digits[places + 1] = 0;
    add(l, digits);
}

// Pads l with spaces to column width, a double-byte character taking two columns, as a
// console shows it.
void pad_to(line_out *l, size_t width)
{
    size_t columns = 0;
    for (size_t i = 0; i < l->len; i++, columns++)
        if (is_sjis_lead((unsigned char)l->text[i])) i++, columns++;
    while (columns++ < width && l->len < sizeof l->text - 1) l->text[l->len++] = ' ';
    l->text[l->len] = 0;
}

// The next space-separated word of s into word (cap bytes); returns what follows its one
// space, or null when there is no word (or it is longer than cap allows).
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
    say2("usage:\n"
         "  check.exe request <file>\n"
         "      tells what an update would do (changes nothing)\n"
         "  check.exe update <launch word> <file>\n"
         "      runs the update and tells its outcome, or why it failed\n"
         "  check.exe pace [period in ms, or periods such as 17,17,16] [frames]\n"
         "      measures how time.dll paces on this machine: periods of 1 to " NUMBER_TEXT(PACE_PERIOD_MAX) " ms,\n"
         "      up to " NUMBER_TEXT(PACE_PERIODS_MAX) " of them, " NUMBER_TEXT(PACE_FRAMES_MIN) " to " NUMBER_TEXT(PACE_FRAMES_MAX)
         " frames (" NUMBER_TEXT(PACE_DEFAULT_PERIOD) " ms and " NUMBER_TEXT(PACE_DEFAULT_FRAMES) " frames by default)\n\0"
         "使い方:\n"
         "  check.exe request <ファイル名>\n"
         "      更新で何が起きるかを表示します（何も変えません）\n"
         "  check.exe update <起動キーワード> <ファイル名>\n"
         "      実際に更新し、結果か失敗の理由を表示します\n"
         "  check.exe pace [周期 ms、または 17,17,16 のような並び] [フレーム数]\n"
         "      time.dll の待機の精度をこの PC で測ります。周期は 1〜" NUMBER_TEXT(PACE_PERIOD_MAX) " ms で\n"
         "      " NUMBER_TEXT(PACE_PERIODS_MAX) " 個まで、フレーム数は " NUMBER_TEXT(PACE_FRAMES_MIN) "〜" NUMBER_TEXT(PACE_FRAMES_MAX)
         "（既定は " NUMBER_TEXT(PACE_DEFAULT_PERIOD) " ms、" NUMBER_TEXT(PACE_DEFAULT_FRAMES) " フレーム）\n");
    return 2;
}

// A system error of a failed step, in words where it is a common one.
const char *system_error_words(uint32_t error, int ja)
{
    switch (error) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return in_language("the file is held by another program\0"
                           "ファイルをほかのプログラムが使っています", ja);
    case ERROR_ACCESS_DENIED:
        return in_language("access is denied (a read-only file or folder, or no right to it)\0"
                           "アクセスが拒否されました（読み取り専用のファイルやフォルダー、または権限がありません）", ja);
    case ERROR_WRITE_PROTECT:
        return in_language("the disk is write-protected\0" "ディスクが書き込み禁止です", ja);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return in_language("the disk is full\0" "ディスクがいっぱいです", ja);
    case ERROR_FILE_NOT_FOUND:
        return in_language("the file does not exist\0" "ファイルがありません", ja);
    case ERROR_PATH_NOT_FOUND:
        return in_language("the folder does not exist\0" "フォルダーがありません", ja);
    case ERROR_FILENAME_EXCED_RANGE:
        return in_language("the name is too long for this file system\0"
                           "名前がこのファイルシステムには長すぎます", ja);
    case ERROR_INVALID_NAME:
        return in_language("the name holds a character this file system can't take\0"
                           "名前にこのファイルシステムで使えない文字があります", ja);
    default:
        return 0;
    }
}

// "file: <name>" as the host passed it, then the report.
void say_report(const char *name)
{
    say2("file: \0" "ファイル: ");
    say_name(name);
    say("\n");
    say(memory->report);
}

// Where the file open as h really is, in UTF-8 into where (empty when the system can't say):
// under Program Files a program without a manifest writes into the user's VirtualStore.
void final_path_of(HANDLE h, char *where, int cap)
{
    typedef DWORD(WINAPI * final_path_fn)(HANDLE, LPWSTR, DWORD, DWORD);
    const final_path_fn final_path = (final_path_fn)(void *)GetProcAddress(
        GetModuleHandleA("kernel32.dll"), "GetFinalPathNameByHandleW");
    WCHAR wide[2 * MAX_PATH];
    const DWORD n = final_path ? final_path(h, wide, 2 * MAX_PATH, 0) : 0;
    const int skip = n > 4 && wide[0] == '\\' && wide[2] == '?' ? 4 : 0;  // "\\?\"
    const int bytes = n && n < 2 * MAX_PATH
                          ? WideCharToMultiByte(CP_UTF8, 0, wide + skip, (int)n - skip, where, cap - 1, 0, 0)
                          : 0;
    where[bytes > 0 ? bytes : 0] = 0;
}

int request_verb(const char *name)
{
    request_check &c = memory->checked;
    check_request(0, name, memory->request, sizeof memory->request, &c);
    const report_style s = {japanese, system_error_words};
    check_report(&c, &s, memory->report, sizeof memory->report);
    say_report(name);
    // How a link was told, where the system gives the folder no final path: by the name as
    // it opens alone, as the run does.
    file_run files = start_file_run(0, 0);
    const os_file folder = c.verdict == verdict_update || c.verdict == verdict_place
                               ? open_folder_of(&files, name) : no_file;
    char where[3 * 2 * MAX_PATH];
    if (folder != no_file) {
        final_path_of((HANDLE)folder, where, sizeof where);
        if (!*where)
            say2("the system gives this folder no final path: links were told by the name as it\n"
                 "opens (itself, and no link), as ranking.exe tells them\n\0"
                 "このフォルダーの最終パスをシステムが返さないので、リンクかどうかは名前を開いた\n"
                 "とおり（それ自身で、リンクでない）で判断しました。ranking.exe も同じです\n");
        close_folder(&files, folder);
    }
    return c.verdict == verdict_update ? 0 : 1;
}

// What a run that did not finish left, by its name (-Wswitch holds each to its words).
const char *outcome_pair(run_result r)
{
    switch (r) {
    case run_untouched:
        return "nothing changed\n\0" "何も変わっていません\n";
    case run_refused:
        return "refused: the list is as it was, the old place file is gone\n\0"
               "受け付けませんでした。一覧はもとのまま、古い順位ファイルは削除されています\n";
    case run_list_not_saved:
        return "the list could not be saved; no place file is there\n\0"
               "一覧を保存できませんでした。順位ファイルはありません\n";
    case run_place_not_saved:
        return "the list was saved, but the place file could not be written\n\0"
               "一覧は保存しましたが、順位ファイルを書けませんでした\n";
    case run_done: break;
    }
    return "\0";
}

int update_verb(const char *command_text)
{
    char word[64];
    const char *rest = next_word(command_text, word, sizeof word);
    if (!rest || !*rest) return usage();
    const char *name = command_file_name(command_text, launch_word);
    if (!name) {
        say2("the launch word is not this build's (\"\0"
             "起動キーワードがこの ranking.exe のもの（\"");
        say(launch_word);
        say2("\"): nothing changed\n\0" "\"）と違います。何も変わっていません。\n");
        return 1;
    }
    request_check &c = memory->checked;
    file_run files = start_file_run(0, holder_budget_ms);
    const run_result r = run_ranking(&files, command_text, launch_word, request_buffer_size, &c.read);
    c.failure = files.failure;
    const report_style s = {japanese, system_error_words};
    if (r == run_done) {
        // The place the run wrote, and its rank file named in full.
        char place[12];
        format_int(c.read.update.placed, place, sizeof place);
        say2("updated: place \0" "更新しました。順位: ");
        say(place);
        say2("\nplace file: \0" "\n順位ファイル: ");
        say_name(c.read.rank_name);
        say("\n");
        return 0;
    }
    say2(outcome_pair(r));
    if (c.failure.step != file_none) {
        failure_report(c.failure, files.waited_ms, &s, memory->report, sizeof memory->report);
        say(memory->report);
        return 1;
    }
    // Stopped by the run's own rules: the same words as the request check, where.
    c.verdict = verdict_of(name, &c.read, c.failure);
    c.offset = c.read.update.why.at;
    if (c.verdict >= verdict_header) find_position(0, name, memory->request, sizeof memory->request, &c);
    check_report(&c, &s, memory->report, sizeof memory->report);
    say_report(name);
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
    return ((double)kernel.dwLowDateTime + (double)user.dwLowDateTime +
            4294967296.0 * ((double)kernel.dwHighDateTime + (double)user.dwHighDateTime)) / 10000.0;
}

// A decimal number of 1 to 6 digits ending at stop (a NUL or the given byte) into *v; the
// byte after it, or null when it is none.
const char *small_number(const char *s, char stop, uint32_t *v)
{
    *v = 0;
    int n = 0;
    for (; *s >= '0' && *s <= '9' && n < 6; s++, n++) *v = *v * 10 + (uint32_t)(*s - '0');
    return n && (*s == 0 || *s == stop) ? s : 0;
}

// What pace measures: frames of 5 ms of work paced by asleep2 to periods taken in turn.
enum { work_ms = 5, most_periods = PACE_PERIODS_MAX };
struct pace_plan {
    uint32_t period[most_periods];
    uint32_t periods;
    uint32_t frames;
};

// The plan the command line asks for; 0, having said why, when it asks for none.
int plan_of(const char *args, pace_plan *p)
{
    *p = {{PACE_DEFAULT_PERIOD}, 1, PACE_DEFAULT_FRAMES};
    char word[64];
    const char *rest = next_word(args, word, sizeof word);
    const char *why = 0;
    if (rest) {
        p->periods = 0;
        for (const char *s = word; s && !why; p->periods++) {
            uint32_t *period = &p->period[p->periods];
            s = p->periods < most_periods ? small_number(s, ',', period) : 0;
            if (!s || *period < 1 || *period > PACE_PERIOD_MAX)
                why = "a period is a number of 1 to " NUMBER_TEXT(PACE_PERIOD_MAX) " ms, or up to "
                      NUMBER_TEXT(PACE_PERIODS_MAX) " of them such as 17,17,16\n\0"
                      "周期は 1〜" NUMBER_TEXT(PACE_PERIOD_MAX) " ms の数か、17,17,16 のように "
                      NUMBER_TEXT(PACE_PERIODS_MAX) " 個までの並びにしてください\n";
            s = s && *s == ',' ? s + 1 : 0;
        }
        const char *after = why ? 0 : next_word(rest, word, sizeof word);
        if (after && (!small_number(word, 0, &p->frames) || p->frames < PACE_FRAMES_MIN ||
                      p->frames > PACE_FRAMES_MAX))
            why = "frames must be " NUMBER_TEXT(PACE_FRAMES_MIN) " to " NUMBER_TEXT(PACE_FRAMES_MAX) "\n\0"
                  "フレーム数は " NUMBER_TEXT(PACE_FRAMES_MIN) "〜" NUMBER_TEXT(PACE_FRAMES_MAX) " にしてください\n";
        else if (after && *after)
            why = "too many words\n\0" "引数が多すぎます\n";
    }
    if (!why) return 1;
    say2(why);
    usage();
    return 0;
}

// The k-th smallest of v[0, n), in time linear on the average (Hoare's selection; v is
// reordered).
double kth_smallest(double *v, int n, int k)
{
    int lo = 0, hi = n - 1;
    while (lo < hi) {
        const double pivot = v[(lo + hi) / 2];
        int i = lo, j = hi;
        while (i <= j) {
            while (v[i] < pivot) i++;
            while (v[j] > pivot) j--;
            if (i <= j) {
                const double t = v[i];
                v[i++] = v[j];
                v[j--] = t;
            }
        }
        if (k <= j) {
            hi = j;
        } else if (k >= i) {
            lo = i;
        } else {
            break;
        }
    }
    return v[k];
}

typedef int(__stdcall *pace_fn)(int, int, int, int);

// What the frames measured: each one's period and its deviation from the period asked, the
// processor time of the waits, the wall time, and the first wait.
struct pace_run {
    double *period, *deviation;
    double wait_cpu, wall, first_wait;
};

void run_frames(pace_fn asleep2, const pace_plan *p, pace_run *r)
{
    asleep2(-1, 0, 0, 0);
    double last = now_ms();
    asleep2((int)p->period[0], 0, 0, 0);
    r->first_wait = now_ms() - last;
    last += r->first_wait;
    const double start = last;
    for (uint32_t f = 0; f < p->frames; f++) {
        const double until = now_ms() + (double)work_ms;  // a frame's work
        while (now_ms() < until) {
        }
        const double asked = p->period[(f + 1) % p->periods], cpu = thread_cpu_ms();
        asleep2((int)asked, 0, 0, 0);
        r->wait_cpu += thread_cpu_ms() - cpu;
        const double t = now_ms();
        r->period[f] = t - last;
        r->deviation[f] = r->period[f] > asked ? r->period[f] - asked : asked - r->period[f];
        last = t;
    }
    r->wall = last - start;
}

// Each frame's period to pace.csv, at path (beside check.exe, as the program sees it), and
// where it really went into where. Returns 0 when it can't.
int write_csv(const WCHAR *path, const pace_plan *p, const pace_run *r, char *where, int cap)
{
    HANDLE csv = CreateFileW(path, GENERIC_WRITE, 0, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
    if (csv == INVALID_HANDLE_VALUE) return 0;
    final_path_of(csv, where, cap);
    DWORD done;
    int ok = WriteFile(csv, "frame,period_ms,asked_ms\r\n", 26, &done, 0) && done == 26;
    for (uint32_t f = 0; ok && f < p->frames; f++) {
        line_out l = {};
        add_number(&l, f);
        add(&l, ",");
        add_fixed(&l, r->period[f], 3);
        add(&l, ",");
        add_number(&l, p->period[(f + 1) % p->periods]);
        add(&l, "\r\n");
        ok = WriteFile(csv, l.text, (DWORD)l.len, &done, 0) && done == l.len;
    }
    return CloseHandle(csv) && ok;
}

// One line of the pace report: its label padded to the values' column, then the value between
// the words before and after it (places < 0: the words alone).
void say_row(const char *label, const char *before, double value, int places, const char *unit)
{
    line_out l = {};
    add(&l, "  ");
    add(&l, label);
    pad_to(&l, 44);
    add(&l, before);
    if (places >= 0) add_fixed(&l, value, places);
    add(&l, unit);
    add(&l, "\n");
    say(l.text);
}

int pace_verb(const char *args)
{
    pace_plan p;
    if (!plan_of(args, &p)) return 2;
    // time.dll from this program's own folder, never from the search path, by its wide name:
    // a folder the code page can't show ("Gra Łódź" on a Japanese system) is found too.
    WCHAR path[MAX_PATH + 16];
    const DWORD n = GetModuleFileNameW(0, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return 1;
    DWORD folder = n;
    while (folder > 0 && path[folder - 1] != L'\\' && path[folder - 1] != L'/') folder--;
    lstrcpyW(path + folder, L"time.dll");
    HMODULE dll = LoadLibraryW(path);
    const DWORD load_error = GetLastError();
    pace_fn asleep2 = dll ? (pace_fn)(void *)GetProcAddress(dll, "_asleep2@16") : 0;
    pace_run r = {};
    r.period = (double *)VirtualAlloc(0, 2 * p.frames * sizeof(double), MEM_COMMIT, PAGE_READWRITE);
    if (!r.period) {
        say2("not enough memory for the frames\n\0" "フレームを記録するメモリが足りません\n");
        return 1;
    }
    if (!asleep2) {
        // Why, in words: no file, a file that is no 32-bit DLL (a 64-bit time.dll, a damaged
        // one), another DLL, or what the system says.
        const DWORD error = load_error;
        if (!dll && (error == ERROR_MOD_NOT_FOUND || error == ERROR_FILE_NOT_FOUND))
            say2("no time.dll beside check.exe\n\0"
                 "check.exe と同じフォルダーに time.dll がありません\n");
        else if (!dll && error == ERROR_BAD_EXE_FORMAT)
            say2("time.dll beside check.exe can't be loaded: it is no 32-bit DLL (a 64-bit one, or a\n"
                 "damaged file)\n\0"
                 "check.exe と同じフォルダーの time.dll を読み込めません。32 ビットの DLL ではありません\n"
                 "（64 ビット版か、壊れたファイル）\n");
        else if (dll)
            say2("time.dll beside check.exe is no timing plug-in: it has no _asleep2@16\n\0"
                 "check.exe と同じフォルダーの time.dll はこのプラグインではありません（_asleep2@16 がありません）\n");
        else {
            line_out l = {};
            add(&l, in_language("time.dll beside check.exe can't be loaded (system error \0"
                                "check.exe と同じフォルダーの time.dll を読み込めません（システムエラー ", japanese));
            add_number(&l, error);
            add(&l, in_language(")\n\0" "）\n", japanese));
            say(l.text);
        }
        return 1;
    }
    r.deviation = r.period + p.frames;
    run_frames(asleep2, &p, &r);
    // The one safe time to free the plug-in: no thread of this program waits in it (the
    // frames ran on this one). A free while a thread waits unloads the code it returns into.
    FreeLibrary(dll);

    // Each frame against the period asked of it: the deviation's mean and spread (of period -
    // asked: a steady 17,17,16 deviates little though its periods differ), and the largest.
    double sum = 0, asked = 0, var = 0, within = 0, largest = 0;
    for (uint32_t f = 0; f < p.frames; f++) {
        sum += r.period[f];
        asked += p.period[(f + 1) % p.periods];
        within += r.deviation[f] <= 1.0;
        if (r.deviation[f] > largest) largest = r.deviation[f];
    }
    const double mean = sum / p.frames, mean_off = (sum - asked) / p.frames;
    for (uint32_t f = 0; f < p.frames; f++) {
        const double off = r.period[f] - p.period[(f + 1) % p.periods] - mean_off;
        var += off * off;
    }
    lstrcpyW(path + folder, L"pace.csv");
    char where[3 * 2 * MAX_PATH];
    const int csv = write_csv(path, &p, &r, where, (int)sizeof where);
    const double share = 100.0 * within / p.frames;

    line_out l = {};
    add(&l, "asleep2(");
    for (uint32_t i = 0; i < p.periods; i++) {
        if (i) add(&l, ",");
        add_number(&l, p.period[i]);
    }
    add(&l, in_language(") over \0" ") を ", japanese));
    add_number(&l, p.frames);
    add(&l, in_language(" frames of 5 ms of work\n\0" " フレーム（各 5 ms の処理）\n", japanese));
    say(l.text);
    // The report's rows: each value beside its labels and units (of both languages) and its
    // decimals.
    const struct {
        const char *label, *before, *unit;
        double value;
        int places;
    } rows[] = {
        {"mean period:\0" "平均周期:", "\0", " ms\0" " ms", mean, 3},
        {"periods asked, on average:\0" "指定した周期の平均:", "\0", " ms\0" " ms", asked / p.frames, 3},
        {"standard deviation of period - asked:\0" "周期 - 指定 の標準偏差:", "\0", " ms\0" " ms",
         __builtin_sqrt(var / p.frames), 3},
        {"frames within 1 ms of the period:\0"
         "指定との差が 1 ms 以内のフレーム:", "\0", " %\0" " %", share, 1},
        {"99th percentile of |period - asked|:\0"
         "|周期 - 指定| の 99 パーセンタイル:", "\0", " ms\0" " ms",
         kth_smallest(r.deviation, (int)p.frames, (int)((p.frames - 1) * 99 / 100)), 3},
        {"largest |period - asked|:\0" "|周期 - 指定| の最大:", "\0", " ms\0" " ms", largest, 3},
        {"processor time waiting:\0"
         "待機中の CPU 時間:", "\0" "1 コアの ", " % of one core\0" " %", 100.0 * r.wait_cpu / r.wall, 1},
        {"first wait:\0" "最初の待機:", "\0", " ms\0" " ms", r.first_wait, 1},
    };
    const int ja = japanese;
    for (const auto &row : rows)
        say_row(in_language(row.label, ja), in_language(row.before, ja), row.value, row.places,
                in_language(row.unit, ja));
    HANDLE timer = make_high_resolution_timer();
    if (timer) CloseHandle(timer);
    typedef LONG(WINAPI * query_resolution_fn)(ULONG *, ULONG *, ULONG *);
    ULONG coarsest = 0, finest = 0, current = 0;
    query_resolution_fn query = (query_resolution_fn)(void *)GetProcAddress(
        GetModuleHandleA("ntdll.dll"), "NtQueryTimerResolution");
    const bool have_resolution = query && query(&coarsest, &finest, &current) == 0;
    const char *sleeps = timer ? "a high-resolution timer\0" "高分解能タイマー"
                         : have_resolution && current <= 10000
                             ? "Sleep, the timer resolution raised to 1 ms\0"
                               "タイマー分解能を 1 ms に上げて Sleep"
                             : "Sleep alone (neither of the two): waits spin their last 18 ms\0"
                               "Sleep のみ（どちらも使えません）。待機は最後の 18 ms をスピンします";
    say_row(in_language("how time.dll sleeps:\0" "time.dll の待機の方法:", ja), "", 0, -1,
            in_language(sleeps, ja));
    if (have_resolution)
        say_row(in_language("timer resolution now:\0"
                            "現在のタイマー分解能:", ja), "", current / 10000.0,
                3, " ms");
    for (uint32_t i = 0; i < p.periods; i++) {
        if (p.period[i] > 2) continue;
        say2("  note: at periods of 1 and 2 ms a wait spins at most half of itself\n\0"
             "  注意: 周期が 1 ms や 2 ms のとき、待機がスピンするのは半分までです\n");
        break;
    }
    for (uint32_t i = 0; i < p.periods; i++) {
        if (p.period[i] > work_ms) continue;
        say2("  note: a period no longer than the frames' 5 ms of work leaves nothing to wait\n\0"
             "  注意: 周期が各フレームの 5 ms の処理以下なので、待機する時間がありません\n");
        break;
    }
    if (csv && *where) {
        say2("  each frame's period: \0" "  各フレームの周期: ");
        say_name(where);
        say("\n");
    } else if (csv) {
        say2("  each frame's period: pace.csv, beside check.exe\n\0"
             "  各フレームの周期: pace.csv（check.exe と同じフォルダー）\n");
    } else if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) {
        // Something has the name and can't be replaced: a folder, or a file held or marked.
        say2("  pace.csv could not be written: something of that name beside check.exe (a folder,\n"
             "  or a file another program holds or that is read-only) can't be replaced\n\0"
             "  pace.csv を書けませんでした。check.exe と同じフォルダーにある同じ名前のもの（フォルダー、\n"
             "  ほかのプログラムが開いているか読み取り専用のファイル）を置き換えられません\n");
    } else
        say2("  pace.csv could not be written (check.exe's folder takes no new file)\n\0"
             "  pace.csv を書けませんでした（check.exe のフォルダーに書き込めません）\n");
    return csv && share >= 99.0 ? 0 : 1;
}

}  // namespace

// The process entry (the link names it): the command line's verb, then its arguments.
extern "C" void __stdcall check_start(void)
{
    japanese = (GetUserDefaultUILanguage() & 0x3FF) == LANG_JAPANESE;
    memory = (check_memory *)VirtualAlloc(0, sizeof *memory, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!memory) ExitProcess(1);
    if (!command_line_utf8(memory->command)) {
        say2("the command line holds a character that can't be had: half of a UTF-16 surrogate\n"
             "pair (the host's text is damaged); ranking.exe would not update\n\0"
             "コマンドラインに受け取れない文字があります（UTF-16 のサロゲートペアの片方だけで、\n"
             "ホストの文字列が壊れています）。ranking.exe は更新しません\n");
        ExitProcess(2);
    }
    const char *args = skip_program_name(memory->command);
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
    // Output that could not be written leaves a success untold: it is none.
    if (output_failed && code == 0) code = 1;
    ExitProcess((UINT)code);
}
