// SPDX-License-Identifier: MIT
// The updater's entry on Windows: a GUI-subsystem program that opens no window.
#include <windows.h>

#include "command_line.h"
#include "launch_word.h"
#include "rank_command.h"
#include "rank_run.h"

static char command_text[command_line_size];

// The process entry (the link names it), in place of the C runtime's start-up code, which
// would more than triple the program's size for nothing it uses. It runs the update on the
// command text (read as the system keeps it, in UTF-16, so that any name the host passes
// arrives whole), the program's own name and the blanks after it skipped, and exits with 0.
extern "C" void __stdcall ranking_start(void)
{
    command_line_utf8(command_text);
    file_run files = start_file_run(0, holder_budget_ms);
    run_ranking(&files, skip_program_name(command_text), launch_word, request_buffer_size, 0);
    ExitProcess(0);
}
