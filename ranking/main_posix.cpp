// SPDX-License-Identifier: MIT
// The updater's entry on POSIX: the command text is the arguments joined by single spaces.
#include <signal.h>
#include <stdlib.h>
#include <string.h>

#include "launch_word.h"
#include "rank_run.h"

int main(int argc, char **argv)
{
    // Past a file-size limit a write then fails, and the run cleans up as for a full disk,
    // instead of dying by the signal with its new file half-written.
    signal(SIGXFSZ, SIG_IGN);
    size_t size = 1;
    for (int i = 1; i < argc; i++) {
        size_t len = strlen(argv[i]) + 1;
        if (len > (size_t)-1 - size) return 0;
        size += len;
    }
    char *text = (char *)malloc(size);
    if (!text) return 0;
    char *p = text;
    for (int i = 1; i < argc; i++) {
        if (i > 1) *p++ = ' ';
        size_t len = strlen(argv[i]);
        memcpy(p, argv[i], len);
        p += len;
    }
    *p = 0;
    file_run files = start_file_run(nullptr, holder_budget_ms);
    run_ranking(&files, text, launch_word, request_buffer_size, nullptr);
    free(text);
    return 0;
}
