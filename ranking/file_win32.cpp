// File primitives over Win32.
#include <windows.h>

#include <stdlib.h>

#include "file_api.h"

static os_file win_open_read(const char *name)
{
    HANDLE h = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, 0);
    return h == INVALID_HANDLE_VALUE ? no_file : (os_file)h;
}

static int win_size(os_file f, uint64_t *size)
{
    DWORD high = 0;
    DWORD low = GetFileSize((HANDLE)f, &high);
    // 0xFFFFFFFF is the query's failure value; the caller refuses that size anyway.
    *size = ((uint64_t)high << 32) | low;
    return 1;
}

static int win_read(os_file f, void *buf, uint32_t want, uint32_t *got)
{
    DWORD n = 0;
    if (!ReadFile((HANDLE)f, buf, want, &n, 0)) return 0;
    *got = n;
    return 1;
}

static os_file win_create_new(const char *name, int *exists)
{
    HANDLE h = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ, 0, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, 0);
    if (h != INVALID_HANDLE_VALUE) return (os_file)h;
    DWORD error = GetLastError();
    *exists = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
    return no_file;
}

static int win_write(os_file f, const void *buf, uint32_t want, uint32_t *put)
{
    DWORD n = 0;
    if (!WriteFile((HANDLE)f, buf, want, &n, 0)) return 0;
    *put = n;
    return 1;
}

static int win_sync(os_file f)
{
    return FlushFileBuffers((HANDLE)f) != 0;
}

static int win_close(os_file f)
{
    return CloseHandle((HANDLE)f) != 0;
}

static int win_replace(const char *from, const char *to)
{
    // Not ReplaceFileA: it does not replace in one step everywhere.
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

static int win_remove(const char *name)
{
    return DeleteFileA(name) != 0;
}

static void *win_alloc(size_t n)
{
    return calloc(n, 1);
}

static void win_release(void *p)
{
    free(p);
}

extern const file_api platform_files = {
    win_open_read, win_size,    win_read,   win_create_new, win_write, win_sync,
    win_close,     win_replace, win_remove, win_alloc,      win_release,
};
