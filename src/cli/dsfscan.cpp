// SPDX-License-Identifier: MIT
#include "DsfscanCli.h"
#include "FileNames.h"
#include "StandardDescriptors.h"
#include "ToolkitTranslation.h"

#include <QGuiApplication>

#include <csignal>
#include <cstring>
#include <memory>

namespace {

bool drawsPicture(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--plot", 6) == 0)
            return true;
        if (std::strcmp(argv[i], "--") == 0)
            return false;
    }
    return false;
}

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
        // Drawing text needs the toolkit's fonts, which come with its GUI part; that runs
        // without a display, as dsfscan never shows a window. Plain scans do without it.
        std::unique_ptr<QCoreApplication> app;
        if (drawsPicture(argc, argv)) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            app = std::make_unique<QGuiApplication>(argc, argv);
        } else {
            app = std::make_unique<QCoreApplication>(argc, argv);
        }
        QCoreApplication::setApplicationName(QStringLiteral("dsfscan"));
        InstallToolkitTranslation(); // the help's headings and the parser's errors in Russian
        // File names stay the bytes they were given as, UTF-8 or not.
        status = RunDsfscan(ArgumentsFromBytes(argc, argv), stdin, stdout, stderr);
    }
    return status == ScanExitPipeClosed ? endByBrokenPipe() : status;
}
