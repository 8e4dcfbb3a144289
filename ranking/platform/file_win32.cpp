// File primitives and name rules over Win32 (ANSI calls: names are bytes of the system's code
// page, as the host passes them).
#include <windows.h>

#include "file_api.h"

typedef DWORD(WINAPI *final_path_fn)(HANDLE, LPSTR, DWORD, DWORD);

// The last part of a path: what follows its folder.
static const char *last_part(const char *path)
{
    return path + path_folder_length(path);
}

// Whether the file open as h is known to the system under a last part other than name's:
// the name leads elsewhere. Wine shows a Unix symbolic link as the file it points to, and
// deletes or moves that file for the link; only the final name of an open handle (Windows
// Vista on; XP has no links to follow) tells there.
static int named_elsewhere(HANDLE h, const char *name)
{
    static final_path_fn final_path;
    static int looked_up;
    if (!looked_up) {
        final_path = (final_path_fn)(void *)GetProcAddress(GetModuleHandleA("kernel32.dll"),
                                                           "GetFinalPathNameByHandleA");
        looked_up = 1;
    }
    if (!final_path) return 0;
    char final[MAX_PATH * 2];
    DWORD n = final_path(h, final, sizeof final, 0);
    // A name too long to be given, or none, proves nothing either way.
    if (n == 0 || n >= sizeof final) return 0;
    return lstrcmpiA(last_part(final), last_part(name)) != 0;
}

// named_elsewhere for a name that is not open yet.
static int opens_elsewhere(const char *name)
{
    HANDLE h = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, 0);
    if (h == INVALID_HANDLE_VALUE) return 0;
    int elsewhere = named_elsewhere(h, name);
    CloseHandle(h);
    return elsewhere;
}

// Whether name is a link as Windows marks one: a reparse point.
static int is_marked_link(const char *name)
{
    DWORD attributes = GetFileAttributesA(name);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// h when it is open on a disk file; otherwise it is closed.
static os_file disk_file_only(HANDLE h)
{
    if (h == INVALID_HANDLE_VALUE) return no_file;
    if (GetFileType(h) == FILE_TYPE_DISK) return (os_file)h;
    CloseHandle(h);
    return no_file;
}

static os_file win_open_request(const char *name)
{
    return disk_file_only(CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, 0));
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
    if (!ReadFile((HANDLE)f, buf, want, &n, 0)) return 0;
    *got = n;
    return 1;
}

static os_file win_create_new(const char *name, int *exists)
{
    // Delete sharing alone: no other program can open the file while it is held, and its
    // holder can still move it into place before closing it.
    HANDLE h = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_DELETE, 0, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, 0);
    if (h != INVALID_HANDLE_VALUE) return (os_file)h;
    DWORD error = GetLastError();
    // A file whose deletion is pending still has its name, but refuses access instead.
    *exists = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
              (error == ERROR_ACCESS_DENIED && GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES);
    return no_file;
}

static int win_lock(os_file)
{
    return 1;
}

static int win_still_named(os_file, const char *)
{
    // No other program could open the file to move or remove it since it was created.
    return 1;
}

static int win_match_mode(os_file, const char *)
{
    return 1;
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

static int win_replace(const char *from, const char *to)
{
    // Not ReplaceFileA: it does not replace in one step everywhere. Write-through is
    // documented for a move done as a copy and a delete (to another volume, never the case
    // here): for a rename within the folder, the folder's sync that follows makes it durable.
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

static int win_close(os_file f)
{
    return CloseHandle((HANDLE)f) != 0;
}

static int win_sync_folder(const char *path)
{
    char folder[MAX_PATH + 2];
    size_t n = path_folder_length(path);
    if (n + 2 > sizeof folder) return 0;
    for (size_t i = 0; i < n; i++) folder[i] = path[i];
    // "." names the folder itself, for a bare name, "dir\" and a drive's "C:" alike.
    folder[n++] = '.';
    folder[n] = 0;
    // A folder opens only with backup semantics; flushing it writes its entries through.
    HANDLE h = CreateFileA(folder, GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, 0);
    if (h == INVALID_HANDLE_VALUE) return 1;  // no way given: the platform's own ordering
    int ok = FlushFileBuffers(h) != 0;
    DWORD error = GetLastError();
    CloseHandle(h);
    // File systems that can't flush a folder say so; that too leaves the platform's ordering.
    return ok || error == ERROR_INVALID_FUNCTION || error == ERROR_ACCESS_DENIED ||
           error == ERROR_NOT_SUPPORTED;
}

static remove_result win_remove(const char *name, const char *aside)
{
    DWORD attributes = GetFileAttributesA(name);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? absent : stuck;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return stuck;
    // A link is removed as a link, where Windows marks it as one (deleting it then never
    // touches what it points to); a name that leads elsewhere otherwise is left alone.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return DeleteFileA(name) ? removed : stuck;
    if (opens_elsewhere(name)) return stuck;
    // Moved aside first: deleting a file that another program holds with delete sharing
    // only marks it, and the name would stay taken, readable, until that program closes it.
    if (!MoveFileExA(name, aside, 0)) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return absent;
        // Taken, perhaps by an earlier aside whose deletion is still pending.
        return GetFileAttributesA(aside) != INVALID_FILE_ATTRIBUTES ? aside_taken : stuck;
    }
    // The name is free now. A deletion left pending ends when the holder closes; one that
    // fails leaves a leftover under the aside name, for a later run to sweep.
    DeleteFileA(aside);
    return removed;
}

static os_file win_open_leftover(const char *name, int *exists)
{
    *exists = 1;
    if (is_marked_link(name)) return no_file;
    // Sharing deletion lets this run remove the file while it holds it, so no other file can
    // take the name between the examination and the removal. A live run's file, held with
    // delete sharing alone, can't be opened this way.
    HANDLE h = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, 0,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        *exists = error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
        return no_file;
    }
    if (named_elsewhere(h, name)) {
        CloseHandle(h);
        return no_file;
    }
    return disk_file_only(h);
}

static file_time time_of(FILETIME t)
{
    // 100-nanosecond steps since 1601.
    return (file_time)((((uint64_t)t.dwHighDateTime << 32) | t.dwLowDateTime) * 100u);
}

static int win_modified(os_file f, file_time *t)
{
    FILETIME written;
    if (!GetFileTime((HANDLE)f, 0, 0, &written)) return 0;
    *t = time_of(written);
    return 1;
}

static int win_clock(file_time *t)
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    *t = time_of(now);
    return 1;
}

static int win_remove_held(const char *name, os_file)
{
    // Fails while any other handle to the file is open without sharing deletion.
    return !is_marked_link(name) && !opens_elsewhere(name) && DeleteFileA(name) != 0;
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
    .open_request = win_open_request,
    .size = win_size,
    .read = win_read,
    .create_new = win_create_new,
    .lock = win_lock,
    .still_named = win_still_named,
    .match_mode = win_match_mode,
    .write = win_write,
    .sync = win_sync,
    .replace = win_replace,
    .close = win_close,
    .sync_folder = win_sync_folder,
    .remove = win_remove,
    .open_leftover = win_open_leftover,
    .modified = win_modified,
    .clock = win_clock,
    .remove_held = win_remove_held,
    .alloc = win_alloc,
    .release = win_release,
};

static int is_separator(const char *path, size_t i)
{
    char c = path[i];
    if (c == '\\' || c == '/') return 1;
    // "C:name" names a file in drive C's current folder.
    return c == ':' && i == 1 && ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z');
}

size_t path_folder_length(const char *path)
{
    size_t folder = 0;
    for (size_t i = 0; path[i]; i++) {
        // The system reads the name in its code page: a trail byte of a double-byte
        // character there (0x5C in many Shift_JIS characters) is no separator.
        if (IsDBCSLeadByte((BYTE)path[i]) && path[i + 1]) {
            i++;
            continue;
        }
        if (is_separator(path, i)) folder = i + 1;
    }
    return folder;
}

int path_fits(const char *path)
{
    char full[MAX_PATH];
    DWORD n = GetFullPathNameA(path, sizeof full, full, 0);
    return n != 0 && n < sizeof full && lstrlenA(last_part(path)) <= 255;
}
