/* SPDX-License-Identifier: MIT */
/* The cheapest Windows program there is, built as the updater is (no C runtime, GUI
   subsystem): the anchor for the cost of starting a process under Wine. */
#include <windows.h>

void __stdcall trivial_start(void)
{
    ExitProcess(0);
}
