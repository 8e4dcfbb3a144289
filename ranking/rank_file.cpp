#include "rank_file.h"

#include <string.h>

#include "file_api.h"

static const file_api *files = &platform_files;

const file_api *use_file_api(const file_api *api)
{
    const file_api *before = files;
    files = api ? api : &platform_files;
    return before;
}

static int read_all(os_file f, char *buf, uint32_t size)
{
    uint32_t done = 0;
    while (done < size) {
        uint32_t got = 0;
        if (!files->read(f, buf + done, size - done, &got) || got == 0 || got > size - done)
            return 0;
        done += got;
    }
    return 1;
}

char *load_text_file(const char *name)
{
    if (!name) return 0;
    os_file f = files->open_read(name);
    if (f == no_file) return 0;
    uint64_t size = 0;
    char *text = 0;
    // From 0xFFFFFFFF bytes on, a size is refused: that value is also the Win32 size query's
    // failure value, and size + 1 must fit a 32-bit count.
    if (files->size(f, &size) && size < 0xFFFFFFFFu)
        text = (char *)files->alloc((size_t)size + 1);
    if (text && !read_all(f, text, (uint32_t)size)) {
        files->release(text);
        text = 0;
    }
    files->close(f);
    return text;
}

void release_text_file(char *text)
{
    if (text) files->release(text);
}

int temp_file_name(const char *target, unsigned n, char out[max_path_size])
{
    static const char hex[] = "0123456789abcdef";
    size_t folder = strlen(target);
    while (folder > 0 && !strchr("/\\:", target[folder - 1])) folder--;
    // A trail byte of a double-byte character may look like a backslash here; the name then
    // still lands in the target's folder, just under a different spelling.
    const size_t base_len = 5;
    if (folder + base_len >= max_path_size || n > 0xFFFFu) return 0;
    memcpy(out, target, folder);
    char *p = out + folder;
    *p++ = '~';
    for (int shift = 12; shift >= 0; shift -= 4) *p++ = hex[(n >> shift) & 0xFu];
    *p = 0;
    return 1;
}

static int write_all(os_file f, const char *text, size_t len)
{
    while (len > 0) {
        uint32_t want = len > 0x40000000u ? 0x40000000u : (uint32_t)len;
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
    char temp[max_path_size];
    os_file f = no_file;
    for (unsigned n = 0; n <= 0xFFFFu && f == no_file; n++) {
        int exists = 0;
        if (!temp_file_name(name, n, temp)) return 0;
        f = files->create_new(temp, &exists);
        if (f == no_file && !exists) return 0;
    }
    if (f == no_file) return 0;
    int ok = write_all(f, text, strlen(text)) && files->sync(f);
    ok = files->close(f) && ok;
    ok = ok && files->replace(temp, name);
    if (!ok) files->remove(temp);
    return ok;
}
