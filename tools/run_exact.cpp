// SPDX-License-Identifier: MIT
// Starts a program beside this one with an exact command text, in the current folder, and
// gives back its exit code: a shell's command line reaches a Windows program under Wine
// re-quoted, so scripts use this to start ranking.exe as the host does.
//   run_exact PROGRAM "COMMAND TEXT"
#include <stdio.h>

#include "spawn.h"

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: run_exact PROGRAM \"COMMAND TEXT\"\n");
        return 2;
    }
    return run_program(argv[1], ".", argv[2]);
}
