// SPDX-License-Identifier: MIT
#pragma once

#include <QStringList>

#include <cstdio>

enum DsfgenExit {
    ExitWritten = 0,
    ExitFailed = 1,   // nothing valid to write, or the file could not be written
    ExitUsage = 2,    // bad options or input shape
    ExitFindings = 3, // written, but the check found something the user should look at
    // The reader of the standard output went away: nothing is said, and the program ends as
    // SIGPIPE would end it (EndAsByBrokenPipe); the number is the status a shell shows then.
    ExitReaderGone = 141,
};

// Runs the command line twin of the window: `arguments` as QCoreApplication::arguments()
// gives them (program name first). Reads rows from a file or `in`, writes the script to a file
// or `out`, and reports on `err`.
// Running out of memory is a failure like any other: the message, then ExitFailed.
int RunDsfgen(const QStringList &arguments, std::FILE *in, std::FILE *out, std::FILE *err);
