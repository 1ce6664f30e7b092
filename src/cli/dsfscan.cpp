// SPDX-License-Identifier: MIT
#include "CommandLine.h"
#include "DsfscanCli.h"
#include "FileNames.h"
#include "StandardDescriptors.h"
#include "ToolkitTranslation.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <csignal>
#include <cstring>
#include <memory>
#include <new>

#include <unistd.h>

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

// The toolkit's GUI part wants a folder of the session's own (XDG_RUNTIME_DIR) and warns on
// standard error when there is none, as under cron, ssh without a login session or a service:
// a line about nothing the user asked for. A private folder for this run serves it instead, and
// goes with the run.
std::unique_ptr<QTemporaryDir> runtimeFolderIfNone()
{
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return nullptr;
    auto folder = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                                  QStringLiteral("/dsfscan-runtime-XXXXXX"));
    if (!folder->isValid())
        return nullptr; // the toolkit's own fallback and its warning, then
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder->path()));
    return folder;
}

} // namespace

int main(int argc, char **argv)
{
    HoldClosedStandardDescriptors();
    // A reader that goes away (dsfscan ... | head) ends the program as the signal does, at once
    // while nothing is written, or at the next write, which fails and stops the scans.
    std::signal(SIGPIPE, SIG_IGN);
    EndWhenReaderGoes(STDOUT_FILENO);
    int status = 0;
    std::unique_ptr<QTemporaryDir> runtimeFolder;
    try {
        // Drawing text needs the toolkit's fonts, which come with its GUI part; that runs
        // without a display, as dsfscan never shows a window. Plain scans do without it.
        std::unique_ptr<QCoreApplication> app;
        if (drawsPicture(argc, argv)) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            runtimeFolder = runtimeFolderIfNone();
            app = std::make_unique<QGuiApplication>(argc, argv);
        } else {
            app = std::make_unique<QCoreApplication>(argc, argv);
        }
        QCoreApplication::setApplicationName(QLatin1String(DsfscanProgram));
        InstallToolkitTranslation(); // the help's headings and the parser's errors in Russian
        // File names stay the bytes they were given as, UTF-8 or not.
        status = RunDsfscan(ArgumentsFromBytes(argc, argv), stdin, stdout, stderr);
    } catch (const std::bad_alloc &) {
        ReportOutOfMemory(stderr, DsfscanProgram);
        status = ScanExitUnreadable;
    }
    runtimeFolder.reset();
    if (status == ScanExitPipeClosed)
        EndAsByBrokenPipe();
    return status;
}
