// SPDX-License-Identifier: MIT
// Windows: CreateProcessA with the exact command line (the shell would re-quote it).
#include <windows.h>

#include <vector>

#include "spawn.h"

int wait_for_exit(void *process, void *thread)
{
    WaitForSingleObject(process, INFINITE);
    // Stays -1 if the exit code can't be read, the same value run_program gives when nothing was
    // started.
    DWORD code = (DWORD)-1;
    GetExitCodeProcess(process, &code);
    CloseHandle(thread);
    CloseHandle(process);
    return (int)code;
}

int run_program(const std::string &program, const std::string &dir,
                const std::string &command_text)
{
    char self[MAX_PATH];
    DWORD n = GetModuleFileNameA(0, self, sizeof self);
    // A return equal to the buffer size means the path was cut short.
    if (n == 0 || n >= sizeof self) return -1;
    std::string path(self, n);
    // Keeps everything through the last separator: C:\t\a.exe with b.exe gives C:\t\b.exe.
    path = path.substr(0, path.find_last_of("\\/") + 1) + program;
    char folder[MAX_PATH];
    if (!GetFullPathNameA(dir.c_str(), sizeof folder, folder, 0)) return -1;

    // The quotes keep a path with spaces as one word; command_text follows untouched.
    std::string line = "\"" + path + "\" " + command_text;
    // CreateProcessA takes the command line as a writable, zero-terminated buffer.
    std::vector<char> buf(line.begin(), line.end());
    buf.push_back(0);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(path.c_str(), buf.data(), 0, 0, FALSE, 0, 0, folder, &si, &pi))
        return -1;
    return wait_for_exit(pi.hProcess, pi.hThread);
}
