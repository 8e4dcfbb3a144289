// SPDX-License-Identifier: MIT
// The model of Windows' own checks (see windows_model.h), patched into this program's imports.
#include "windows_model.h"

#include <windows.h>

#include <map>
#include <mutex>

#include "import_patch.h"

namespace {

// Stands between this program and a few system calls, so that a test can stage refusals through
// the_model. A static object saves the real functions and patches the imports; from then on
// model_create_file records how each file was opened, and the information and flush calls look the
// handle up there before they go on to the system. Calls that the program finds through
// GetProcAddress are swapped at that look-up. handles_lock guards the three handle tables, not
// the_model.
windows_model the_model;
std::mutex handles_lock;
std::map<HANDLE, DWORD> rights;  // each file handle's access, as it was opened
std::set<HANDLE> folders;        // the handles opened with backup semantics (folders)
std::set<HANDLE> links;          // the handles opened on a link as itself

typedef BOOL(WINAPI *info_fn)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
typedef DWORD(WINAPI *final_path_fn)(HANDLE, LPWSTR, DWORD, DWORD);
// Both stay null until model_get_proc_address meets their names. It sets each one before it hands
// out the model function that calls it.
info_fn real_get_info, real_set_info;
final_path_fn real_final_path;
// The system's own calls, taken before the imports are patched (the model's calls to them
// would otherwise come back to the model).
decltype(&CreateFileW) real_create_file;
decltype(&GetFileAttributesW) real_attributes;
decltype(&GetProcAddress) real_get_proc;
decltype(&FlushFileBuffers) real_flush;

// The last part of name (UTF-8; a folder's trailing separators dropped), or with parent set
// the part before it.
std::string last_part_utf8(LPCWSTR name, bool parent = false)
{
    // "C:\dir\score.txt.~" gives "score.txt.~", or "dir" with parent set; "score.txt" alone has an
    // empty parent.
    std::wstring path(name);
    const auto trim = [&] {
        while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
    };
    trim();
    if (parent) {
        const size_t cut = path.find_last_of(L"\\/");
        path = cut == std::wstring::npos ? L"" : path.substr(0, cut);
        trim();
    }
    const size_t cut = path.find_last_of(L"\\/");
    const std::wstring part = cut == std::wstring::npos ? path : path.substr(cut + 1);
    char out[1024];
    // The length -1 makes the count include the NUL, hence n - 1 below. A part that doesn't fit in
    // out gives 0, and so an empty string.
    const int n = WideCharToMultiByte(CP_UTF8, 0, part.c_str(), -1, out, sizeof out, 0, 0);
    return n > 0 ? std::string(out, (size_t)n - 1) : "";
}

// Whether h was opened with one of the rights in any (the generic rights as Windows maps
// them for a file).
bool has_right(HANDLE h, DWORD any)
{
    std::lock_guard<std::mutex> hold(handles_lock);
    const auto it = rights.find(h);
    if (it == rights.end()) return true;  // not a file the model saw opened
    // Works on a copy, so the table keeps the access as it was asked for. A handle opened with
    // GENERIC_READ passes for FILE_READ_ATTRIBUTES but not for DELETE.
    DWORD access = it->second;
    if (access & GENERIC_ALL) return true;
    if (access & GENERIC_READ) access |= FILE_READ_ATTRIBUTES;
    if (access & GENERIC_WRITE) access |= FILE_WRITE_ATTRIBUTES;
    return (access & any) != 0;
}

BOOL refuse()
{
    // Counts only calls made on a handle that lacks a right; opens refused for a pending or denied
    // name don't come through here.
    the_model.refused_for_rights++;
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

HANDLE WINAPI model_create_file(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                                DWORD disposition, DWORD flags, HANDLE templ)
{
    const std::string part = last_part_utf8(name);
    const auto denied = the_model.denied.find(part);
    const std::string &read_only = the_model.read_only_folder;
    // These dispositions may make a file, so in the read-only folder they are refused even where
    // the name exists already. OPEN_EXISTING of a file there still goes through.
    const bool adds = disposition == CREATE_NEW || disposition == CREATE_ALWAYS ||
                      disposition == OPEN_ALWAYS;
    if (the_model.pending.count(part) || (denied != the_model.denied.end() && (access & denied->second)) ||
        (!read_only.empty() && ((part == read_only && (access & (FILE_ADD_FILE | GENERIC_WRITE))) ||
                                (adds && last_part_utf8(name, true) == read_only)))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE h = real_create_file(name, access, share, sa, disposition, flags, templ);
    if (h != INVALID_HANDLE_VALUE) {
        std::lock_guard<std::mutex> hold(handles_lock);
        // The system gives a closed handle's value out again, and closes aren't seen here. So
        // every open overwrites the old rights and sets or erases the handle in both sets;
        // otherwise a plain file could pass for an earlier folder or link.
        rights[h] = access;
        if (flags & FILE_FLAG_BACKUP_SEMANTICS)
            folders.insert(h);
        else
            folders.erase(h);
        // Without the reparse flag an open follows a link to its target, so only a handle opened
        // with it counts as the link.
        if ((flags & FILE_FLAG_OPEN_REPARSE_POINT) && the_model.links.count(part))
            links.insert(h);
        else
            links.erase(h);
    }
    return h;
}

DWORD WINAPI model_attributes(LPCWSTR name)
{
    if (the_model.pending.count(last_part_utf8(name))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_FILE_ATTRIBUTES;
    }
    return real_attributes(name);
}

BOOL WINAPI model_get_info(HANDLE h, FILE_INFO_BY_HANDLE_CLASS c, LPVOID out, DWORD size)
{
    if (c == FileBasicInfo && !has_right(h, FILE_READ_ATTRIBUTES)) return refuse();
    if (!real_get_info(h, c, out, size)) return FALSE;
    std::lock_guard<std::mutex> hold(handles_lock);
    // Done after the real call, which fills out. Other classes return other structures, where this
    // cast would change the wrong bytes.
    if (c == FileBasicInfo && links.count(h))
        ((FILE_BASIC_INFO *)out)->FileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    return TRUE;
}

BOOL WINAPI model_set_info(HANDLE h, FILE_INFO_BY_HANDLE_CLASS c, LPVOID in, DWORD size)
{
    if (c == FileBasicInfo && !has_right(h, FILE_WRITE_ATTRIBUTES)) return refuse();
    if (c != FileBasicInfo && !has_right(h, DELETE)) return refuse();  // renames, deletions
    return real_set_info(h, c, in, size);
}

DWORD WINAPI model_final_path(HANDLE h, LPWSTR out, DWORD cap, DWORD flags)
{
    if (the_model.no_final_path) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return 0;
    }
    const DWORD n = real_final_path(h, out, cap, flags);
    const std::wstring &folder = the_model.folder;
    // With n >= cap the buffer was too small: n is then the size needed, and out holds no path to
    // rewrite.
    if (n == 0 || n >= cap || folder.empty()) return n;
    const std::wstring path(out, n);
    // The separator check keeps a folder "C:\d" from matching "C:\data\x". The folder's own path
    // is left as it is too.
    if (path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0 ||
        path[folder.size()] != '\\')
        return n;
    const std::wstring shown = the_model.shown_as + path.substr(folder.size());
    // Answers as the real call does: the size with the NUL when the buffer is too small, the
    // length without it on success. Ten characters with cap 10 give 11; with cap 11 they are
    // copied and give 10.
    if (shown.size() >= cap) return (DWORD)shown.size() + 1;
    memcpy(out, shown.c_str(), (shown.size() + 1) * sizeof(WCHAR));
    return (DWORD)shown.size();
}

BOOL WINAPI model_flush(HANDLE h)
{
    bool folder;
    {
        std::lock_guard<std::mutex> hold(handles_lock);
        folder = folders.count(h) != 0;
    }
    // The count goes down only for a folder's flush while an error is set. Starting from 1, the
    // first flush finds 1 and goes through, the second finds 0 and fails. A test that needs the
    // count again has to set it afresh.
    if (folder && the_model.folder_flush_error && the_model.folder_flushes_ok-- <= 0) {
        SetLastError(the_model.folder_flush_error);
        return FALSE;
    }
    return real_flush(h);
}

FARPROC WINAPI model_get_proc_address(HMODULE module, LPCSTR name)
{
    FARPROC real = real_get_proc(module, name);
    // A value up to 0xFFFF is an ordinal, not a pointer, so strcmp must not read it.
    if ((uintptr_t)name <= 0xFFFF || !real) return real;
    if (strcmp(name, "GetFileInformationByHandleEx") == 0) {
        real_get_info = (info_fn)(void *)real;
        return (FARPROC)(void *)model_get_info;
    }
    if (strcmp(name, "SetFileInformationByHandle") == 0) {
        real_set_info = (info_fn)(void *)real;
        return (FARPROC)(void *)model_set_info;
    }
    if (strcmp(name, "GetFinalPathNameByHandleW") == 0) {
        real_final_path = (final_path_fn)(void *)real;
        return (FARPROC)(void *)model_final_path;
    }
    return real;
}

// Put in front of the file layer before main, so that its one look-up of the Vista calls
// finds the model's.
struct installed {
    // install is defined after the tables above, so they are constructed before any patched call
    // can use them. All the real addresses are fetched before the first patch.
    installed()
    {
        HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
        real_create_file = (decltype(&CreateFileW))(void *)GetProcAddress(kernel, "CreateFileW");
        real_attributes = (decltype(&GetFileAttributesW))(void *)GetProcAddress(kernel, "GetFileAttributesW");
        real_get_proc = (decltype(&GetProcAddress))(void *)GetProcAddress(kernel, "GetProcAddress");
        // Taken here as well as at the look-up, because final_path_of may run before the file
        // layer has looked it up.
        real_final_path = (final_path_fn)(void *)GetProcAddress(kernel, "GetFinalPathNameByHandleW");
        real_flush = (decltype(&FlushFileBuffers))(void *)GetProcAddress(kernel, "FlushFileBuffers");
        // A null name means the program's own module, so other modules' imports keep calling the
        // system directly.
        HMODULE self = GetModuleHandleW(0);
        patch_import(self, "CreateFileW", (void *)model_create_file);
        patch_import(self, "GetFileAttributesW", (void *)model_attributes);
        patch_import(self, "GetProcAddress", (void *)model_get_proc_address);
        patch_import(self, "FlushFileBuffers", (void *)model_flush);
    }
} install;

}  // namespace

windows_model &model()
{
    return the_model;
}

std::wstring final_path_of(const std::string &path)
{
    WCHAR wide[1024], out[1024];
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide, 1024);
    // Goes straight to the system, so staged refusals and shown_as don't alter the answer and the
    // handle enters no table. Backup semantics are needed to open a folder.
    HANDLE h = real_create_file(wide, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, 0);
    if (h == INVALID_HANDLE_VALUE) return L"";
    const DWORD n = real_final_path(h, out, 1024, 0);
    CloseHandle(h);
    return n && n < 1024 ? std::wstring(out, n) : L"";
}
