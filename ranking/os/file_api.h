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

// What opening or freeing a name did.
enum remove_result {
    name_held,         // open_place: the name is there, and can be freed (its file held on
                       // Windows)
    name_removed,      // free_name: the name was there and is free now
    name_absent,       // nothing had the name
    name_aside_taken,  // Windows: the name to move it aside to is taken
    name_stuck         // the name stays: last_error tells why (a folder, a link that leads
                       // elsewhere, a read-only file with another name, held without delete
                       // sharing, no right to it)
};

// Errors the platform sets where a rule of its own, not the system, refuses a name. Each lies
// outside the system's own codes: Windows leaves bit 29 to programs, errno values are small.
enum : uint32_t {
    error_folder = 0x20000001u,           // a folder has the name
    error_leads_elsewhere = 0x20000002u,  // what has the name is known by a path outside its
                                          // folder (a link, as the system resolves it)
    error_linked_read_only = 0x20000003u, // a read-only file that has another name: its mark
                                          // is that name's too, so it is left alone
    error_not_a_file = 0x20000004u        // a request that is no regular file (a FIFO, a
                                          // device)
};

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
    /* Opens the folder that holds path (its folder part, or the current folder), to sync */ \
    /* its names and to tell where a name in it leads. Fails when it can't be opened: */    \
    /* then nothing of the folder may change. On Windows opened for writing where the */    \
    /* rights allow it, else for reading (its sync is then the system's own ordering). */   \
    X(os_file, open_folder, (const char *path))                                             \
    /* Creates a file that must not exist yet, for writing. On Windows it shares deletion */ \
    /* alone: no other handle may read or write it (another run's open of a leftover is */  \
    /* refused, error 32), but one opened only to delete may still rename or delete it */   \
    /* (another program's, not a run's). On failure *exists tells whether something of */   \
    /* that name was in the way. */                                                         \
    X(os_file, create_new, (const char *name, int *exists))                                 \
    /* Holds f against other runs until it is closed, without waiting: an exclusive */     \
    /* flock on POSIX, which only other runs heed (a program may still write, rename or */  \
    /* delete the file); on Windows the handle's sharing already keeps other runs out, as */ \
    /* create_new says, so it only succeeds. Returns 1 when held, -1 when another run */    \
    /* holds it, 0 on failure. */                                                           \
    X(int, lock, (os_file f))                                                               \
    /* Whether name still names the file f (POSIX: same device and inode). 0 means */       \
    /* another run took it for a leftover between its creation and its lock; on Windows */  \
    /* it always does. */                                                                   \
    X(int, still_named, (os_file f, const char *name))                                      \
    /* Gives f the permission bits of the file named target, when there is one (POSIX). */  \
    X(int, match_mode, (os_file f, const char *target))                                     \
    /* Writes up to want bytes (at most max_transfer); *put may come back below want. */    \
    X(int, write, (os_file f, const void *buf, uint32_t want, uint32_t *put))               \
    /* Makes the written bytes durable. */                                                  \
    X(int, sync, (os_file f))                                                               \
    /* Puts the held new file f, named from, in the place of to in one step, replacing a */ \
    /* file that is there. Windows renames f by its handle, through a holder of to that */  \
    /* shares deletion where the system can (its POSIX rename, Windows 10 1607 on */        \
    /* NTFS), else by name. */                                                              \
    X(int, replace, (os_file f, const char *from, const char *to))                          \
    X(int, close, (os_file f))                                                              \
    /* Makes the names of the folder open_folder opened durable, so a replace or a */       \
    /* removal in it survives a power loss. Where the file system has no way to (POSIX */   \
    /* answers EINVAL or EBADF; Windows a folder whose flush failed, whatever the error, */ \
    /* when open_folder opened it), it succeeds: the system's own ordering holds. */        \
    X(int, sync_folder, (os_file folder))                                                   \
    /* Opens what has name in folder to free its name, never following a link, and */       \
    /* changes nothing: name_absent; name_stuck (last_error says why: see remove_result); */ \
    /* or name_held, the name can be freed, with *held the file opened (Windows) or */      \
    /* no_file (POSIX: nothing to hold). */                                                 \
    X(remove_result, open_place, (os_file folder, const char *name, os_file *held))         \
    /* Frees name, which open_place opened as held. POSIX removes the name (a link as a */  \
    /* link). Windows moves held to the free name aside in the same folder, by its handle */ \
    /* (a holder that shares deletion would keep a deleted file readable under its name */  \
    /* until it closes; moved aside, the name is free at once); name_aside_taken: */        \
    /* something has the aside name, held kept. */                                          \
    X(remove_result, free_name, (os_file held, const char *name, const char *aside))       \
    /* Opens the regular file of folder that has a temporary name, which may be a killed */ \
    /* run's leftover, to take it over; fails while its owner holds it on Windows. A link */ \
    /* or a FIFO there, which no run makes or holds, it removes itself, the thing alone */  \
    /* (never what a link leads to), and answers as for a free name; a folder, and a link */ \
    /* the system shows only as what it leads to (Wine's), are refused (error_folder, */     \
    /* error_leads_elsewhere). On failure *exists tells whether something has the name. */  \
    X(os_file, open_leftover, (os_file folder, const char *name, int *exists))              \
    /* Removes the file named name only while that name still names the file f that */     \
    /* this run holds (a leftover it opened, its own new file, an old place it moved */     \
    /* aside), and never a link's target; it loses its read-only mark first (not one */     \
    /* with another name). A deletion another holder keeps pending ends when it closes. */  \
    X(int, remove_held, (const char *name, os_file f))                                      \
    /* Whether a new file could take name's place in folder, changing nothing: the */       \
    /* folder takes new files (POSIX: write access to it; Windows: it opens for adding */    \
    /* one), and a file that has the name can be replaced (Windows: it opens for */         \
    /* deletion, and has no read-only mark). 0 with last_error when not. *open_elsewhere */ \
    /* tells that another program has the file open (sharing its deletion): only a system */ \
    /* that replaces an open file (Windows' POSIX rename) replaces it then. POSIX: never. */ \
    X(int, probe_replace, (os_file folder, const char *name, int *open_elsewhere))          \
    /* Whether the call on name that just failed was refused because another program */     \
    /* holds the file, so that it may succeed later: Windows' sharing and lock */           \
    /* violations, and an access denied while another handle is open on the file (the */    \
    /* system refuses an open that shares nothing), never one for a right the run */        \
    /* lacks. Keeps the call's error. POSIX: only another run removing a link or a FIFO */  \
    /* from the folder (open_leftover). */                                                  \
    X(int, held_by_other, (const char *name))                                               \
    /* Sleeps ms milliseconds, the pause before a call is tried again. */                   \
    X(void, pause, (uint32_t ms))                                                           \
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
// POSIX separates with "/" alone; Windows with "\" and "/" (its names are UTF-8, in which
// no byte of another character is either), and with ":" after a drive letter. The folder
// every use finds for a name (its new files, its link check, its sync) is this part of it, as
// the system reads it (the current folder for a bare name, and for Windows' "C:name" drive
// C's).
size_t path_folder_length(const char *path);

// Whether a file of that path can be made: its last part within what every file system the
// platform's files may stand on can name, and the whole path within the limit for a path
// (on Windows 259 UTF-16 units once it is made full against the current folder, as the
// system will).
int path_fits(const char *path);

// path spelled as the file system holds it, into out: on Windows each part's long form (an
// 8.3 short name spelled out: "RANK~WAN.TXT" names ranking-scores.txt), so that every
// spelling of one file derives the same names from it; a path the system can't spell out
// (it names nothing yet), or whose long form would not fit, is kept as it is. POSIX keeps
// every path as it is. Returns 0 when path itself does not fit (os_path_size, NUL included).
int path_long_form(const char *path, char out[os_path_size]);

// The length of path's last part as the system reads it: Windows drops its trailing dots
// and spaces ("score.txt." opens "score.txt"), but for a path in the \\?\ form, which keeps
// every byte.
size_t path_last_part_length(const char *path);

#endif
