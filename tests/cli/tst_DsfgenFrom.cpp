// SPDX-License-Identifier: MIT
// dsfgen --from and --print-rows, run as a process: a script written by dsfgen comes back as
// the same file, its rows print in the form dsfgen reads, and the edit cycle works.

#include "FileFixtures.h"
#include "ProcessRun.h"
#include "WorkedExamples.h"

#include <QtTest>

#include <memory>

// Each slot runs dsfgen as a separate process through runDsfgen. It then checks the bytes on
// standard output and standard error, the exit code, or the files written into the row's own
// temporary folder.
class tst_DsfgenFrom : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls this before every test function and every data row, so each row starts in an
    // empty folder and no file carries over from the previous row.
    void init();
    void writesTheSameFile_data();
    void writesTheSameFile();
    void quietRoundTrip_data();
    void quietRoundTrip();
    void printsRows_data();
    void printsRows();
    void editCycle();
    void commandLineWins();
    void departures_data();
    void departures();
    void unreadableScript_data();
    void unreadableScript();

private:
    // Names a file inside the current row's folder; it is valid only after init has created m_dir.
    QString path(const QString &name) const { return m_dir->filePath(name); }
    // Each init replaces it, and destroying the previous QTemporaryDir removes the previous row's
    // files with it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_DsfgenFrom::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // If the folder cannot be created, the row fails here rather than later on paths that lead
    // nowhere.
    QVERIFY(m_dir->isValid());
}

void tst_DsfgenFrom::writesTheSameFile_data()
{
    QTest::addColumn<QByteArray>("rows");
    QTest::addColumn<QStringList>("options");

    // Splits on single spaces and drops empty parts, so "--pulse 60 --pause 20" becomes four
    // arguments.
    const auto options = [](const char *text) {
        return QString::fromLatin1(text).split(u' ', Qt::SkipEmptyParts);
    };
    QTest::newRow("default example") << QByteArray("Test\t12*\n") << QStringList();
    QTest::newRow("anti-phase example")
        << QByteArray("Сигнал\t#D0\n\nСтоп\t99\n")
        << options("--phase anti --spread 50 --pulse 60 --pause 20");
    // The 20 Hz spread and the 200 ms pulse and pause match the lowest spread step and the upper
    // end of the 20..200 ms range that the messages in departures_data name.
    QTest::newRow("longest lengths, narrowest spread")
        << QByteArray("A=B\t1a2b\n") << options("--spread 20 --pulse 200 --pause 200");
    QTest::newRow("shortest lengths")
        << QByteArray("x\t5\n") << options("--spread 45 --pulse 20 --pause 20");
    // Keys marked by a row without a name and by symbols past a command's cut.
    QTest::newRow("keys no sample shows")
        << QByteArray("\tD#\nLong\t12345678901234567890123456789012CB\nName only\n")
        << options("--pulse 57 --pause 20");
    // The first name is 72 bytes with a space after byte 63; the second is 70 bytes with no space
    // at all. Either way, reading the file back must give the same bytes.
    QTest::newRow("name cut behind a space")
        << QByteArray(QByteArray(63, 'n') + " and more\t5\n" + QByteArray(70, 'm') + "\t6\n")
        << options("--spread 25");
    // Ten rows, each of which uses all sixteen key symbols: 0 to 9, A to D, * and #.
    QByteArray ten;
    for (int row = 1; row <= 10; ++row)
        ten += "Образец " + QByteArray::number(row) + "\t0123456789ABCD*#\n";
    QTest::newRow("ten rows, every key") << ten << options("--phase anti --spread 35");
}

// The first run writes a script from rows and options. The second run passes only --from, so every
// row and setting it writes must come from the file itself.
void tst_DsfgenFrom::writesTheSameFile()
{
    QFETCH(QByteArray, rows);
    QFETCH(QStringList, options);
    const QString original = path(QStringLiteral("original.dsf"));
    const ProcessRun written =
        runDsfgen(options + QStringList{QStringLiteral("-o"), original}, rows);
    QCOMPARE(written.exitCode, 0);

    const QString again = path(QStringLiteral("again.dsf"));
    const ProcessRun run =
        runDsfgen({QStringLiteral("--from"), original, QStringLiteral("-o"), again});
    // An empty standard error means reading the script raised no warning, unlike the cases in
    // printsRows and departures.
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.exitCode, 0);
    // Byte-for-byte equality, so the encoding and line endings must survive as well.
    QCOMPARE(readFile(again), readFile(original));

    // The same through standard output, and over the file itself.
    QCOMPARE(runDsfgen({QStringLiteral("--from"), original}).out, readFile(original));
    // Saved first because the next run names the same file for --from and -o, which overwrites the
    // very file it reads.
    const QByteArray before = readFile(original);
    QCOMPARE(
        runDsfgen({QStringLiteral("--from"), original, QStringLiteral("-o"), original}).exitCode,
        0);
    QCOMPARE(readFile(original), before);
}

// Each row pairs the options used when writing with the four lines that --print-settings must then
// show.
void tst_DsfgenFrom::quietRoundTrip_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("settings"); // what --print-settings shows for the file
    const auto options = [](const char *text) {
        return QString::fromLatin1(text).split(u' ', Qt::SkipEmptyParts);
    };
    // Builds the expected text: phase, spread in Hz, pulse and pause in ms, one per line, each
    // ending in a newline.
    const auto settings = [](const char *phase, int spread, int pulse, int pause) {
        return QStringLiteral("фазность: %1\nразброс: %2 Гц\nимпульс: %3 мс\nинтервал: %4 мс\n")
            .arg(QString::fromLatin1(phase))
            .arg(spread)
            .arg(pulse)
            .arg(pause);
    };
    QTest::newRow("defaults") << QStringList() << settings("in", 30, 40, 40);
    QTest::newRow("50/50") << options("--pulse 50 --pause 50") << settings("in", 30, 50, 50);
    // Lengths given as 48 and 45 ms read back as 50 and 50, so the printed settings need not equal
    // the options that were written.
    QTest::newRow("48/45 reads as 50/50")
        << options("--pulse 48 --pause 45") << settings("in", 30, 50, 50);
    QTest::newRow("60/40 anti-phase") << options("--phase anti --spread 35 --pulse 60 --pause 40")
                                      << settings("anti", 35, 60, 40);
    QTest::newRow("longest") << options("--pulse 200 --pause 200") << settings("in", 30, 200, 200);
}

// A script saved and read back shows the lengths the user most likely typed, and checking it
// unchanged finds nothing.
void tst_DsfgenFrom::quietRoundTrip()
{
    QFETCH(QStringList, options);
    QFETCH(QString, settings);
    const QString original = path(QStringLiteral("original.dsf"));
    QCOMPARE(
        runDsfgen(options + QStringList{QStringLiteral("-o"), original}, "Test\t12*\n").exitCode,
        0);

    // --print-settings takes no -o here; the settings go to standard output and must be the only
    // output.
    const ProcessRun shown =
        runDsfgen({QStringLiteral("--from"), original, QStringLiteral("--print-settings")});
    QCOMPARE(shown.exitCode, 0);
    QCOMPARE(QString::fromUtf8(shown.out), settings);
    QCOMPARE(shown.err, QByteArray());

    const QString again = path(QStringLiteral("again.dsf"));
    // --check combined with -o must raise no warning, exit 0, and write bytes equal to the
    // original.
    const ProcessRun checked = runDsfgen({QStringLiteral("--from"), original,
                                          QStringLiteral("--check"), QStringLiteral("-o"), again});
    QCOMPARE(checked.err, QByteArray());
    QCOMPARE(checked.exitCode, 0);
    QCOMPARE(readFile(again), readFile(original));
}

void tst_DsfgenFrom::printsRows_data()
{
    // Each row holds a script's bytes, the exact rows --print-rows must print, and the exact
    // warnings on standard error.
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QByteArray>("rows");
    QTest::addColumn<QByteArray>("warnings");

    QTest::newRow("default example")
        << defaultExampleFile() << QByteArray("Test\t12*\n") << QByteArray();
    QTest::newRow("anti-phase example")
        << antiPhaseExampleFile() << QByteArray("Сигнал\t#D0\nСтоп\t99\n") << QByteArray();
    // The default example's Test 12* is written as "Test=1,2,Z". With Z cut from the sample, Test
    // prints as 12, and * comes out on a row with an empty name.
    QTest::newRow("key of a dropped row")
        << QByteArray(defaultExampleFile()).replace("Test=1,2,Z", "Test=1,2")
        << QByteArray("Test\t12\n\t*\n") << QByteArray();
    // What cannot be written back is still printed, with the reasons.
    QTest::newRow("timing out of reach")
        << QByteArray(defaultExampleFile()).replace("Wait=5", "Wait=40")
        << QByteArray("Test\t12*\n")
        << QByteArray("S: строка 7: Relax=2 и Wait=40 не получить из длин импульса и паузы "
                      "20..200 мс\n");
    QTest::newRow("commented sample")
        << QByteArray(defaultExampleFile()).replace("Test=1,2,Z", "Test=1,2,Z\r\n;Old=1")
        << QByteArray("Test\t12*\n")
        << QByteArray("S: строка 17: строка начинается с \";\": это комментарий, а не образец\n");
}

void tst_DsfgenFrom::printsRows()
{
    QFETCH(QByteArray, script);
    QFETCH(QByteArray, rows);
    QFETCH(QByteArray, warnings);
    // A short relative name, so that the warnings read the same wherever the test runs.
    QVERIFY(writeFile(path(QStringLiteral("S")), script));
    // The working directory is the row's folder, so the relative name "S" resolves there and
    // appears as "S" in the warnings.
    ProcessOptions inFolder;
    inFolder.workingDirectory = m_dir->path();
    const ProcessRun run =
        runDsfgen({QStringLiteral("--from"), QStringLiteral("S"), QStringLiteral("--print-rows")},
                  {}, inFolder);
    // All three are compared, and the exit code stays 0 even when warnings are printed.
    QCOMPARE(run.out, rows);
    QCOMPARE(run.err, warnings);
    QCOMPARE(run.exitCode, 0);
}

// dsfgen --from old.dsf --print-rows > rows.txt; edit; dsfgen --from old.dsf rows.txt -o old.dsf
void tst_DsfgenFrom::editCycle()
{
    const QString old = path(QStringLiteral("old.dsf"));
    // Kept as one list so the fresh run at the end can pass exactly the same settings.
    const QStringList settings = {QStringLiteral("--phase"),  QStringLiteral("anti"),
                                  QStringLiteral("--spread"), QStringLiteral("45"),
                                  QStringLiteral("--pulse"),  QStringLiteral("60"),
                                  QStringLiteral("--pause"),  QStringLiteral("20")};
    QCOMPARE(runDsfgen(settings + QStringList{QStringLiteral("-o"), old}, "Вызов\t123\nОтбой\t#*\n")
                 .exitCode,
             0);
    const ProcessRun printed =
        runDsfgen({QStringLiteral("--from"), old, QStringLiteral("--print-rows")});
    // The printed rows equal the rows first given, in the same form dsfgen reads.
    QCOMPARE(printed.out, QByteArray("Вызов\t123\nОтбой\t#*\n"));

    // The edit inserts 0 between # and * in the second row's command.
    const QByteArray edited = QByteArray(printed.out).replace("Отбой\t#*", "Отбой\t#0*");
    const QString rows = path(QStringLiteral("rows.txt"));
    QVERIFY(writeFile(rows, edited));
    // A rows file after --from: the rows come from rows.txt and the settings from old.dsf, which
    // -o then overwrites.
    const ProcessRun rewritten =
        runDsfgen({QStringLiteral("--from"), old, rows, QStringLiteral("-o"), old});
    QCOMPARE(rewritten.err, QByteArray());
    QCOMPARE(rewritten.exitCode, 0);

    // The file as if written from scratch with the edited rows and the first settings.
    const ProcessRun fresh = runDsfgen(settings, "Вызов\t123\nОтбой\t#0*\n");
    // Without -o the fresh run writes to standard output, so its bytes can be compared with the
    // rewritten file directly.
    QCOMPARE(readFile(old), fresh.out);
}

void tst_DsfgenFrom::commandLineWins()
{
    const QString script = path(QStringLiteral("a.dsf"));
    QVERIFY(writeFile(script, antiPhaseExampleFile()));
    // Phase and spread come from the command line and override the file. "-" makes dsfgen read its
    // one row from standard input.
    const ProcessRun run = runDsfgen({QStringLiteral("--from"), script, QStringLiteral("--phase"),
                                      QStringLiteral("in"), QStringLiteral("--spread"),
                                      QStringLiteral("20"), QStringLiteral("-")},
                                     "Новый\t1\n");
    QCOMPARE(run.exitCode, 0);
    // The pulse and pause stay the file's: 60 and 20 ms give Relax 3 and the default Wait 6.
    QCOMPARE(run.out, crlfLines({"[Detector Script]", "", "[Methods]", "Method=Left",
                                 "Method=Right", "Method=Add", "Relax=3", "", "[Command]",
                                 "; Delta=20 Hz", "1= 677-717 + 1189-1229", "", "[Samples]",
                                 "\xCD\xEE\xE2\xFB\xE9=1", "", "[End Of Script]"}));
}

void tst_DsfgenFrom::departures_data()
{
    // Each row holds a script, the arguments added after -o out.dsf, the expected exit code and
    // the exact standard error.
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("err");

    // Follows the reasons in every refusal, naming the values the user can give to let the file be
    // written.
    const QByteArray hint = "dsfgen: по этому сценарию тот же файл не записать; задайте эти "
                            "значения сами (ROWS, --phase, --spread, --pulse и --pause)\n";
    const QByteArray timing = QByteArray(defaultExampleFile()).replace("Wait=5", "Wait=40");
    const QByteArray timingReason =
        "S: строка 7: Relax=2 и Wait=40 не получить из длин импульса и паузы 20..200 мс\n";
    QTest::newRow("timing out of reach") << timing << QStringList() << 1 << timingReason + hint;
    // A pulse without a pause still leaves the file's timing in use, so the reason and the hint
    // are unchanged.
    QTest::newRow("only the pulse given")
        << timing << QStringList{QStringLiteral("--pulse"), QStringLiteral("50")} << 1
        << timingReason + hint;
    // With both lengths given, the file's Relax and Wait are no longer needed: exit 0 and silence.
    QTest::newRow("both lengths given")
        << timing
        << QStringList{QStringLiteral("--pulse"), QStringLiteral("50"), QStringLiteral("--pause"),
                       QStringLiteral("50")}
        << 0 << QByteArray();
    const QByteArray spread = QByteArray(defaultExampleFile()).replace("Delta=30", "Delta=33");
    // 33 Hz is not one of the spread steps listed in the message, so the file cannot be written as
    // it is.
    QTest::newRow("spread off the steps")
        << spread << QStringList() << 1
        << "S: строка 10: разброс 33 Гц: программа пишет один из 20 25 30 35 40 45 50\n" + hint;
    // Giving --spread replaces the file's Delta, and the script writes.
    QTest::newRow("spread given") << spread
                                  << QStringList{QStringLiteral("--spread"), QStringLiteral("30")}
                                  << 0 << QByteArray();
    const QByteArray methods =
        QByteArray(defaultExampleFile()).replace("Method=Add", "Method=Mono");
    QTest::newRow("methods")
        << methods << QStringList() << 1
        << "S: строка 3: методы \"Left, Right, Mono\": программа пишет Left, Right и Add или "
           "Dec\n" +
               hint;
    // Giving --phase replaces the methods line that dsfgen cannot write.
    QTest::newRow("phase given") << methods
                                 << QStringList{QStringLiteral("--phase"), QStringLiteral("in")}
                                 << 0 << QByteArray();
    const QByteArray rows = QByteArray(defaultExampleFile()).replace("Test=1,2,Z", "Test=");
    QTest::newRow("sample without a command")
        << rows << QStringList() << 1
        << "S: строка 16: образец без команды: программа таких не пишет\n" + hint;
    // rows.txt, written by departures, replaces the file's samples, including the one without a
    // command.
    QTest::newRow("rows given") << rows << QStringList{QStringLiteral("rows.txt")} << 0
                                << QByteArray();
    // Left out, but what the detector reads stays the same: written, with the note.
    QTest::newRow("commented sample")
        << QByteArray(defaultExampleFile()).replace("Test=1,2,Z", "Test=1,2,Z\r\n;Old=1")
        << QStringList() << 0
        << QByteArray("S: строка 17: строка начинается с \";\": это комментарий, а не образец\n");
}

void tst_DsfgenFrom::departures()
{
    QFETCH(QByteArray, script);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, err);
    QVERIFY(writeFile(path(QStringLiteral("S")), script));
    // Written for every row, but only the rows whose options name it read it.
    QVERIFY(writeFile(path(QStringLiteral("rows.txt")), "Test\t12*\n"));
    ProcessOptions inFolder;
    inFolder.workingDirectory = m_dir->path();
    const ProcessRun run = runDsfgen(QStringList{QStringLiteral("--from"), QStringLiteral("S"),
                                                 QStringLiteral("-o"), QStringLiteral("out.dsf")} +
                                         options,
                                     {}, inFolder);
    QCOMPARE(run.err, err);
    QCOMPARE(run.exitCode, exitCode);
    // out.dsf exists exactly when the exit code is 0, so a refused script leaves no file behind.
    QCOMPARE(QFileInfo::exists(path(QStringLiteral("out.dsf"))), exitCode == 0);
}

void tst_DsfgenFrom::unreadableScript_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("reason");

    QList<QByteArray> lines = defaultExampleFile().split('\n');
    lines[11] = "2= 667-727 + 1306-\r";
    QTest::newRow("window without its upper bound")
        << lines.join('\n') << QStringLiteral("строка 12: окно без верхней границы");
    // "[End Of Script]" is 15 bytes; with its "\r\n" that makes 17, so chopped(17) removes exactly
    // the closing line.
    QTest::newRow("no end") << defaultExampleFile().chopped(17)
                            << QStringLiteral("файл кончается без [End Of Script]");
    QTest::newRow("not text") << QByteArray("[Detector Script]\r\n\x01\x02")
                              << QStringLiteral("строка 2: байт 0x01 - не текст: сценарий - "
                                                "текст в Windows-1251");
}

void tst_DsfgenFrom::unreadableScript()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, reason);
    const QString file = path(QStringLiteral("bad.dsf"));
    QVERIFY(writeFile(file, script));
    const QString out = path(QStringLiteral("out.dsf"));
    // Writing and printing must both fail the same way: the same message, nothing on standard
    // output, and no out.dsf.
    for (const QStringList &extra :
         {QStringList{QStringLiteral("-o"), out}, QStringList{QStringLiteral("--print-rows")}}) {
        const ProcessRun run = runDsfgen(QStringList{QStringLiteral("--from"), file} + extra);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(QString::fromUtf8(run.err),
                 QStringLiteral("dsfgen: Невозможно прочитать файл %1: %2\n").arg(file, reason));
        QCOMPARE(run.out, QByteArray());
        QVERIFY(!QFileInfo::exists(out));
    }

    // A file that is not there: the system's reason.
    const ProcessRun missing =
        runDsfgen({QStringLiteral("--from"), path(QStringLiteral("none.dsf"))});
    QCOMPARE(missing.exitCode, 1);
    QVERIFY(missing.err.startsWith("dsfgen: Невозможно прочитать файл " +
                                   path(QStringLiteral("none.dsf")).toUtf8() + ": "));
    // An empty value for --from is a usage error with exit 2, unlike exit 1 for a file that cannot
    // be read.
    QCOMPARE(runDsfgen({QStringLiteral("--from="), QStringLiteral("-o"), out}).exitCode, 2);
}

// A test main with no GUI application, which is enough here since the tests only run processes and
// compare bytes.
QTEST_GUILESS_MAIN(tst_DsfgenFrom)
#include "tst_DsfgenFrom.moc"
