/* SPDX-License-Identifier: MIT
   An example host for ranking.exe, in C for Windows: one ranking update after a game, as the
   guide (README.txt, section 3) tells it. Take what you need into your own game.

     host-example <launch word> <ranking file> <name> <score>

   A Unicode program throughout: its arguments, its own folder, the ranking file and the
   place file are UTF-16, as Windows keeps them, so any folder and any file name works (a
   game in "Gra Łódź" or "ゲーム 記録", on any system's code page). Only the request's text is
   code page 932, the ranking file's own.

   All of it under a named mutex, so that two copies of the game never update one ranking
   file at the same time:
   1. It looks at the ranking file first. A request left there (an earlier game whose update
      never ran, or failed) is run first, so that game keeps its place; the list is then the
      rows the file holds (none for a first game).
   2. It writes the request: the name converted to code page 932, the score, then the list.
   3. It deletes the old place file, named as ranking.exe names it, and checks that it is
      gone.
   4. It starts ranking.exe from its own folder and waits for it.
   5. It reads both files back: the place won and the ten rows, each split into its name and
      score.
   When the place file is missing after the run, the update failed. ranking.exe has waited
   out other programs' brief holds itself (3 seconds); the update is tried once more only
   when another program holds the ranking file still, and a cause that stays (a folder or a
   read-only file with the place file's name, a right you lack) is told at once. Then the list is put back
   into the ranking file, so the next game's update goes through. No buffer here can
   overflow, whatever the name's length or bytes: the name is cut to the 255 bytes a row
   holds, on a character boundary.

   Build: i686-w64-mingw32-gcc -municode -O2 -o host-example.exe host-example.c
   (or with Visual C++: cl host-example.c). It prints what it read back; exit code 0 when
   the update went through. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#define ROWS 10
#define NAME_MAX_BYTES 255 /* what a row's name holds */
#define TEXT_MAX 8192      /* a request: two header lines and ten rows of 255 bytes */
#define PATH_UNITS 32768   /* the longest path Windows takes, in UTF-16 units */

/* The format's two marks, in Shift_JIS: 位 after each row's number, and the ideographic
   space before each name. */
static const char rank_mark[] = "\x88\xCA", entry_marker[] = "\x81\x40";

/* A whole file, up to cap - 1 bytes, NUL-terminated; -1 when it can't be read. */
static long read_whole(const wchar_t *path, char *buf, long cap)
{
    HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, NULL,
                           OPEN_EXISTING, 0, NULL);
    DWORD got = 0;
    if (h == INVALID_HANDLE_VALUE) return -1;
    if (!ReadFile(h, buf, (DWORD)(cap - 1), &got, NULL)) got = 0;
    CloseHandle(h);
    buf[got] = 0;
    return (long)got;
}

static int write_whole(const wchar_t *path, const char *bytes, long len)
{
    HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    DWORD put = 0;
    int ok;
    if (h == INVALID_HANDLE_VALUE) return 0;
    ok = WriteFile(h, bytes, (DWORD)len, &put, NULL) && put == (DWORD)len;
    return CloseHandle(h) && ok; /* closed before ranking.exe starts */
}

/* The place file's name, as ranking.exe names it: the ranking file's name as the file
   system holds it, with ".sys" after it. Its long name (GetLongPathNameW: a short 8.3
   spelling such as "RANK~WAN.TXT" names ranking-scores.txt, whose place file is
   ranking-scores.txt.sys), and Windows drops a name's trailing spaces and dots ("score.txt "
   opens score.txt, whose place file is score.txt.sys), but not in the \\?\ form. 0 when it
   does not fit. */
static int place_name(const wchar_t *list, wchar_t *out, size_t cap)
{
    size_t n = GetLongPathNameW(list, out, (DWORD)cap);
    if (n == 0 || n >= cap) { /* no such file yet: its name as it is */
        n = wcslen(list);
        if (n >= cap) return 0;
        memcpy(out, list, (n + 1) * sizeof *out);
    }
    if (wcsncmp(out, L"\\\\?\\", 4) != 0)
        while (n > 0 && (out[n - 1] == L' ' || out[n - 1] == L'.')) n--;
    if (n + 5 > cap) return 0;
    memcpy(out + n, L".sys", 5 * sizeof *out);
    return 1;
}

/* What stops the old place file's deletion, or what kept the update from going through. */
enum cause { cause_none, cause_held, cause_folder, cause_read_only, cause_no_right, cause_other };

static const char *cause_words(enum cause c)
{
    switch (c) {
    case cause_none: break;
    case cause_held: return "another program holds the file (a virus scanner, an indexer?)";
    case cause_folder: return "a folder has the place file's name";
    case cause_read_only: return "the place file is read-only";
    case cause_no_right: return "you may not delete the place file";
    case cause_other: return "ranking.exe could not update it (check.exe update tells why)";
    }
    return "";
}

/* Deletes the old place file; cause_none when it is gone (or was never there). Another
   program may hold it for a moment: that alone is tried again, for up to 3 seconds. A cause
   that stays is told at once. */
static enum cause delete_old_place(const wchar_t *path)
{
    int tries;
    for (tries = 0; tries < 30; tries++) {
        DWORD error, attributes;
        if (DeleteFileW(path)) return cause_none;
        error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return cause_none;
        attributes = GetFileAttributesW(path);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return cause_folder;
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
            return cause_read_only;
        /* A sharing violation is a holder. An access denial is one only while another handle
           is open (a deletion it keeps pending): then an open for deleting that shares
           nothing meets a sharing violation; without one, it is a right you lack. */
        if (error == ERROR_ACCESS_DENIED) {
            HANDLE h = CreateFileW(path, DELETE, 0, NULL, OPEN_EXISTING, 0, NULL);
            if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
            else if (GetLastError() != ERROR_SHARING_VIOLATION) return cause_no_right;
        } else if (error != ERROR_SHARING_VIOLATION) {
            return cause_other;
        }
        Sleep(100);
    }
    return cause_held;
}

/* Whether another program holds the file now: an open that shares nothing is refused. */
static int held_now(const wchar_t *path)
{
    HANDLE h = CreateFileW(path, GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
    if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
    CloseHandle(h);
    return 0;
}

/* Whether the byte is the first of a double-byte character in code page 932. */
static int is_lead_byte(unsigned char c)
{
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

/* Text (UTF-16, as a keyboard gives it) in code page 932, the file's, into out (cap bytes),
   made safe to write as one line of a request:
   - a character 932 lacks (𠮷, é, €, an emoji) becomes "?", never a look-alike (no best
     fit: "ż" would become "z", another player's name): the return value says so, and you
     may refuse such a name instead;
   - a control character (a CR or an LF would end the line) becomes a space;
   - the text is cut to cap - 2 bytes, never inside a double-byte character;
   - a trailing "-" is dropped: a name ending in "-" reads back with another split;
   - a text that begins as a written row (digits, then 位) gets a space in front: else the
     whole file would read as a finished list, and no update would ever go through.
   Returns 0 when a character was replaced by "?". */
static int line_in_cp932(const wchar_t *text, char *out, int cap)
{
    BOOL lost = FALSE;
    char *all;
    int n = WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, text, -1, NULL, 0, NULL, NULL);
    int i, len = 0, digits = 0;
    out[0] = 0;
    if (n <= 0 || !(all = (char *)malloc((size_t)n))) return 0;
    WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, text, -1, all, n, NULL, &lost);
    for (i = 0; all[i];) {
        const int width = is_lead_byte((unsigned char)all[i]) && all[i + 1] ? 2 : 1;
        if (len + width > cap - 2) break; /* room for a space put in front, and the NUL */
        if (width == 1 && (unsigned char)all[i] < 0x20) all[i] = ' ';
        memcpy(out + len, all + i, (size_t)width);
        len += width;
        i += width;
    }
    free(all);
    out[len] = 0;
    while (len > 0 && out[len - 1] == '-') out[--len] = 0;
    while (digits < len && out[digits] >= '0' && out[digits] <= '9') digits++;
    if (digits > 0 && memcmp(out + digits, rank_mark, 2) == 0) {
        memmove(out + 1, out, (size_t)len + 1);
        out[0] = ' ';
    }
    return !lost;
}

/* Whether the line at p begins as ranking.exe writes a row: digits, 位 and the
   ideographic space. */
static int is_written_row(const char *p)
{
    const char *d = p;
    while (*d >= '0' && *d <= '9') d++;
    return d > p && memcmp(d, rank_mark, 2) == 0 && memcmp(d + 2, entry_marker, 2) == 0;
}

/* The rows of a list in text, into out (TEXT_MAX bytes): every line that begins as a
   written row, in order, at most ten; the lines of a request left in the file (its name,
   its score) are none. Returns its length. */
static long rows_of(const char *text, char *out)
{
    long len = 0;
    int rows = 0;
    const char *line = text;
    out[0] = 0;
    while (*line && rows < ROWS) {
        const char *end = strstr(line, "\r\n");
        const long n = end ? (long)(end - line) + 2 : (long)strlen(line);
        if (end && is_written_row(line) && len + n < TEXT_MAX) {
            memcpy(out + len, line, (size_t)n);
            len += n;
            rows++;
        }
        line += n;
    }
    out[len] = 0;
    return len;
}

/* ranking.exe from this program's own folder, on the ranking file: the command line is the
   launch word, one space, and the file's name, not quoted (the name is the rest of the
   line). Started by CreateProcessW: a host that uses CreateProcessA hands ranking.exe the
   name through the code page, and its best fit turns a character it lacks into another
   ("wynik żółw.txt" into "wynik zólw.txt": another file). Returns 0 when it can't start. */
static int run_ranking(const wchar_t *word, const wchar_t *list_path)
{
    static wchar_t exe[PATH_UNITS], command[2 * PATH_UNITS];
    STARTUPINFOW si;
    PROCESS_INFORMATION pi;
    wchar_t *slash;
    const DWORD n = GetModuleFileNameW(NULL, exe, PATH_UNITS - 16);
    if (n == 0 || n >= PATH_UNITS - 16) return 0;
    slash = wcsrchr(exe, L'\\');
    wcscpy(slash ? slash + 1 : exe, L"ranking.exe");
    if (_snwprintf(command, 2 * PATH_UNITS, L"\"%ls\" %ls %ls", exe, word, list_path) < 0) return 0;
    command[2 * PATH_UNITS - 1] = 0;
    memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    if (!CreateProcessW(exe, command, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) return 0;
    WaitForSingleObject(pi.hProcess, INFINITE);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return 1;
}

/* The request this run wrote, and the list it holds (for putting it back). */
static char request[TEXT_MAX], list[TEXT_MAX];
static long request_len, list_len;
static int runs;

/* One update: the request, the old place gone, ranking.exe, the place read back. Returns
   the place won (0 to 10), -1 when the update failed with the request still in the
   ranking file (*why: its cause), -2 when the new list was written but its place could
   not be. */
static int update_once(const wchar_t *word, const wchar_t *list_path, const wchar_t *place_path,
                       const char *name, const char *score, enum cause *why)
{
    static char back[TEXT_MAX];
    char place[16];
    long n;
    n = _snprintf(request, sizeof request, "%s\r\n%s\r\n%s", name, score, list);
    if (n < 0 || n >= (long)sizeof request || !write_whole(list_path, request, n)) {
        *why = cause_other;
        return -1;
    }
    request_len = n;
    *why = delete_old_place(place_path); /* else the old place could be read */
    if (*why != cause_none) return -1;
    runs++;
    if (!run_ranking(word, list_path)) {
        *why = cause_other;
        return -1;
    }
    /* A missing place file means the update failed, whatever the reason. Mostly the ranking
       file then still holds the request this program wrote; else ranking.exe wrote the new
       list and could not write its place. */
    if (read_whole(place_path, place, sizeof place) > 0) return atoi(place);
    *why = held_now(list_path) ? cause_held : cause_other;
    n = read_whole(list_path, back, sizeof back);
    return n == request_len && memcmp(back, request, (size_t)n) == 0 ? -1 : -2;
}

/* time.dll, where the game ships it beside this program: a worker thread idles in sleep
   while the main loop paces three frames, and then the one safe order to free the plug-in:
   the worker told to stop and waited for, and only then FreeLibrary. A free while a thread
   waits in the plug-in unloads the code that thread returns into, and the game crashes. */
typedef int(__stdcall *time_fn)(int, int, int, int);
static time_fn plugin_sleep;
static volatile LONG worker_stop;

static DWORD WINAPI worker(void *unused)
{
    (void)unused;
    while (!InterlockedCompareExchange(&worker_stop, 0, 0)) plugin_sleep(5, 0, 0, 0);
    return 0;
}

static void pace_then_free(void)
{
    static const int period[3] = {17, 17, 16};
    HMODULE plugin = LoadLibraryW(L"time.dll");
    time_fn asleep2;
    HANDLE thread;
    int frame;
    if (!plugin) return;
    plugin_sleep = (time_fn)(void *)GetProcAddress(plugin, "_sleep@16");
    asleep2 = (time_fn)(void *)GetProcAddress(plugin, "_asleep2@16");
    thread = plugin_sleep && asleep2 ? CreateThread(NULL, 0, worker, NULL, 0, NULL) : NULL;
    if (thread) {
        asleep2(-1, 0, 0, 0);
        for (frame = 0; frame < 3; frame++) asleep2(period[frame], 0, 0, 0);
        InterlockedExchange(&worker_stop, 1);
        WaitForSingleObject(thread, INFINITE); /* no thread waits in the plug-in now */
        CloseHandle(thread);
    }
    FreeLibrary(plugin);
}

/* Splits one row of the written list ("k位　name-score" and CR LF) into its name and score,
   as ranking.exe reads it back: at the first "-" after which the rest is a plain number (an
   optional sign, then digits), else at a "-" that ends the line (an empty score), else at
   the first "-". Returns the start of the next row, or NULL. */
static const char *split_row(const char *row, char *name, int name_cap, char *score, int score_cap)
{
    const char *marker = strstr(row, entry_marker), *end, *first = NULL, *split = NULL, *d;
    int n;
    if (!marker) return NULL;
    row = marker + 2;
    end = strstr(row, "\r\n");
    if (!end) return NULL;
    for (d = row; d < end && !split; d++) {
        const char *p = d + 1;
        if (*d != '-') continue;
        if (!first) first = d;
        if (p < end && (*p == '+' || *p == '-')) p++;
        if (p == end) continue;
        while (p < end && *p >= '0' && *p <= '9') p++;
        if (p == end) split = d;
    }
    if (!split) split = end > row && end[-1] == '-' ? end - 1 : first;
    if (!split) return NULL;
    n = (int)(split - row);
    _snprintf(name, (size_t)name_cap, "%.*s", n < name_cap ? n : name_cap - 1, row);
    n = (int)(end - split - 1);
    _snprintf(score, (size_t)score_cap, "%.*s", n < score_cap ? n : score_cap - 1, split + 1);
    return end + 2;
}

int wmain(int argc, wchar_t **argv)
{
    static wchar_t place_path[PATH_UNITS];
    static char text[TEXT_MAX];
    char name[NAME_MAX_BYTES + 1], score[32], row_name[256], row_score[32];
    const char *row;
    int place = -1, k;
    enum cause why = cause_none;
    HANDLE lock;

    if (argc != 5) {
        fprintf(stderr, "usage: host-example <launch word> <ranking file> <name> <score>\n");
        return 2;
    }
    if (!place_name(argv[2], place_path, PATH_UNITS)) return 2;
    /* The name as the game has it (a keyboard gives UTF-16), in code page 932. */
    if (!line_in_cp932(argv[3], name, sizeof name))
        fprintf(stderr, "the name holds a character code page 932 lacks: written as \"?\"\n");
    line_in_cp932(argv[4], score, sizeof score);

    /* One update at a time for this ranking file, whichever copy of the game runs it: from
       looking at the file to reading it back. Without it two games write one file over each
       other: one entry is lost, and both are told they placed. */
    lock = CreateMutexW(NULL, FALSE, L"Local\\ranking-example-game");
    WaitForSingleObject(lock, INFINITE);
    /* A request left in the file (not empty, and not a list ranking.exe wrote) is an earlier
       game's: run it first, so that game keeps its place. If it can't be used, the rows it
       holds are the list. */
    if (read_whole(argv[2], text, sizeof text) > 0 && !is_written_row(text)) {
        runs++;
        if (run_ranking(argv[1], argv[2])) read_whole(argv[2], text, sizeof text);
    }
    list_len = rows_of(text, list);
    place = update_once(argv[1], argv[2], place_path, name, score, &why);
    if (place == -1 && why == cause_held) {
        /* Another program held a file longer than its wait: once more. */
        Sleep(1000);
        place = update_once(argv[1], argv[2], place_path, name, score, &why);
    }
    /* After a failure the list goes back into the file: the next game's update goes
       through. */
    if (place == -1 && request_len > 0) write_whole(argv[2], list, list_len);
    if (place >= 0) read_whole(argv[2], text, sizeof text);
    ReleaseMutex(lock);
    CloseHandle(lock);
    if (place == -1) {
        printf("the update failed after %d run%s of ranking.exe: %s; the ranking file holds its"
               " list as before\n",
               runs, runs == 1 ? "" : "s", cause_words(why));
        return 1;
    }
    pace_then_free();
    if (place == -2) printf("the list was updated, but its place could not be written\n");
    else printf("place: %d\n", place);
    for (row = text, k = 1; row && k <= ROWS; k++) {
        row = split_row(row, row_name, sizeof row_name, row_score, sizeof row_score);
        if (row) printf("%d: %s (%s)\n", k, row_name, row_score);
    }
    return place >= 0 ? 0 : 1;
}
