// SPDX-License-Identifier: MIT
#pragma once

// Runs a program of this project as a child process and collects what it said.

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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
    QString standardOutputFile;         // standard output goes there instead of into `out`
    bool standardOutputAppends = false; // as ">>" does, instead of emptying the file first
    QString standardInputFile;          // standard input comes from there instead of `input`
    // 0 or more: files of the program cannot grow beyond this, as `ulimit -f` sets it. SIGXFSZ
    // is left as the program finds it, so the program itself must keep it from killing it.
    qint64 fileSizeLimit = -1;
    // Runs as the unprivileged user, so that file permissions hold also when the tests run as
    // root.
    bool unprivileged = false;
    QStringList unsetEnvironment;     // variables the program must not see
    QStringList setEnvironment;       // NAME=VALUE: variables the program sees so
    std::function<void()> beforeExec; // runs in the child last, for further limits

    static ProcessOptions FileSizeLimit(qint64 bytes)
    {
        ProcessOptions options;
        options.fileSizeLimit = bytes;
        return options;
    }
};

// A copy of `program` that the unprivileged user can run from wherever the build lies: the
// checkout may sit in a folder only its owner may enter (a mktemp -d folder, a 0700 home).
// One copy a program, kept for the whole test run; empty when it cannot be made.
inline QString ReachableCopy(const QString &program)
{
    static QTemporaryDir folder(QStringLiteral("/tmp/dsf-programs-XXXXXX"));
    static QMap<QString, QString> copies;
    if (const auto known = copies.constFind(program); known != copies.cend())
        return *known;
    const QString copy = folder.filePath(QFileInfo(program).fileName());
    const bool made =
        folder.isValid() && OpenFolderToAll(folder.path()) && QFile::copy(program, copy) &&
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                        QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup |
                                        QFile::ExeGroup);
    copies.insert(program, made ? copy : QString());
    return copies.value(program);
}

inline ProcessRun runProgram(const QString &givenProgram, const QStringList &arguments,
                             const QByteArray &input = {}, const ProcessOptions &options = {})
{
    QProcess process;
    QString program = givenProgram;
    if (options.unprivileged) {
        // Started from a folder the user reaches, and in one, so that where the checkout lies
        // plays no part.
        program = ReachableCopy(givenProgram);
        process.setWorkingDirectory(QFileInfo(program).path());
    }
    if (!options.workingDirectory.isEmpty())
        process.setWorkingDirectory(options.workingDirectory);
    if (!options.standardOutputFile.isEmpty())
        process.setStandardOutputFile(options.standardOutputFile, options.standardOutputAppends
                                                                      ? QIODevice::Append
                                                                      : QIODevice::Truncate);
    if (!options.standardInputFile.isEmpty())
        process.setStandardInputFile(options.standardInputFile);
    if (!options.unsetEnvironment.isEmpty() || !options.setEnvironment.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString &name : options.unsetEnvironment)
            environment.remove(name);
        for (const QString &entry : options.setEnvironment)
            environment.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
        process.setProcessEnvironment(environment);
    }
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
    if (options.standardInputFile.isEmpty()) {
        process.write(input);
        process.closeWriteChannel();
    }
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

// How a program started as a TBackgroundProgram ended, and the most memory it held.
struct TProgramEnd {
    bool exited = false; // a normal exit; otherwise ended by `signal`
    int exitCode = -1;
    int signal = 0;
    long maxResidentKiB = 0;
};

// A program running beside the test, for tests that signal it while it works or measure what
// it used: standard input from /dev/null, standard output and error into files.
class TBackgroundProgram
{
public:
    TBackgroundProgram() = default;
    ~TBackgroundProgram()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    TBackgroundProgram(const TBackgroundProgram &) = delete;
    TBackgroundProgram &operator=(const TBackgroundProgram &) = delete;

    // `environment`: NAME=VALUE entries that replace or add to the test's own; a bare NAME
    // removes that variable.
    bool Start(const QString &program, const QStringList &arguments,
               const QStringList &environment = {},
               const QString &standardOutput = QStringLiteral("/dev/null"),
               const QString &standardError = QStringLiteral("/dev/null"))
    {
        std::vector<QByteArray> argv{QFile::encodeName(program)};
        for (const QString &argument : arguments)
            argv.push_back(argument.toLocal8Bit());
        std::vector<QByteArray> envp;
        for (char **entry = environ; *entry; ++entry) {
            const QByteArray current(*entry);
            const QByteArray name = current.left(current.indexOf('='));
            bool replaced = false;
            for (const QString &given : environment)
                replaced = replaced || given.section(u'=', 0, 0).toLocal8Bit() == name;
            if (!replaced)
                envp.push_back(current);
        }
        for (const QString &given : environment) {
            if (given.contains(u'='))
                envp.push_back(given.toLocal8Bit());
        }
        const auto pointers = [](std::vector<QByteArray> &texts) {
            std::vector<char *> list;
            for (QByteArray &text : texts)
                list.push_back(text.data());
            list.push_back(nullptr);
            return list;
        };
        std::vector<char *> argvPointers = pointers(argv);
        std::vector<char *> envpPointers = pointers(envp);
        const QByteArray out = QFile::encodeName(standardOutput);
        const QByteArray err = QFile::encodeName(standardError);
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        ::posix_spawn_file_actions_addopen(&actions, 1, out.constData(),
                                           O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::posix_spawn_file_actions_addopen(&actions, 2, err.constData(),
                                           O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int result = ::posix_spawn(&m_pid, argv.front().constData(), &actions, nullptr,
                                         argvPointers.data(), envpPointers.data());
        ::posix_spawn_file_actions_destroy(&actions);
        if (result != 0)
            m_pid = -1;
        return result == 0;
    }

    pid_t Pid() const { return m_pid; }

    // Waits until the program sleeps and has used no processor time for a few polls in a
    // row, as a window does once it waits for input. False when it ended or took too long.
    bool WaitUntilIdle(int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        QByteArray lastTimes;
        int quietPolls = 0;
        while (timer.elapsed() < timeoutMs) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(m_pid));
            if (!stat.open(QIODevice::ReadOnly))
                return false;
            // After the name in parentheses: state, then utime and stime as fields 12 and 13.
            const QByteArray line = stat.readAll();
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (fields.size() < 13 || fields[0] == "Z" || fields[0] == "X")
                return false;
            const QByteArray times = fields[11] + ' ' + fields[12];
            quietPolls = fields[0] == "S" && times == lastTimes ? quietPolls + 1 : 0;
            if (quietPolls == 3)
                return true;
            lastTimes = times;
            QThread::msleep(100);
        }
        return false;
    }

    TProgramEnd Wait()
    {
        TProgramEnd end;
        int status = 0;
        rusage usage{};
        if (m_pid <= 0 || ::wait4(m_pid, &status, 0, &usage) != m_pid)
            return end;
        m_pid = -1;
        end.exited = WIFEXITED(status);
        end.exitCode = end.exited ? WEXITSTATUS(status) : -1;
        end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        end.maxResidentKiB = usage.ru_maxrss;
        return end;
    }

private:
    pid_t m_pid = -1;
};

// Runs `program` with arguments given as bytes, exactly as a shell passes them whatever they
// hold (QProcess turns them into text and back, which changes bytes that are not UTF-8).
inline ProcessRun runWithArgumentBytes(const QString &program, const QList<QByteArray> &arguments,
                                       const QByteArray &input = {},
                                       const QString &workingDirectory = {})
{
    ProcessRun run;
    QTemporaryDir streams;
    const QByteArray in = QFile::encodeName(streams.filePath(QStringLiteral("in")));
    const QByteArray out = QFile::encodeName(streams.filePath(QStringLiteral("out")));
    const QByteArray err = QFile::encodeName(streams.filePath(QStringLiteral("err")));
    QFile inputFile(QFile::decodeName(in));
    if (!inputFile.open(QIODevice::WriteOnly) || inputFile.write(input) != input.size()) {
        run.crashed = true;
        return run;
    }
    inputFile.close();
    std::vector<QByteArray> argv{QFile::encodeName(program)};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char *> pointers;
    for (QByteArray &argument : argv)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    const QByteArray folder = QFile::encodeName(workingDirectory);
    QElapsedTimer timer;
    timer.start();
    const pid_t child = ::fork();
    if (child == 0) {
        const int in0 = ::open(in.constData(), O_RDONLY);
        const int out1 = ::open(out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err2 = ::open(err.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in0 < 0 || out1 < 0 || err2 < 0 || ::dup2(in0, 0) != 0 || ::dup2(out1, 1) != 1 ||
            ::dup2(err2, 2) != 2 || (!folder.isEmpty() && ::chdir(folder.constData()) != 0))
            ::_exit(125);
        ::execv(pointers.front(), pointers.data());
        ::_exit(126);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) {
        run.crashed = true;
        return run;
    }
    run.milliseconds = timer.elapsed();
    run.crashed = !WIFEXITED(status);
    run.exitCode = run.crashed ? -1 : WEXITSTATUS(status);
    QFile outFile(QFile::decodeName(out));
    QFile errFile(QFile::decodeName(err));
    run.out = outFile.open(QIODevice::ReadOnly) ? outFile.readAll() : QByteArray();
    run.err = errFile.open(QIODevice::ReadOnly) ? errFile.readAll() : QByteArray();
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
