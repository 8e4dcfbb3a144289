#include "rank_file.h"

#include <string.h>

#include "rank_format.h"

static const file_api *files = &platform_files;

const file_api *use_file_api(const file_api *api)
{
    const file_api *before = files;
    files = api ? api : &platform_files;
    return before;
}

int open_request_file(const char *name, request_file *file)
{
    if (!name) return 0;
    file->f = files->open_read(name);
    if (file->f == no_file) return 0;
    if (files->size(file->f, &file->left) && file->left >> 32 == 0) return 1;
    files->close(file->f);
    return 0;
}

int read_request_file(void *context, char *buf, size_t cap, size_t *got)
{
    request_file *file = (request_file *)context;
    *got = 0;
    if (file->left == 0) return 1;
    uint32_t want = max_transfer;
    if (cap < want) want = (uint32_t)cap;
    if (file->left < want) want = (uint32_t)file->left;
    uint32_t n = 0;
    if (!files->read(file->f, buf, want, &n) || n == 0 || n > want) return 0;
    file->left -= n;
    *got = n;
    return 1;
}

void close_request_file(request_file *file)
{
    files->close(file->f);
}

char *alloc_read_buffer(size_t n)
{
    return (char *)files->alloc(n);
}

void release_read_buffer(char *buf, size_t n)
{
    if (buf) files->release(buf, n);
}

int remove_file(const char *name)
{
    return files->remove(name);
}

// The length of target's folder part, its separator included (0 for a bare name).
static size_t folder_length(const char *target)
{
    size_t folder = bounded_length(target, (size_t)-1);
    // A trail byte of a double-byte character may look like a backslash here; the name then
    // still lands in the target's folder, just under a different spelling.
    while (folder > 0) {
        char c = target[folder - 1];
        if (c == '/' || c == '\\' || c == ':') break;
        folder--;
    }
    return folder;
}

int temp_file_name(const char *target, unsigned n, char out[max_path_size])
{
    static const char hex[] = "0123456789abcdef";
    size_t folder = folder_length(target);
    const size_t base_len = 5;
    if (folder + base_len >= max_path_size || n > 0xFFFFu) return 0;
    memcpy(out, target, folder);
    char *p = out + folder;
    *p++ = '~';
    for (int shift = 12; shift >= 0; shift -= 4) *p++ = hex[(n >> shift) & 0xFu];
    *p = 0;
    return 1;
}

// The folder that holds target, "." for a bare name. Returns 0 when it doesn't fit.
static int folder_name(const char *target, char out[max_path_size])
{
    size_t folder = folder_length(target);
    if (folder == 0) {
        memcpy(out, ".", 2);
        return 1;
    }
    if (folder >= max_path_size) return 0;
    memcpy(out, target, folder);
    out[folder] = 0;
    return 1;
}

// Removes the file named temp if it is a crashed run's leftover: its last write is at
// least leftover_age seconds old and no run holds it. Returns whether it was removed.
static int sweep_leftover(const char *temp)
{
    os_file f = files->open_leftover(temp);
    if (f == no_file) return 0;
    int64_t written = 0, now = 0;
    int swept = files->modified(f, &written) && files->clock(&now) &&
                now - written >= leftover_age && files->lock(f) &&
                files->remove_examined(temp, f);
    files->close(f);
    return swept;
}

// Creates, and holds against sweeps, the new file for target's bytes under the first
// temporary name that is free or that a leftover held. Returns no_file when there is none.
static os_file create_temp_file(const char *target, char temp[max_path_size])
{
    for (unsigned n = 0; n <= 0xFFFFu; n++) {
        if (!temp_file_name(target, n, temp)) return no_file;
        int exists = 0;
        os_file f = files->create_new(temp, &exists);
        if (f == no_file && exists && sweep_leftover(temp)) f = files->create_new(temp, &exists);
        if (f != no_file) {
            if (files->lock(f)) return f;
            files->close(f);
            files->remove(temp);
            return no_file;
        }
        if (!exists) return no_file;
    }
    return no_file;
}

static int write_all(os_file f, const char *text, size_t len)
{
    while (len > 0) {
        uint32_t want = len > max_transfer ? max_transfer : (uint32_t)len;
        uint32_t put = 0;
        if (!files->write(f, text, want, &put) || put == 0 || put > want) return 0;
        text += put;
        len -= put;
    }
    return 1;
}

int save_text_file(const char *name, const char *text)
{
    if (!name || !text) return 0;
    char temp[max_path_size], folder[max_path_size];
    if (!folder_name(name, folder)) return 0;
    os_file f = create_temp_file(name, temp);
    if (f == no_file) return 0;
    const size_t len = bounded_length(text, (size_t)-1);
    int ok = files->match_mode(f, name) && write_all(f, text, len) && files->sync(f);
    // Where the platform can move a file that is open, it stays open (and locked) until it
    // is in place; Windows can't move a file that is open without sharing, so it is closed
    // first.
    int replaced = ok && files->replace_open && files->replace(temp, name);
    if (files->replace_open && !replaced) ok = 0;
    ok = files->close(f) && ok;
    if (ok && !replaced) replaced = ok = files->replace(temp, name);
    if (!replaced) {
        files->remove(temp);
        return 0;
    }
    return files->sync_folder(folder) && ok;
}
