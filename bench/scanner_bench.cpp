// SPDX-License-Identifier: MIT
// Benchmark of the updater beside a program that holds the files it changes, run under Wine:
// a stand-in for a virus scanner, an indexer or a sync client, which watches the folder
// (ReadDirectoryChangesW) and opens each file that changes to read it, holding it for a
// while, with or without delete sharing. For holds of 30 ms to 1 s, 20 games each: the host
// writes the request, deletes the old rank file (trying again for a few seconds, as the
// guide says), starts ranking.exe and waits for it, and reads both files back. It prints how
// many games kept their result. Then, for one hold of the request that starts as the host
// has written it (500 ms, without and with delete sharing), how long after the hold's end
// the update ended.
//   Usage: scanner_bench WORD DIR
#include <windows.h>

#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench_request.h"
#include "spawn.h"
#include "win_clock.h"

namespace {

struct scanner {
    std::string folder;
    DWORD hold_ms;
    bool share_delete;
    volatile LONG stop;
};

// Watches the folder and holds each file that changed, one after another, until stopped.
DWORD WINAPI scan(void *context)
{
    scanner *s = static_cast<scanner *>(context);
    HANDLE dir = CreateFileA(s->folder.c_str(), FILE_LIST_DIRECTORY,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, 0);
    alignas(DWORD) char buf[16384];
    DWORD got = 0;
    while (!s->stop && ReadDirectoryChangesW(dir, buf, sizeof buf, FALSE,
                                             FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE |
                                                 FILE_NOTIFY_CHANGE_SIZE,
                                             &got, 0, 0)) {
        for (DWORD at = 0; got;) {
            const FILE_NOTIFY_INFORMATION *n = (const FILE_NOTIFY_INFORMATION *)(buf + at);
            if (n->Action == FILE_ACTION_ADDED || n->Action == FILE_ACTION_MODIFIED ||
                n->Action == FILE_ACTION_RENAMED_NEW_NAME) {
                std::wstring name(n->FileName, n->FileNameLength / sizeof(WCHAR));
                std::wstring path(s->folder.begin(), s->folder.end());
                path += L"\\" + name;
                HANDLE h = CreateFileW(path.c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE |
                                           (s->share_delete ? FILE_SHARE_DELETE : 0),
                                       0, OPEN_EXISTING, 0, 0);
                if (h != INVALID_HANDLE_VALUE) {
                    Sleep(s->hold_ms);
                    CloseHandle(h);
                }
            }
            if (!n->NextEntryOffset) break;
            at += n->NextEntryOffset;
        }
    }
    CloseHandle(dir);
    return 0;
}

void write_bytes(const std::string &path, const std::string &bytes)
{
    for (int tries = 0; tries < 300; tries++) {  // the host's own write meets the holder too
        HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, 0, CREATE_ALWAYS, 0, 0);
        if (h == INVALID_HANDLE_VALUE) {
            Sleep(10);
            continue;
        }
        DWORD done = 0;
        WriteFile(h, bytes.data(), (DWORD)bytes.size(), &done, 0);
        CloseHandle(h);
        return;
    }
}

std::string read_bytes(const std::string &path)
{
    for (int tries = 0; tries < 300; tries++) {
        HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE |
                                   FILE_SHARE_DELETE, 0, OPEN_EXISTING, 0, 0);
        if (h == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_NOT_FOUND) return "";
            Sleep(10);
            continue;
        }
        std::string bytes(4096, 0);
        DWORD got = 0;
        ReadFile(h, &bytes[0], (DWORD)bytes.size(), &got, 0);
        CloseHandle(h);
        bytes.resize(got);
        return bytes;
    }
    return "";
}

// Deletes the old rank file, trying again for up to 3 s while another program holds it.
bool delete_old_place(const std::string &path)
{
    for (int tries = 0; tries < 300; tries++) {
        if (DeleteFileA(path.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND) return true;
        Sleep(10);
    }
    return false;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: scanner_bench WORD DIR\n");
        return 2;
    }
    const std::string word = argv[1];
    char full[MAX_PATH];
    GetFullPathNameA((std::string(argv[2]) + "\\scanned").c_str(), MAX_PATH, full, 0);
    const std::string folder = full, list = folder + "\\score.txt", place = list + ".sys";
    CreateDirectoryA(folder.c_str(), 0);
    printf("games that kept their result (of 20), beside a program that holds each changed file\n");
    printf("  %-8s %-22s %s\n", "hold", "without delete sharing", "with delete sharing");
    for (DWORD hold : {30, 100, 500, 1000}) {
        int kept[2] = {0, 0};
        for (int share = 0; share < 2; share++) {
            scanner s = {folder, hold, share == 1, 0};
            HANDLE watcher = CreateThread(0, 0, scan, &s, 0, 0);
            Sleep(50);
            for (int game = 0; game < 20; game++) {
                const std::string score = std::to_string(925 - game);  // between rows 1 and 2
                write_bytes(list, "Newcomer\r\n" + score + "\r\n" + entry_lines());
                if (!delete_old_place(place)) continue;
                run_program("ranking.exe", folder, word + " " + list);
                kept[share] += read_bytes(place) == "2" &&
                               read_bytes(list).find("Newcomer-" + score) != std::string::npos;
                Sleep(hold + 50);  // the holder lets go of what the update changed
            }
            s.stop = 1;
            write_bytes(folder + "\\wake", "x");  // one more change, so the watcher sees stop
            WaitForSingleObject(watcher, 5000);
            CloseHandle(watcher);
        }
        printf("  %4lu ms  %2d of 20               %2d of 20\n", hold, kept[0], kept[1]);
    }
    for (int share = 0; share < 2; share++) {
        std::vector<double> after;
        for (int game = 0; game < 10; game++) {
            write_bytes(list, "Newcomer\r\n925\r\n" + entry_lines());
            DeleteFileA(place.c_str());
            HANDLE held = CreateFileA(list.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | (share ? FILE_SHARE_DELETE : 0),
                                      0, OPEN_EXISTING, 0, 0);
            const double start = now_ms();
            struct release {
                HANDLE h;
                static DWORD WINAPI later(void *c)
                {
                    Sleep(500);
                    CloseHandle(static_cast<release *>(c)->h);
                    return 0;
                }
            } r = {held};
            HANDLE t = CreateThread(0, 0, release::later, &r, 0, 0);
            run_program("ranking.exe", folder, word + " " + list);
            after.push_back(now_ms() - start - 500);
            WaitForSingleObject(t, INFINITE);
            CloseHandle(t);
        }
        std::sort(after.begin(), after.end());
        printf("one hold of 500 ms %s delete sharing: the update ended %.0f ms after it (median;"
               " worst %.0f)\n", share ? "with" : "without", after[after.size() / 2], after.back());
    }
    return 0;
}
