// SPDX-License-Identifier: MIT
#include "CommandLine.h"
#include "DsfgenCli.h"
#include "FileNames.h"
#include "StandardDescriptors.h"
#include "ToolkitTranslation.h"

#include <QCoreApplication>

#include <csignal>
#include <new>

int main(int argc, char **argv)
{
    HoldClosedStandardDescriptors();
    // A size limit must surface as a failed write that we report, not as a killed process.
    std::signal(SIGXFSZ, SIG_IGN);
    try {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QLatin1String(DsfgenProgram));
        InstallToolkitTranslation(); // the help's headings and the parser's errors in Russian
        // File names stay the bytes they were given as, UTF-8 or not.
        const int status = RunDsfgen(ArgumentsFromBytes(argc, argv), stdin, stdout, stderr);
        if (status == ExitReaderGone)
            EndAsByBrokenPipe();
        return status;
    } catch (const std::bad_alloc &) {
        ReportOutOfMemory(stderr, DsfgenProgram);
        return ExitFailed;
    }
}
