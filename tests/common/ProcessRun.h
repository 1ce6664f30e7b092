#pragma once

// Runs a program of this project as a child process and collects what it said.

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>

#include <functional>
#include <sys/resource.h>
#include <unistd.h>

#include "Unprivileged.h"

struct ProcessRun {
    int exitCode = -1;    // also when the program did not run to a normal exit
    bool crashed = false; // never started, crashed or was killed for taking too long
    QByteArray out;
    QByteArray err;
    qint64 milliseconds = 0;
};

struct ProcessOptions {
    QString workingDirectory;
    QString standardOutputFile; // standard output goes there instead of into `out`
    // 0 or more: files of the program cannot grow beyond this, as `ulimit -f` sets it. SIGXFSZ
    // is left as the program finds it, so the program itself must keep it from killing it.
    qint64 fileSizeLimit = -1;
    // Runs as the unprivileged user, so that file permissions hold also when the tests run as
    // root.
    bool unprivileged = false;
    std::function<void()> beforeExec; // runs in the child last, for further limits

    static ProcessOptions FileSizeLimit(qint64 bytes)
    {
        ProcessOptions options;
        options.fileSizeLimit = bytes;
        return options;
    }
};

inline ProcessRun runProgram(const QString &program, const QStringList &arguments,
                             const QByteArray &input = {}, const ProcessOptions &options = {})
{
    QProcess process;
    if (!options.workingDirectory.isEmpty())
        process.setWorkingDirectory(options.workingDirectory);
    if (!options.standardOutputFile.isEmpty())
        process.setStandardOutputFile(options.standardOutputFile);
    const qint64 fileSizeLimit = options.fileSizeLimit;
    const bool unprivileged = options.unprivileged;
    const TUnprivilegedUser user = TUnprivilegedUser::Find();
    const std::function<void()> beforeExec = options.beforeExec;
    process.setChildProcessModifier([=] {
        if (fileSizeLimit >= 0) {
            const rlimit limit{rlim_t(fileSizeLimit), rlim_t(fileSizeLimit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (unprivileged && !user.Become())
            ::_exit(126);
        if (beforeExec)
            beforeExec();
    });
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

#ifdef DSFGEN_PATH
// The dsfgen program of this build, with `input` on its standard input.
inline ProcessRun runDsfgen(const QStringList &arguments, const QByteArray &input = {},
                            const ProcessOptions &options = {})
{
    return runProgram(QStringLiteral(DSFGEN_PATH), arguments, input, options);
}
#endif

#ifdef DSFSCAN_PATH
// The dsfscan program of this build, with `input` on its standard input.
inline ProcessRun runDsfscan(const QStringList &arguments, const QByteArray &input = {},
                             const ProcessOptions &options = {})
{
    return runProgram(QStringLiteral(DSFSCAN_PATH), arguments, input, options);
}
#endif
