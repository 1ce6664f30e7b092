// SPDX-License-Identifier: MIT
#include "DsfgenCli.h"
#include "ProcessRun.h"
#include "RowReader.h"
#include "WorkedExamples.h"

#include <QtTest>

#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Turns a UTF-16 literal into the UTF-8 bytes the program reads and writes, so Cyrillic inputs and
// expected messages can be written as text.
QByteArray utf8(const char16_t *text)
{
    return QString::fromUtf16(text).toUtf8();
}

// The exact standard-error text for a run where no row makes a sample. It is compared byte for
// byte, trailing newline included, so a reworded message must be changed here too.
const QByteArray NoSamples = utf8(u"dsfgen: Нет названий образцов или нет используемых команд\n");

} // namespace

// Each _data slot fills a table whose rows the slot of the same name fetches one at a time. Most
// cases run dsfgen as a separate process through runDsfgen. terminalOutput instead calls RunDsfgen
// in this process with streams of its own.
class tst_Dsfgen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rowReader_data();
    void rowReader();
    void rowCount_data();
    void rowCount();
    void workedExamplesThroughTheProgram();
    void writesFilesAndReadsRowFiles();
    void noValidRowCreatesNothing();
    void rowsNotUtf8CreateNothing();
    void fileThatCannotBeCreated();
    void usageErrors_data();
    void usageErrors();
    void helpAndVersion();
    void helpHeadingsInRussian();
    void terminalOutput_data();
    void terminalOutput();
};

// A row gives the input and which row of the result to look at. It also gives that row's expected
// name and command as the grid's bytes, and the NotUtf8Line the reader must report.
void tst_Dsfgen::rowReader_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("row");
    QTest::addColumn<QByteArray>("name");    // Windows-1251, as the grid would hold it
    QTest::addColumn<QByteArray>("command"); // likewise
    QTest::addColumn<int>("notUtf8Line");    // the first line that is not UTF-8, or 0

    QTest::newRow("name and command")
        << QByteArray("Test\t12*\n") << 0 << QByteArray("Test") << QByteArray("12*") << 0;
    // The name loses the leading blank and the control byte but keeps its trailing spaces. The
    // command's letters are upper-cased: "12*ab#z" becomes "12*AB#Z".
    QTest::newRow("editor filters: left trim and upper-casing")
        << QByteArray(" \x01 Name  \t12*ab#z\n") << 0 << QByteArray("Name  ")
        << QByteArray("12*AB#Z") << 0;
    QTest::newRow("no tab: a name alone")
        << QByteArray("Only name") << 0 << QByteArray("Only name") << QByteArray() << 0;
    // Only the first tab splits name from command. The later one is dropped, so "1\t2" becomes the
    // command "12".
    QTest::newRow("second tab belongs to the command")
        << QByteArray("N\t1\t2\n") << 0 << QByteArray("N") << QByteArray("12") << 0;
    // An empty first line still takes row 0, so X lands in row 1.
    QTest::newRow("empty line leaves its row empty")
        << QByteArray("\nX\t5\n") << 1 << QByteArray("X") << QByteArray("5") << 0;
    // A line end of either kind ends one row: were CR LF taken for two line ends, B would land
    // in row 2.
    QTest::newRow("CR LF lines") << QByteArray("A\t1\r\nB\t2\r\n") << 1 << QByteArray("B")
                                 << QByteArray("2") << 0;
    QTest::newRow("lone CR lines")
        << QByteArray("A\t1\rB\t2\r") << 1 << QByteArray("B") << QByteArray("2") << 0;
    // Three kinds of line end in one input: "A\r\nB\nC\rD" makes four rows, the last one D in row
    // 3.
    QTest::newRow("mixed line ends")
        << QByteArray("A\r\nB\nC\rD") << 3 << QByteArray("D") << QByteArray() << 0;
    QTest::newRow("cyrillic to Windows-1251")
        << utf8(u"Сигнал\t#D0") << 0 << QByteArray("\xD1\xE8\xE3\xED\xE0\xEB") << QByteArray("#D0")
        << 0;
    // Characters with no code in the target encoding vanish rather than turn into a replacement
    // byte.
    QTest::newRow("characters without a code are dropped")
        << utf8(u"Te\u4E2Dst\U0001F600\t1\u0661") << 0 << QByteArray("Test") << QByteArray("1")
        << 0;
    // Invalid UTF-8 bytes are dropped from both fields, and the line holding them is reported as
    // 1.
    QTest::newRow("bytes that are not UTF-8 are dropped")
        << QByteArray("Na\xFF\xC3me\t\x80"
                      "1")
        << 0 << QByteArray("Name") << QByteArray("1") << 1;
    // The second line's bytes all fail as UTF-8, so row 1 keeps an empty name. NotUtf8Line counts
    // lines from 1, which is why it is 2 while the row index is 1.
    QTest::newRow("Windows-1251 on the second line")
        << QByteArray("A\t1\n\xC2\xFB\xE7\xEE\xE2\t2\n") << 1 << QByteArray() << QByteArray("2")
        << 2;
    // A leading byte order mark is stripped and does not become part of the first name.
    QTest::newRow("byte order mark")
        << QByteArray("\xEF\xBB\xBFName\t1") << 0 << QByteArray("Name") << QByteArray("1") << 0;
    // The explicit length 10 keeps the embedded NULs and the literal's terminating NUL, which a
    // length-less constructor would cut at the first NUL. Every NUL is dropped from both fields.
    QTest::newRow("NUL bytes") << QByteArray("Na\0me\t1\0"
                                             "2",
                                             10)
                               << 0 << QByteArray("Name") << QByteArray("12") << 0;
    // Cyrillic letters shaped like Latin ones are not command letters, so nothing of the command
    // is left.
    QTest::newRow("cyrillic look-alikes are not commands")
        << utf8(u"n\tАВС") << 0 << QByteArray("n") << QByteArray() << 0;
}

// Every case must stay under the row limit. Rows[row] is indexed directly, so the table's row must
// exist in the result.
void tst_Dsfgen::rowReader()
{
    QFETCH(QByteArray, input);
    QFETCH(int, row);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, command);
    QFETCH(int, notUtf8Line);
    const TRowReadResult result = ReadGridRows(input);
    QVERIFY(!result.TooManyRows);
    QCOMPARE(result.NotUtf8Line, notUtf8Line);
    QCOMPARE(result.Rows[row].Name, name);
    QCOMPARE(result.Rows[row].Command, command);
}

// Rows are counted up to the limit of ten; any line beyond that sets TooManyRows while RowCount
// stays at 10.
void tst_Dsfgen::rowCount_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("tooMany");
    QTest::newRow("nothing") << QByteArray() << 0 << false;
    // A line end closes a row even when the line is empty, so one newline alone makes one row.
    QTest::newRow("one newline") << QByteArray("\n") << 1 << false;
    QTest::newRow("ten with final newline") << QByteArray("a\n").repeated(10) << 10 << false;
    // A last line without a final newline still counts as a row.
    QTest::newRow("ten without final newline")
        << QByteArray("a\n").repeated(9) + "a" << 10 << false;
    QTest::newRow("eleventh line") << QByteArray("a\n").repeated(10) + "b" << 10 << true;
    // Even an empty eleventh line overflows: the eleventh line end alone is enough.
    QTest::newRow("eleventh empty line") << QByteArray("a\n").repeated(10) + "\n" << 10 << true;
    QTest::newRow("ten CR LF lines") << QByteArray("a\r\n").repeated(10) << 10 << false;
    QTest::newRow("ten lone CR lines") << QByteArray("a\r").repeated(10) << 10 << false;
    // Split before the conversion drops the stray byte, so the CR and the LF stay two ends,
    // as dsfgen counts them while reading.
    QTest::newRow("a byte of no character between CR and LF")
        << QByteArray("a\r\x83\nb") << 3 << false;
    // A byte that converts to nothing still makes an eleventh line, because lines are split before
    // the conversion.
    QTest::newRow("eleventh line of bytes of no character")
        << QByteArray("a\n").repeated(10) + "\xFF" << 10 << true;
}

void tst_Dsfgen::rowCount()
{
    QFETCH(QByteArray, input);
    QFETCH(int, rows);
    QFETCH(bool, tooMany);
    const TRowReadResult result = ReadGridRows(input);
    QCOMPARE(result.RowCount, rows);
    QCOMPARE(result.TooManyRows, tooMany);
}

// Both runs write to standard output, which runDsfgen captures, so no -o is needed. The second run
// feeds leading and trailing blanks, a lower-case command, an empty line and a space inside a
// command, and must still give the worked anti-phase file exactly.
void tst_Dsfgen::workedExamplesThroughTheProgram()
{
    const ProcessRun first = runDsfgen({}, "Test\t12*\n");
    QCOMPARE(first.exitCode, 0);
    QCOMPARE(first.err, QByteArray());
    QCOMPARE(first.out, defaultExampleFile());

    const ProcessRun second =
        runDsfgen({QStringLiteral("--phase"), QStringLiteral("anti"), QStringLiteral("--spread"),
                   QStringLiteral("50"), QStringLiteral("--pulse"), QStringLiteral("60"),
                   QStringLiteral("--pause"), QStringLiteral("20"), QStringLiteral("-")},
                  utf8(u"  Сигнал \t#d0\n\nСтоп\t9 9\n"));
    QCOMPARE(second.exitCode, 0);
    QCOMPARE(second.out, antiPhaseExampleFile());
}

// The target is filled beforehand with 1000 bytes, so matching the short expected file proves it
// is replaced, not overwritten in part. The relative "rows.txt" resolves against the process's
// working directory, the temporary folder.
void tst_Dsfgen::writesFilesAndReadsRowFiles()
{
    QTemporaryDir dir;
    QFile rows(dir.filePath(QStringLiteral("rows.txt")));
    QVERIFY(rows.open(QIODevice::WriteOnly));
    rows.write("Test\t12*\n");
    rows.close();
    const QString target = dir.filePath(QStringLiteral("out.dsf"));
    QFile old(target);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(1000, 'x'));
    old.close();

    ProcessOptions inFolder;
    inFolder.workingDirectory = dir.path();
    const ProcessRun run =
        runDsfgen({QStringLiteral("-o"), target, QStringLiteral("rows.txt")}, {}, inFolder);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QByteArray());
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), defaultExampleFile());
}

// "Name only" has no command and "\tabc" has no name, so neither row is a sample. The run fails
// with exit 1 and the output file is never created.
void tst_Dsfgen::noValidRowCreatesNothing()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("out.dsf"));
    const ProcessRun run = runDsfgen({QStringLiteral("--output"), target}, "Name only\n\tabc\n");
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.err, NoSamples);
    QCOMPARE(run.out, QByteArray());
    QVERIFY(!QFile::exists(target));
}

// A rows file in Windows-1251 would lose its Cyrillic letters: refused, naming the line.
void tst_Dsfgen::rowsNotUtf8CreateNothing()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("out.dsf"));
    const ProcessRun run =
        runDsfgen({QStringLiteral("--output"), target}, "Test\t1\n\xC2\xFB\xE7\xEE\xE2\t2\n");
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.err, utf8(u"dsfgen: стандартный ввод: строка 2: текст не в кодировке UTF-8; файл "
                           u"в Windows-1251 перекодирует iconv -f cp1251 -t utf-8\n"));
    QVERIFY(!QFile::exists(target));
}

// The folder "missing" does not exist, so the file cannot be opened. The message ends with the
// system's error text, and the temporary folder must stay entirely empty.
void tst_Dsfgen::fileThatCannotBeCreated()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("missing/out.dsf"));
    const ProcessRun run = runDsfgen({QStringLiteral("-o"), target}, "Test\t1\n");
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.err, utf8(u"dsfgen: Невозможно произвести запись в файл ") + target.toUtf8() +
                          ": No such file or directory\n");
    QVERIFY(QDir(dir.path()).isEmpty());
}

// reason is a piece of text the message's first line must contain, usually the option or argument
// that was refused.
void tst_Dsfgen::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("reason"); // a part of the first line of the message
    const QByteArray row = "Test\t1\n";
    QTest::newRow("phase") << QStringList{QStringLiteral("--phase"), QStringLiteral("mono")} << row
                           << QByteArray("--phase");
    QTest::newRow("spread off the steps")
        << QStringList{QStringLiteral("--spread"), QStringLiteral("33")} << row
        << QByteArray("--spread");
    QTest::newRow("spread too wide")
        << QStringList{QStringLiteral("--spread"), QStringLiteral("55")} << row
        << QByteArray("--spread");
    QTest::newRow("pulse too short") << QStringList{QStringLiteral("--pulse"), QStringLiteral("19")}
                                     << row << QByteArray("--pulse");
    QTest::newRow("pause too long") << QStringList{QStringLiteral("--pause"), QStringLiteral("201")}
                                    << row << QByteArray("--pause");
    // The value holds a letter O, not a zero, so it is not a number.
    QTest::newRow("pause not a number")
        << QStringList{QStringLiteral("--pause"), QStringLiteral("4O")} << row
        << QByteArray("--pause");
    // Unknown options named as typed, dashes and all.
    QTest::newRow("unknown option")
        << QStringList{QStringLiteral("--loud")} << row << QByteArray("--loud");
    QTest::newRow("unknown option with a value")
        << QStringList{QStringLiteral("--loud=3")} << row << QByteArray("--loud");
    QTest::newRow("unknown short option")
        << QStringList{QStringLiteral("-x")} << row << QByteArray("-x");
    // In a group of short options the unknown one is named alone, and the usage error comes before
    // any help would be printed.
    QTest::newRow("unknown among short options")
        << QStringList{QStringLiteral("-hx")} << row << QByteArray("-x");
    // Only one rows file is taken. The second one is the one named in the error.
    QTest::newRow("two row files") << QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")}
                                   << row << QByteArray("b.txt");
    // Eleven rows pass the limit of ten, and the message names that limit.
    QTest::newRow("eleven rows") << QStringList{} << QByteArray("a\t1\n").repeated(11)
                                 << QByteArray("10");
}

// A usage error exits with 2. Standard error must hold exactly two lines, the reason and the
// pointer to --help, so splitting on newlines gives three parts, the last one empty.
void tst_Dsfgen::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, reason);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("out.dsf"));
    const ProcessRun run = runDsfgen(arguments + QStringList{QStringLiteral("-o"), target}, input);
    QCOMPARE(run.exitCode, 2);
    // The reason in one line and a pointer to the help, not the whole usage.
    const QList<QByteArray> lines = run.err.split('\n');
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines[0].startsWith("dsfgen: ") && lines[0].contains(reason), run.err.constData());
    QCOMPARE(lines[1], utf8(u"Подробнее: dsfgen --help"));
    QCOMPARE(lines[2], QByteArray());
    QVERIFY(!QFile::exists(target));
}

// The help must list each option with its value placeholder, plus the optional rows argument. The
// version line begins with the program's name.
void tst_Dsfgen::helpAndVersion()
{
    const ProcessRun help = runDsfgen({QStringLiteral("--help")});
    QCOMPARE(help.exitCode, 0);
    for (const char *option : {"--output <FILE>", "--phase <in|anti>", "--spread <HZ>",
                               "--pulse <MS>", "--pause <MS>", "[ROWS]"})
        QVERIFY2(help.out.contains(option), option);
    const ProcessRun version = runDsfgen({QStringLiteral("--version")});
    QCOMPARE(version.exitCode, 0);
    QVERIFY(version.out.startsWith("dsfgen "));
}

// The parser's own headings come from the toolkit's translation when it is installed.
void tst_Dsfgen::helpHeadingsInRussian()
{
    // This translator only supplies the expected strings; it is never installed into the program
    // run below. "%1" is removed because the usage heading carries a placeholder, and only the
    // remaining text is searched for.
    QTranslator toolkit;
    if (!toolkit.load(QStringLiteral("qtbase_ru"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QSKIP("The toolkit's Russian translation is not installed (Debian: "
              "qt6-translations-l10n)");
    const ProcessRun help = runDsfgen({QStringLiteral("--help")});
    QCOMPARE(help.exitCode, 0);
    for (const char *heading : {"Usage: %1", "Options:", "Arguments:"}) {
        const QString english = QString::fromLatin1(heading).remove(QStringLiteral("%1"));
        const QString russian =
            toolkit.translate("QCommandLineParser", heading).remove(QStringLiteral("%1"));
        // The check would be meaningless if the translation were missing or equal to the English,
        // so both cases fail it.
        QVERIFY2(!russian.isEmpty() && russian != english, heading);
        QVERIFY2(help.out.contains(russian.toUtf8()), qPrintable(russian));
        QVERIFY2(!help.out.contains(english.toUtf8()), heading);
    }
}

namespace {

// Everything the terminal has shown so far, without waiting for more.
QByteArray shownOnTerminal(int master)
{
    QByteArray shown;
    char buffer[4096];
    pollfd ready{master, POLLIN, 0};
    while (::poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN)) {
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got <= 0)
            break;
        shown.append(buffer, got);
    }
    return shown;
}

QByteArray readAll(std::FILE *file)
{
    // The stream was written from its start and now sits at its end, so it must be rewound before
    // reading to the end of the file.
    std::rewind(file);
    QByteArray bytes;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        bytes.append(buffer, qsizetype(got));
    return bytes;
}

} // namespace

// shown is a piece of the expected terminal output. Empty means the terminal must stay blank and
// standard error must carry a one-line refusal.
void tst_Dsfgen::terminalOutput_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("shown"); // a part of what the terminal shows; empty: nothing
    QTest::newRow("no output named") << QStringList() << int(ExitUsage) << QByteArray();
    QTest::newRow("settings but no output")
        << QStringList{QStringLiteral("--phase"), QStringLiteral("anti")} << int(ExitUsage)
        << QByteArray();
    QTest::newRow("asked for with -o -") << QStringList{QStringLiteral("-o"), QStringLiteral("-")}
                                         << int(ExitWritten) << QByteArray("[Detector Script]\r\n");
    // With --print-rows the output is text rows, which may go to a terminal without -o.
    QTest::newRow("rows are text") << QStringList{QStringLiteral("--print-rows")}
                                   << int(ExitWritten) << QByteArray("Test\t12*\n");
}

// A script in Windows-1251 shows as garbage on a terminal, so without -o dsfgen refuses to
// write one there, in one line; asked for explicitly, it writes.
void tst_Dsfgen::terminalOutput()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, shown);
    int master = -1;
    int slave = -1;
    // A pseudo-terminal makes the output stream handed to RunDsfgen a real terminal, which changes
    // what dsfgen does with it.
    QVERIFY(::openpty(&master, &slave, nullptr, nullptr, nullptr) == 0);
    termios raw{};
    QVERIFY(::tcgetattr(slave, &raw) == 0);
    ::cfmakeraw(&raw); // the bytes as written, no line ends added
    QVERIFY(::tcsetattr(slave, TCSANOW, &raw) == 0);
    // fdopen takes over the slave descriptor: fclose(terminal) closes it, so slave is never closed
    // on its own.
    std::FILE *terminal = ::fdopen(slave, "w");
    QVERIFY(terminal);
    std::FILE *in = std::tmpfile();
    std::FILE *err = std::tmpfile();
    QVERIFY(in && err);
    // The rows go into a temporary file and it is rewound, so RunDsfgen reads them from the start.
    std::fputs("Test\t12*\n", in);
    std::rewind(in);

    const int status =
        RunDsfgen(QStringList{QStringLiteral("dsfgen")} + arguments, in, terminal, err);
    // Buffered output has to reach the terminal before the master side is read.
    std::fflush(terminal);
    // The master is read while the slave is still open, before the streams are closed.
    const QByteArray onTerminal = shownOnTerminal(master);
    const QByteArray said = readAll(err);
    std::fclose(terminal);
    std::fclose(in);
    std::fclose(err);
    ::close(master);

    QCOMPARE(status, exitCode);
    if (shown.isEmpty()) {
        QCOMPARE(onTerminal, QByteArray());
        QCOMPARE(said.count('\n'), 1);
        // The refusal must point to -o and to a redirection with ">".
        QVERIFY2(said.startsWith("dsfgen: ") && said.contains("-o ") && said.contains(">"),
                 said.constData());
    } else {
        QVERIFY2(onTerminal.contains(shown), onTerminal.constData());
        QCOMPARE(said, QByteArray());
    }
}

// Runs the tests under a core application without a GUI.
QTEST_GUILESS_MAIN(tst_Dsfgen)
#include "tst_Dsfgen.moc"
