// SPDX-License-Identifier: MIT
// The updater's entry on Windows: a GUI-subsystem program that opens no window.
#include <windows.h>

#include "rank_command.h"
#include "rank_run.h"

// The process entry (the link names it), in place of the C runtime's start-up code, which
// would more than triple the program's size for nothing it uses. It runs the update on the
// command text, the program's own name and the blanks after it skipped, and exits with 0.
extern "C" void __stdcall ranking_start(void)
{
    run_ranking(skip_program_name(GetCommandLineA()), launch_word, request_buffer_size, 0);
    ExitProcess(0);
}
