#pragma once

// Runs a program of this project as a child process and collects what it said.

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>

#include <functional>

struct ProcessRun {
    int exitCode = -1;    // also when the program did not run to a normal exit
    bool crashed = false; // never started, crashed or was killed for taking too long
    QByteArray out;
    QByteArray err;
    qint64 milliseconds = 0;
};

struct ProcessOptions {
    QString workingDirectory;
    QString standardOutputFile;       // standard output goes there instead of into `out`
    std::function<void()> beforeExec; // runs in the child, for limits such as setrlimit
};

inline ProcessRun runProgram(const QString &program, const QStringList &arguments,
                             const QByteArray &input = {}, const ProcessOptions &options = {})
{
    QProcess process;
    if (!options.workingDirectory.isEmpty())
        process.setWorkingDirectory(options.workingDirectory);
    if (!options.standardOutputFile.isEmpty())
        process.setStandardOutputFile(options.standardOutputFile);
    if (options.beforeExec)
        process.setChildProcessModifier(options.beforeExec);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    ProcessRun run;
    if (!process.waitForStarted(10000)) {
        run.crashed = true;
        return run;
    }
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
    }
    run.milliseconds = timer.elapsed();
    run.crashed = process.exitStatus() != QProcess::NormalExit;
    run.exitCode = run.crashed ? -1 : process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}
