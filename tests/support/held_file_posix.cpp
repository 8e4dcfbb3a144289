// SPDX-License-Identifier: MIT
// Holding files on POSIX (flock); nothing else here.
#include "held_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// Opens an existing file and returns its descriptor as the hold, or -1. Only hold_file also takes
// an exclusive flock, and LOCK_NB makes it give up at once where another open of the file has a
// lock. The hold lasts until let_go closes the descriptor.
intptr_t hold_file(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

intptr_t hold_sharing_delete(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return fd < 0 ? -1 : fd;
}

intptr_t hold_sharing_read(const std::string &path)
{
    return hold_sharing_delete(path);  // POSIX has no sharing modes
}

intptr_t hold_sharing_all(const std::string &path)
{
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    return fd < 0 ? -1 : fd;
}

void let_go(intptr_t held)
{
    if (held >= 0) close((int)held);
}
