// SPDX-License-Identifier: MIT
// File primitives and name rules over Win32. Names are UTF-8, as the entry makes them from
// the system's UTF-16 command line (command_line_utf8), and go to the wide calls as UTF-16:
// any name the host can pass, whatever the code page. Everything here but the table and the
// command line is private.
#include <windows.h>

#include "command_line.h"
#include "file_api.h"

// Calls Windows has from Vista on, looked up once; null on Windows XP.
struct vista_calls {
    DWORD(WINAPI *final_path)(HANDLE, LPWSTR, DWORD, DWORD);  // GetFinalPathNameByHandleW
    BOOL(WINAPI *set_info)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
    BOOL(WINAPI *get_info)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
    int(WINAPI *compare)(LPCWCH, int, LPCWCH, int, BOOL);  // CompareStringOrdinal
};

static const vista_calls *vista()
{
    static const char *const names[] = {"GetFinalPathNameByHandleW", "SetFileInformationByHandle",
                                        "GetFileInformationByHandleEx", "CompareStringOrdinal"};
    static union {
        vista_calls calls;
        FARPROC found[4];
    } u;
    static int looked_up;
    if (!looked_up) {
        HMODULE kernel = GetModuleHandleA("kernel32.dll");
        for (int i = 0; i < 4; i++) u.found[i] = GetProcAddress(kernel, names[i]);
        looked_up = 1;
    }
    return &u.calls;
}

// Classes of SetFileInformationByHandle newer than the headers may name: a rename and a
// deletion with POSIX semantics (Windows 10 1607 on, on NTFS; refused elsewhere).
enum {
    info_disposition_ex = 21,
    info_rename_ex = 22,
    rename_replace = 1,
    rename_posix = 2,
    disposition_delete = 1,
    disposition_posix = 2
};

// len bytes of name (all of it and its NUL when len is -1) as UTF-16 into out (cap units,
// a NUL after them); the units made, or 0 when they don't fit or are no UTF-8, with the
// error a name call would give (too long, or a name it can't convert).
static int to_wide(const char *name, int len, WCHAR *out, int cap)
{
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, len, out,
                                      len < 0 ? cap : cap - 1);
    if (len >= 0) out[n > 0 ? n : 0] = 0;
    if (n == 0 && GetLastError() == ERROR_INSUFFICIENT_BUFFER)
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return n;
}

// A whole name as UTF-16, for the calls that take one.
struct wide_name {
    WCHAR units[windows_path_units];
};

static const WCHAR *wide(const char *name, wide_name *out)
{
    return to_wide(name, -1, out->units, windows_path_units) ? out->units : 0;
}

// CreateFileW on name; INVALID_HANDLE_VALUE, with the error, when the name can't be had.
static HANDLE open_name(const char *name, DWORD access, DWORD share, DWORD disposition, DWORD flags)
{
    wide_name w;
    if (!wide(name, &w)) return INVALID_HANDLE_VALUE;
    return CreateFileW(w.units, access, share, 0, disposition, flags, 0);
}

static DWORD attributes_of(const char *name)
{
    wide_name w;
    return wide(name, &w) ? GetFileAttributesW(w.units) : INVALID_FILE_ATTRIBUTES;
}

// MoveFileExW from one name to another.
static int move_name(const char *from, const char *to, DWORD flags)
{
    wide_name a, b;
    return wide(from, &a) && wide(to, &b) && MoveFileExW(a.units, b.units, flags);
}

// The last part of a path: what follows its folder.
static const char *last_part(const char *path)
{
    return path + path_folder_length(path);
}

// The attributes and the number of names of the open h; 0 when they can't be had.
static int file_info(HANDLE h, DWORD *attributes, DWORD *links)
{
    const vista_calls *v = vista();
    if (v->get_info) {
        // By class, not GetFileInformationByHandle: that one also asks the volume, which
        // costs far more (under Wine a whole round of calls).
        FILE_BASIC_INFO basic;
        FILE_STANDARD_INFO standard;
        if (!v->get_info(h, FileBasicInfo, &basic, sizeof basic) ||
            !v->get_info(h, FileStandardInfo, &standard, sizeof standard))
            return 0;
        *attributes = basic.FileAttributes;
        *links = standard.NumberOfLinks;
        return 1;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) return 0;
    *attributes = info.dwFileAttributes;
    *links = info.nNumberOfLinks;
    return 1;
}

// The error that the open h gives as a name the run would free or take over: its attributes
// unreadable (the system's error), or a folder (error_folder); 0 for a file, whose
// attributes and number of names are then in *attributes and *links.
static DWORD kind_error(HANDLE h, DWORD *attributes, DWORD *links)
{
    if (!file_info(h, attributes, links)) return GetLastError();
    return (*attributes & FILE_ATTRIBUTE_DIRECTORY) ? (DWORD)error_folder : 0;
}

// Whether a failed open's error says that nothing has the name.
static int is_absent(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// The length of file's folder (file a final path of m units) where that folder is the one
// UAC virtualization mirrors dir (a final path, "\\?\C:\...", n units) to: the user's local
// application data, "\VirtualStore", and dir after its drive. The mirror is told by that
// shape, whatever the local application data's own path is: no environment is read (a
// process may have none), and a profile reached through a junction shows its final path
// here. 0 where file's folder is no such mirror.
static DWORD virtual_store_folder(const WCHAR *dir, DWORD n, const WCHAR *file, DWORD m)
{
    static const WCHAR mirror[] = L"\\VirtualStore";
    const DWORD mirror_units = sizeof mirror / sizeof mirror[0] - 1;
    if (n < 6 || dir[5] != ':') return 0;
    DWORD folder = m;
    while (folder > 0 && file[folder - 1] != '\\') folder--;
    const DWORD tail = mirror_units + n - 6;
    // "\\?\X:" and a folder at least before the mirror; so tail fits shape.
    if (folder < tail + 8) return 0;
    folder--;
    WCHAR shape[2 * windows_path_units];
    memcpy(shape, mirror, mirror_units * sizeof(WCHAR));
    memcpy(shape + mirror_units, dir + 6, (n - 6) * sizeof(WCHAR));
    const int same = vista()->compare(file + folder - tail, (int)tail, shape, (int)tail, TRUE);
    return same == CSTR_EQUAL ? folder : 0;
}

// Whether the file open as h is known to the system by a path other than the one name
// means: the final path of its folder (the open folder), then name's last part. Wine shows
// a Unix symbolic link as the file it points to, and deletes or moves that file for the
// link; only the final path of an open handle (Vista on; XP has no links to follow) tells.
// The folders compare exactly, as the system gave both (two folders that differ only in
// case are two folders on a disk that tells case apart); the last part as the file system
// folds case, ordinal. A path too long to read here leads elsewhere too: it is left alone.
// A final path the system says it can't give (a volume with no drive letter, a share with a
// parent folder the user can't list, a redirector without the call) tells nothing, and the
// name, opened as itself and no reparse point (which is what a link is on Windows), is
// judged by that alone. A 32-bit program without a manifest that writes under a protected
// folder sees a file of it through UAC virtualization, whose final path is the mirror of its
// folder in the user's VirtualStore: such a file counts as in the folder the run opened, and
// only that mirror does.
static int leads_elsewhere(os_file folder, HANDLE h, const char *name)
{
    const vista_calls *v = vista();
    if (!v->final_path || !v->compare) return 0;
    WCHAR dir[2 * windows_path_units], file[2 * windows_path_units], part[windows_path_units];
    DWORD n = v->final_path((HANDLE)folder, dir, 2 * windows_path_units, 0);
    const DWORD m = n ? v->final_path(h, file, 2 * windows_path_units, 0) : 0;
    if (n == 0 || m == 0) {
        // Only where the system says it has no such path; a path too long for the buffer
        // (Wine answers so for a link's long target) leads elsewhere.
        const DWORD error = GetLastError();
        return !(error == ERROR_INVALID_FUNCTION || error == ERROR_PATH_NOT_FOUND ||
                 error == ERROR_ACCESS_DENIED || error == ERROR_NOT_SUPPORTED ||
                 error == ERROR_INVALID_PARAMETER);
    }
    if (n >= 2 * windows_path_units || m >= 2 * windows_path_units) return 1;
    if (dir[n - 1] == '\\') n--;  // a drive's root ends in its separator
    const int units =
        to_wide(last_part(name), (int)path_last_part_length(name), part, windows_path_units);
    if (units == 0) return 1;
    DWORD i = 0;
    while (i < n && dir[i] == file[i]) i++;
    if (i < n && (n = virtual_store_folder(dir, n, file, m)) == 0) return 1;
    if (m <= n || file[n] != '\\') return 1;
    return v->compare(file + n + 1, -1, part, units, TRUE) != CSTR_EQUAL;
}

// Renames the open h (held with delete access) to the name to, by its handle: info_class and
// flags say how (FileRenameInfo with ReplaceIfExists, or FileRenameInfoEx).
static int rename_held(HANDLE h, const char *to, int info_class, DWORD flags)
{
    union {
        FILE_RENAME_INFO info;
        char bytes[sizeof(FILE_RENAME_INFO) + windows_path_units * sizeof(WCHAR)];
    } rename = {};
    WCHAR wide[windows_path_units];
    const DWORD n = to_wide(to, -1, wide, windows_path_units)
                        ? GetFullPathNameW(wide, windows_path_units, rename.info.FileName, 0)
                        : 0;
    if (n == 0 || n >= windows_path_units) return 0;
    // The first member is a BOOLEAN for FileRenameInfo and a DWORD of flags for the Ex form.
    memcpy(&rename.info, &flags, sizeof flags);
    rename.info.FileNameLength = n * (DWORD)sizeof(WCHAR);
    return vista()->set_info(h, (FILE_INFO_BY_HANDLE_CLASS)info_class, &rename, sizeof rename) != 0;
}

// Deletes the file open as h (held with delete access) when h closes, at once where the
// system deletes with POSIX semantics: it loses its read-only mark first, which would
// refuse the deletion, unless another name shares the mark. name is its name now, for
// Windows XP, which can only delete by name.
static int delete_held(HANDLE h, const char *name)
{
    DWORD attributes = 0, links = 0;
    if (!file_info(h, &attributes, &links)) return 0;
    const int read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (read_only && links > 1) {
        SetLastError(error_linked_read_only);
        return 0;
    }
    const vista_calls *v = vista();
    if (!v->set_info) {
        wide_name w;
        if (!wide(name, &w)) return 0;
        if (read_only) SetFileAttributesW(w.units, attributes & ~(DWORD)FILE_ATTRIBUTE_READONLY);
        return DeleteFileW(w.units) != 0;
    }
    if (read_only) {
        FILE_BASIC_INFO basic = {};  // times of 0 stay as they are
        basic.FileAttributes = attributes & ~(DWORD)FILE_ATTRIBUTE_READONLY;
        if (!basic.FileAttributes) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        if (!v->set_info(h, FileBasicInfo, &basic, sizeof basic)) return 0;
    }
    DWORD flags = disposition_delete | disposition_posix;
    if (v->set_info(h, (FILE_INFO_BY_HANDLE_CLASS)info_disposition_ex, &flags, sizeof flags)) return 1;
    FILE_DISPOSITION_INFO disposition = {TRUE};
    return v->set_info(h, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// h when it is open on a disk file; otherwise it is closed.
static os_file disk_file_only(HANDLE h)
{
    if (h == INVALID_HANDLE_VALUE) return no_file;
    if (GetFileType(h) == FILE_TYPE_DISK) return (os_file)h;
    CloseHandle(h);
    SetLastError(error_not_a_file);
    return no_file;
}

static os_file win_open_request(const char *name)
{
    HANDLE h = open_name(name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    // A folder refuses access to a file's open: that it is a folder is the cause to tell.
    if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
        const DWORD attributes = attributes_of(name);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            SetLastError(error_folder);
    }
    return disk_file_only(h);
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

static const DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The folder open_folder found it can't flush (null: none).
static HANDLE unflushable;

// The folder part of path as the name gives it, which the system reads as it reads the name
// ("C:" is drive C's current folder; "\\?\" takes its last separator); "." for a bare name.
static int folder_name(const char *path, char folder[os_path_size])
{
    const size_t n = path_folder_length(path);
    if (n + 2 > os_path_size) return 0;
    for (size_t i = 0; i < n; i++) folder[i] = path[i];
    if (n == 0) folder[0] = '.';
    folder[n ? n : 1] = 0;
    return 1;
}

static os_file win_open_folder(const char *path)
{
    char folder[os_path_size];
    if (!folder_name(path, folder)) return no_file;
    // A folder opens only with backup semantics; flushing it needs write access, which a
    // folder the user may add files to but not change gives no more, and which another
    // program's open of it that shares no writing (a backup or indexing client's, held for
    // as long as it likes) refuses: it is then opened to read (attributes alone, which no
    // sharing refuses), and its flush left to the system.
    DWORD access = GENERIC_WRITE | FILE_READ_ATTRIBUTES;
    for (;;) {
        HANDLE h = open_name(folder, access, share_all, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
        if (h != INVALID_HANDLE_VALUE) {
            // Whether this folder can be flushed is decided here, once, before anything of
            // the run has changed: a flush that fails now, whatever the error (a folder open
            // to read, a file system that can't flush one, whatever it answers), leaves the
            // system's own ordering for every later sync; one that works now makes a later
            // failure a failure.
            unflushable = FlushFileBuffers(h) ? 0 : h;
            return (os_file)h;
        }
        const DWORD error = GetLastError();
        if (access == FILE_READ_ATTRIBUTES ||
            (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION))
            return no_file;
        access = FILE_READ_ATTRIBUTES;
    }
}

// Whether something has name, by its attributes: only a name the system says is free (not
// found) is free; one whose attributes it refuses for any other cause is taken (a pending
// deletion refuses access).
static int name_taken(const char *name)
{
    return attributes_of(name) != INVALID_FILE_ATTRIBUTES || !is_absent(GetLastError());
}

static os_file win_create_new(const char *name, int *exists)
{
    // Delete sharing alone: no other program can open the file while it is held, and its
    // holder can still move it into place before closing it. The rights are every call's on
    // it (see the list above the table).
    HANDLE h = open_name(name, GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_DELETE,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
    if (h != INVALID_HANDLE_VALUE) return (os_file)h;
    const DWORD error = GetLastError();
    // A file whose deletion is pending still has its name, but refuses access instead, and
    // its attributes too. A folder the run may not add to refuses access with the name free,
    // and fails at once.
    *exists = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
              (error == ERROR_ACCESS_DENIED && name_taken(name));
    SetLastError(error);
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

static int win_replace(os_file f, const char *from, const char *to)
{
    // By the handle with POSIX semantics first: it replaces a file another program holds
    // with delete sharing, which the older calls refuse. Not ReplaceFileA: it does not
    // replace in one step everywhere. Write-through is documented for a move done as a copy
    // and a delete (to another volume, never the case here): for a rename within the folder,
    // the folder's sync that follows makes it durable.
    if (vista()->set_info && rename_held((HANDLE)f, to, info_rename_ex, rename_replace | rename_posix))
        return 1;
    return move_name(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

static int win_close(os_file f)
{
    return CloseHandle((HANDLE)f) != 0;
}

static int win_sync_folder(os_file folder)
{
    // Flushing a folder writes its entries through, where open_folder found it can.
    return (HANDLE)folder == unflushable || FlushFileBuffers((HANDLE)folder);
}

static remove_result win_open_place(os_file folder, const char *name, os_file *held)
{
    *held = no_file;
    // Held from here to its deletion, so what is deleted is always the file that had the
    // name. A link is opened as the link (deleting it never touches what it points to).
    HANDLE h = open_name(name, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, share_all,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
    if (h == INVALID_HANDLE_VALUE) return is_absent(GetLastError()) ? name_absent : name_stuck;
    DWORD attributes = 0, links = 0, error = kind_error(h, &attributes, &links);
    if (!error && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) && leads_elsewhere(folder, h, name))
        error = error_leads_elsewhere;
    else if (!error && (attributes & FILE_ATTRIBUTE_READONLY) && links > 1)
        error = error_linked_read_only;  // clearing the mark would clear it for the other name
    if (error) {
        CloseHandle(h);
        SetLastError(error);
        return name_stuck;
    }
    *held = (os_file)h;
    return name_held;
}

static remove_result win_free_name(os_file held, const char *name, const char *aside)
{
    // Moved aside first: deleting a file that another program holds with delete sharing
    // only marks it, and the name would stay taken, readable, until that program closes it.
    // From Vista on the handle itself is renamed, so it names the file under its new name
    // (Wine keeps a handle moved by name on its old one); XP can only move by name. The
    // move's own error tells a taken aside name (perhaps an earlier aside whose deletion is
    // still pending), never a second look, which another run could have changed.
    const int moved = vista()->set_info ? rename_held((HANDLE)held, aside, FileRenameInfo, FALSE)
                                        : move_name(name, aside, 0);
    if (moved) return name_removed;
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return name_absent;
    // A pending deletion at the aside refuses access (Windows) or says it exists (Wine).
    const int taken = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ||
                      error == ERROR_ACCESS_DENIED;
    return taken ? name_aside_taken : name_stuck;
}

static os_file win_open_leftover(os_file folder, const char *name, int *exists)
{
    *exists = 1;
    // Sharing deletion lets this run remove the file while it holds it, so no other file can
    // take the name between the open and the removal. A live run's file, held with delete
    // sharing alone, can't be opened for reading. A link is opened as the link, a folder as
    // itself, to be told apart.
    HANDLE h = open_name(name, GENERIC_READ | DELETE | FILE_WRITE_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
    if (h == INVALID_HANDLE_VALUE) {
        *exists = !is_absent(GetLastError());
        return no_file;
    }
    DWORD attributes = 0, links = 0, error = kind_error(h, &attributes, &links);
    if (!error && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        // A link, opened as itself: no run makes one or holds one, so it goes as a leftover
        // does, the link alone (what it leads to is never opened), and the name is free.
        error = (*exists = !delete_held(h, name)) ? GetLastError() : 0;
    else if (!error && leads_elsewhere(folder, h, name))
        error = error_leads_elsewhere;  // a link the system shows as what it leads to (Wine)
    if (error || !*exists) {
        CloseHandle(h);
        SetLastError(error);
        return no_file;
    }
    return disk_file_only(h);
}

static int win_remove_held(const char *name, os_file f)
{
    // Fails while any other handle to the file is open without sharing deletion. The name
    // can't pass to another file meanwhile: this run holds the file, sharing only deletion.
    return delete_held((HANDLE)f, name);
}

static int win_probe_replace(os_file, const char *name, int *open_elsewhere)
{
    *open_elsewhere = 0;
    char folder[os_path_size];
    HANDLE h = folder_name(name, folder) ? open_name(folder, FILE_ADD_FILE, share_all, OPEN_EXISTING,
                                                     FILE_FLAG_BACKUP_SEMANTICS)
                                         : INVALID_HANDLE_VALUE;
    if (h == INVALID_HANDLE_VALUE) return 0;
    CloseHandle(h);
    h = open_name(name, DELETE | FILE_READ_ATTRIBUTES, share_all, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
    if (h == INVALID_HANDLE_VALUE) return is_absent(GetLastError());
    DWORD attributes = 0, links = 0, error = kind_error(h, &attributes, &links);
    if (!error && (attributes & FILE_ATTRIBUTE_READONLY))
        error = ERROR_ACCESS_DENIED;  // a replace onto a read-only file is refused
    CloseHandle(h);
    if (!error) {
        // Open anywhere else, the file refuses an open that shares nothing.
        h = open_name(name, DELETE, 0, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
        *open_elsewhere = h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION;
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    SetLastError(error);
    return error == 0;
}

static int win_held_by_other(const char *name)
{
    const DWORD error = GetLastError();
    int held = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
    if (error == ERROR_ACCESS_DENIED) {
        // Denied a file that is neither read-only nor a folder: a holder refused it (a
        // replace onto a file held with delete sharing) only while another handle is open on
        // the file, which an open that shares nothing meets as a sharing violation. Opened,
        // or refused a right of its own, it tells a right the run lacks.
        // A name whose deletion is pending refuses its attributes too: the handle the
        // deletion waits for is open.
        const DWORD attributes = attributes_of(name);
        held = attributes == INVALID_FILE_ATTRIBUTES && GetLastError() == ERROR_ACCESS_DENIED;
        if (attributes != INVALID_FILE_ATTRIBUTES &&
            !(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY))) {
            HANDLE h = open_name(name, DELETE, 0, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
            held = h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION;
            if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        }
    }
    SetLastError(error);
    return held;
}

static void win_pause(uint32_t ms)
{
    Sleep(ms);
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

// The rights each handle is opened with are those of every call made on it, as Windows checks
// them (Wine checks fewer):
//   open_request  GENERIC_READ: ReadFile, GetFileSize
//   open_folder   GENERIC_WRITE: FlushFileBuffers; FILE_READ_ATTRIBUTES: its final path
//   create_new    GENERIC_WRITE: WriteFile, FlushFileBuffers; DELETE: the rename and the
//                 deletion by the handle; FILE_READ_ATTRIBUTES: FileBasicInfo (attributes,
//                 read before a deletion), FileStandardInfo
//   open_place    DELETE: the move aside and the deletion; FILE_READ_ATTRIBUTES: its
//                 attributes, names and final path; FILE_WRITE_ATTRIBUTES: clearing its
//                 read-only mark
//   open_leftover GENERIC_READ: its attributes, and refused while a live run holds it (which
//                 shares no reading); DELETE, FILE_WRITE_ATTRIBUTES: as open_place's
//   probe_replace FILE_ADD_FILE of the folder, DELETE and FILE_READ_ATTRIBUTES of the file:
//                 opened only to tell whether the run's own opens and moves would be refused,
//                 then DELETE sharing nothing, to tell whether another handle is open
//   held_by_other DELETE, sharing nothing: opened only to tell whether another handle is open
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
        if (is_separator(path, i)) folder = i + 1;
    }
    return folder;
}

int path_long_form(const char *path, char out[os_path_size])
{
    // A path that is no Windows name (too long in UTF-16 units) names no file: path_fits
    // refuses it too.
    WCHAR given[windows_path_units], spelled[windows_path_units];
    if (!to_wide(path, -1, given, windows_path_units)) return 0;
    const DWORD n = GetLongPathNameW(given, spelled, windows_path_units);
    return WideCharToMultiByte(CP_UTF8, 0, n > 0 && n < windows_path_units ? spelled : given, -1,
                               out, os_path_size, 0, 0) > 0;
}

size_t path_last_part_length(const char *path)
{
    const char *part = last_part(path);
    size_t n = (size_t)lstrlenA(part);
    // A path in the \\?\ form goes to the file system as it is, every byte kept.
    const int literal = path[0] == '\\' && path[1] == '\\' && path[2] == '?' && path[3] == '\\';
    while (!literal && n > 0 && (part[n - 1] == '.' || part[n - 1] == ' ')) n--;
    return n;
}

int path_fits(const char *path)
{
    // The system's limits count UTF-16 units: the full path (made against the current
    // folder) within windows_path_units with its NUL, its last part within os_name_max units
    // (NTFS) and as many bytes of UTF-8 (Wine's Unix folders, Samba shares).
    if ((size_t)lstrlenA(path) >= os_path_size) return 0;
    WCHAR wide[windows_path_units], full[windows_path_units];
    WCHAR *part = 0;
    if (!to_wide(path, -1, wide, windows_path_units)) return 0;
    const DWORD n = GetFullPathNameW(wide, windows_path_units, full, &part);
    if (n == 0 || n >= windows_path_units || !part || lstrlenW(part) > os_name_max) return 0;
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, part, -1, 0, 0, 0, 0);
    return bytes != 0 && bytes - 1 <= os_name_max;
}

int command_line_utf8(char out[command_line_size])
{
    const WCHAR *w = GetCommandLineW();
    out[0] = 0;
    // A lone surrogate would become U+FFFD, the name of another file: no name at all.
    for (int i = 0; w[i]; i++) {
        const int high = w[i] >= 0xD800 && w[i] < 0xDC00, low = w[i + 1] >= 0xDC00 && w[i + 1] < 0xE000;
        if (high && low)
            i++;
        else if (high || (w[i] >= 0xDC00 && w[i] < 0xE000))
            return 0;
    }
    return WideCharToMultiByte(CP_UTF8, 0, w, -1, out, command_line_size, 0, 0) > 0;
}
