// The updater's entry on Windows: a GUI-subsystem program that opens no window.
#include <windows.h>

#include "rank_command.h"
#include "rank_run.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR command_text, int)
{
    run_ranking(command_text, launch_word, request_buffer_size);
    return 0;
}

// The process entry, in place of the C runtime's start-up code, which would more than
// triple the program's size for nothing it uses.
extern "C" void __stdcall ranking_start(void)
{
    char *command_text = (char *)skip_program_name(GetCommandLineA());
    ExitProcess((UINT)WinMain(GetModuleHandleA(0), 0, command_text, SW_SHOWDEFAULT));
}
