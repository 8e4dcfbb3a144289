/* SPDX-License-Identifier: MIT */
/* The least work a safe update needs, the anchor the updater is held against: read the
   request, remove the old rank file (and, when there was one, sync the folder, so the removal
   is durable before the list is replaced), and replace both files the safe way (a new file,
   its fsync, the rename, the folder's fsync). It reads nothing into a list and writes fixed
   bytes. With --head it reads only a page, as much as a list that comes first needs.
   Usage: safe_update FILE [--head] */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static char buf[1 << 18];

/* The folder that holds path: what comes before its last "/", or ".". */
static void folder_of(const char *path, char *out, size_t cap)
{
    const char *slash = strrchr(path, '/');
    if (!slash) {
        snprintf(out, cap, ".");
        return;
    }
    snprintf(out, cap, "%.*s", (int)(slash - path + 1), path);
}

static int sync_folder_of(const char *path)
{
    char folder[4096];
    folder_of(path, folder, sizeof folder);
    int dir = open(folder, O_RDONLY | O_DIRECTORY);
    int ok = dir >= 0 && fsync(dir) == 0;
    if (dir >= 0) close(dir);
    return ok;
}

static int replace(const char *target, const char *bytes)
{
    char temp[4096];
    snprintf(temp, sizeof temp, "%s~", target);
    int fd = open(temp, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) return 0;
    size_t n = strlen(bytes);
    int ok = write(fd, bytes, n) == (ssize_t)n && fsync(fd) == 0;
    ok = close(fd) == 0 && ok && rename(temp, target) == 0;
    return sync_folder_of(target) && ok;
}

int main(int argc, char **argv)
{
    if (argc < 2) return 2;
    int head = argc > 2 && strcmp(argv[2], "--head") == 0;
    int fd = open(argv[1], O_RDONLY);
    if (fd < 0) return 1;
    if (head) {
        if (read(fd, buf, 4096) < 0) return 1;
    } else {
        while (read(fd, buf, sizeof buf) > 0) {
        }
    }
    close(fd);
    char rank[4096];
    snprintf(rank, sizeof rank, "%s.sys", argv[1]);
    if (unlink(rank) == 0 && !sync_folder_of(rank)) return 1;
    return replace(argv[1], "1\x88\xCA\x81\x40-\r\n") && replace(rank, "1") ? 0 : 1;
}
