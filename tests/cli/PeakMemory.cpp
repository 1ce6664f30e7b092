// SPDX-License-Identifier: MIT
// peak-memory REPORT PROGRAM [ARGUMENTS...]: runs PROGRAM and writes the most memory it held
// (its peak resident set, KiB) into the file REPORT; exits as PROGRAM did.
//
// A test cannot measure its own child: the child starts as a copy of the test, and the kernel
// counts the test's memory into the child's peak. This small program is such a copy of
// nothing much, so what it reports is the program's own.

#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fputs("usage: peak-memory REPORT PROGRAM [ARGUMENTS...]\n", stderr);
        return 2;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::execv(argv[2], argv + 2);
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child)
        return 126;
    std::FILE *report = std::fopen(argv[1], "w");
    if (!report || std::fprintf(report, "%ld\n", usage.ru_maxrss) < 0 || std::fclose(report) != 0)
        return 126;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
