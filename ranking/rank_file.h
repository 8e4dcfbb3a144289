// Whole-file operations: read a request through a stream, replace a file's content.
#ifndef RANK_FILE_H
#define RANK_FILE_H

#include <stddef.h>
#include <stdint.h>

#include "file_api.h"

enum {
    max_path_size = 260,  // the platform's path limit, NUL included
    // A temporary file whose last write is at least this many seconds old, and that no run
    // holds, is a crashed run's leftover that another run may remove.
    leftover_age = 60
};

// A file open for reading as a request, and the bytes of it not read yet.
struct request_file {
    os_file f;
    uint64_t left;
};

// Opens the named file for reading. Returns 0 when name is null, the file can't be opened,
// or its size can't be had or is 4 GiB or more.
int open_request_file(const char *name, request_file *file);

// A byte_source read over an open request file: up to cap bytes, never past the size it
// had when opened. A failed read, or a file that ends before that size, is a failure.
int read_request_file(void *file, char *buf, size_t cap, size_t *got);

void close_request_file(request_file *file);

// Page-aligned memory of n bytes for reading into, or null; and its release.
char *alloc_read_buffer(size_t n);
void release_read_buffer(char *buf, size_t n);

// Removes the named file. Returns 1 when it is gone or was never there, 0 when it stays (a
// folder of that name, held open by another program, no right to remove it).
int remove_file(const char *name);

// Replaces the file's content with text (without its NUL). The bytes go to a new file in
// the same folder, which is made durable, put in the target's place in one step, and the
// folder made durable after it; the new file takes the old one's permission bits. So the
// target holds either its old bytes or all of the new ones. A name taken by a crashed run's
// leftover (see leftover_age) is swept and reused; other taken names are passed over.
// Returns 1 on success; 0 when name or text is null or any step fails, and then no new file
// is left (the target is untouched unless the failure came after the replace itself).
int save_text_file(const char *name, const char *text);

// The name of the n-th candidate for save_text_file's new file next to target: the target's
// folder followed by "~" and n as four hex digits (n below 0x10000). Returns 0 when that
// would not fit in max_path_size bytes.
int temp_file_name(const char *target, unsigned n, char out[max_path_size]);

#endif
