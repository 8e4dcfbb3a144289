// SPDX-License-Identifier: MIT
// File primitives and name rules over Win32 (ANSI calls: names are bytes of the system's code
// page, as the host passes them); everything here but the table is private.
#include <windows.h>

#include "file_api.h"

typedef DWORD(WINAPI *final_path_fn)(HANDLE, LPSTR, DWORD, DWORD);
typedef BOOL(WINAPI *set_info_fn)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);

// Calls Windows has from Vista on, looked up once; null on Windows XP.
struct vista_calls {
    final_path_fn final_path;  // GetFinalPathNameByHandleA
    set_info_fn set_info;      // SetFileInformationByHandle
};

static const vista_calls *vista()
{
    static vista_calls calls;
    static int looked_up;
    if (!looked_up) {
        HMODULE kernel = GetModuleHandleA("kernel32.dll");
        calls.final_path = (final_path_fn)(void *)GetProcAddress(kernel, "GetFinalPathNameByHandleA");
        calls.set_info = (set_info_fn)(void *)GetProcAddress(kernel, "SetFileInformationByHandle");
        looked_up = 1;
    }
    return &calls;
}

// The last part of a path: what follows its folder.
static const char *last_part(const char *path)
{
    return path + path_folder_length(path);
}

// The final path of the open h into out (cap bytes). Returns 0 when it can't be had whole.
static int final_path_of(HANDLE h, char *out, DWORD cap)
{
    DWORD n = vista()->final_path(h, out, cap, 0);
    return n != 0 && n < cap;
}

// Whether the file open as h is known to the system by a path other than the one name
// means: the final path of name's folder, then name's last part. Wine shows a Unix symbolic
// link as the file it points to, and deletes or moves that file for the link; only the final
// path of an open handle (Windows Vista on; XP has no links to follow) tells there. A path
// the check can't read leads elsewhere too: the file is left alone.
static int leads_elsewhere(HANDLE h, const char *name)
{
    if (!vista()->final_path) return 0;
    char folder[MAX_PATH + 2];
    const size_t n = path_folder_length(name);
    if (n + 2 > sizeof folder) return 1;
    for (size_t i = 0; i < n; i++) folder[i] = name[i];
    folder[n] = '.';  // the folder itself, for a bare name, "dir\" and a drive's "C:" alike
    folder[n + 1] = 0;
    HANDLE dir = CreateFileA(folder, FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, 0);
    if (dir == INVALID_HANDLE_VALUE) return 1;
    // Long enough for any path this run makes, through links in the folder's own path too.
    char meant[1024], final[1024];
    const int have_folder = final_path_of(dir, meant, sizeof meant);
    CloseHandle(dir);
    if (!have_folder || !final_path_of(h, final, sizeof final)) return 1;
    size_t len = (size_t)lstrlenA(meant);
    if (len > 0 && meant[len - 1] != '\\') meant[len++] = '\\';
    const char *part = last_part(name);
    const size_t part_len = path_last_part_length(name);
    if (len + part_len >= sizeof meant) return 1;
    for (size_t i = 0; i < part_len; i++) meant[len + i] = part[i];
    meant[len + part_len] = 0;
    return lstrcmpiA(meant, final) != 0;
}

// Moves the file open as h (held with delete access), named from, to the free name to. From
// Vista on the handle itself is renamed, so it names the file under its new name (Wine
// keeps a handle moved by name on its old one); XP can only move by name.
static int move_held(HANDLE h, const char *from, const char *to)
{
    set_info_fn set_info = vista()->set_info;
    if (!set_info) return MoveFileExA(from, to, 0) != 0;
    WCHAR wide[MAX_PATH];
    const UINT code_page = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
    if (!MultiByteToWideChar(code_page, 0, to, -1, wide, MAX_PATH)) return 0;
    union {
        FILE_RENAME_INFO info;
        char bytes[sizeof(FILE_RENAME_INFO) + MAX_PATH * sizeof(WCHAR)];
    } rename = {};
    const DWORD n = GetFullPathNameW(wide, MAX_PATH, rename.info.FileName, 0);
    if (n == 0 || n >= MAX_PATH) return 0;
    rename.info.ReplaceIfExists = FALSE;
    rename.info.FileNameLength = n * (DWORD)sizeof(WCHAR);
    return set_info(h, FileRenameInfo, &rename, sizeof rename) != 0;
}

static DWORD attributes_of(HANDLE h)
{
    BY_HANDLE_FILE_INFORMATION info;
    return GetFileInformationByHandle(h, &info) ? info.dwFileAttributes : INVALID_FILE_ATTRIBUTES;
}

// Deletes the file open as h (held with delete access) when h closes: it loses its read-only
// mark first, which would refuse the deletion. name is its name now, for Windows XP, which
// can only delete by name.
static int delete_held(HANDLE h, const char *name)
{
    const DWORD attributes = attributes_of(h);
    if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
    const int read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    set_info_fn set_info = vista()->set_info;
    if (!set_info) {
        if (read_only) SetFileAttributesA(name, attributes & ~(DWORD)FILE_ATTRIBUTE_READONLY);
        return DeleteFileA(name) != 0;
    }
    if (read_only) {
        FILE_BASIC_INFO basic = {};  // times of 0 stay as they are
        basic.FileAttributes = attributes & ~(DWORD)FILE_ATTRIBUTE_READONLY;
        if (!basic.FileAttributes) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        if (!set_info(h, FileBasicInfo, &basic, sizeof basic)) return 0;
    }
    FILE_DISPOSITION_INFO disposition = {TRUE};
    return set_info(h, FileDispositionInfo, &disposition, sizeof disposition) != 0;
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
    HANDLE h = CreateFileA(name, GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, 0, CREATE_NEW,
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

static remove_result win_free_name(const char *name, const char *aside, os_file *held)
{
    *held = no_file;
    // Held from here to its deletion, so what is deleted is always the file that had the
    // name. A link is opened as the link (deleting it never touches what it points to).
    HANDLE h = CreateFileA(name, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                           0);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? name_absent
                                                                               : name_stuck;
    }
    const DWORD attributes = attributes_of(h);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT) && leads_elsewhere(h, name))) {
        DWORD error = GetLastError();
        CloseHandle(h);
        SetLastError(error);
        return name_stuck;
    }
    // Moved aside first: deleting a file that another program holds with delete sharing
    // only marks it, and the name would stay taken, readable, until that program closes it.
    // The move's own error tells a taken aside name (perhaps an earlier aside whose deletion
    // is still pending), never a second look, which another run could have changed.
    if (!move_held(h, name, aside)) {
        DWORD error = GetLastError();
        CloseHandle(h);
        SetLastError(error);
        if (error == ERROR_FILE_NOT_FOUND) return name_absent;
        // A pending deletion at the aside refuses access (Windows) or says it exists (Wine).
        const int taken = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ||
                          error == ERROR_ACCESS_DENIED;
        return taken ? name_aside_taken : name_stuck;
    }
    *held = (os_file)h;
    return name_removed;
}

static int win_discard(os_file held, const char *aside)
{
    if (held == no_file) return 1;
    // A deletion left pending ends when another holder closes; one that fails leaves a
    // leftover under the aside name, for a later run to sweep.
    const int deleted = delete_held((HANDLE)held, aside);
    DWORD error = GetLastError();
    CloseHandle((HANDLE)held);
    SetLastError(error);
    return deleted;
}

static os_file win_open_leftover(const char *name, int *exists)
{
    *exists = 1;
    // Sharing deletion lets this run remove the file while it holds it, so no other file can
    // take the name between the examination and the removal. A live run's file, held with
    // delete sharing alone, can't be opened this way. A link is opened as the link, and left.
    HANDLE h = CreateFileA(name, GENERIC_READ | DELETE | FILE_WRITE_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_DELETE, 0, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT, 0);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        *exists = error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
        return no_file;
    }
    const DWORD attributes = attributes_of(h);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        leads_elsewhere(h, name)) {
        CloseHandle(h);
        return no_file;
    }
    return disk_file_only(h);
}

static file_time time_of(FILETIME t)
{
    // 100-nanosecond steps since 1601, counted from 1970 as POSIX does: nanoseconds since
    // 1601 would pass 2^63 (in 2193 from 1970, but since 1601 already in 1893).
    const uint64_t steps_1601_to_1970 = 116444736000000000u;
    const uint64_t steps = ((uint64_t)t.dwHighDateTime << 32) | t.dwLowDateTime;
    return (file_time)(steps - steps_1601_to_1970) * 100;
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

static int win_remove_held(const char *name, os_file f)
{
    // Fails while any other handle to the file is open without sharing deletion. The name
    // can't pass to another file meanwhile: this run holds the file, sharing only deletion.
    return delete_held((HANDLE)f, name);
}

static void *win_alloc(size_t n)
{
    return VirtualAlloc(0, n, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

static void win_release(void *p, size_t)
{
    VirtualFree(p, 0, MEM_RELEASE);
}

static uint32_t win_last_error()
{
    return GetLastError();
}

#define WIN_PRIMITIVE(result, name, params) .name = win_##name,
extern const file_api platform_files = {FILE_PRIMITIVES(WIN_PRIMITIVE)};
#undef WIN_PRIMITIVE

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

size_t path_last_part_length(const char *path)
{
    const char *part = last_part(path);
    size_t n = (size_t)lstrlenA(part);
    while (n > 0 && (part[n - 1] == '.' || part[n - 1] == ' ')) n--;
    return n;
}

// Whether the last part of path can be named on every file system the program may meet:
// NTFS counts UTF-16 units, and Wine's Unix folders and Samba shares count UTF-8 bytes.
static int last_part_fits(const char *path)
{
    const char *part = last_part(path);
    if (lstrlenA(part) > os_name_max) return 0;
    WCHAR wide[os_name_max + 1];
    int units = MultiByteToWideChar(CP_ACP, 0, part, -1, wide, os_name_max + 1);
    if (units == 0 || units - 1 > os_name_max) return 0;
    int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, 0, 0, 0, 0);
    return bytes != 0 && bytes - 1 <= os_name_max;
}

int path_fits(const char *path)
{
    char full[MAX_PATH];
    DWORD n = GetFullPathNameA(path, sizeof full, full, 0);
    return n != 0 && n < sizeof full && last_part_fits(path);
}
