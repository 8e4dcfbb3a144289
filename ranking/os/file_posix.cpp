// SPDX-License-Identifier: MIT
// File primitives and name rules over POSIX; everything here but the table is private.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "file_api.h"

// fd, moved up past the standard streams: a process started with them closed would get
// its files on descriptors 0 to 2, where a stray write to a stream would land in them.
static int above_streams(int fd)
{
    if (fd < 0 || fd > 2) return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    int error = errno;
    close(fd);
    errno = error;
    return moved;
}

static int open_mode(const char *name, int flags, mode_t mode)
{
    int fd;
    do fd = open(name, flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return above_streams(fd);
}

// fd when it is open on a regular file; otherwise it is closed, and *other tells whether it
// was open on something else.
static os_file regular_only(int fd, int *other)
{
    struct stat st;
    *other = 0;
    if (fd < 0) return no_file;
    const int known = fstat(fd, &st) == 0;
    if (known && S_ISREG(st.st_mode)) return (os_file)fd;
    const int error = !known ? errno : (int)(S_ISDIR(st.st_mode) ? error_folder : error_not_a_file);
    *other = 1;
    close(fd);
    errno = error;
    return no_file;
}

static os_file posix_open_request(const char *name)
{
    // Without blocking: a FIFO would hold the open until a writer came.
    int other;
    return regular_only(open_mode(name, O_RDONLY | O_NONBLOCK, 0), &other);
}

static int posix_size(os_file f, uint64_t *size)
{
    struct stat st;
    if (fstat((int)f, &st) != 0 || st.st_size < 0) return 0;
    *size = (uint64_t)st.st_size;
    return 1;
}

static int posix_read(os_file f, void *buf, uint32_t want, uint32_t *got)
{
    ssize_t n;
    do n = read((int)f, buf, want);
    while (n < 0 && errno == EINTR);
    if (n < 0) return 0;
    *got = (uint32_t)n;
    return 1;
}

static os_file posix_create_new(const char *name, int *exists)
{
    int fd = open_mode(name, O_WRONLY | O_CREAT | O_EXCL, 0666);
    *exists = fd < 0 && errno == EEXIST;
    return fd < 0 ? no_file : (os_file)fd;
}

static int posix_lock(os_file f)
{
    int r;
    do r = flock((int)f, LOCK_EX | LOCK_NB);
    while (r != 0 && errno == EINTR);
    return r == 0 ? 1 : errno == EWOULDBLOCK ? -1 : 0;
}

static int same_file(int fd, const char *name)
{
    struct stat held, named;
    if (fstat(fd, &held) != 0 || lstat(name, &named) != 0) return 0;
    return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

static int posix_still_named(os_file f, const char *name)
{
    return same_file((int)f, name);
}

static int posix_match_mode(os_file f, const char *target)
{
    struct stat st;
    if (stat(target, &st) != 0) return errno == ENOENT;
    return fchmod((int)f, st.st_mode & 07777) == 0;
}

static int posix_write(os_file f, const void *buf, uint32_t want, uint32_t *put)
{
    ssize_t n;
    do n = write((int)f, buf, want);
    while (n < 0 && errno == EINTR);
    if (n < 0) return 0;
    *put = (uint32_t)n;
    return 1;
}

static int posix_sync(os_file f)
{
    return fsync((int)f) == 0;
}

static int posix_replace(os_file, const char *from, const char *to)
{
    return rename(from, to) == 0;
}

static int posix_close(os_file f)
{
    // The descriptor is gone after close even when it reports EINTR: never retry.
    return close((int)f) == 0 || errno == EINTR;
}

static os_file posix_open_folder(const char *path)
{
    // The folder part of path as a path of its own; "." for a bare name.
    char folder[os_path_size] = ".";
    const size_t n = path_folder_length(path);
    if (n >= os_path_size) return no_file;
    if (n) {
        memcpy(folder, path, n);
        folder[n] = 0;
    }
    const int fd = open_mode(folder, O_RDONLY | O_DIRECTORY, 0);
    return fd < 0 ? no_file : (os_file)fd;
}

static int posix_sync_folder(os_file folder)
{
    // File systems with no way to sync a folder answer EINVAL or EBADF: their own
    // ordering holds, as the table promises.
    return fsync((int)folder) == 0 || errno == EINVAL || errno == EBADF;
}

static remove_result posix_open_place(os_file, const char *name, os_file *held)
{
    *held = no_file;
    struct stat st;
    if (lstat(name, &st) != 0) return errno == ENOENT ? name_absent : name_stuck;
    if (!S_ISDIR(st.st_mode)) return name_held;
    errno = (int)error_folder;
    return name_stuck;
}

static remove_result posix_free_name(os_file, const char *name, const char *)
{
    // unlink frees the name at once, whoever holds the file, and removes a link itself.
    if (unlink(name) == 0) return name_removed;
    return errno == ENOENT ? name_absent : name_stuck;
}

// Removes what has name in folder when it is a link, a FIFO or a socket, the thing itself:
// nothing a run makes or holds. Under the folder's lock, which every run that removes one
// takes, so that no other run can free the name and make its own file there between the look
// and the removal (while one does, *exists stays set, with EWOULDBLOCK). *exists is cleared
// when the name is free now, or was taken meanwhile by a file of another kind, which the
// caller meets afresh.
static void remove_odd_leftover(int folder, const char *name, int *exists)
{
    if (flock(folder, LOCK_EX | LOCK_NB) != 0) return;
    struct stat st;
    const int odd = lstat(name, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
    *exists = odd && unlink(name) != 0 && errno != ENOENT;
    const int error = errno;
    flock(folder, LOCK_UN);
    errno = error;
}

static os_file posix_open_leftover(os_file folder, const char *name, int *exists)
{
    // Whatever took the name is only examined: a link is not followed, and a FIFO doesn't
    // hold the open waiting for a writer.
    *exists = 1;
    const int fd = open_mode(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0);
    if (fd < 0 && errno != ELOOP) {
        *exists = errno != ENOENT;
        return no_file;
    }
    if (fd >= 0) {
        const os_file f = regular_only(fd, exists);
        if (f != no_file || errno != (int)error_not_a_file) return f;
    }
    remove_odd_leftover((int)folder, name, exists);
    return no_file;
}

static int posix_remove_held(const char *name, os_file f)
{
    return same_file((int)f, name) && unlink(name) == 0;
}

static int posix_probe_replace(os_file folder, const char *, int *open_elsewhere)
{
    *open_elsewhere = 0;
    // A rename over a file, and a new file, need only the folder's write and search rights:
    // nothing a holder of the file does refuses them.
    return faccessat((int)folder, ".", W_OK | X_OK, AT_EACCESS) == 0;
}

static int posix_held_by_other(const char *)
{
    // A POSIX program that holds a file leaves its name free to replace or remove: only
    // another run removing a link from the folder holds anything up.
    return errno == EWOULDBLOCK;
}

static void posix_pause(uint32_t ms)
{
    struct timespec t = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

static void *posix_alloc(size_t n)
{
    void *p = mmap(0, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? 0 : p;
}

static void posix_release(void *p, size_t n)
{
    munmap(p, n);
}

static uint32_t posix_last_error()
{
    return (uint32_t)errno;
}

#define POSIX_PRIMITIVE(result, name, params) .name = posix_##name,
extern const file_api platform_files = {FILE_PRIMITIVES(POSIX_PRIMITIVE)};
#undef POSIX_PRIMITIVE

size_t path_folder_length(const char *path)
{
    size_t n = 0, folder = 0;
    for (; path[n]; n++)
        if (path[n] == '/') folder = n + 1;
    return folder;
}

int path_fits(const char *path)
{
    size_t n = 0;
    while (path[n])
        if (++n >= os_path_size) return 0;
    return n - path_folder_length(path) <= os_name_max;
}

int path_long_form(const char *path, char out[os_path_size])
{
    for (size_t n = 0; n < os_path_size; n++)
        if ((out[n] = path[n]) == 0) return 1;
    return 0;
}

size_t path_last_part_length(const char *path)
{
    size_t folder = path_folder_length(path), n = folder;
    while (path[n]) n++;
    return n - folder;
}
