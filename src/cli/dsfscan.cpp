// SPDX-License-Identifier: MIT
#include "DsfscanCli.h"
#include "StandardDescriptors.h"
#include "ToolkitTranslation.h"

#include <QCoreApplication>

#include <csignal>

int main(int argc, char **argv)
{
    HoldClosedStandardDescriptors();
    // A reader that goes away (dsfscan ... | head) ends the output, not the process with a
    // signal in the middle of a scan.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("dsfscan"));
    InstallToolkitTranslation(); // the help's headings and the parser's errors in Russian
    return RunDsfscan(QCoreApplication::arguments(), stdout, stderr);
}
