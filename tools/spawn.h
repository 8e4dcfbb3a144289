// SPDX-License-Identifier: MIT
// Starting the ranking program as the host does, and waiting for it.
#ifndef SPAWN_H
#define SPAWN_H

#include <string>

// Runs the program named program, found beside this test program, in folder dir, so that the
// command text it receives is exactly command_text. Returns its exit code, or -1 when it
// could not be started.
int run_program(const std::string &program, const std::string &dir,
                const std::string &command_text);

#ifdef _WIN32
// Waits for a process started with CreateProcess to end, closes its two handles (a HANDLE
// each), and returns its exit code.
int wait_for_exit(void *process, void *thread);
#endif

#endif
