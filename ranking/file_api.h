// The raw file primitives that the whole-file operations rest on. One table per platform;
// tests put a table of their own in front of it to make any step fail or come back short.
#ifndef FILE_API_H
#define FILE_API_H

#include <stddef.h>
#include <stdint.h>

typedef intptr_t os_file;
static const os_file no_file = -1;

struct file_api {
    // Opens an existing file for reading, others may read it too.
    os_file (*open_read)(const char *name);
    // The file's size in bytes.
    int (*size)(os_file f, uint64_t *size);
    // Reads up to want bytes; *got may come back below want (0 at the end of the file).
    int (*read)(os_file f, void *buf, uint32_t want, uint32_t *got);
    // Creates a file that must not exist yet, for writing, others may read it. On failure
    // *exists tells whether a file of that name was in the way.
    os_file (*create_new)(const char *name, int *exists);
    // Writes up to want bytes; *put may come back below want.
    int (*write)(os_file f, const void *buf, uint32_t want, uint32_t *put);
    // Makes the written bytes durable.
    int (*sync)(os_file f);
    int (*close)(os_file f);
    // Puts from in the place of to in one step, replacing a file that is there.
    int (*replace)(const char *from, const char *to);
    int (*remove)(const char *name);
    // Zero-filled memory, or null.
    void *(*alloc)(size_t n);
    void (*release)(void *p);
};

// The platform's own table.
extern const file_api platform_files;

// Makes api (the platform's own when null) the table the whole-file operations use, and
// returns the one used before.
const file_api *use_file_api(const file_api *api);

#endif
