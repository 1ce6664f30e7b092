// SPDX-License-Identifier: MIT
#include "DsfscanCli.h"
#include "FileNames.h"
#include "StandardDescriptors.h"
#include "ToolkitTranslation.h"

#include <QCoreApplication>

#include <csignal>

namespace {

// Ends the program as the signal would have, as `seq | head` shows it: the shell sees 128 + 13.
int endByBrokenPipe()
{
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
    std::raise(SIGPIPE);
    return ScanExitPipeClosed;
}

} // namespace

int main(int argc, char **argv)
{
    HoldClosedStandardDescriptors();
    // A reader that goes away (dsfscan ... | head) is noticed at the next write, which stops the
    // scans; the program then ends by the signal, once its threads are done.
    std::signal(SIGPIPE, SIG_IGN);
    int status = 0;
    {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("dsfscan"));
        InstallToolkitTranslation(); // the help's headings and the parser's errors in Russian
        // File names stay the bytes they were given as, UTF-8 or not.
        status = RunDsfscan(ArgumentsFromBytes(argc, argv), stdin, stdout, stderr);
    }
    return status == ScanExitPipeClosed ? endByBrokenPipe() : status;
}
