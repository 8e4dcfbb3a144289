/* SPDX-License-Identifier: MIT
   An example host for ranking.exe, in C for 32-bit Windows: one ranking update after a game,
   as the guide (README.txt, section 3) tells it. Take what you need into your own game.

     host-example <launch word> <ranking file> <name> <score>

   It writes the request (the name converted to code page 932, then the current list from
   the ranking file), deletes the old place file and checks that it is gone, starts
   ranking.exe from its own folder and waits for it, and reads both files back: the place
   won and the ten rows, each split into its name and score. All of it under a named mutex,
   so that two copies of the game never update one ranking file at the same time. When the
   place file is missing after a run, the update failed: it is tried again, twice, a second
   apart (another program, such as a virus scanner, may have held a file). After the last
   try the list is put back into the ranking file, so the next game's update goes through.
   No buffer here can overflow, whatever the name's length or bytes: the name is cut to the
   255 bytes a row holds, on a character boundary.

   Build: i686-w64-mingw32-gcc -O2 -o host-example.exe host-example.c
   (or with Visual C++: cl host-example.c). It prints what it read back; exit code 0 when
   the update went through. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define ROWS 10

/* The entry marker of the format, in Shift_JIS: the ideographic space before each name. */
static const char entry_marker[] = "\x81\x40";

/* A whole file, up to cap - 1 bytes, NUL-terminated; -1 when it can't be read. */
static long read_whole(const char *path, char *buf, long cap)
{
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, NULL,
                           OPEN_EXISTING, 0, NULL);
    DWORD got = 0;
    if (h == INVALID_HANDLE_VALUE) return -1;
    if (!ReadFile(h, buf, (DWORD)(cap - 1), &got, NULL)) got = 0;
    CloseHandle(h);
    buf[got] = 0;
    return (long)got;
}

static int write_whole(const char *path, const char *bytes, long len)
{
    HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    DWORD put = 0;
    int ok;
    if (h == INVALID_HANDLE_VALUE) return 0;
    ok = WriteFile(h, bytes, (DWORD)len, &put, NULL) && put == (DWORD)len;
    return CloseHandle(h) && ok; /* closed before ranking.exe starts */
}

/* Deletes the old place file; 1 when it is gone (or was never there). Another program may
   hold it for a moment (a virus scanner, an indexer): try again for up to 3 seconds. */
static int delete_old_place(const char *path)
{
    int tries;
    for (tries = 0; tries < 30; tries++) {
        if (DeleteFileA(path) || GetLastError() == ERROR_FILE_NOT_FOUND) return 1;
        Sleep(100);
    }
    return 0;
}

#define NAME_MAX_BYTES 255 /* what a row's name holds */

/* Whether the byte is the first of a double-byte character in code page 932. */
static int is_lead_byte(unsigned char c)
{
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

/* The player's name (UTF-16, as a keyboard gives it) in code page 932, the file's, into out
   (NAME_MAX_BYTES + 1 bytes), made safe to write as a request's first line:
   - a character 932 lacks (𠮷, é, €, an emoji) becomes "?": the return value says so, and
     you may refuse such a name instead;
   - a control character (a CR or an LF would end the line) becomes a space;
   - the name is cut to 255 bytes, never inside a double-byte character;
   - a trailing "-" is dropped: a name ending in "-" reads back with another split;
   - a name that begins as a written row (digits, then 位) gets a space in front: else the
     whole file would read as a finished list, and no update would ever go through.
   Returns 0 when a character was replaced by "?". */
static int name_in_cp932(const wchar_t *name, char *out)
{
    static const char rank_mark[] = "\x88\xCA";
    BOOL lost = FALSE;
    char *all;
    int n = WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, name, -1, NULL, 0, NULL, NULL);
    int i, len = 0, digits = 0;
    out[0] = 0;
    if (n <= 0 || !(all = (char *)malloc((size_t)n))) return 0;
    WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, name, -1, all, n, NULL, &lost);
    for (i = 0; all[i];) {
        const int width = is_lead_byte((unsigned char)all[i]) && all[i + 1] ? 2 : 1;
        if (len + width > NAME_MAX_BYTES - 1) break; /* room for a space put in front */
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

/* Puts the list that the request in the file holds (the lines after its two header lines)
   back into the ranking file: after an update that failed, the next one then goes through. */
static void restore_list(const char *list_path, const char *request)
{
    const char *rows = strstr(request, "\r\n");
    rows = rows ? strstr(rows + 2, "\r\n") : NULL;
    if (rows) write_whole(list_path, rows + 2, (long)strlen(rows + 2));
}

/* The request: the name and the score, each ended by CR LF, then the rows of the current
   list as ranking.exe last wrote them (nothing at all for a first game). */
static long make_request(char *out, long cap, const char *name, const char *score,
                         const char *list)
{
    int n = _snprintf(out, (size_t)cap, "%s\r\n%s\r\n%s", name, score, list);
    return n < 0 || n >= cap ? -1 : n;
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

/* One update: the request, ranking.exe, the place read back. Returns the place won (0 to
   10), -1 when the update failed with the request still in the ranking file, -2 when the
   new list was written but its place could not be. */
static char request[8192];
static long request_len;

static int update_once(const char *word, const char *list_path, const char *name,
                       const char *score)
{
    static char list[8192], command[2 * MAX_PATH];
    char place_path[MAX_PATH + 8], exe[MAX_PATH], place[16], *slash;
    STARTUPINFOA si;
    PROCESS_INFORMATION pi;
    long n;

    if (read_whole(list_path, list, sizeof list) < 0) list[0] = 0; /* a first game */
    n = make_request(request, sizeof request, name, score, list);
    if (n < 0 || !write_whole(list_path, request, n)) return -1;
    request_len = n;
    _snprintf(place_path, sizeof place_path, "%s.sys", list_path);
    if (!delete_old_place(place_path)) return -1; /* else the old place could be read */

    /* ranking.exe from this program's own folder; the command line is the launch word, one
       space, and the file's name, not quoted (the name is the rest of the line). */
    GetModuleFileNameA(NULL, exe, MAX_PATH);
    slash = strrchr(exe, '\\');
    strcpy(slash ? slash + 1 : exe, "ranking.exe");
    _snprintf(command, sizeof command, "\"%s\" %s %s", exe, word, list_path);
    memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    if (!CreateProcessA(exe, command, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) return -1;
    WaitForSingleObject(pi.hProcess, INFINITE);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);

    /* A missing place file means the update failed, whatever the reason. Mostly the ranking
       file then still holds the request this program wrote; else ranking.exe wrote the new
       list and could not write its place. */
    if (read_whole(place_path, place, sizeof place) > 0) return atoi(place);
    n = read_whole(list_path, list, sizeof list);
    return n == request_len && memcmp(list, request, (size_t)n) == 0 ? -1 : -2;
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
    HMODULE plugin = LoadLibraryA("time.dll");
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

int main(int argc, char **argv)
{
    char name[NAME_MAX_BYTES + 1], row_name[256], row_score[32];
    static char list[8192];
    wchar_t *wide;
    const char *row;
    int place = -1, tries, k, units;
    HANDLE lock;

    if (argc != 5) {
        fprintf(stderr, "usage: host-example <launch word> <ranking file> <name> <score>\n");
        return 2;
    }
    /* The name as the game has it (a keyboard gives UTF-16), then in code page 932. */
    units = MultiByteToWideChar(CP_ACP, 0, argv[3], -1, NULL, 0);
    if (units <= 0 || !(wide = (wchar_t *)malloc((size_t)units * sizeof *wide))) return 1;
    MultiByteToWideChar(CP_ACP, 0, argv[3], -1, wide, units);
    if (!name_in_cp932(wide, name))
        fprintf(stderr, "the name holds a character code page 932 lacks: written as \"?\"\n");
    free(wide);

    /* One update at a time for this ranking file, whichever copy of the game runs it: from
       writing the request to reading the files back. */
    lock = CreateMutexA(NULL, FALSE, "Local\\ranking-example-game");
    WaitForSingleObject(lock, INFINITE);
    for (tries = 0; tries < 3 && place == -1; tries++) {
        if (tries) {
            /* The request is still in the file: put back the list it holds, then try
               again. */
            restore_list(argv[2], request);
            Sleep(1000);
        }
        place = update_once(argv[1], argv[2], name, argv[4]);
    }
    if (place == -1 && request_len > 0) restore_list(argv[2], request);
    if (place >= 0) read_whole(argv[2], list, sizeof list);
    ReleaseMutex(lock);
    CloseHandle(lock);
    if (place == -1) {
        printf("the update failed: the ranking file holds its list as before\n");
        return 1;
    }
    pace_then_free();
    if (place == -2) printf("the list was updated, but its place could not be written\n");
    else printf("place: %d\n", place);
    for (row = list, k = 1; row && k <= ROWS; k++) {
        row = split_row(row, row_name, sizeof row_name, row_score, sizeof row_score);
        if (row) printf("%d: %s (%s)\n", k, row_name, row_score);
    }
    return place >= 0 ? 0 : 1;
}
