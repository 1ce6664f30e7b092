// SPDX-License-Identifier: MIT
#include <benchmark/benchmark.h>

#ifdef DSF_BENCH_WINDOW
#include "ToolkitSettings.h"

#include <QApplication>
using TBenchApplication = QApplication;
#else
#include <QCoreApplication>
using TBenchApplication = QCoreApplication;
#endif

int main(int argc, char **argv)
{
    // Painting and window creation are measured without a display server in the way, the
    // same on a desktop and on CI.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

#ifdef DSF_BENCH_WINDOW
    KeepToolkitSettingsAway(); // as the window's program does
#endif
    benchmark::Initialize(&argc, argv);
    TBenchApplication app(argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
