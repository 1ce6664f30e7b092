// SPDX-License-Identifier: MIT
#include "Cp1251.h"
#include "DsfscanCli.h"
#include "FileFixtures.h"
#include "ScanOutput.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstdio>

namespace {

// Every setup enables four signal kinds. Each sample gets an empty symbol list, because these
// tests only need the sample's name.
TDetectorSetup setupOf(const QList<QByteArray> &names)
{
    TDetectorSetup setup;
    setup.Signals = {TSignalKind::Left, TSignalKind::Right, TSignalKind::Add, TSignalKind::Dec};
    for (const QByteArray &name : names)
        setup.Samples.append({name, {}});
    return setup;
}

// Level pairs are made per signal kind: kind i gets low −10.04 − i and high −12.96 + i. For kind 0
// that is (−10.04, −12.96), for kind 1 (−11.04, −11.96).
TDetection detection(std::int64_t step, int sample, const QList<QByteArray> &symbols,
                     const QList<TSignalKind> &signalKinds)
{
    TDetection d;
    d.StartStep = step;
    d.Sample = sample;
    d.Symbols = symbols;
    d.Signals = signalKinds;
    for (qsizetype i = 0; i < signalKinds.size(); ++i)
        d.Levels.append({-10.04 - double(i), -12.96 + double(i)});
    return d;
}

// What a FILE opened on these bytes gives, for RunDsfscan's standard input.
struct TInput {
    // Opened in binary mode so the bytes reach RunDsfscan unchanged. File stays null if the open
    // fails, and the callers check for that.
    explicit TInput(const QString &path) : File(std::fopen(QFile::encodeName(path), "rb")) {}
    ~TInput()
    {
        if (File)
            std::fclose(File);
    }
    std::FILE *File;
};

QByteArray contents(std::FILE *file)
{
    // The stream was just written through the same FILE, so it is flushed and rewound before being
    // read back from the start.
    std::fflush(file);
    std::rewind(file);
    QByteArray bytes;
    char buffer[4096];
    // Reads in 4096-byte chunks until fread returns 0 at end of file or on error.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        bytes.append(buffer, qsizetype(n));
    return bytes;
}

} // namespace

class tst_ScanOutput : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tableLine_data();
    void tableLine();
    void jsonLine();
    void readsTheInputItIsGiven();
};

void tst_ScanOutput::tableLine_data()
{
    QTest::addColumn<QString>("file");
    // Names are bytes in Windows-1251, and the output is expected to show them as UTF-8 text.
    QTest::addColumn<QByteArray>("name"); // Windows-1251, as in the script
    QTest::addColumn<int>("sample");
    QTest::addColumn<QList<QByteArray>>("symbols");
    QTest::addColumn<qint64>("step");
    QTest::addColumn<QString>("line");
    const QList<TSignalKind> all{TSignalKind::Left, TSignalKind::Right, TSignalKind::Add};
    // 44 steps of 23 ms give 1.012 s, which is printed as 0:00:01.012.
    QTest::newRow("a sample") << "call.wav" << ToCp1251(u"Вызов") << 0
                              << QList<QByteArray>{"1", "2", "Z"} << qint64(44)
                              << "call.wav\t0:00:01.012\tВызов\tLeft,Right,Add\n";
    // Sample −1 means no sample matched, so the symbols are printed in brackets, with Z shown as *
    // and N as #.
    QTest::newRow("no sample: * and # as typed")
        << "a.flac" << QByteArray("X") << -1 << QList<QByteArray>{"1", "Z", "N", "D"} << qint64(0)
        << "a.flac\t0:00:00.000\t[1,*,#,D]\tLeft,Right,Add\n";
    // 200001 × 23 ms = 4600.023 s, which is 1 h 16 min 40.023 s. Hours are not padded with a zero.
    QTest::newRow("past an hour") << "long.wav" << QByteArray("X") << 0 << QList<QByteArray>{"1"}
                                  << qint64(200001) << "long.wav\t1:16:40.023\tX\tLeft,Right,Add\n";
    // Tabs and line breaks in both the file name and the sample name become single spaces, so the
    // line keeps exactly four tab-separated columns.
    QTest::newRow("tabs and line breaks in the names become spaces")
        << "a\tb\nc.wav" << QByteArray("Two\twords") << 0 << QList<QByteArray>{"1"} << qint64(1)
        << "a b c.wav\t0:00:00.023\tTwo words\tLeft,Right,Add\n";
}

void tst_ScanOutput::tableLine()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, name);
    QFETCH(int, sample);
    QFETCH(QList<QByteArray>, symbols);
    QFETCH(qint64, step);
    QFETCH(QString, line);
    const QList<TSignalKind> signalKinds{TSignalKind::Left, TSignalKind::Right, TSignalKind::Add};
    QCOMPARE(QString::fromUtf8(ScanTableLine(file, setupOf({name}),
                                             detection(step, sample, symbols, signalKinds))),
             line);
}

void tst_ScanOutput::jsonLine()
{
    const TDetectorSetup setup = setupOf({ToCp1251(u"Сигнал")});
    const QByteArray sample =
        ScanJsonLine(QStringLiteral("в эфире.wav"), setup,
                     detection(96, 0, {"N", "D", "0"}, {TSignalKind::Left, TSignalKind::Dec}));
    // Exactly one trailing newline, so each detection is one JSON line.
    QVERIFY(sample.endsWith("}\n") && sample.count('\n') == 1);
    // Objects are compared rather than text, so key order and number formatting do not matter.
    // Step 96 × 0.023 = 2.208 s, and levels are shown rounded to whole numbers here, for example
    // −10.04 to −10 and −12.96 to −13.
    QCOMPARE(QJsonDocument::fromJson(sample).object(),
             QJsonDocument::fromJson(R"({"file": "в эфире.wav", "time_s": 2.208,
                 "sample": "Сигнал", "symbols": "#,D,0", "methods": ["Left", "Dec"],
                 "levels": {"Left": {"low": -10, "high": -13},
                            "Dec": {"low": -11, "high": -12}}})")
                 .object());
    const QJsonObject burst =
        QJsonDocument::fromJson(ScanJsonLine(QStringLiteral("a.wav"), setup,
                                             detection(1, -1, {"Z", "1"}, {TSignalKind::Add})))
            .object();
    // With no sample matched, "sample" is expected to be JSON null, while the symbols are still
    // given, with Z shown as *.
    QVERIFY(burst.value(QStringLiteral("sample")).isNull());
    QCOMPARE(burst.value(QStringLiteral("symbols")).toString(), QStringLiteral("*,1"));
}

// A script or a recording "-" comes from the stream RunDsfscan is given, not from the
// process's standard input.
void tst_ScanOutput::readsTheInputItIsGiven()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A script whose sample is key 1 alone, and a mono 8 kHz WAV that plays it at 0.506 s.
    const QString script = dir.filePath(QStringLiteral("s.dsf"));
    // The script's only command, 1, takes one band at 667–727 Hz and one at 1179–1239 Hz. The tone
    // below falls inside both bands.
    QVERIFY(writeFile(script, "[Detector Script]\r\n\r\n[Methods]\r\nMethod=Left\r\nWait=5\r\n"
                              "\r\n[Command]\r\n1= 667-727 + 1179-1239\r\n\r\n[Samples]\r\n"
                              "One=1\r\n\r\n[End Of Script]\r\n"));
    const QString wav = dir.filePath(QStringLiteral("one.wav"));
    QByteArray pcm;
    for (int n = 0; n < 8000; ++n) {
        const double t = n / 8000.0;
        // Samples 4048 to 4847 of 8000 hold the tone, so it starts at 4048 / 8000 = 0.506 s.
        const bool tone = n >= 4048 && n < 4848;
        const double value =
            tone ? 0.3 * (std::sin(2 * M_PI * 697 * t) + std::sin(2 * M_PI * 1209 * t)) : 0.0;
        // Each sine has amplitude 0.3, so the sum stays within ±0.6 and fits a signed 16-bit
        // sample after scaling.
        const auto sample = static_cast<qint16>(std::lround(value * 32767));
        // The low byte is written first, as little-endian PCM.
        pcm.append(char(sample & 0xFF)).append(char((sample >> 8) & 0xFF));
    }
    // The header is given with an explicit length of 44 because it contains zero bytes, which
    // would otherwise end the literal early.
    QVERIFY(writeFile(wav, QByteArray("RIFF\x34\x3E\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1F\0\0"
                                      "\x80\x3E\0\0\x02\0\x10\0data\x00\x3E\0\0",
                                      44) +
                               pcm));

    // In the first pass the script comes from the given stream; in the second the recording "-"
    // comes from it, alongside the same WAV file named directly.
    for (const bool scriptFromInput : {true, false}) {
        TInput in(scriptFromInput ? script : wav);
        QVERIFY(in.File);
        std::FILE *out = std::tmpfile();
        std::FILE *err = std::tmpfile();
        const QStringList arguments =
            scriptFromInput
                ? QStringList{QStringLiteral("dsfscan"), QStringLiteral("-"), wav}
                : QStringList{QStringLiteral("dsfscan"), script, QStringLiteral("-"), wav};
        // Standard error must stay empty, and the exit code must equal ScanExitScanned.
        QCOMPARE(RunDsfscan(arguments, in.File, out, err), int(ScanExitScanned));
        QCOMPARE(contents(err), QByteArray());
        // When the recording is read from the stream, its detections are reported under the name
        // "-", followed by the same detection in the named file.
        const QByteArray found = scriptFromInput ? wav.toUtf8() + "\t0:00:00.506\tOne\tLeft\n"
                                                 : "-\t0:00:00.506\tOne\tLeft\n" + wav.toUtf8() +
                                                       "\t0:00:00.506\tOne\tLeft\n";
        QCOMPARE(contents(out), found);
        std::fclose(out);
        std::fclose(err);
    }
}

QTEST_GUILESS_MAIN(tst_ScanOutput)
#include "tst_ScanOutput.moc"
