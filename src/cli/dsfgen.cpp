// SPDX-License-Identifier: MIT
#include "CommandLine.h"
#include "DsfgenCli.h"
#include "ToolkitTranslation.h"

#include <QCoreApplication>

#include <csignal>
#include <new>

int main(int argc, char **argv)
{
    // A size limit must surface as a failed write that we report, not as a killed process.
    std::signal(SIGXFSZ, SIG_IGN);
    try {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("dsfgen"));
        InstallToolkitTranslation(); // the help's headings and the parser's errors in Russian
        const int status = RunDsfgen(QCoreApplication::arguments(), stdin, stdout, stderr);
        if (status == ExitReaderGone)
            EndAsByBrokenPipe();
        return status;
    } catch (const std::bad_alloc &) {
        ReportOutOfMemory(stderr);
        return ExitFailed;
    }
}
