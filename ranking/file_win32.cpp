// File primitives over Win32.
#include <windows.h>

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
    SetLastError(NO_ERROR);
    DWORD low = GetFileSize((HANDLE)f, &high);
    // 0xFFFFFFFF is also a valid low part: only the error code tells a failure.
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return 0;
    *size = ((uint64_t)high << 32) | low;
    return 1;
}

static int win_read(os_file f, void *buf, uint32_t want, uint32_t *got)
{
    DWORD n = 0;
    if (!ReadFile((HANDLE)f, buf, want > max_transfer ? max_transfer : want, &n, 0)) return 0;
    *got = n;
    return 1;
}

static os_file win_create_new(const char *name, int *exists)
{
    // Shared with no one: while it is open, no other run can open or remove it.
    HANDLE h = CreateFileA(name, GENERIC_WRITE, 0, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, 0);
    if (h != INVALID_HANDLE_VALUE) return (os_file)h;
    DWORD error = GetLastError();
    *exists = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
    return no_file;
}

static int win_lock(os_file)
{
    return 1;
}

static int win_match_mode(os_file, const char *)
{
    return 1;
}

static int win_write(os_file f, const void *buf, uint32_t want, uint32_t *put)
{
    DWORD n = 0;
    if (!WriteFile((HANDLE)f, buf, want > max_transfer ? max_transfer : want, &n, 0)) return 0;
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
    // Not ReplaceFileA: it does not replace in one step everywhere. Write-through makes the
    // move durable before it returns, the folder's entry included.
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

static int win_sync_folder(const char *)
{
    return 1;
}

static int win_remove(const char *name)
{
    if (DeleteFileA(name)) return 1;
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

static os_file win_open_leftover(const char *name)
{
    // Sharing deletion lets this run remove the file while it holds it, so no other file can
    // take the name between the examination and the removal.
    HANDLE h = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, 0,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0);
    return h == INVALID_HANDLE_VALUE ? no_file : (os_file)h;
}

static int64_t seconds_of(FILETIME t)
{
    // 100-nanosecond steps since 1601.
    return (int64_t)((((uint64_t)t.dwHighDateTime << 32) | t.dwLowDateTime) / 10000000u);
}

static int win_modified(os_file f, int64_t *seconds)
{
    FILETIME written;
    if (!GetFileTime((HANDLE)f, 0, 0, &written)) return 0;
    *seconds = seconds_of(written);
    return 1;
}

static int win_clock(int64_t *seconds)
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    *seconds = seconds_of(now);
    return 1;
}

static int win_remove_examined(const char *name, os_file)
{
    // Fails while any other handle to the file is open without sharing deletion.
    return DeleteFileA(name) != 0;
}

static void *win_alloc(size_t n)
{
    return VirtualAlloc(0, n, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

static void win_release(void *p, size_t)
{
    VirtualFree(p, 0, MEM_RELEASE);
}

extern const file_api platform_files = {
    win_open_read,     win_size,         win_read,         win_create_new,
    win_lock,          win_match_mode,   win_write,        win_sync,
    win_close,         win_replace,      win_sync_folder,  win_remove,
    win_open_leftover, win_modified,     win_clock,        win_remove_examined,
    win_alloc,         win_release,  0,
};
