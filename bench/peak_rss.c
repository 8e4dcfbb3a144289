/* SPDX-License-Identifier: MIT */
/* Runs a program and prints its peak resident memory in KiB. A child counts the memory of
   the process that started it until it runs its own program, so the starter must be this
   small static one, not the benchmark.   Usage: peak_rss PROGRAM ARGS... */
#include <spawn.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char **environ;

int main(int argc, char **argv)
{
    pid_t pid;
    if (argc < 2 || posix_spawn(&pid, argv[1], 0, 0, argv + 1, environ) != 0) return 1;
    int status;
    struct rusage usage;
    if (wait4(pid, &status, 0, &usage) != pid) return 1;
    printf("%ld\n", usage.ru_maxrss);
    return 0;
}
