// SPDX-License-Identifier: MIT
// Holding files on Windows (share modes); nothing else here.
#include "held_file.h"

#include <windows.h>

// A hold here is an open handle, and its share mode decides what other opens may ask for while it
// lasts: nothing, reading, reading and deletion, or everything. A refused open gives -1; any other
// result has to go to let_go, which closes the handle and so ends the hold.
intptr_t hold_file(const std::string &path)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, 0, 0, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, 0);
    return h == INVALID_HANDLE_VALUE ? -1 : (intptr_t)h;
}

intptr_t hold_sharing_delete(const std::string &path)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, 0,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0);
    return h == INVALID_HANDLE_VALUE ? -1 : (intptr_t)h;
}

intptr_t hold_sharing_read(const std::string &path)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, 0);
    return h == INVALID_HANDLE_VALUE ? -1 : (intptr_t)h;
}

intptr_t hold_sharing_all(const std::string &path)
{
    // Write access is asked for too, so an open by another program that doesn't share writing is
    // refused meanwhile.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, 0);
    return h == INVALID_HANDLE_VALUE ? -1 : (intptr_t)h;
}

void let_go(intptr_t held)
{
    if (held != -1) CloseHandle((HANDLE)held);
}
