/* SPDX-License-Identifier: MIT */
/* A Windows program that only reads a file, 64 KiB at a time, built as the updater is: the
   anchor for reading a large request under Wine. The file's name is the command text after
   the program's name and one word.   Usage: read_only WORD FILE */
#include <windows.h>

static char buf[65536];

void __stdcall read_only_start(void)
{
    const char *p = GetCommandLineA();
    /* The program's name (quoted by the bench), then the word, then the name. */
    if (*p == '"') {
        for (p++; *p && *p != '"'; p++) {
        }
        if (*p) p++;
    }
    while (*p == ' ') p++;
    while (*p && *p != ' ') p++;
    if (*p) p++;
    HANDLE f = CreateFileA(p, GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, 0);
    DWORD got = 0;
    if (f != INVALID_HANDLE_VALUE) {
        while (ReadFile(f, buf, sizeof buf, &got, 0) && got > 0) {
        }
        CloseHandle(f);
    }
    ExitProcess(0);
}
