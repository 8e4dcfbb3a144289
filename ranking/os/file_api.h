// SPDX-License-Identifier: MIT
// The platform's side of the files: a table of raw primitives, one per system call or small
// group of them, and the platform's rules for names. One table per platform (file_posix.cpp,
// file_win32.cpp, chosen by the build); tests put a table of their own in front of it to make
// any primitive fail, come back short, or stop dead as in a crash. Every primitive is named
// once, in FILE_PRIMITIVES: the table, the steps a failure is told by, and the tests' own
// table are all made from that list.
#ifndef FILE_API_H
#define FILE_API_H

#include <stddef.h>
#include <stdint.h>

#include "os_limits.h"

typedef intptr_t os_file;
static const os_file no_file = -1;

// The most one read or write may ask of a primitive: well inside a signed 32-bit count,
// which some systems' calls take, and a multiple of the page size.
static const uint32_t max_transfer = 0x40000000u;

// What freeing a name did.
enum remove_result {
    name_removed,      // the name was there and is free now
    name_absent,       // nothing had the name
    name_aside_taken,  // Windows: the name to move it aside to is taken; try another
    name_stuck         // the name stays: a folder, held without delete sharing, no right to,
                       // or a name that leads elsewhere
};

// Times of files and of the clock: nanoseconds since 1970.
typedef int64_t file_time;
static const file_time file_time_second = 1000000000;

// X(result, name, parameters) for every primitive, in the table's order.
#define FILE_PRIMITIVES(X)                                                                  \
    /* Opens an existing regular file (a disk file on Windows) for reading, others may */   \
    /* read it too, without waiting: anything else (a folder, a FIFO, a device) is */       \
    /* refused. */                                                                          \
    X(os_file, open_request, (const char *name))                                            \
    /* Gives the file's size in bytes; returns 0 when it can't be had. */                   \
    X(int, size, (os_file f, uint64_t *size))                                               \
    /* Reads up to want bytes (at most max_transfer); *got may come back below want, 0 */   \
    /* at the end of the file. */                                                           \
    X(int, read, (os_file f, void *buf, uint32_t want, uint32_t *got))                      \
    /* Creates a file that must not exist yet, for writing. On Windows no other program */  \
    /* can open it, and only its holder can move it (delete sharing alone). On failure */   \
    /* *exists tells whether something of that name was in the way. */                     \
    X(os_file, create_new, (const char *name, int *exists))                                 \
    /* Holds f against other runs' sweeps until it is closed, without waiting: an */        \
    /* exclusive flock on POSIX; on Windows the handle's sharing already does, so it */     \
    /* only succeeds. Returns 1 when held, -1 when another holds it, 0 on failure. */       \
    X(int, lock, (os_file f))                                                               \
    /* Whether name still names the file f (POSIX: same device and inode). 0 means */       \
    /* another run swept it away between its creation and its lock; on Windows it */        \
    /* always does. */                                                                      \
    X(int, still_named, (os_file f, const char *name))                                      \
    /* Gives f the permission bits of the file named target, when there is one (POSIX). */  \
    X(int, match_mode, (os_file f, const char *target))                                     \
    /* Writes up to want bytes (at most max_transfer); *put may come back below want. */    \
    X(int, write, (os_file f, const void *buf, uint32_t want, uint32_t *put))               \
    /* Makes the written bytes durable. */                                                  \
    X(int, sync, (os_file f))                                                               \
    /* Puts the file named from, which its holder has open, in the place of to in one */    \
    /* step, replacing a file that is there. */                                             \
    X(int, replace, (const char *from, const char *to))                                     \
    X(int, close, (os_file f))                                                              \
    /* Makes the list of names of the folder that holds path durable, so a replace or a */  \
    /* removal in it survives a power loss. Where the platform gives no way (a folder */    \
    /* that can't be opened or synced for it), it succeeds: the platform's own ordering */  \
    /* holds. */                                                                            \
    X(int, sync_folder, (const char *path))                                                 \
    /* Frees name, never touching a file a link leads to. POSIX removes it (a link as a */  \
    /* link); *held is no_file. Windows opens what has the name and, holding it, moves */   \
    /* it to the free name aside in the same folder: *held is then that file, for */        \
    /* discard (a holder that shares deletion would keep a deleted file readable under */   \
    /* its name until it closes; moved aside, the name is free at once). */                 \
    X(remove_result, free_name, (const char *name, const char *aside, os_file *held))       \
    /* Deletes the file free_name held (its name now aside), and lets it go (no_file: */    \
    /* nothing to do). A file the run itself removes loses its read-only mark. */         \
    X(int, discard, (os_file held, const char *aside))                                      \
    /* Opens a regular file that may be a crashed run's leftover, to examine it; fails */   \
    /* while its owner holds it on Windows, and for a link. On failure *exists tells */     \
    /* whether something has the name. */                                                  \
    X(os_file, open_leftover, (const char *name, int *exists))                              \
    /* The time of f's last write. */                                                       \
    X(int, modified, (os_file f, file_time *t))                                             \
    /* The time now. */                                                                     \
    X(int, clock, (file_time *t))                                                           \
    /* Removes the file named name only while that name still names the file f that */     \
    /* this run holds (a leftover it examined, or its own new file), and never a link's */  \
    /* target; it loses its read-only mark first. */                                        \
    X(int, remove_held, (const char *name, os_file f))                                      \
    /* Page-aligned memory of n bytes, or null; released with the same n. */                \
    X(void *, alloc, (size_t n))                                                            \
    X(void, release, (void *p, size_t n))                                                   \
    /* The system's error code of the calling thread's last failed call (errno, */          \
    /* GetLastError), as the primitive that failed left it. */                              \
    X(uint32_t, last_error, ())

#define FILE_API_MEMBER(result, name, params) result (*name) params;
struct file_api {
    FILE_PRIMITIVES(FILE_API_MEMBER)
};
#undef FILE_API_MEMBER

// Every primitive as a step a run can fail at (file_none: none did).
#define FILE_STEP_ENUMERATOR(result, name, params) file_##name,
enum file_step {
    file_none,
    FILE_PRIMITIVES(FILE_STEP_ENUMERATOR)
    file_step_count
};
#undef FILE_STEP_ENUMERATOR

// The step's name as the list spells it ("none" for file_none).
const char *file_step_name(file_step step);

// The platform's own table.
extern const file_api platform_files;

// The length of the folder part of path, its last separator included (0 for a bare name):
// POSIX separates with "/" alone; Windows with "\" and "/", outside double-byte characters
// of the system's code page, and with ":" after a drive letter.
size_t path_folder_length(const char *path);

// Whether a file of that path can be made: its last part within what every file system the
// platform's files may stand on can name, and the whole path within the limit for a path
// (on Windows once it is made full against the current folder, as the system will).
int path_fits(const char *path);

// The length of path's last part as the system reads it: Windows drops its trailing dots
// and spaces ("~0000." opens "~0000").
size_t path_last_part_length(const char *path);

#endif
