// The raw file primitives that the whole-file operations rest on. One table per platform;
// tests put a table of their own in front of it to make any step fail, come back short, or
// stop dead as in a crash.
#ifndef FILE_API_H
#define FILE_API_H

#include <stddef.h>
#include <stdint.h>

typedef intptr_t os_file;
static const os_file no_file = -1;

// The most one read or write asks of the platform at a time: well inside a signed 32-bit
// count, which some systems' calls take, and a multiple of the page size.
static const uint32_t max_transfer = 0x40000000u;

struct file_api {
    // Opens an existing file for reading, others may read it too.
    os_file (*open_read)(const char *name);
    // Gives the file's size in bytes; returns 0 when it can't be had.
    int (*size)(os_file f, uint64_t *size);
    // Reads up to want bytes; *got may come back below want (0 at the end of the file).
    int (*read)(os_file f, void *buf, uint32_t want, uint32_t *got);
    // Creates a file that must not exist yet, for writing, shared with no one on Windows. On
    // failure *exists tells whether a file of that name was in the way.
    os_file (*create_new)(const char *name, int *exists);
    // Holds f against other runs' sweeps until it is closed, without waiting: an exclusive
    // flock on POSIX; on Windows the handle's sharing already does, so it only succeeds.
    int (*lock)(os_file f);
    // Gives f the permission bits of the file named target, when there is one (POSIX).
    int (*match_mode)(os_file f, const char *target);
    // Writes up to want bytes; *put may come back below want.
    int (*write)(os_file f, const void *buf, uint32_t want, uint32_t *put);
    // Makes the written bytes durable.
    int (*sync)(os_file f);
    int (*close)(os_file f);
    // Puts from in the place of to in one step, replacing a file that is there.
    int (*replace)(const char *from, const char *to);
    // Makes the folder's list of names durable, so a replace in it survives a power loss.
    int (*sync_folder)(const char *folder);
    // Removes the file; succeeds too when there is no file of that name.
    int (*remove)(const char *name);
    // Opens a file that may be a crashed run's leftover, to examine it; fails while its
    // owner holds it on Windows.
    os_file (*open_leftover)(const char *name);
    // The time of f's last write, in seconds on the clock's scale.
    int (*modified)(os_file f, int64_t *seconds);
    // The time now, in seconds.
    int (*clock)(int64_t *seconds);
    // Removes the file named name only while that name still names the examined file f.
    int (*remove_examined)(const char *name, os_file f);
    // Page-aligned memory of n bytes, or null; released with the same n.
    void *(*alloc)(size_t n);
    void (*release)(void *p, size_t n);
    // 1 where a file can be put in another's place while it is open (POSIX): the new file
    // then stays open, and locked, until it is in place. 0 on Windows, where a file open
    // without sharing can't be moved: it is closed first.
    int replace_open;
};

// The platform's own table.
extern const file_api platform_files;

// Makes api (the platform's own when null) the table the whole-file operations use, and
// returns the one used before.
const file_api *use_file_api(const file_api *api);

#endif
