// SPDX-License-Identifier: MIT
// `dsfgen` as a user runs it, under failures it cannot prevent: a file size limit that stops
// the write after every possible byte count, unusable targets, and rows of hostile size.

#include "FileFixtures.h"
#include "HostileNames.h"
#include "ProcessLimits.h"
#include "ProcessRun.h"
#include "ScriptFormat.h"
#include "UnusableTargets.h"

#include <QCryptographicHash>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

QByteArray systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error)).toUtf8();
}

// What dsfgen says when it cannot write a file: its name, the file and the system's reason.
QByteArray notWrittenText(const QString &path, int error)
{
    return QStringLiteral("dsfgen: Невозможно произвести запись в файл %1: ").arg(path).toUtf8() +
           systemText(error) + '\n';
}

const QByteArray Rows = QStringLiteral("Сигнал\t#d0*\n\nStop\t9, 9\n").toUtf8();
const QStringList Settings{QStringLiteral("--phase"),  QStringLiteral("anti"),
                           QStringLiteral("--spread"), QStringLiteral("45"),
                           QStringLiteral("--pulse"),  QStringLiteral("60"),
                           QStringLiteral("--pause"),  QStringLiteral("20")};

} // namespace

class tst_DsfgenFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void failureAfterEveryByteCount();
    void failingStandardOutput_data();
    void failingStandardOutput();
    void readerGoesAway_data();
    void readerGoesAway();
    void unusableTargets_data();
    void unusableTargets();
    void writesThroughASymbolicLink();
    void megabyteNameAndCommand();
    void standardOutputByOtherNames_data();
    void standardOutputByOtherNames();
    void boundedInput_data();
    void boundedInput();
    void eleventhRowEndsTheReadingAtOnce();
    void namesForOneFile_data();
    void namesForOneFile();
    void unreadableRows_data();
    void unreadableRows();
    void outOfMemory_data();
    void outOfMemory();
    void interruptDuringTheSignalWrite_data();
    void interruptDuringTheSignalWrite();
    void signalMemoryStaysFlat_data();
    void signalMemoryStaysFlat();
    void failedPairKeepsBothEarlierFiles_data();
    void failedPairKeepsBothEarlierFiles();
    void killedPairLeavesTheEarlierPair_data();
    void killedPairLeavesTheEarlierPair();
    void concurrentWritersOfOnePair();
    void killedBetweenTheTwoNames_data();
    void killedBetweenTheTwoNames();
    void writerInAnotherProcessNamespace();
    void stopWhileWaitingForTheFolder_data();
    void stopWhileWaitingForTheFolder();
    void namesAreBytes_data();
    void namesAreBytes();
    void reasonsAreTrue_data();
    void reasonsAreTrue();
    void fifoWithoutAWriter_data();
    void fifoWithoutAWriter();
};

void tst_DsfgenFaults::failureAfterEveryByteCount()
{
    const ProcessRun reference = runDsfgen(Settings, Rows);
    QCOMPARE(reference.exitCode, 0);
    const QByteArray expected = reference.out;
    QVERIFY(expected.size() > 200);

    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("detector.dsf"));
    QVERIFY(writeFile(target, QByteArray("earlier script\r\n").repeated(30)));
    const QMap<QString, QByteArray> before = folderSnapshot(dir.path());
    const QStringList arguments = Settings + QStringList{QStringLiteral("-o"), target};

    for (qsizetype k = 0; k < expected.size(); ++k) {
        const ProcessRun run = runDsfgen(arguments, Rows, ProcessOptions::FileSizeLimit(k));
        const QByteArray at = "failing after " + QByteArray::number(k) + " bytes";
        QVERIFY2(!run.crashed, at + " (killed)");
        QVERIFY2(run.exitCode == 1, at);
        QVERIFY2(run.err == notWrittenText(target, EFBIG), at + ": " + run.err);
        QVERIFY2(run.out.isEmpty(), at);
        QVERIFY2(folderSnapshot(dir.path()) == before, at);
    }

    const ProcessRun whole =
        runDsfgen(arguments, Rows, ProcessOptions::FileSizeLimit(expected.size()));
    QCOMPARE(whole.exitCode, 0);
    QCOMPARE(whole.err, QByteArray());
    QCOMPARE(readFile(target), expected);
    QCOMPARE(folderSnapshot(dir.path()).keys(), QStringList{QStringLiteral("detector.dsf")});
}

void tst_DsfgenFaults::failingStandardOutput_data()
{
    QTest::addColumn<int>("limit");
    QTest::newRow("nothing fits") << 0;
    QTest::newRow("cut in the middle") << 100;
}

void tst_DsfgenFaults::failingStandardOutput()
{
    // Standard output redirected to a file that cannot grow: the script did not arrive, and
    // the exit status must say so.
    QFETCH(int, limit);
    QTemporaryDir dir;
    const QString redirect = dir.filePath(QStringLiteral("redirected.dsf"));
    ProcessOptions redirected = ProcessOptions::FileSizeLimit(limit);
    redirected.standardOutputFile = redirect;
    const ProcessRun run = runDsfgen(Settings, Rows, redirected);
    QVERIFY(!run.crashed);
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.err,
             QStringLiteral("dsfgen: Невозможно произвести запись в стандартный вывод: ").toUtf8() +
                 systemText(EFBIG) + '\n');
}

namespace {

// How dsfgen ended with its standard output in `output`: "closed pipe" for a pipe whose reader
// has gone, else a file to open. SIGPIPE is ignored or left at its default, as the parent
// may leave it.
struct TPipeEnd {
    bool signalled = false;
    int signal = 0;
    int exitCode = -1;
    QByteArray err;
};

TPipeEnd runWithOutput(const QStringList &arguments, const QString &output, bool ignoreSigpipe)
{
    QTemporaryDir dir;
    const QByteArray errPath = QFile::encodeName(dir.filePath(QStringLiteral("err.txt")));
    const QByteArray outPath = QFile::encodeName(output);
    const bool closedPipe = output == QStringLiteral("closed pipe");
    std::vector<QByteArray> texts{QByteArrayLiteral(DSFGEN_PATH)};
    for (const QString &argument : arguments)
        texts.push_back(QFile::encodeName(argument));
    std::vector<char *> argv;
    for (QByteArray &text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
        int pipeEnds[2];
        if (closedPipe) {
            if (::pipe(pipeEnds) != 0)
                ::_exit(126);
            ::close(pipeEnds[0]);
            ::dup2(pipeEnds[1], 1);
        } else {
            ::dup2(::open(outPath.constData(), O_WRONLY), 1);
        }
        ::dup2(::open(errPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        ::dup2(::open("/dev/null", O_RDONLY), 0);
        std::signal(SIGPIPE, ignoreSigpipe ? SIG_IGN : SIG_DFL);
        ::execv(argv.front(), argv.data());
        ::_exit(127);
    }
    TPipeEnd end;
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return end;
    end.signalled = WIFSIGNALED(status);
    end.signal = end.signalled ? WTERMSIG(status) : 0;
    end.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    QFile err(QFile::decodeName(errPath));
    if (err.open(QIODevice::ReadOnly))
        end.err = err.readAll();
    return end;
}

} // namespace

void tst_DsfgenFaults::readerGoesAway_data()
{
    QTest::addColumn<QStringList>("arguments"); // '@' the rows file
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("ignoreSigpipe");
    QTest::addColumn<bool>("silent"); // else: the message and exit 1
    const QStringList script{QStringLiteral("-o"), QStringLiteral("-"), QStringLiteral("@")};
    const QStringList rows{QStringLiteral("--print-rows"), QStringLiteral("@")};
    const QStringList wav{QStringLiteral("-o"), QStringLiteral("@.dsf"), QStringLiteral("--wav"),
                          QStringLiteral("-"), QStringLiteral("@")};
    const QString closed = QStringLiteral("closed pipe");
    for (const bool ignored : {false, true}) {
        const char *how = ignored ? ", SIGPIPE ignored" : "";
        QTest::addRow("script%s", how) << script << closed << ignored << true;
        QTest::addRow("rows%s", how) << rows << closed << ignored << true;
        QTest::addRow("test signal%s", how) << wav << closed << ignored << true;
    }
    // A full disk is no reader going away: it is told.
    QTest::newRow("full device") << script << QStringLiteral("/dev/full") << false << false;
    QTest::newRow("full device, SIGPIPE ignored")
        << script << QStringLiteral("/dev/full") << true << false;
}

// A reader that stops reading, as `dsfgen | head -c 10` does, ends dsfgen silently with the
// status SIGPIPE gives, whether or not its parent left that signal ignored.
void tst_DsfgenFaults::readerGoesAway()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, output);
    QFETCH(bool, ignoreSigpipe);
    QFETCH(bool, silent);
    QTemporaryDir dir;
    const QString rowsFile = dir.filePath(QStringLiteral("rows.txt"));
    QVERIFY(writeFile(rowsFile, Rows));
    arguments.replaceInStrings(QStringLiteral("@"), rowsFile);
    const TPipeEnd end = runWithOutput(arguments, output, ignoreSigpipe);
    if (silent) {
        QVERIFY2(end.signalled && end.signal == SIGPIPE,
                 qPrintable(QStringLiteral("exit %1, signal %2: %3")
                                .arg(end.exitCode)
                                .arg(end.signal)
                                .arg(QString::fromUtf8(end.err))));
        QCOMPARE(end.err, QByteArray());
    } else {
        QVERIFY(!end.signalled);
        QCOMPARE(end.exitCode, 1);
        QCOMPARE(
            end.err,
            QStringLiteral("dsfgen: Невозможно произвести запись в стандартный вывод: ").toUtf8() +
                systemText(ENOSPC) + '\n');
    }
}

void tst_DsfgenFaults::unusableTargets_data()
{
    AddUnusableTargetRows();
}

void tst_DsfgenFaults::unusableTargets()
{
    QFETCH(QString, target);
    QFETCH(bool, unprivileged);
    QFETCH(int, error);
    QTemporaryDir dir;
    QVERIFY(PrepareUnusableTargets(dir.path()));
    target = UnusableTargetPath(target, dir.path());
    const QMap<QString, QByteArray> before = folderSnapshot(dir.path());

    ProcessOptions options;
    options.unprivileged = unprivileged;
    const ProcessRun run =
        runDsfgen(Settings + QStringList{QStringLiteral("-o"), target}, Rows, options);
    QVERIFY(!run.crashed);
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.err, notWrittenText(target, error));
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(folderSnapshot(dir.path()), before);
}

void tst_DsfgenFaults::writesThroughASymbolicLink()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("scripts")));
    const QString real = dir.filePath(QStringLiteral("scripts/real.dsf"));
    const QString link = dir.filePath(QStringLiteral("current.dsf"));
    QVERIFY(writeFile(real, "earlier"));
    QVERIFY(QFile::link(QStringLiteral("scripts/real.dsf"), link));

    const ProcessRun run = runDsfgen(Settings + QStringList{QStringLiteral("-o"), link}, Rows);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(readFile(real), runDsfgen(Settings, Rows).out);
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(QFileInfo(link).symLinkTarget(), real);
    QCOMPARE(folderSnapshot(dir.path()).keys(),
             (QStringList{QStringLiteral("current.dsf"), QStringLiteral("scripts"),
                          QStringLiteral("scripts/real.dsf")}));
}

namespace {

// A row whose name and command are each `size` bytes of UTF-8: Cyrillic, spaces and control
// characters in the name; symbols, separators and letters to drop in the command, with one
// last symbol after everything else.
QByteArray hugeRow(qsizetype size)
{
    const QByteArray nameUnit = QStringLiteral("Сигнал \x01").toUtf8(); // 14 bytes
    const QByteArray commandUnit = "1*2# x,e;";
    QByteArray row = "   " + nameUnit.repeated(size / nameUnit.size()) + '\t';
    row += commandUnit.repeated(size / commandUnit.size()) + "D\n";
    return row;
}

} // namespace

void tst_DsfgenFaults::megabyteNameAndCommand()
{
    const ProcessRun run = runDsfgen({QStringLiteral("-o"), QStringLiteral("-")}, hugeRow(1 << 20));
    QVERIFY(!run.crashed);
    QCOMPARE(run.exitCode, 0);

    // What is left after cleaning, cut to 64 characters each; the "D" far beyond the cut
    // still marks its key.
    TScriptState state;
    FillToneKeyTable(state.Keys);
    state.Delta = 30;
    state.Relax = 2;
    state.Wait = 5;
    for (char code : {'1', '2', 'Z', 'N', 'D'})
        state.Keys[FindToneKey(state.Keys, code)].Used = true;
    const QByteArray nameUnit = "\xD1\xE8\xE3\xED\xE0\xEB "; // "Сигнал ", 7 characters
    state.Samples[0].Name = nameUnit.repeated(10).left(64);
    state.Samples[0].Command = QByteArray("1,Z,2,N,").repeated(8);
    QCOMPARE(state.Samples[0].Command.size(), 64);
    QCOMPARE(run.out, ScriptFileBytes(state));
}

void tst_DsfgenFaults::standardOutputByOtherNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("appending"); // standard output is a file opened with ">>", else a pipe
    for (const char *name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
        QTest::addRow("%s into a pipe", name) << QString::fromLatin1(name) << false;
        QTest::addRow("%s appending to a file", name) << QString::fromLatin1(name) << true;
    }
}

void tst_DsfgenFaults::standardOutputByOtherNames()
{
    // `dsfgen -o /dev/stdout >> log` appends as `-o -` does, and a pipe receives the bytes:
    // the name stands for the standard output, which is written into, never replaced.
    QFETCH(QString, name);
    QFETCH(bool, appending);
    const QByteArray script = runDsfgen(Settings, Rows).out;
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("log"));
    ProcessOptions options;
    if (appending) {
        QVERIFY(writeFile(log, "earlier\n"));
        options.standardOutputFile = log;
        options.standardOutputAppends = true;
    }
    const ProcessRun run =
        runDsfgen(Settings + QStringList{QStringLiteral("-o"), name}, Rows, options);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QByteArray());
    if (appending)
        QCOMPARE(readFile(log), "earlier\n" + script);
    else
        QCOMPARE(run.out, script);
    QCOMPARE(folderSnapshot(dir.path()).keys(),
             appending ? QStringList{QStringLiteral("log")} : QStringList{});
}

namespace {

const QByteArray SeeHelpLine = QStringLiteral("Подробнее: dsfgen --help\n").toUtf8();

// A usage failure: the reason after the program's name, then where to read more.
QByteArray usageText(const QString &reason)
{
    return "dsfgen: " + reason.toUtf8() + '\n' + SeeHelpLine;
}

constexpr qint64 MiB = 1024 * 1024;

} // namespace

void tst_DsfgenFaults::boundedInput_data()
{
    // ROWS, where '@' is a file of `size` bytes: one row, its command padded with blanks.
    QTest::addColumn<QString>("rows");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("16 MiB") << QStringLiteral("@") << 16 * MiB << 0;
    QTest::newRow("16 MiB and one byte") << QStringLiteral("@") << 16 * MiB + 1 << 2;
    QTest::newRow("/dev/zero") << QStringLiteral("/dev/zero") << qint64(0) << 2;
}

void tst_DsfgenFaults::boundedInput()
{
    QFETCH(QString, rows);
    QFETCH(qint64, size);
    QFETCH(int, exitCode);
    QTemporaryDir dir;
    if (rows == QStringLiteral("@")) {
        rows = dir.filePath(QStringLiteral("rows.txt"));
        const QByteArray row = "Test\t12*";
        QVERIFY(writeFile(rows, row + QByteArray(size - row.size() - 1, ' ') + '\n'));
    }
    const QString target = dir.filePath(QStringLiteral("out.dsf"));
    const ProcessRun run = runDsfgen({QStringLiteral("-o"), target, rows});
    QVERIFY(!run.crashed);
    QCOMPARE(run.exitCode, exitCode);
    if (exitCode == 0) {
        QVERIFY(readFile(target).contains("\r\nTest=1,2,Z\r\n"));
        return;
    }
    QCOMPARE(run.err, usageText(QStringLiteral("ввод больше 16 МиБ: столько десяти строкам "
                                               "таблицы не нужно")));
    QVERIFY(!QFile::exists(target));
}

void tst_DsfgenFaults::eleventhRowEndsTheReadingAtOnce()
{
    // Eleven rows, and the writer of the pipe keeps it open: the row count is known without
    // waiting for the end of the input.
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("out.dsf"));
    QProcess process;
    process.start(QStringLiteral(DSFGEN_PATH), {QStringLiteral("-o"), target});
    QVERIFY(process.waitForStarted());
    process.write(QByteArray("a\t1\n").repeated(11));
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(process.exitCode(), 2);
    QCOMPARE(process.readAllStandardError(),
             usageText(QStringLiteral("строк больше, чем в таблице (10)")));
    QVERIFY(!QFile::exists(target));
}

void tst_DsfgenFaults::namesForOneFile_data()
{
    // '@' is the test's folder. It holds the rows "rows.txt", a link "rows.lnk" to them, an
    // earlier script "s.dsf", a link "l.dsf" and a second name (hard link) "h.dsf" for it.
    QTest::addColumn<QStringList>("arguments");
    // What the standard input is: "pipe" (nothing on it), "rows.txt", or "socket": one socket
    // for both standard input and output, holding the rows, as socat and inetd give it.
    QTest::addColumn<QString>("streams");
    QTest::addColumn<QString>("reason"); // after "dsfgen: "; empty: no collision
    const auto args = [](const char *text) { return QString::fromUtf8(text).split(u' '); };
    QTest::newRow("script and signal to one new file")
        << args("-o @/n.dsf --wav @/n.dsf @/rows.txt") << QStringLiteral("pipe")
        << QStringLiteral("--output @/n.dsf и --wav @/n.dsf - один и тот же файл");
    QTest::newRow("one new file by two names")
        << args("-o @/n.dsf --wav @/./n.dsf @/rows.txt") << QStringLiteral("pipe")
        << QStringLiteral("--output @/n.dsf и --wav @/./n.dsf - один и тот же файл");
    QTest::newRow("a file and a link to it")
        << args("-o @/s.dsf --wav @/l.dsf @/rows.txt") << QStringLiteral("pipe")
        << QStringLiteral("--output @/s.dsf и --wav @/l.dsf - один и тот же файл");
    QTest::newRow("a file by its two names")
        << args("-o @/s.dsf --wav @/h.dsf @/rows.txt") << QStringLiteral("pipe")
        << QStringLiteral("--output @/s.dsf и --wav @/h.dsf - один и тот же файл");
    QTest::newRow("/dev/stdout and standard output")
        << args("-o /dev/stdout --wav - @/rows.txt") << QStringLiteral("pipe")
        << QStringLiteral("--output /dev/stdout и --wav стандартный вывод - один и тот же файл");
    QTest::newRow("the script over its rows")
        << args("-o @/rows.txt @/rows.txt") << QStringLiteral("pipe")
        << QStringLiteral("@/rows.txt - тот же файл, откуда читаются строки (@/rows.txt)");
    QTest::newRow("the signal over its rows, through a link")
        << args("-o @/n.dsf --wav @/rows.lnk @/rows.txt") << QStringLiteral("pipe")
        << QStringLiteral("@/rows.lnk - тот же файл, откуда читаются строки (@/rows.txt)");
    QTest::newRow("the script over the file on standard input")
        << args("-o @/rows.txt") << QStringLiteral("rows.txt")
        << QStringLiteral("@/rows.txt - тот же файл, откуда читаются строки (стандартный ввод)");
    // A device takes both without losing anything; a socket loses nothing either.
    QTest::newRow("/dev/null for both")
        << args("-o /dev/null --wav /dev/null @/rows.txt") << QStringLiteral("pipe") << QString();
    QTest::newRow("one socket for input and output")
        << args("-o -") << QStringLiteral("socket") << QString();
}

void tst_DsfgenFaults::namesForOneFile()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, streams);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QDir folder(dir.path());
    QVERIFY(writeFile(folder.filePath(QStringLiteral("rows.txt")), Rows));
    QVERIFY(QFile::link(QStringLiteral("rows.txt"), folder.filePath(QStringLiteral("rows.lnk"))));
    QVERIFY(writeFile(folder.filePath(QStringLiteral("s.dsf")), "earlier"));
    QVERIFY(QFile::link(QStringLiteral("s.dsf"), folder.filePath(QStringLiteral("l.dsf"))));
    QCOMPARE(::link(QFile::encodeName(folder.filePath(QStringLiteral("s.dsf"))).constData(),
                    QFile::encodeName(folder.filePath(QStringLiteral("h.dsf"))).constData()),
             0);
    const QMap<QString, QByteArray> before = folderSnapshot(dir.path());
    arguments.replaceInStrings(QStringLiteral("@"), dir.path());
    reason.replace(QStringLiteral("@"), dir.path());
    ProcessOptions options;
    if (streams == QStringLiteral("rows.txt"))
        options.standardInputFile = folder.filePath(QStringLiteral("rows.txt"));
    if (streams == QStringLiteral("socket")) {
        options.beforeExec = [] {
            // The rows, then the end of the input; the other end stays open to take the script.
            int ends[2];
            if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0 ||
                ::write(ends[1], Rows.constData(), size_t(Rows.size())) != Rows.size() ||
                ::shutdown(ends[1], SHUT_WR) != 0 || ::dup2(ends[0], 0) != 0 ||
                ::dup2(ends[0], 1) != 1)
                ::_exit(125);
        };
    }

    const ProcessRun run = runDsfgen(arguments, {}, options);
    QVERIFY(!run.crashed);
    if (reason.isEmpty()) {
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.err, QByteArray());
        return;
    }
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(QString::fromUtf8(run.err), QString::fromUtf8(usageText(reason)));
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(folderSnapshot(dir.path()), before);
}

namespace {

// The fewest open files dsfgen needs to start: with that limit, the next file it opens is
// one too many.
int fewestFilesToStart()
{
    for (int files = 3; files < 64; ++files) {
        ProcessOptions options;
        options.beforeExec = [files] {
            const rlimit limit{rlim_t(files), rlim_t(files)};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        };
        if (runDsfgen({QStringLiteral("--version")}, {}, options).exitCode == 0)
            return files;
    }
    return -1;
}

} // namespace

void tst_DsfgenFaults::unreadableRows_data()
{
    QTest::addColumn<QString>("rows"); // '@' the test's folder, which holds rows.txt and the
                                       // owner-only private.txt
    QTest::addColumn<bool>("unprivileged");
    QTest::addColumn<int>("error");
    QTest::newRow("missing") << QStringLiteral("@/missing.txt") << false << ENOENT;
    QTest::newRow("a folder") << QStringLiteral("@") << false << EISDIR;
    QTest::newRow("not readable for the user") << QStringLiteral("@/private.txt") << true << EACCES;
    QTest::newRow("too many open files") << QStringLiteral("@/rows.txt") << false << EMFILE;
}

void tst_DsfgenFaults::unreadableRows()
{
    // The reason is told: too many open files is not a file that cannot be read.
    QFETCH(QString, rows);
    QFETCH(bool, unprivileged);
    QFETCH(int, error);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(QStringLiteral("rows.txt")), Rows));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("private.txt")), Rows));
    QVERIFY(QFile::setPermissions(dir.filePath(QStringLiteral("private.txt")),
                                  QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(OpenFolderToAll(dir.path()));
    rows.replace(QStringLiteral("@"), dir.path());
    const QString target = dir.filePath(QStringLiteral("out.dsf"));
    ProcessOptions options;
    options.unprivileged = unprivileged;
    if (error == EMFILE) {
        if (!FileLimitsHold)
            QSKIP("the sanitizers' runtime fails under a limit on open files");
        const int files = fewestFilesToStart();
        QVERIFY(files > 0);
        options.beforeExec = [files] {
            const rlimit limit{rlim_t(files), rlim_t(files)};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        };
    }
    const ProcessRun run = runDsfgen({QStringLiteral("-o"), target, rows}, {}, options);
    QVERIFY(!run.crashed);
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(QString::fromUtf8(run.err),
             QStringLiteral("dsfgen: Невозможно прочитать файл %1: %2\n")
                 .arg(rows, QString::fromUtf8(systemText(error))));
    QVERIFY(!QFile::exists(target));
}

namespace {

// The least address space (KiB) in which dsfgen starts and answers --version: below it the
// system cannot even load its libraries.
long leastAddressSpaceToStart()
{
    static long least = 0;
    if (least != 0)
        return least;
    long low = 16 * 1024;   // fails
    long high = 200 * 1000; // works
    while (high - low > 64) {
        const long middle = (low + high) / 2;
        ProcessOptions options;
        options.beforeExec = [middle] { LimitAddressSpace(middle); };
        (runDsfgen({QStringLiteral("--version")}, {}, options).exitCode == 0 ? high : low) = middle;
    }
    return least = high;
}

// The rows of the largest test signal: ten rows of 32 symbols each.
QByteArray longestRows()
{
    QByteArray rows;
    for (int r = 0; r < 10; ++r)
        rows += "Row" + QByteArray::number(r) + "\t0123456789ABCD*#0123456789ABCD*#\n";
    return rows;
}

const QStringList LargestSignal{QStringLiteral("--rate"),  QStringLiteral("192000"),
                                QStringLiteral("--pulse"), QStringLiteral("200"),
                                QStringLiteral("--pause"), QStringLiteral("200")};

} // namespace

void tst_DsfgenFaults::outOfMemory_data()
{
    // '%' is a folder of inputs: rows.txt (one row), big.txt (16 MiB of rows) and longest.txt
    // (the largest test signal's rows); '@' the folder of outputs, holding the earlier files
    // s.dsf and s.wav. The address space is limited to the least dsfgen starts in, then
    // `stepKiB` more at a time up to `spanKiB` more, and finally to 200,000 KiB, where every
    // run must succeed.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("stepKiB");
    QTest::addColumn<int>("spanKiB");
    const auto args = [](const char *text) { return QString::fromUtf8(text).split(u' '); };
    QTest::newRow("16 MiB of rows") << args("-o @/s.dsf %/big.txt") << 32768 << 160 * 1024;
    QTest::newRow("test signal") << args("-o @/s.dsf --wav @/s.wav %/rows.txt") << 64 << 1024;
    QTest::newRow("test signal to standard output")
        << args("-o @/s.dsf --wav - %/rows.txt") << 64 << 1024;
    QTest::newRow("largest test signal")
        << LargestSignal + args("-o @/s.dsf --wav @/s.wav %/longest.txt") << 0 << 0;
}

namespace {

// The files of a folder by name, each as a digest of its bytes: the largest signal is 105 MB.
QMap<QString, QByteArray> outputsIn(const QDir &folder)
{
    QMap<QString, QByteArray> outputs;
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden)) {
        QFile file(folder.filePath(name));
        QCryptographicHash hash(QCryptographicHash::Sha256);
        outputs.insert(name, file.open(QIODevice::ReadOnly) && hash.addData(&file)
                                 ? hash.result()
                                 : QByteArray("<unreadable>"));
    }
    return outputs;
}

} // namespace

void tst_DsfgenFaults::outOfMemory()
{
    // Out of memory is a failure like any other: exit 1 with a message, every file whole
    // (earlier or new, nothing half written, nothing temporary), never an abort.
    if (!AddressSpaceLimitsHold)
        QSKIP("AddressSanitizer cannot run under an address space limit");
    QFETCH(QStringList, arguments);
    QFETCH(int, stepKiB);
    QFETCH(int, spanKiB);
    QTemporaryDir inputs;
    const QDir in(inputs.path());
    const QString rows = arguments.last().mid(2);
    if (rows == QStringLiteral("rows.txt"))
        QVERIFY(writeFile(in.filePath(rows), "Test\t12*\n"));
    else if (rows == QStringLiteral("big.txt"))
        QVERIFY(writeFile(in.filePath(rows), "Test\t12*" + QByteArray(16 * MiB - 10, ' ') + '\n'));
    else
        QVERIFY(writeFile(in.filePath(rows), longestRows()));
    QTemporaryDir dir;
    const QDir out(dir.path());
    const auto writeEarlierFiles = [&] {
        return writeFile(out.filePath(QStringLiteral("s.dsf")), "earlier script") &&
               writeFile(out.filePath(QStringLiteral("s.wav")), "earlier signal");
    };
    QVERIFY(writeEarlierFiles());
    arguments.replaceInStrings(QStringLiteral("@"), dir.path());
    arguments.replaceInStrings(QStringLiteral("%"), inputs.path());
    const QMap<QString, QByteArray> before = outputsIn(out);

    const ProcessRun reference = runDsfgen(arguments);
    QCOMPARE(reference.exitCode, 0);
    const QMap<QString, QByteArray> written = outputsIn(out);

    QList<long> limits;
    const long least = leastAddressSpaceToStart();
    for (long extra = 0; stepKiB > 0 && extra <= spanKiB; extra += stepKiB)
        limits.append(least + extra);
    limits.append(200000);
    int outOfMemory = 0;
    for (const long limit : limits) {
        QVERIFY(writeEarlierFiles());
        ProcessOptions options;
        options.beforeExec = [limit] { LimitAddressSpace(limit); };
        const ProcessRun run = runDsfgen(arguments, {}, options);
        const QByteArray at = "under " + QByteArray::number(limit) + " KiB: " + run.err;
        QVERIFY2(!run.crashed, at);
        const QMap<QString, QByteArray> after = outputsIn(out);
        QVERIFY2(after.keys() == before.keys(), at);
        for (const QString &name : after.keys())
            QVERIFY2(after[name] == before[name] || after[name] == written[name],
                     at + name.toUtf8());
        if (limit == 200000 || run.exitCode == 0) {
            QVERIFY2(run.exitCode == 0 && run.err.isEmpty(), at);
            QVERIFY2(after == written && run.out == reference.out, at);
            continue;
        }
        QVERIFY2(run.exitCode == 1, at);
        QVERIFY2(run.err.startsWith("dsfgen: ") && run.err.endsWith(": Cannot allocate memory\n") &&
                     run.err.count('\n') == 1,
                 at);
        ++outOfMemory;
    }
    qInfo("%lld of %lld runs ran out of memory", qint64(outOfMemory), qint64(limits.size()));
    // The limits must have reached the failure too, or the sweep proved nothing.
    QVERIFY(stepKiB == 0 || outOfMemory > 0);
}

namespace {

// Waits until `count` files whose names start with `prefix` have appeared in the watched
// folder; their names, as many as appeared by the timeout.
QStringList waitForNewFiles(int watch, const QByteArray &prefix, int count, int timeoutMs)
{
    QStringList names;
    QElapsedTimer timer;
    timer.start();
    alignas(inotify_event) char buffer[4096];
    while (names.size() < count && timer.elapsed() < timeoutMs) {
        pollfd ready{watch, POLLIN, 0};
        if (::poll(&ready, 1, 100) <= 0)
            continue;
        const ssize_t n = ::read(watch, buffer, sizeof buffer);
        for (ssize_t at = 0; at < n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            if (event->len > 0 && QByteArray(event->name).startsWith(prefix))
                names.append(QFile::decodeName(event->name));
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    return names;
}

} // namespace

void tst_DsfgenFaults::interruptDuringTheSignalWrite_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void tst_DsfgenFaults::interruptDuringTheSignalWrite()
{
    // The largest test signal takes a good part of a second to write; the signal comes the
    // moment its temporary file appears. The program ends as the signal ends it, with the
    // earlier file as it was and no temporary file.
    QFETCH(int, signal);
    QTemporaryDir dir;
    const QString rows = dir.filePath(QStringLiteral("rows.txt"));
    const QString wav = dir.filePath(QStringLiteral("s.wav"));
    QVERIFY(writeFile(rows, longestRows()));
    QVERIFY(writeFile(wav, "earlier signal"));
    const QMap<QString, QByteArray> before = folderSnapshot(dir.path());

    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    QVERIFY(watch >= 0);
    QVERIFY(::inotify_add_watch(watch, QFile::encodeName(dir.path()).constData(), IN_CREATE) >= 0);
    TBackgroundProgram dsfgen;
    QVERIFY(dsfgen.Start(QStringLiteral(DSFGEN_PATH),
                         LargestSignal + QStringList{QStringLiteral("-o"), QStringLiteral("-"),
                                                     QStringLiteral("--wav"), wav, rows}));
    const bool appeared = !waitForNewFiles(watch, ".dsf-", 1, 30000).isEmpty();
    ::close(watch);
    QVERIFY(appeared);
    QCOMPARE(::kill(dsfgen.Pid(), signal), 0);
    const TProgramEnd end = dsfgen.Wait();
    QVERIFY2(!end.exited, "the write was over before the signal came");
    QCOMPARE(end.signal, signal);
    QCOMPARE(folderSnapshot(dir.path()), before);
}

void tst_DsfgenFaults::signalMemoryStaysFlat_data()
{
    QTest::addColumn<QString>("wav"); // '@' the test's folder
    QTest::newRow("to a file") << QStringLiteral("@/s.wav");
    QTest::newRow("to standard output") << QStringLiteral("-");
}

void tst_DsfgenFaults::signalMemoryStaysFlat()
{
    // The signal is streamed in blocks: one second of it and 105 MB of it need the same
    // memory (it used to be held whole, 114 MB more at the largest options).
    QFETCH(QString, wav);
    QTemporaryDir dir;
    wav.replace(u'@', dir.path());
    const QString shortRows = dir.filePath(QStringLiteral("short.txt"));
    const QString longRows = dir.filePath(QStringLiteral("long.txt"));
    QVERIFY(writeFile(shortRows, "A\t1\n"));
    QVERIFY(writeFile(longRows, longestRows()));
    const QStringList output{QStringLiteral("-o"), dir.filePath(QStringLiteral("s.dsf")),
                             QStringLiteral("--wav"), wav};
    const QString report = dir.filePath(QStringLiteral("peak"));
    const auto peakKiB = [&](const QStringList &arguments) {
        TBackgroundProgram dsfgen;
        if (!dsfgen.Start(QStringLiteral(PEAK_MEMORY_PATH),
                          QStringList{report, QStringLiteral(DSFGEN_PATH)} + arguments))
            return -1L;
        const TProgramEnd end = dsfgen.Wait();
        return end.exited && end.exitCode == 0 ? readFile(report).trimmed().toLong() : -1L;
    };
    const long small = peakKiB(QStringList{QStringLiteral("--rate"), QStringLiteral("8000")} +
                               output + QStringList{shortRows});
    const long large = peakKiB(LargestSignal + output + QStringList{longRows});
    qInfo("peak memory: %ld KiB for 1 s at 8 kHz, %ld KiB for 137 s at 192 kHz", small, large);
    QVERIFY(small > 0 && large > 0);
    if (wav != QStringLiteral("-"))
        QCOMPARE(QFileInfo(wav).size(), qint64(105216044));
    QVERIFY2(large <= small + 16 * 1024,
             qPrintable(QStringLiteral("%1 KiB, %2 KiB").arg(small).arg(large)));
}

namespace {

// A small file system of its own in `folder`, so that the disk is full after `size`; unmounted
// again with its owner.
class TSmallFileSystem
{
public:
    TSmallFileSystem(const QString &folder, const char *size) : m_folder(QFile::encodeName(folder))
    {
        const QByteArray options = QByteArray("size=") + size;
        m_mounted = ::mount("tmpfs", m_folder.constData(), "tmpfs", 0, options.constData()) == 0;
        m_error = m_mounted ? 0 : errno;
    }
    ~TSmallFileSystem()
    {
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
    }
    TSmallFileSystem(const TSmallFileSystem &) = delete;
    TSmallFileSystem &operator=(const TSmallFileSystem &) = delete;
    bool IsMounted() const { return m_mounted; }
    QByteArray Reason() const { return systemText(m_error); }

private:
    QByteArray m_folder;
    bool m_mounted = false;
    int m_error = 0;
};

// The folder's entries that are no temporary files of a write.
QMap<QString, QByteArray> withoutTemporaries(QMap<QString, QByteArray> entries)
{
    for (auto it = entries.begin(); it != entries.end();)
        it = it.key().startsWith(QStringLiteral(".dsf-")) ? entries.erase(it) : std::next(it);
    return entries;
}

} // namespace

void tst_DsfgenFaults::failedPairKeepsBothEarlierFiles_data()
{
    // `-o s.dsf --wav s.wav` over an earlier pair. The script is some 300 bytes, the signal
    // some 600 KB; either one failing leaves both earlier files.
    QTest::addColumn<qint64>("sizeLimit"); // -1: none
    QTest::addColumn<bool>("fullDisk");    // a file system of 256 KiB
    QTest::addColumn<QString>("failing");
    QTest::addColumn<int>("error");
    QTest::newRow("size limit: nothing fits")
        << qint64(0) << false << QStringLiteral("s.dsf") << EFBIG;
    QTest::newRow("size limit: the script cut")
        << qint64(100) << false << QStringLiteral("s.dsf") << EFBIG;
    QTest::newRow("size limit: the signal cut")
        << qint64(4096) << false << QStringLiteral("s.wav") << EFBIG;
    QTest::newRow("size limit: the signal one block in")
        << qint64(300 * 1024) << false << QStringLiteral("s.wav") << EFBIG;
    QTest::newRow("full disk: the signal cut")
        << qint64(-1) << true << QStringLiteral("s.wav") << ENOSPC;
}

void tst_DsfgenFaults::failedPairKeepsBothEarlierFiles()
{
    QFETCH(qint64, sizeLimit);
    QFETCH(bool, fullDisk);
    QFETCH(QString, failing);
    QFETCH(int, error);
    QTemporaryDir dir;
    std::optional<TSmallFileSystem> small;
    if (fullDisk) {
        small.emplace(dir.path(), "256k");
        if (!small->IsMounted())
            QSKIP("no file system of its own can be mounted here: " + small->Reason());
    }
    const QDir folder(dir.path());
    QVERIFY(writeFile(folder.filePath(QStringLiteral("s.dsf")), "earlier script"));
    QVERIFY(writeFile(folder.filePath(QStringLiteral("s.wav")), "earlier signal"));
    const QMap<QString, QByteArray> before = folderSnapshot(dir.path());

    ProcessOptions options;
    options.fileSizeLimit = sizeLimit;
    const ProcessRun run = runDsfgen(
        Settings + QStringList{QStringLiteral("-o"), folder.filePath(QStringLiteral("s.dsf")),
                               QStringLiteral("--wav"), folder.filePath(QStringLiteral("s.wav"))},
        Rows, options);
    QVERIFY(!run.crashed);
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(QString::fromUtf8(run.err),
             QString::fromUtf8(notWrittenText(folder.filePath(failing), error)));
    QCOMPARE(folderSnapshot(dir.path()), before);
}

namespace {

bool waitForSize(const QString &path, qint64 size, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        if (QFileInfo(path).size() >= size)
            return true;
        QThread::msleep(5);
    }
    return false;
}

} // namespace

void tst_DsfgenFaults::killedPairLeavesTheEarlierPair_data()
{
    // The largest test signal with its script, killed (SIGKILL: no handler runs) once the
    // given number of temporary files has appeared and the last of them holds `bytes`.
    QTest::addColumn<int>("temporaries");
    QTest::addColumn<qint64>("bytes");
    QTest::newRow("the script's temporary appears") << 1 << qint64(0);
    QTest::newRow("the signal's temporary appears") << 2 << qint64(0);
    QTest::newRow("the signal half written") << 2 << qint64(50'000'000);
}

void tst_DsfgenFaults::killedPairLeavesTheEarlierPair()
{
    // Both earlier files stay as they were; the temporaries that nothing could remove are gone
    // after the next write into that folder.
    QFETCH(int, temporaries);
    QFETCH(qint64, bytes);
    QTemporaryDir dir;
    const QDir folder(dir.path());
    QTemporaryDir inputs;
    const QString longRows = QDir(inputs.path()).filePath(QStringLiteral("long.txt"));
    const QString shortRows = QDir(inputs.path()).filePath(QStringLiteral("short.txt"));
    QVERIFY(writeFile(longRows, longestRows()));
    QVERIFY(writeFile(shortRows, "A\t1\n"));
    QVERIFY(writeFile(folder.filePath(QStringLiteral("s.dsf")), "earlier script"));
    QVERIFY(writeFile(folder.filePath(QStringLiteral("s.wav")), "earlier signal"));
    const QMap<QString, QByteArray> before = folderSnapshot(dir.path());
    const QStringList pair{QStringLiteral("-o"), folder.filePath(QStringLiteral("s.dsf")),
                           QStringLiteral("--wav"), folder.filePath(QStringLiteral("s.wav"))};

    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    QVERIFY(watch >= 0);
    QVERIFY(::inotify_add_watch(watch, QFile::encodeName(dir.path()).constData(), IN_CREATE) >= 0);
    TBackgroundProgram dsfgen;
    QVERIFY(
        dsfgen.Start(QStringLiteral(DSFGEN_PATH), LargestSignal + pair + QStringList{longRows}));
    const QStringList appeared = waitForNewFiles(watch, ".dsf-", temporaries, 30000);
    ::close(watch);
    QVERIFY(appeared.size() >= temporaries);
    QVERIFY(waitForSize(folder.filePath(appeared.at(temporaries - 1)), bytes, 30000));
    QCOMPARE(::kill(dsfgen.Pid(), SIGKILL), 0);
    const TProgramEnd end = dsfgen.Wait();
    QVERIFY2(!end.exited, "the write was over before the kill");

    const QMap<QString, QByteArray> afterKill = folderSnapshot(dir.path());
    QCOMPARE(withoutTemporaries(afterKill), before);
    QVERIFY(afterKill.size() > before.size()); // what the killed program could not remove

    const ProcessRun next = runDsfgen(pair + QStringList{shortRows});
    QCOMPARE(next.exitCode, 0);
    QCOMPARE(folderSnapshot(dir.path()).keys(),
             (QStringList{QStringLiteral("s.dsf"), QStringLiteral("s.wav")}));
}

void tst_DsfgenFaults::concurrentWritersOfOnePair()
{
    // Two programs write the same earlier pair at once, each from rows of its own, the second
    // started up to a few milliseconds later: whichever wins, the script and the signal in the
    // folder come from the same run. (Writing the files one after the other ended with the
    // script of one and the signal of the other in about one round of 25.)
    QTemporaryDir inputs;
    const QDir in(inputs.path());
    const QString rowsA = in.filePath(QStringLiteral("a.txt"));
    const QString rowsB = in.filePath(QStringLiteral("b.txt"));
    QVERIFY(writeFile(rowsA, "A\t1234567890*#\n"));
    QVERIFY(writeFile(rowsB, "B\t0987654321#*\n"));
    const QStringList rate{QStringLiteral("--rate"), QStringLiteral("192000")};
    const auto pairFrom = [&](const QDir &folder, const QString &rows) {
        return rate + QStringList{QStringLiteral("-o"), folder.filePath(QStringLiteral("s.dsf")),
                                  QStringLiteral("--wav"), folder.filePath(QStringLiteral("s.wav")),
                                  rows};
    };
    QTemporaryDir referenceA;
    QTemporaryDir referenceB;
    QCOMPARE(runDsfgen(pairFrom(QDir(referenceA.path()), rowsA)).exitCode, 0);
    QCOMPARE(runDsfgen(pairFrom(QDir(referenceB.path()), rowsB)).exitCode, 0);
    const QMap<QString, QByteArray> pairA = outputsIn(QDir(referenceA.path()));
    const QMap<QString, QByteArray> pairB = outputsIn(QDir(referenceB.path()));
    QVERIFY(pairA[QStringLiteral("s.dsf")] != pairB[QStringLiteral("s.dsf")]);
    QVERIFY(pairA[QStringLiteral("s.wav")] != pairB[QStringLiteral("s.wav")]);

    for (int round = 0; round < 30; ++round) {
        QTemporaryDir dir;
        const QDir folder(dir.path());
        QVERIFY(writeFile(folder.filePath(QStringLiteral("s.dsf")), "earlier script"));
        QVERIFY(writeFile(folder.filePath(QStringLiteral("s.wav")), "earlier signal"));
        TBackgroundProgram a;
        TBackgroundProgram b;
        QVERIFY(a.Start(QStringLiteral(DSFGEN_PATH), pairFrom(folder, rowsA)));
        QThread::msleep(unsigned(round % 4));
        QVERIFY(b.Start(QStringLiteral(DSFGEN_PATH), pairFrom(folder, rowsB)));
        const TProgramEnd endA = a.Wait();
        const TProgramEnd endB = b.Wait();
        const QByteArray at = "round " + QByteArray::number(round);
        QVERIFY2(endA.exited && (endA.exitCode == 0 || endA.exitCode == 1), at);
        QVERIFY2(endB.exited && (endB.exitCode == 0 || endB.exitCode == 1), at);
        QVERIFY2(endA.exitCode == 0 || endB.exitCode == 0, at);
        const QMap<QString, QByteArray> result = outputsIn(folder);
        QVERIFY2(result == pairA || result == pairB, at);
    }
}

namespace {

// Whether the process sits in the given system call, as /proc tells it: its number first.
bool waitForSystemCall(pid_t pid, long call, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    const QByteArray expected = QByteArray::number(qlonglong(call)) + ' ';
    while (timer.elapsed() < timeoutMs) {
        QFile file(QStringLiteral("/proc/%1/syscall").arg(pid));
        if (file.open(QIODevice::ReadOnly) && file.readAll().startsWith(expected))
            return true;
        QThread::msleep(10);
    }
    return false;
}

// Whether the process has ended (a zombie, not yet reaped), waiting up to `timeoutMs`.
bool waitForEnd(pid_t pid, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!file.open(QIODevice::ReadOnly))
            return true;
        const QByteArray line = file.readAll();
        const char state = line.mid(line.lastIndexOf(')') + 2, 1).at(0);
        if (state == 'Z' || state == 'X')
            return true;
        QThread::msleep(10);
    }
    return false;
}

} // namespace

namespace {

// The first child of a process, as /proc lists it; 0 for none yet.
pid_t firstChild(pid_t parent)
{
    QFile file(QStringLiteral("/proc/%1/task/%1/children").arg(parent));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return pid_t(file.readAll().trimmed().split(' ').first().toInt());
}

bool waitForChange(const QString &path, const QByteArray &earlier, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        if (readFile(path) != earlier)
            return true;
        QThread::msleep(5);
    }
    return false;
}

} // namespace

void tst_DsfgenFaults::killedBetweenTheTwoNames_data()
{
    // The call strace holds up after its first return, the file whose change shows the
    // program got there, and whether the next write finishes the killed run (or takes it back).
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("changed");
    QTest::addColumn<bool>("finished");
    QTest::newRow("the signal in place, the script not yet")
        << QStringLiteral("renameat2") << QStringLiteral("s.wav") << false;
    QTest::newRow("both in place, the earlier files not yet removed")
        << QStringLiteral("unlinkat") << QStringLiteral("s.dsf") << true;
}

void tst_DsfgenFaults::killedBetweenTheTwoNames()
{
    // The signal takes its name first and the script last. A kill (SIGKILL: no handler runs)
    // between the two, widened here by a delay strace puts after the first rename, left the
    // new signal beside the earlier script for good: the next write into the folder swept away
    // the earlier signal that taking the pair back needed. Now the next write into the folder,
    // of another file, puts the earlier pair back and leaves nothing of the killed run; a run
    // killed once both files had their names is finished instead.
    QFETCH(QString, call);
    QFETCH(QString, changed);
    QFETCH(bool, finished);
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        QSKIP("strace is not installed");
    QTemporaryDir dir;
    const QDir folder(dir.path());
    QTemporaryDir inputs;
    const QString rows = QDir(inputs.path()).filePath(QStringLiteral("rows.txt"));
    QVERIFY(writeFile(rows, Rows));
    const QStringList pair{QStringLiteral("-o"), folder.filePath(QStringLiteral("s.dsf")),
                           QStringLiteral("--wav"), folder.filePath(QStringLiteral("s.wav"))};
    QTemporaryDir reference;
    const QStringList referencePair{
        QStringLiteral("-o"), QDir(reference.path()).filePath(QStringLiteral("s.dsf")),
        QStringLiteral("--wav"), QDir(reference.path()).filePath(QStringLiteral("s.wav"))};
    QCOMPARE(runDsfgen(referencePair, Rows).exitCode, 0);
    QVERIFY(writeFile(folder.filePath(QStringLiteral("s.dsf")), "earlier script"));
    QVERIFY(writeFile(folder.filePath(QStringLiteral("s.wav")), "earlier signal"));
    const QMap<QString, QByteArray> before = folderSnapshot(dir.path());

    TBackgroundProgram tracer;
    QVERIFY(tracer.Start(
        strace,
        QStringList{QStringLiteral("-f"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                    QStringLiteral("-e"), QStringLiteral("trace=") + call, QStringLiteral("-e"),
                    QStringLiteral("inject=%1:delay_exit=10000000:when=1").arg(call),
                    QStringLiteral(DSFGEN_PATH)} +
            pair + QStringList{rows}));
    const bool reached = waitForChange(folder.filePath(changed), before.value(changed), 30000);
    const pid_t dsfgen = firstChild(tracer.Pid());
    if (dsfgen > 0)
        ::kill(dsfgen, SIGKILL);
    const TProgramEnd end = tracer.Wait();
    if (!reached && end.exited && end.exitCode != 0)
        QSKIP("strace cannot trace here");
    QVERIFY2(reached && dsfgen > 0, "the killed run never got there");
    QVERIFY2(!end.exited || end.exitCode != 0, "the run was over before the kill");

    const ProcessRun next = runDsfgen(
        QStringList{QStringLiteral("-o"), folder.filePath(QStringLiteral("other.dsf"))}, Rows);
    QCOMPARE(next.exitCode, 0);
    QMap<QString, QByteArray> after = folderSnapshot(dir.path());
    QVERIFY(after.remove(QStringLiteral("other.dsf")) == 1);
    QCOMPARE(after, finished ? folderSnapshot(reference.path()) : before);
}

void tst_DsfgenFaults::writerInAnotherProcessNamespace()
{
    // A dsfgen in a process namespace of its own (as in a container sharing the folder) writes
    // the largest test signal; its process number runs nowhere in the test's namespace. A
    // dsfgen here writes another file into the folder meanwhile. Its sweep took the running
    // writer's temporary for one left behind and deleted it, and the running write failed.
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty())
        QSKIP("unshare is not installed");
    pid_t absent = 300;
    while (::kill(absent, 0) == 0 || errno != ESRCH)
        ++absent;
    QTemporaryDir dir;
    const QDir folder(dir.path());
    QTemporaryDir inputs;
    const QString rows = QDir(inputs.path()).filePath(QStringLiteral("rows.txt"));
    QVERIFY(writeFile(rows, longestRows()));

    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    QVERIFY(watch >= 0);
    QVERIFY(::inotify_add_watch(watch, QFile::encodeName(dir.path()).constData(), IN_CREATE) >= 0);
    // The shell is the namespace's first process; dsfgen is the next one it starts, with the
    // number picked above.
    const QString inside =
        QStringLiteral("echo %1 > /proc/sys/kernel/ns_last_pid && \"$@\"; exit $?").arg(absent - 1);
    TBackgroundProgram elsewhere;
    QVERIFY(elsewhere.Start(
        unshare,
        QStringList{QStringLiteral("--pid"), QStringLiteral("--fork"),
                    QStringLiteral("--mount-proc"), QStringLiteral("sh"), QStringLiteral("-c"),
                    inside, QStringLiteral("sh"), QStringLiteral(DSFGEN_PATH)} +
            LargestSignal +
            QStringList{QStringLiteral("-o"), QStringLiteral("-"), QStringLiteral("--wav"),
                        folder.filePath(QStringLiteral("s.wav")), rows}));
    const QStringList appeared = waitForNewFiles(watch, ".dsf-", 1, 30000);
    ::close(watch);
    if (appeared.isEmpty()) {
        const TProgramEnd end = elsewhere.Wait();
        QSKIP(qPrintable(
            QStringLiteral("no process namespace of its own here (exit %1)").arg(end.exitCode)));
    }
    QCOMPARE(appeared.first(), QStringLiteral(".dsf-%1-").arg(absent) + appeared.first().right(8));

    const ProcessRun here = runDsfgen(
        QStringList{QStringLiteral("-o"), folder.filePath(QStringLiteral("other.dsf"))}, Rows);
    QCOMPARE(here.exitCode, 0);
    const TProgramEnd end = elsewhere.Wait();
    QVERIFY(end.exited);
    QCOMPARE(end.exitCode, 0);
    QCOMPARE(folderSnapshot(dir.path()).keys(),
             (QStringList{QStringLiteral("other.dsf"), QStringLiteral("s.wav")}));
}

void tst_DsfgenFaults::stopWhileWaitingForTheFolder_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

void tst_DsfgenFaults::stopWhileWaitingForTheFolder()
{
    // Another writer holds the folder while it puts its files in place. A stop asked for while
    // dsfgen waits for it ends dsfgen at once, as the signal ends a program, and the earlier
    // file stays, also once the other writer is done. (The wait used to hold the signals back:
    // dsfgen went on waiting, replaced the file when the folder was free, and only then ended.)
    QFETCH(int, signal);
    QTemporaryDir dir;
    const QDir folder(dir.path());
    QTemporaryDir inputs;
    const QString rows = QDir(inputs.path()).filePath(QStringLiteral("rows.txt"));
    QVERIFY(writeFile(rows, Rows));
    QVERIFY(writeFile(folder.filePath(QStringLiteral("s.dsf")), "earlier script"));
    const QMap<QString, QByteArray> before = folderSnapshot(dir.path());

    int held =
        ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(held >= 0);
    QCOMPARE(::flock(held, LOCK_EX), 0);
    TBackgroundProgram dsfgen;
    QVERIFY(dsfgen.Start(
        QStringLiteral(DSFGEN_PATH),
        QStringList{QStringLiteral("-o"), folder.filePath(QStringLiteral("s.dsf")), rows}));
    const bool waiting = waitForSystemCall(dsfgen.Pid(), SYS_flock, 30000);
    if (waiting)
        QCOMPARE(::kill(dsfgen.Pid(), signal), 0);
    const bool endedWhileHeld = waiting && waitForEnd(dsfgen.Pid(), 10000);
    ::close(held);
    const TProgramEnd end = dsfgen.Wait();
    QVERIFY2(waiting, "dsfgen never waited for the folder");
    QVERIFY2(endedWhileHeld, "the stop was held back while dsfgen waited for the folder");
    QVERIFY(!end.exited);
    QCOMPARE(end.signal, signal);
    QCOMPARE(folderSnapshot(dir.path()), before);
}

namespace {

// Files by names given as bytes: QFile would take them for text.
bool writeBytes(const QByteArray &path, const QByteArray &bytes)
{
    QFile file;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    return fd >= 0 && file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle) &&
           file.write(bytes) == bytes.size();
}

QByteArray bytesOf(const QByteArray &path)
{
    QFile file;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    return fd >= 0 && file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)
               ? file.readAll()
               : QByteArray("<unreadable>");
}

} // namespace

void tst_DsfgenFaults::namesAreBytes_data()
{
    // Each file dsfgen names, by a name that is not UTF-8 or holds control characters.
    AddHostileNameRows({QStringLiteral("-o"), QStringLiteral("--wav"), QStringLiteral("ROWS"),
                        QStringLiteral("--from")});
}

void tst_DsfgenFaults::namesAreBytes()
{
    // The file of that very name is read or written, never the one whose name reads the same
    // once its bytes are taken for text (U+FFFD for each byte that is not UTF-8); a name that
    // fails is shown escaped, on one line.
    QFETCH(QString, argument);
    QFETCH(QByteArray, name);
    QFETCH(QString, shown);
    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path());
    const QByteArray lookalike = folder + '/' + QString::fromUtf8(name).toUtf8();
    if (lookalike != folder + '/' + name)
        QVERIFY(writeFile(QString::fromUtf8(lookalike), "lookalike"));
    const QByteArray script = runDsfgen(Settings, Rows).out;
    QList<QByteArray> settings;
    for (const QString &setting : Settings)
        settings.append(setting.toUtf8());

    const auto arguments = [&](const QByteArray &path) {
        if (argument == QStringLiteral("-o"))
            return settings + QList<QByteArray>{"-o", path};
        if (argument == QStringLiteral("--wav"))
            return settings + QList<QByteArray>{"-o", folder + "/s.dsf", "--wav", path};
        if (argument == QStringLiteral("ROWS"))
            return settings + QList<QByteArray>{"-o", "-", path};
        return QList<QByteArray>{"--from", path, "-o", "-"};
    };
    const QByteArray path = folder + '/' + name;
    // QTemporaryDir takes names for text too, and could not remove this one.
    const auto removeByName = qScopeGuard([&] { ::unlink(path.constData()); });
    if (argument == QStringLiteral("ROWS"))
        QVERIFY(writeBytes(path, Rows));
    if (argument == QStringLiteral("--from"))
        QVERIFY(writeBytes(path, script));

    const ProcessRun run = runWithArgumentBytes(QStringLiteral(DSFGEN_PATH), arguments(path), Rows);
    QCOMPARE(QString::fromUtf8(run.err), QString());
    QCOMPARE(run.exitCode, 0);
    if (argument == QStringLiteral("-o"))
        QCOMPARE(bytesOf(path), script);
    else if (argument == QStringLiteral("--wav"))
        QVERIFY(bytesOf(path).startsWith("RIFF"));
    else
        QCOMPARE(run.out, script);
    if (lookalike != path)
        QCOMPARE(bytesOf(lookalike), QByteArray("lookalike"));

    const ProcessRun failed = runWithArgumentBytes(QStringLiteral(DSFGEN_PATH),
                                                   arguments(folder + "/missing/" + name), Rows);
    QCOMPARE(failed.exitCode, 1);
    const QString message = argument == QStringLiteral("-o") || argument == QStringLiteral("--wav")
                                ? QStringLiteral("Невозможно произвести запись в файл")
                                : QStringLiteral("Невозможно прочитать файл");
    QCOMPARE(QString::fromUtf8(failed.err),
             QStringLiteral("dsfgen: %1 %2/missing/%3: %4\n")
                 .arg(message, dir.path(), shown, QString::fromUtf8(systemText(ENOENT))));
}

void tst_DsfgenFaults::reasonsAreTrue_data()
{
    // What a run says when its standard streams are closed or full, and standard input as the
    // script to start from. '@' in the arguments is a file of rows; in `err`, the text after
    // "dsfgen: ".
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input"); // "<script>": the script of Rows with Settings
    QTest::addColumn<QString>("streams");  // "closed output", "closed input", "full output"
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("err");
    const QString notWritten = QStringLiteral("Невозможно произвести запись в стандартный вывод: ");
    const QString badDescriptor = QString::fromUtf8(systemText(EBADF));
    const QStringList help{QStringLiteral("--help")};
    QTest::newRow("script into a closed output")
        << QStringList{QStringLiteral("-o"), QStringLiteral("-"), QStringLiteral("@")}
        << QByteArray() << QStringLiteral("closed output") << 1 << notWritten + badDescriptor;
    QTest::newRow("rows from a closed input")
        << QStringList{QStringLiteral("-o"), QStringLiteral("-")} << QByteArray()
        << QStringLiteral("closed input") << 1
        << QStringLiteral("Невозможно прочитать стандартный ввод: ") + badDescriptor;
    QTest::newRow("--help into a closed output")
        << help << QByteArray() << QStringLiteral("closed output") << 1
        << notWritten + badDescriptor;
    QTest::newRow("--help into a full output")
        << help << QByteArray() << QStringLiteral("full output") << 1
        << notWritten + QString::fromUtf8(systemText(ENOSPC));
    QTest::newRow("--version into a full output")
        << QStringList{QStringLiteral("--version")} << QByteArray() << QStringLiteral("full output")
        << 1 << notWritten + QString::fromUtf8(systemText(ENOSPC));
    QTest::newRow("--from - reads standard input")
        << QStringList{QStringLiteral("--from"), QStringLiteral("-"), QStringLiteral("-o"),
                       QStringLiteral("-")}
        << QByteArray("<script>") << QString() << 0 << QString();
    QTest::newRow("--from - and rows from standard input")
        << QStringList{QStringLiteral("--from"), QStringLiteral("-"), QStringLiteral("-")}
        << QByteArray("<script>") << QString() << 2
        << QStringLiteral("стандартный ввод (\"-\") можно прочитать только один раз");
}

void tst_DsfgenFaults::reasonsAreTrue()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(QString, streams);
    QFETCH(int, exitCode);
    QFETCH(QString, err);
    QTemporaryDir dir;
    const QString rows = dir.filePath(QStringLiteral("rows.txt"));
    QVERIFY(writeFile(rows, Rows));
    arguments.replaceInStrings(QStringLiteral("@"), rows);
    const QByteArray script = runDsfgen(Settings, Rows).out;
    if (input == "<script>")
        input = script;
    ProcessOptions options;
    if (streams == QStringLiteral("closed output"))
        options.beforeExec = [] { ::close(1); };
    else if (streams == QStringLiteral("closed input"))
        options.beforeExec = [] { ::close(0); };
    else if (streams == QStringLiteral("full output"))
        options.beforeExec = [] {
            const int full = ::open("/dev/full", O_WRONLY);
            if (full < 0 || ::dup2(full, 1) != 1)
                ::_exit(125);
        };
    const ProcessRun run = runDsfgen(arguments, input, options);
    QVERIFY(!run.crashed);
    QCOMPARE(run.exitCode, exitCode);
    if (exitCode == 0) {
        QCOMPARE(run.err, QByteArray());
        QCOMPARE(run.out, script);
        return;
    }
    if (exitCode == 2)
        QCOMPARE(QString::fromUtf8(run.err), QString::fromUtf8(usageText(err)));
    else
        QCOMPARE(QString::fromUtf8(run.err), QStringLiteral("dsfgen: ") + err + u'\n');
}

void tst_DsfgenFaults::fifoWithoutAWriter_data()
{
    // A FIFO that nobody writes to is refused at once, wherever dsfgen reads; one with a writer
    // is read as it comes.
    QTest::addColumn<QString>("option"); // "ROWS" or "--from"
    QTest::addColumn<bool>("writer");
    QTest::newRow("ROWS, nobody writes") << QStringLiteral("ROWS") << false;
    QTest::newRow("ROWS, a writer") << QStringLiteral("ROWS") << true;
    QTest::newRow("--from, nobody writes") << QStringLiteral("--from") << false;
    QTest::newRow("--from, a writer") << QStringLiteral("--from") << true;
}

void tst_DsfgenFaults::fifoWithoutAWriter()
{
    QFETCH(QString, option);
    QFETCH(bool, writer);
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    const QByteArray native = QFile::encodeName(fifo);
    QCOMPARE(::mkfifo(native.constData(), 0600), 0);
    const QByteArray script = runDsfgen(Settings, Rows).out;
    const QStringList arguments =
        option == QStringLiteral("ROWS")
            ? Settings + QStringList{QStringLiteral("-o"), QStringLiteral("-"), fifo}
            : QStringList{QStringLiteral("--from"), fifo, QStringLiteral("-o"),
                          QStringLiteral("-")};
    if (!writer) {
        const ProcessRun run = runDsfgen(arguments);
        QVERIFY(!run.crashed);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(
            QString::fromUtf8(run.err),
            QStringLiteral("dsfgen: Невозможно прочитать файл %1: not a regular file\n").arg(fifo));
        return;
    }

    // The bytes wait in the FIFO, held by a writer that stays until dsfgen has opened it.
    const QByteArray bytes = option == QStringLiteral("ROWS") ? Rows : script;
    const int both = ::open(native.constData(), O_RDWR | O_CLOEXEC);
    QVERIFY(both >= 0);
    QCOMPARE(::write(both, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    const int writing = ::open(native.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ::close(both);
    QVERIFY(writing >= 0);
    QProcess dsfgen;
    dsfgen.start(QStringLiteral(DSFGEN_PATH), arguments);
    QVERIFY(dsfgen.waitForStarted());
    const auto hasItOpen = [&] {
        const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(dsfgen.processId()));
        for (const QString &fd : descriptors.entryList(QDir::System | QDir::NoDotAndDotDot)) {
            if (QFileInfo(descriptors.filePath(fd)).symLinkTarget() == fifo)
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(hasItOpen() || dsfgen.state() == QProcess::NotRunning, 20000);
    ::close(writing);
    QVERIFY(dsfgen.waitForFinished(20000));
    QCOMPARE(dsfgen.readAllStandardError(), QByteArray());
    QCOMPARE(dsfgen.exitCode(), 0);
    QCOMPARE(dsfgen.readAllStandardOutput(), script);
}

QTEST_GUILESS_MAIN(tst_DsfgenFaults)
#include "tst_DsfgenFaults.moc"
