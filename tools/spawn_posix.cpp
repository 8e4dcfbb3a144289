// SPDX-License-Identifier: MIT
// POSIX: the program joins its arguments with single spaces, so the command text is passed
// as the word and, when a space follows it, the rest of the text as a second argument.
#include <sys/wait.h>
#include <unistd.h>

#include <climits>

#include "spawn.h"

int run_program(const std::string &program, const std::string &dir,
                const std::string &command_text)
{
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return -1;
    std::string path(self, (size_t)n);
    path = path.substr(0, path.rfind('/') + 1) + program;

    size_t space = command_text.find(' ');
    std::string word = command_text.substr(0, space);
    std::string rest = space == std::string::npos ? "" : command_text.substr(space + 1);
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        char *argv[] = {&path[0], command_text.empty() ? nullptr : &word[0],
                        space == std::string::npos ? nullptr : &rest[0], nullptr};
        execv(path.c_str(), argv);
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
