// File primitives over POSIX.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_api.h"

static os_file posix_open_read(const char *name)
{
    int fd;
    do fd = open(name, O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd < 0 ? no_file : (os_file)fd;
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
    do n = read((int)f, buf, want > 0x40000000u ? 0x40000000u : want);
    while (n < 0 && errno == EINTR);
    if (n < 0) return 0;
    *got = (uint32_t)n;
    return 1;
}

static os_file posix_create_new(const char *name, int *exists)
{
    int fd;
    do fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    *exists = fd < 0 && errno == EEXIST;
    return fd < 0 ? no_file : (os_file)fd;
}

static int posix_write(os_file f, const void *buf, uint32_t want, uint32_t *put)
{
    ssize_t n;
    do n = write((int)f, buf, want > 0x40000000u ? 0x40000000u : want);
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

static int posix_remove(const char *name)
{
    return unlink(name) == 0;
}

static void *posix_alloc(size_t n)
{
    return calloc(n, 1);
}

static void posix_release(void *p)
{
    free(p);
}

extern const file_api platform_files = {
    posix_open_read, posix_size,  posix_read,   posix_create_new, posix_write, posix_sync,
    posix_close,     posix_replace, posix_remove, posix_alloc,      posix_release,
};
