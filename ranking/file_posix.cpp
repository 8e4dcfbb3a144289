// File primitives over POSIX.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "file_api.h"

// Turns system calls into the function table that callers reach through platform_files, with
// descriptors carried as os_file values. Failure comes back as 0, no_file or a null pointer, so
// callers test the result instead of errno. Opens, reads, writes and the lock are repeated when a
// signal interrupts them. Reads and writes may move fewer bytes than asked, so the caller has to
// loop.
static os_file open_flags(const char *name, int flags)
{
    int fd;
    do fd = open(name, flags | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd < 0 ? no_file : (os_file)fd;
}

static os_file posix_open_read(const char *name)
{
    return open_flags(name, O_RDONLY);
}

static int posix_size(os_file f, uint64_t *size)
{
    struct stat st;
    // A negative size would turn into a huge count in the unsigned cast below, so it counts as a
    // failure.
    if (fstat((int)f, &st) != 0 || st.st_size < 0) return 0;
    *size = (uint64_t)st.st_size;
    return 1;
}

static int posix_read(os_file f, void *buf, uint32_t want, uint32_t *got)
{
    ssize_t n;
    // A want of 0x50000000 asks for only 0x40000000 here; the caller gets the rest with further
    // calls.
    do n = read((int)f, buf, want > max_transfer ? max_transfer : want);
    while (n < 0 && errno == EINTR);
    if (n < 0) return 0;
    *got = (uint32_t)n;
    return 1;
}

static os_file posix_create_new(const char *name, int *exists)
{
    int fd;
    // O_EXCL makes the check and the creation one step, and it refuses a symbolic link too, even a
    // dangling one. The umask narrows 0666.
    do fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    *exists = fd < 0 && errno == EEXIST;
    return fd < 0 ? no_file : (os_file)fd;
}

static int posix_lock(os_file f)
{
    int r;
    // LOCK_NB makes a lock held elsewhere fail at once; that returns 0, just like any other error.
    do r = flock((int)f, LOCK_EX | LOCK_NB);
    while (r != 0 && errno == EINTR);
    return r == 0;
}

static int posix_match_mode(os_file f, const char *target)
{
    struct stat st;
    // With no target yet, the new file keeps the mode it was created with, and that is a success.
    if (stat(target, &st) != 0) return errno == ENOENT;
    // The mask drops the file type bits: 0100644 becomes 0644.
    return fchmod((int)f, st.st_mode & 07777) == 0;
}

static int posix_write(os_file f, const void *buf, uint32_t want, uint32_t *put)
{
    ssize_t n;
    do n = write((int)f, buf, want > max_transfer ? max_transfer : want);
    while (n < 0 && errno == EINTR);
    if (n < 0) return 0;
    *put = (uint32_t)n;
    return 1;
}

static int posix_sync(os_file f)
{
    return fsync((int)f) == 0;
}

static int posix_close(os_file f)
{
    // The descriptor is gone after close even when it reports EINTR: never retry.
    return close((int)f) == 0 || errno == EINTR;
}

static int posix_replace(const char *from, const char *to)
{
    return rename(from, to) == 0;
}

static int posix_sync_folder(const char *folder)
{
    os_file f = open_flags(folder, O_RDONLY | O_DIRECTORY);
    if (f == no_file) return 0;
    int ok = fsync((int)f) == 0;
    // The close comes first in the test so that the descriptor is released even when the sync
    // failed.
    return posix_close(f) && ok;
}

static int posix_remove(const char *name)
{
    return unlink(name) == 0 || errno == ENOENT;
}

static os_file posix_open_leftover(const char *name)
{
    // Whatever took the name is only examined: a link is not followed, and a FIFO doesn't
    // hold the open waiting for a writer.
    return open_flags(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
}

static int posix_modified(os_file f, int64_t *seconds)
{
    struct stat st;
    if (fstat((int)f, &st) != 0) return 0;
    *seconds = (int64_t)st.st_mtime;
    return 1;
}

static int posix_clock(int64_t *seconds)
{
    struct timespec t;
    // The real-time clock counts from 1970 as st_mtime does, so the two can be subtracted to get a
    // file's age.
    if (clock_gettime(CLOCK_REALTIME, &t) != 0) return 0;
    *seconds = (int64_t)t.tv_sec;
    return 1;
}

static int posix_remove_examined(const char *name, os_file f)
{
    struct stat held, named;
    // lstat looks at a link itself, so a link to the held file doesn't pass as that file.
    if (fstat((int)f, &held) != 0 || lstat(name, &named) != 0) return 0;
    // Inode numbers are unique only within one device, so both must match.
    if (held.st_dev != named.st_dev || held.st_ino != named.st_ino) return 0;
    return unlink(name) == 0;
}

static void *posix_alloc(size_t n)
{
    void *p = mmap(0, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure as MAP_FAILED, which is not null.
    return p == MAP_FAILED ? 0 : p;
}

static void posix_release(void *p, size_t n)
{
    munmap(p, n);
}

// The entries are matched by position to the members of file_api. Some neighbours, such as sync
// and close, share a type, so swapping them would still compile. extern is needed because a const
// object is otherwise local to its file in C++.
extern const file_api platform_files = {
    posix_open_read,   posix_size,        posix_read,          posix_create_new,
    posix_lock,        posix_match_mode,  posix_write,         posix_sync,
    posix_close,       posix_replace,     posix_sync_folder,   posix_remove,
    posix_open_leftover, posix_modified,  posix_clock,         posix_remove_examined,
    posix_alloc,       posix_release,  1,
};
