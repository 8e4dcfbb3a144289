/* SPDX-License-Identifier: MIT */
/* The cheapest Windows console program there is, built as check.exe is (no C runtime,
   console subsystem): the anchor for the cost of starting it under Wine. */
#include <windows.h>

void __stdcall trivial_console_start(void)
{
    ExitProcess(0);
}
