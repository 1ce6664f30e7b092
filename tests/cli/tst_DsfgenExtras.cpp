// SPDX-License-Identifier: MIT
#include "FileFixtures.h"
#include "ProcessRun.h"
#include "WavReading.h"

#include <QtTest>

#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <memory>

namespace {

// Splits UTF-8 text into lines and skips empty ones. A trailing newline or empty output therefore
// adds no entry, and no output at all gives an empty list.
QStringList lines(const QByteArray &utf8)
{
    return QString::fromUtf8(utf8).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

// init runs before every test function, and before every row of a data-driven one, so each case
// gets a new temporary folder. path names files inside it.
class tst_DsfgenExtras : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void check_data();
    void check();
    void wav_data();
    void wav();
    void wavToStandardOutput();
    void badValues_data();
    void badValues();
    void wavThatCannotBeCreated();
    void failedWavKeepsTheEarlierFile();

private:
    // Valid only after init has made m_dir.
    QString path(const char *name) const { return m_dir->filePath(QString::fromLatin1(name)); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_DsfgenExtras::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// findings are the expected standard-error lines, in order. A run with findings exits with 3, one
// without exits with 0.
void tst_DsfgenExtras::check_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("rows");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("findings");

    const QByteArray rows = "Test\t12*\n";
    QTest::newRow("sound script") << QStringList{QStringLiteral("--check")} << rows << 0
                                  << QStringList();
    // A spread of 40 gives each tone a window 40 Hz to either side: 697 gives 657-737 and 770
    // gives 730-810. The two overlap from 730 to 737.
    QTest::newRow("overlapping windows")
        << QStringList{QStringLiteral("--check"), QStringLiteral("--spread"), QStringLiteral("40")}
        << QByteArray("Test\t14\n") << 3
        << QStringList{
               QStringLiteral("Тоны 697 Гц и 770 Гц: окна 657-737 Гц и 730-810 Гц перекрываются")};
    // A spread of 20 around 1336 gives 1316-1356, narrower than 1.5% of 1336, which is 20.04 Hz. A
    // 30 ms pulse is under the 40 ms the receiver needs.
    QTest::newRow("narrow window and short pulse")
        << QStringList{QStringLiteral("--check"), QStringLiteral("--spread"), QStringLiteral("20"),
                       QStringLiteral("--pulse"), QStringLiteral("30")}
        << rows << 3
        << QStringList{
               QStringLiteral("Тон 1336 Гц: окно 1316-1356 Гц уже допуска ±1,5% (±20,04 Гц)"),
               QStringLiteral("Импульс 30 мс короче 40 мс: приёмник может не заметить тон")};
    // Row 1 loses the end of its name and of its command, row 3 only that of its command; the
    // nameless row 2 is no sample, so its cut says nothing.
    const QString longName = QStringLiteral("Сигнал ").repeated(10); // 69 without the last space
    // keptName is the first 64 characters, which the name finding quotes.
    const QString keptName = longName.left(64);
    // Row 3's command "1, 2, 3 " plus 30 stars loses its separators and gives 33 codes. The first
    // 32 are kept: 1, 2, 3 and 29 more, each star quoted as Z. The nameless row 2 is reported
    // first, in lower case, before the cut findings.
    QTest::newRow("cut names and commands")
        << QStringList{QStringLiteral("--check")}
        << QStringLiteral("%1\t%2\n\t%3\nСтоп\t1, 2, 3 %4\n")
               .arg(longName, QStringLiteral("1").repeated(40), QStringLiteral("2").repeated(40),
                    QStringLiteral("*").repeated(30))
               .toUtf8()
        << 3
        << QStringList{
               QStringLiteral("строка 2: нет названия — образец не будет записан"),
               QStringLiteral("Строка 1: название из 69 символов длиннее 64, в файл вошли первые "
                              "64: \"%1\"")
                   .arg(keptName),
               QStringLiteral("Строка 1 (\"%1\"): команда из 40 кодов длиннее 32, в файл вошли "
                              "первые 32: \"%2\"")
                   .arg(keptName, QStringLiteral("1,").repeated(32)),
               QStringLiteral("Строка 3 (\"Стоп\"): команда из 33 кодов длиннее 32, в файл вошли "
                              "первые 32: \"1,2,3,%1\"")
                   .arg(QStringLiteral("Z,").repeated(29))};
    // What the user typed and the file will not hold as meant; the other row keeps the script.
    const auto dropped = [](const char *text) {
        return QStringLiteral("строка 1: %1 — образец не будет записан")
            .arg(QString::fromUtf8(text));
    };
    // Blanks between name and command are not a tab, so the whole line becomes a name with no
    // command.
    QTest::newRow("blanks instead of the tab")
        << QStringList{QStringLiteral("--check")} << QByteArray("Call 12\nStop\t3\n") << 3
        << QStringList{dropped("нет табуляции между названием и командой")};
    QTest::newRow("name alone") << QStringList{QStringLiteral("--check")}
                                << QByteArray("Call\nStop\t3\n") << 3
                                << QStringList{dropped("нет команды")};
    // The separators and the Cyrillic letter are all filtered out, leaving no command.
    QTest::newRow("command cleaned away")
        << QStringList{QStringLiteral("--check")} << QByteArray("Call\t, ; Ы\nStop\t3\n") << 3
        << QStringList{dropped("нет команды")};
    QTest::newRow("command alone")
        << QStringList{QStringLiteral("--check")} << QByteArray("\t12\nStop\t3\n") << 3
        << QStringList{dropped("нет названия")};
    // "12*" and "1,2,*" give the same codes once separators are removed, so the later row can
    // never fire.
    QTest::newRow("same command, other separators")
        << QStringList{QStringLiteral("--check")} << QByteArray("A\t12*\nB\t1,2,*\n") << 3
        << QStringList{QStringLiteral(
               "строка 2: та же команда, что в строке 1 — этот образец никогда не сработает")};
    QTest::newRow("same name after trimming")
        << QStringList{QStringLiteral("--check")} << QByteArray("A\t12\n\n  A \t3\n") << 3
        << QStringList{QStringLiteral(
               "строка 3: то же название, что в строке 1 — в журнале их не различить")};
    // Without --check the same overlapping windows go unreported and the exit code is 0.
    QTest::newRow("no check asked, nothing said")
        << QStringList{QStringLiteral("--spread"), QStringLiteral("40")} << QByteArray("Test\t14\n")
        << 0 << QStringList();
}

// Findings go to standard error and set the exit code; the script is written all the same,
// byte for byte as without the check.
void tst_DsfgenExtras::check()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, rows);
    QFETCH(int, exitCode);
    QFETCH(QStringList, findings);

    const QString checked = path("checked.dsf");
    const ProcessRun run = runDsfgen(options + QStringList{QStringLiteral("-o"), checked}, rows);
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(lines(run.err), findings);
    QVERIFY(run.out.isEmpty());

    QStringList plainOptions = options;
    plainOptions.removeAll(QStringLiteral("--check"));
    const ProcessRun plain = runDsfgen(plainOptions, rows);
    QCOMPARE(plain.exitCode, 0);
    QCOMPARE(readFile(checked), plain.out);
}

void tst_DsfgenExtras::wav_data()
{
    // frames is the expected length of each channel. The defaults give 1 s of silence, two 40 ms
    // pulses and a 40 ms pause, then 1 s of silence. At 44100 Hz, 40 ms is 1764 frames, so the
    // total is 44100 + 3×1764 + 44100.
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("rate");
    QTest::addColumn<double>("level");
    QTest::addColumn<bool>("antiPhase");
    QTest::addColumn<qint64>("frames");

    // "A\t1#" at 40/40 ms: 1 s, two pulses and a pause, 1 s.
    QTest::newRow("defaults") << QStringList() << 44100 << -10.0 << false
                              << qint64(44100 + 3 * 1764 + 44100);
    // At 8000 Hz, 40 ms is 320 frames. -6.1 is the loudest level accepted, written here with a
    // decimal comma.
    QTest::newRow("anti-phase, lowest rate, loudest level with a decimal comma")
        << QStringList{QStringLiteral("--phase"), QStringLiteral("anti"),
                       QStringLiteral("--rate"),  QStringLiteral("8000"),
                       QStringLiteral("--level"), QStringLiteral("-6,1")}
        << 8000 << -6.1 << true << qint64(8000 + 3 * 320 + 8000);
    // At 192000 Hz, a 23 ms pulse is 4416 frames and a 200 ms pause is 38400. That gives two
    // pulses, one pause and 1 s on each side.
    QTest::newRow("highest rate, quietest level, other lengths")
        << QStringList{QStringLiteral("--rate"),       QStringLiteral("192000"),
                       QStringLiteral("--level=-100"), QStringLiteral("--pulse"),
                       QStringLiteral("23"),           QStringLiteral("--pause"),
                       QStringLiteral("200")}
        << 192000 << -100.0 << false << qint64(192000 + 2 * 4416 + 38400 + 192000);
}

void tst_DsfgenExtras::wav()
{
    QFETCH(QStringList, options);
    QFETCH(int, rate);
    QFETCH(double, level);
    QFETCH(bool, antiPhase);
    QFETCH(qint64, frames);

    const QString script = path("s.dsf");
    const QString signal = path("s.wav");
    const ProcessRun run = runDsfgen(
        options + QStringList{QStringLiteral("-o"), script, QStringLiteral("--wav"), signal},
        "A\t1#\n");
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.err.isEmpty(), run.err.constData());
    QVERIFY(readFile(script).startsWith("[Detector Script]\r\n"));

    const TWavContents wav = ReadWav(readFile(signal));
    QVERIFY2(wav.Problem.isEmpty(), wav.Problem.constData());
    QCOMPARE(wav.SampleRate, std::uint32_t(rate));
    QCOMPARE(qint64(wav.Left.size()), frames);
    // The level is in decibels below full scale, 32767. At -10 that gives 32767×10^(-0.5), about
    // 10362.
    const double peak = 32767.0 * std::pow(10.0, level / 20.0);
    int loudest = 0;
    for (qsizetype i = 0; i < wav.Left.size(); ++i) {
        // In anti-phase each right sample is the negated left one; otherwise both channels are
        // equal.
        QCOMPARE(int(wav.Right[i]), antiPhase ? -wav.Left[i] : int(wav.Left[i]));
        loudest = std::max(loudest, std::abs(int(wav.Left[i])));
    }
    // A sample sums two tones of that amplitude, so it cannot pass 2×peak. It must still reach
    // 1.6×peak, with one unit of slack each way for rounding.
    QVERIFY2(loudest <= 2 * peak + 1 && loudest >= 1.6 * peak - 1,
             qPrintable(QStringLiteral("loudest %1 for tones of %2").arg(loudest).arg(peak)));
}

// With the script sent to a file, "--wav -" puts the signal on standard output. It must equal the
// file written with the same options, byte for byte.
void tst_DsfgenExtras::wavToStandardOutput()
{
    const QStringList options{QStringLiteral("--phase"), QStringLiteral("anti"),
                              QStringLiteral("-o"), path("s.dsf")};
    const ProcessRun toFile =
        runDsfgen(options + QStringList{QStringLiteral("--wav"), path("s.wav")}, "A\t1#\n");
    QCOMPARE(toFile.exitCode, 0);
    const ProcessRun toOut =
        runDsfgen(options + QStringList{QStringLiteral("--wav"), QStringLiteral("-")}, "A\t1#\n");
    QCOMPARE(toOut.exitCode, 0);
    QVERIFY(!toOut.out.isEmpty());
    QCOMPARE(toOut.out, readFile(path("s.wav")));
}

void tst_DsfgenExtras::badValues_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("reason");

    // Adds a row with the expected start of the error text, which comes right after "dsfgen: ".
    const auto row = [](const char *name, QStringList options, const QString &reason) {
        QTest::newRow(name) << options << reason;
    };
    const QString rate = QStringLiteral("--rate: ожидается целое число от 8000 до 192000");
    row("rate below 8000", {QStringLiteral("--rate"), QStringLiteral("7999")}, rate);
    row("rate above 192000", {QStringLiteral("--rate"), QStringLiteral("192001")}, rate);
    row("rate with a unit", {QStringLiteral("--rate"), QStringLiteral("44.1k")}, rate);
    row("empty rate", {QStringLiteral("--rate=")}, rate);
    const QString level = QStringLiteral("--level: ожидается число от -100 до -6.1");
    // -6.09 is just louder than the loudest accepted level of -6.1.
    row("level that clips", {QStringLiteral("--level"), QStringLiteral("-6.09")}, level);
    row("positive level", {QStringLiteral("--level"), QStringLiteral("3")}, level);
    row("level below -100", {QStringLiteral("--level"), QStringLiteral("-100.5")}, level);
    row("level not a number", {QStringLiteral("--level"), QStringLiteral("loud")}, level);
    // nan and -inf are refused, even though they read as floating-point values.
    row("level nan", {QStringLiteral("--level"), QStringLiteral("nan")}, level);
    row("level -inf", {QStringLiteral("--level"), QStringLiteral("-inf")}, level);
    row("empty wav name", {QStringLiteral("--wav=")}, QStringLiteral("--wav: пустое имя файла"));
    // Here the script has no -o and so goes to standard output, which leaves no room for the
    // signal there.
    row("script and wav both to standard output", {QStringLiteral("--wav"), QStringLiteral("-")},
        QStringLiteral("--wav: стандартный вывод уже занят сценарием"));
}

// A bad value stops the program before anything is written: the reason, then the usage.
void tst_DsfgenExtras::badValues()
{
    QFETCH(QStringList, options);
    QFETCH(QString, reason);

    QStringList arguments = options;
    if (!options.contains(QStringLiteral("-")))
        arguments += {QStringLiteral("-o"), path("s.dsf")};
    if (options.filter(QStringLiteral("--wav")).isEmpty())
        arguments += {QStringLiteral("--wav"), path("s.wav")};
    const ProcessRun run = runDsfgen(arguments, "A\t1\n");
    QCOMPARE(run.exitCode, 2);
    const QString err = QString::fromUtf8(run.err);
    QVERIFY2(err.startsWith(QStringLiteral("dsfgen: ") + reason), qPrintable(err));
    QVERIFY2(err.endsWith(QStringLiteral("\nПодробнее: dsfgen --help\n")), qPrintable(err));
    // Exactly two line ends: the reason and the pointer to --help.
    QCOMPARE(err.count(u'\n'), 2);
    QVERIFY(run.out.isEmpty());
    QVERIFY(!QFile::exists(path("s.dsf")));
    QVERIFY(!QFile::exists(path("s.wav")));
}

// The script and its signal are a pair: a signal that cannot be written fails the run and
// names its file, the findings have been given already, and the script is not created either.
void tst_DsfgenExtras::wavThatCannotBeCreated()
{
    const QString signal = path("missing/s.wav");
    // Spread 40 with row "14" produces the overlap finding, which alone would mean exit 3. The
    // failed signal file raises the exit to 1, and the finding is printed before the write error.
    const ProcessRun run =
        runDsfgen({QStringLiteral("--check"), QStringLiteral("--spread"), QStringLiteral("40"),
                   QStringLiteral("-o"), path("s.dsf"), QStringLiteral("--wav"), signal},
                  "Test\t14\n");
    QCOMPARE(run.exitCode, 1);
    const QStringList err = lines(run.err);
    QCOMPARE(err.size(), 2);
    QCOMPARE(err[0],
             QStringLiteral("Тоны 697 Гц и 770 Гц: окна 657-737 Гц и 730-810 Гц перекрываются"));
    QCOMPARE(err[1], QStringLiteral("dsfgen: Невозможно произвести запись в файл ") + signal +
                         QStringLiteral(": No such file or directory"));
    QVERIFY(!QFile::exists(path("s.dsf")));
    QVERIFY(!QFile::exists(signal));
}

// Both files exist beforehand, so the test can check that a failed run leaves both as they were.
void tst_DsfgenExtras::failedWavKeepsTheEarlierFile()
{
    const QString signal = path("s.wav");
    QVERIFY(writeFile(signal, "earlier signal"));
    QVERIFY(writeFile(path("s.dsf"), "earlier script"));
    // Room for the script, not for two seconds of sound.
    const ProcessRun run =
        runDsfgen({QStringLiteral("-o"), path("s.dsf"), QStringLiteral("--wav"), signal}, "A\t1\n",
                  ProcessOptions::FileSizeLimit(64 * 1024));
    QCOMPARE(run.exitCode, 1);
    const QString err = QString::fromUtf8(run.err);
    QCOMPARE(err, QStringLiteral("dsfgen: Невозможно произвести запись в файл ") + signal +
                      QStringLiteral(": File too large\n"));
    QCOMPARE(readFile(signal), QByteArray("earlier signal"));
    QCOMPARE(readFile(path("s.dsf")), QByteArray("earlier script"));
    // The listing includes hidden files, so no leftover file of any name may remain beside the
    // two.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{QStringLiteral("s.dsf"), QStringLiteral("s.wav")}));
}

// Runs the tests under a core application without a GUI.
QTEST_GUILESS_MAIN(tst_DsfgenExtras)
#include "tst_DsfgenExtras.moc"
