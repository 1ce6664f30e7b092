// SPDX-License-Identifier: MIT
#include "FileFixtures.h"
#include "ProcessRun.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <csignal>

#include <cmath>
#include <cstdint>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

QStringList lines(const QByteArray &utf8)
{
    return QString::fromUtf8(utf8).split(u'\n', Qt::SkipEmptyParts);
}

// The lines of events, without the detections: "FILE TIME SAMPLE EVENT" (the detail left out).
QStringList eventLines(const QByteArray &out)
{
    QStringList events;
    for (const QString &line : lines(out)) {
        const QStringList columns = line.split(u'\t');
        if (columns.size() == 5)
            events.append(columns.mid(0, 4).join(u' '));
    }
    return events;
}

// A mono 16-bit WAV at 8 kHz of `parts`: seconds of a 1 kHz sine at a peak amplitude (full
// scale 1; 0 is digital silence).
QByteArray sineWav(const QList<QPair<double, double>> &parts)
{
    constexpr int Rate = 8000;
    QByteArray samples;
    std::int64_t frame = 0;
    for (const auto &[seconds, amplitude] : parts) {
        for (const std::int64_t end = frame + std::llround(seconds * Rate); frame < end; ++frame) {
            const auto value = std::int16_t(std::lround(
                amplitude * 32767.0 *
                std::sin(2.0 * 3.14159265358979323846 * 1000.0 * double(frame) / Rate)));
            samples.append(char(value & 0xFF)).append(char((value >> 8) & 0xFF));
        }
    }
    QByteArray header(44, '\0');
    const auto put = [&](int at, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            header[at + i] = char((value >> (8 * i)) & 0xFF);
    };
    header.replace(0, 4, "RIFF");
    put(4, std::uint32_t(36 + samples.size()), 4);
    header.replace(8, 8, "WAVEfmt ");
    put(16, 16, 4);
    put(20, 1, 2); // PCM
    put(22, 1, 2); // mono
    put(24, Rate, 4);
    put(28, Rate * 2, 4);
    put(32, 2, 2);
    put(34, 16, 2);
    header.replace(36, 4, "data");
    put(40, std::uint32_t(samples.size()), 4);
    return header + samples;
}

// The made signal: Test at 1.012 s, Сигнал at 2.208 s, Стоп at 3.404 s, 4.5 s in all.
const QByteArray Rows = "Test\t12*\nСигнал\t#D0\n\nСтоп\t9 9\n";

} // namespace

class tst_DsfscanExpect : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void dayOfLoggerFiles();
    void oneRecordingWithItsStart();
    void testFire();
    void actionsOnRecordings();
    void silenceOnARecording();
    void stopEndsTheActions();
    void badArguments_data();
    void badArguments();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_script;
    QString m_wav;
};

void tst_DsfscanExpect::init()
{
    qputenv("TZ", "Europe/Berlin");
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_script = path(u"cues.dsf"_s);
    m_wav = path(u"2026-12-17_08-00-00.wav"_s);
    const ProcessRun made = runDsfgen({u"-o"_s, m_script, u"--wav"_s, m_wav}, Rows);
    QVERIFY2(made.exitCode == 0, made.err.constData());
}

// Two logger files, each named by its start, against one plan: every expected cue ends as one
// event (found, early, late, missing, skipped), every detection no cue took is extra, all in
// the order of time after the detections; the sheet has a row for each, sorted by time.
void tst_DsfscanExpect::dayOfLoggerFiles()
{
    const QString second = path(u"2026-12-17_08-01-00.wav"_s);
    QVERIFY(QFile::copy(m_wav, second));
    const QString plan = path(u"plan.txt"_s);
    QVERIFY(writeFile(plan, "# the morning\n"
                            "Test 08:00:01 ±2\n"
                            "Стоп 2026-12-17 08:00:02 ±0.5   # heard too late to count\n"
                            "Сигнал 08:01:03 ±0.5\n"
                            "Стоп 08:01:02 ±1\n"
                            "Test 08:01:03 ±0.2 optional\n"
                            "Test 09:00:00\n"));
    const QString report = path(u"day.csv"_s);
    const ProcessRun run =
        runDsfscan({u"--expect"_s, plan, u"--start-from-name"_s, u"%Y-%m-%d_%H-%M-%S"_s,
                    u"--report"_s, report, m_script, m_wav, second});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(run.err, QByteArray());
    const QStringList all = lines(run.out);
    QCOMPARE(all.size(), 6 + 8);
    QVERIFY(all[5].endsWith(u"\t0:00:03.404\tСтоп\tLeft,Right,Add"_s));
    const QString a = m_wav;
    const QString b = second;
    QCOMPARE(eventLines(run.out),
             (QStringList{a + u" 2026-12-17 08:00:01.012 +01:00 Test found"_s,
                          a + u" 2026-12-17 08:00:02.000 +01:00 Стоп missing"_s,
                          a + u" 2026-12-17 08:00:02.208 +01:00 Сигнал extra"_s,
                          a + u" 2026-12-17 08:00:03.404 +01:00 Стоп extra"_s,
                          b + u" 2026-12-17 08:01:01.012 +01:00 Test extra"_s,
                          b + u" 2026-12-17 08:01:02.208 +01:00 Сигнал early"_s,
                          b + u" 2026-12-17 08:01:03.000 +01:00 Test skipped"_s,
                          b + u" 2026-12-17 08:01:03.404 +01:00 Стоп late"_s}));
    QVERIFY2(all[7].endsWith(u"\tстрока плана 3: ожидался 2026-12-17 08:00:02.000 +01:00 ±0.5 "
                             "с, не услышан, позиция 0:00:02.000"_s),
             qPrintable(all[7]));
    QVERIFY2(all[11].endsWith(u"\tстрока плана 4: ожидался 2026-12-17 08:01:03.000 +01:00 ±0.5 "
                              "с, отклонение -0.792 с, позиция 0:00:02.208"_s),
             qPrintable(all[11]));

    const QList<QByteArray> sheet = readFile(report).split('\n');
    QCOMPARE(sheet.size(), 1 + 8 + 1);
    QCOMPARE(sheet[0], QByteArray("строка плана,план,ожидалось,услышано,отклонение (с),статус,"
                                  "образец,источник,позиция\r"));
    QCOMPARE(QString::fromUtf8(sheet[2]),
             u"3,Стоп 2026-12-17 08:00:02 ±0.5,2026-12-17 08:00:02.000 +01:00,,,missing,Стоп,"_s +
                 a + u",0:00:02.000\r"_s);
    QCOMPARE(QString::fromUtf8(sheet[6]),
             u"4,Сигнал 08:01:03 ±0.5,2026-12-17 08:01:03.000 +01:00,2026-12-17 08:01:02.208 "
             "+01:00,-0.792,early,Сигнал,"_s +
                 b + u",0:00:02.208\r"_s);
    QCOMPARE(sheet.last(), QByteArray());
}

// --start places a single recording; the events as JSON objects.
void tst_DsfscanExpect::oneRecordingWithItsStart()
{
    const QString plan = path(u"plan.txt"_s);
    QVERIFY(writeFile(plan, "Сигнал 2026-12-17 10:00:02 ±1\n"));
    const ProcessRun run = runDsfscan({u"--json"_s, u"--expect"_s, plan, u"--start"_s,
                                       u"2026-12-17 09:00:00Z"_s, m_script, m_wav});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QStringList events;
    QJsonObject found;
    for (const QString &line : lines(run.out)) {
        const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
        if (object.contains(u"event"_s))
            events.append(object.value(u"event"_s).toString());
        if (object.value(u"event"_s) == u"found"_s)
            found = object;
    }
    QCOMPARE(events, (QStringList{u"extra"_s, u"found"_s, u"extra"_s}));
    QCOMPARE(found.value(u"sample"_s).toString(), u"Сигнал"_s);
    QCOMPARE(found.value(u"expected"_s).toString(), u"2026-12-17T10:00:02.000+01:00"_s);
    QCOMPARE(found.value(u"heard"_s).toString(), u"2026-12-17T10:00:02.208+01:00"_s);
    QCOMPARE(found.value(u"offset_s"_s).toDouble(), 0.208);
    QCOMPARE(found.value(u"plan_line"_s).toInt(), 1);
    QCOMPARE(found.value(u"file"_s).toString(), m_wav);
    QCOMPARE(found.value(u"position_s"_s).toDouble(), 2.208);
}

// The wiring tried without tones: each --on-detection program once, with the event in its
// environment and on its input; dsfscan ends with the first status that is not 0.
void tst_DsfscanExpect::testFire()
{
    const QString first = path(u"first"_s);
    const QString second = path(u"second"_s);
    const QString recorder = QStringLiteral(ACTION_RECORDER_PATH);
    const ProcessRun run = runDsfscan({u"--test-fire"_s, u"Сигнал"_s, u"--on-detection"_s, recorder,
                                       first, u"say"_s, u"нет связи"_s, u"exit"_s, u"5"_s, u";"_s,
                                       u"--on-detection"_s, recorder, second, u";"_s, m_script});
    QCOMPARE(run.exitCode, 5);
    const QStringList out = lines(run.out);
    QCOMPARE(out.size(), 1);
    QCOMPARE(out[0].section(u'\t', 0, 0), u"--test-fire"_s);
    QCOMPARE(out[0].section(u'\t', 2, 2), u"Сигнал"_s);
    const QStringList err = lines(run.err);
    QCOMPARE(err.size(), 2);
    QVERIFY2(
        err.filter(u"\taction\t--on-detection "_s + recorder + u": код 5: нет связи"_s).size() == 1,
        run.err.constData());
    QVERIFY2(err.filter(u"\taction\t--on-detection "_s + recorder + u": код 0"_s).size() == 1,
             run.err.constData());
    const QString record = QString::fromUtf8(readFile(first));
    QVERIFY2(record.contains(u"env DSF_EVENT=detection\n"_s), qPrintable(record));
    QVERIFY2(record.contains(u"env DSF_SAMPLE=Сигнал\n"_s), qPrintable(record));
    QVERIFY2(record.contains(u"env DSF_SYMBOLS=#,D,0\n"_s), qPrintable(record));
    QVERIFY2(record.contains(u"env DSF_SOURCE=--test-fire\n"_s), qPrintable(record));
    const QString input = record.section(u"stdin "_s, 1).section(u'\n', 0, 0);
    QCOMPARE(QJsonDocument::fromJson(input.toUtf8()).object().value(u"sample"_s).toString(),
             u"Сигнал"_s);
    QVERIFY(QFile::exists(second));
}

// The programs run for the events of a scan of recordings as they do live: after their lines,
// with the file as DSF_SOURCE and the position in it as DSF_POSITION, the lock-out by the
// events' own times (the wall clock's across the files when their starts are known, else by
// position in each file), and dsfscan waits for them before it ends.
void tst_DsfscanExpect::actionsOnRecordings()
{
    const QString second = path(u"2026-12-17_08-01-00.wav"_s);
    QVERIFY(QFile::copy(m_wav, second));
    const QString plan = path(u"plan.txt"_s);
    QVERIFY(writeFile(plan, "Test 08:00:01 ±2\nСтоп 2026-12-17 08:00:02 ±0.5\n"));
    const QString records = path(u"records"_s);
    QVERIFY(QDir().mkpath(records));
    // A record per event, named by it; the sleep shows that dsfscan waits for the programs.
    const QStringList record{u"sh"_s,
                             u"-c"_s,
                             u"exec \"$0\" \"$1/$DSF_EVENT $DSF_SAMPLE $DSF_POSITION $(basename "
                             "\"$DSF_SOURCE\")\" sleep 0.3"_s,
                             QStringLiteral(ACTION_RECORDER_PATH),
                             records,
                             u";"_s};
    const auto recorded = [&] {
        QStringList names = QDir(records).entryList(QDir::Files);
        names.sort();
        return names;
    };
    QStringList options{u"--expect"_s,          plan,           u"--start-from-name"_s,
                        u"%Y-%m-%d_%H-%M-%S"_s, u"--lockout"_s, u"61"_s};
    for (const QString &event : {u"detection"_s, u"missing"_s, u"extra"_s})
        options += QStringList{u"--on-"_s + event} + record;
    const ProcessRun run = runDsfscan(options + QStringList{m_script, m_wav, second});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    // The second file's detections repeat the first's within 61 s: marked, and they (and the
    // extras they make) run nothing.
    const QStringList out = lines(run.out);
    QCOMPARE(out.filter(u"	повтор"_s).size(), 3);
    QVERIFY(out.filter(u"	повтор"_s).value(0).startsWith(second + u'\t'));
    const QString a = u"2026-12-17_08-00-00.wav"_s;
    QCOMPARE(recorded(),
             (QStringList{u"detection Test 1.012 "_s + a, u"detection Сигнал 2.208 "_s + a,
                          u"detection Стоп 3.404 "_s + a, u"extra Сигнал 2.208 "_s + a,
                          u"extra Стоп 3.404 "_s + a, u"missing Стоп 2 "_s + a}));
    const QStringList err = lines(run.err);
    QCOMPARE(err.size(), 6);
    QCOMPARE(err.filter(u"	action	--on-"_s).filter(u": код 0"_s).size(), 6);
    const QString detection =
        QString::fromUtf8(readFile(records + u"/detection Test 1.012 "_s + a));
    QVERIFY2(detection.contains(u"env DSF_SOURCE="_s + m_wav + u'\n'), qPrintable(detection));
    QVERIFY2(detection.contains(u"env DSF_TIME=2026-12-17T08:00:01.012+01:00\n"_s),
             qPrintable(detection));
    const QString input = detection.section(u"stdin "_s, 1).section(u'\n', 0, 0);
    QCOMPARE(QJsonDocument::fromJson(input.toUtf8()).object().value(u"file"_s).toString(), m_wav);
    const QString missing = QString::fromUtf8(readFile(records + u"/missing Стоп 2 "_s + a));
    QVERIFY2(missing.contains(u"env DSF_EXPECTED=2026-12-17T08:00:02.000+01:00\n"_s),
             qPrintable(missing));

    // Without the files' starts each has a lock-out of its own, by position.
    QDir(records).removeRecursively();
    QVERIFY(QDir().mkpath(records));
    const ProcessRun unplanned =
        runDsfscan(QStringList{u"--lockout"_s, u"61"_s, u"--on-detection"_s} + record +
                   QStringList{m_script, m_wav, second});
    QVERIFY2(unplanned.exitCode == 0, unplanned.err.constData());
    QCOMPARE(recorded().size(), 6);
    QVERIFY(!unplanned.out.contains("повтор"));
}

// Dead air on a recording: a quiet stretch below the level for the time is told when the time
// is reached, with its start, and its end when sound returns; a shorter one (even of digital
// silence) is not; one that lasts to the end is told without an end. --on-silence runs for each.
void tst_DsfscanExpect::silenceOnARecording()
{
    const QString wav = path(u"air.wav"_s);
    // Sound, 3 s at -56 dBFS, sound, 1.5 s of digital silence, sound, 2.6 s of digital silence.
    QVERIFY(writeFile(
        wav,
        sineWav({{0.5, 0.5}, {3.0, 0.00158}, {0.3, 0.5}, {1.5, 0.0}, {0.1, 0.5}, {2.6, 0.0}})));
    const QString records = path(u"records"_s);
    QVERIFY(QDir().mkpath(records));
    const ProcessRun run =
        runDsfscan({u"--json"_s, u"--silence"_s, u"2"_s, u"--on-silence"_s, u"sh"_s, u"-c"_s,
                    u"exec \"$0\" \"$1/$DSF_EVENT $DSF_START $DSF_POSITION\""_s,
                    QStringLiteral(ACTION_RECORDER_PATH), records, u";"_s, m_script, wav});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QStringList told;
    for (const QString &line : lines(run.out)) {
        const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
        told.append(QStringLiteral("%1 %2 %3 %4")
                        .arg(object.value(u"event"_s).toString())
                        .arg(object.value(u"start_s"_s).toDouble())
                        .arg(object.value(u"time_s"_s).toDouble())
                        .arg(object.value(u"file"_s).toString() == wav ? u"file"_s : u"?"_s));
    }
    QCOMPARE(told, (QStringList{u"silence 0.5 2.5 file"_s, u"silence-end 0.5 3.5 file"_s,
                                u"silence 5.4 7.4 file"_s}));
    QStringList recorded = QDir(records).entryList(QDir::Files);
    recorded.sort();
    QCOMPARE(recorded, (QStringList{u"silence 0.5 2.5"_s, u"silence 5.4 7.4"_s}));

    // The same in the table, at a level that the quiet stretch is above.
    const ProcessRun louder = runDsfscan({u"--silence"_s, u"2@-60"_s, m_script, wav});
    QVERIFY2(louder.exitCode == 0, louder.err.constData());
    QCOMPARE(lines(louder.out),
             QStringList{wav + u"\t0:00:07.400\t\tsilence\tтишина с 0:00:05.400: 2 с ниже -60 "
                               "дБFS"_s});
}

// SIGTERM while the programs of a scan of recordings run: they are ended too (they run in
// process groups of their own, out of reach of a signal to dsfscan), their ends are reported,
// and dsfscan ends by the signal.
void tst_DsfscanExpect::stopEndsTheActions()
{
    const QString pidFile = path(u"action.pid"_s);
    TBackgroundProgram scan;
    QVERIFY(scan.Start(QStringLiteral(DSFSCAN_PATH),
                       {u"--on-detection"_s, u"sh"_s, u"-c"_s, u"echo $$ > \"$0\"; exec sleep 60"_s,
                        pidFile, u";"_s, u"--lockout"_s, u"100"_s, m_script, m_wav},
                       {}, path(u"stop.out"_s), path(u"stop.err"_s)));
    QElapsedTimer waited;
    waited.start();
    while (!readFile(pidFile).endsWith('\n') && waited.elapsed() < 30000)
        QThread::msleep(20);
    const int action = readFile(pidFile).trimmed().toInt();
    QVERIFY2(action > 0, readFile(path(u"stop.err"_s)).constData());
    ::kill(scan.Pid(), SIGTERM);
    const TProgramEnd end = scan.Wait();
    QVERIFY(!end.exited);
    QCOMPARE(end.signal, int(SIGTERM));
    QVERIFY2(waited.elapsed() < 20000, "the scan waited for the program instead");
    // Ended and reaped: no such process any more.
    QCOMPARE(::kill(action, 0), -1);
    const QString err = QString::fromUtf8(readFile(path(u"stop.err"_s)));
    QVERIFY2(err.contains(u"\taction\t--on-detection sh: завершена сигналом 15 (время вышло)"_s),
             qPrintable(err));
}

void tst_DsfscanExpect::badArguments_data()
{
    QTest::addColumn<QStringList>("options"); // before the script and the recording; PLAN: a plan
    QTest::addColumn<QByteArray>("plan");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error"); // the first line of standard error
    const QByteArray good = "Test 08:00:01\n";
    QTest::newRow("no start") << QStringList{u"--expect"_s, u"PLAN"_s} << good << 2
                              << u"dsfscan: --expect для записей: нужно их время, --start или "
                                 "--start-from-name"_s;
    QTest::newRow("start without a plan")
        << QStringList{u"--start"_s, u"2026-12-17 08:00:00"_s} << good << 2
        << u"dsfscan: --start действует только с --expect"_s;
    QTest::newRow("report without a plan") << QStringList{u"--report"_s, u"x.csv"_s} << good << 2
                                           << u"dsfscan: --report действует только с --expect"_s;
    QTest::newRow("both starts") << QStringList{u"--expect"_s,          u"PLAN"_s,
                                                u"--start"_s,           u"2026-12-17 08:00:00"_s,
                                                u"--start-from-name"_s, u"%Y%m%d%H%M"_s}
                                 << good << 2
                                 << u"dsfscan: --start и --start-from-name исключают друг друга"_s;
    QTest::newRow("start that does not parse")
        << QStringList{u"--expect"_s, u"PLAN"_s, u"--start"_s, u"17.12.2026 08:00"_s} << good << 2
        << u"dsfscan: --start: ожидается 'ГГГГ-ММ-ДД ЧЧ:ММ:СС[±ЧЧ:ММ]', получено \"17.12.2026 "
           "08:00\""_s;
    QTest::newRow("format without the minute")
        << QStringList{u"--expect"_s, u"PLAN"_s, u"--start-from-name"_s, u"%Y-%m-%d_%H"_s} << good
        << 2
        << u"dsfscan: --start-from-name: %M - такого поля нет или его не хватает (нужны %Y или "
           "%y, %m, %d, %H, %M; можно %S, %z, %%)"_s;
    QTest::newRow("name that does not fit")
        << QStringList{u"--expect"_s, u"PLAN"_s, u"--start-from-name"_s, u"rec%Y%m%d-%H%M"_s}
        << good << 2
        << u"dsfscan: WAV: имя не подходит к формату rec%Y%m%d-%H%M, время начала неизвестно"_s;
    QTest::newRow("bad plan line")
        << QStringList{u"--expect"_s, u"PLAN"_s, u"--start"_s, u"2026-12-17 08:00:00"_s}
        << QByteArray("Test 08:00:01\nНет такого 08:00:02\n") << 2
        << u"dsfscan: PLAN:2: образца \"Нет такого\" в сценарии нет"_s;
    QTest::newRow("plan that cannot be read")
        << QStringList{u"--expect"_s, u"PLAN/missing"_s, u"--start"_s, u"2026-12-17 08:00:00"_s}
        << good << 1 << u"dsfscan: Невозможно прочитать файл PLAN/missing: "_s;
    QTest::newRow("action without its ;")
        << QStringList{u"--on-missing"_s, u"alarm"_s, u"--loud"_s} << good << 2
        << u"dsfscan: --on-missing: после программы и её аргументов нужна отдельная ;"_s;
    QTest::newRow("lock-out without actions")
        << QStringList{u"--lockout"_s, u"60"_s} << good << 2
        << u"dsfscan: --lockout действует только с --on-detection, --on-missing, --on-extra или "
           "--on-silence"_s;
    QTest::newRow("action time-out that is no time")
        << QStringList{u"--on-detection"_s, u"true"_s, u";"_s, u"--action-timeout"_s, u"0"_s}
        << good << 2 << u"dsfscan: --action-timeout"_s;
    QTest::newRow("silence without its time")
        << QStringList{u"--silence"_s, u"@-40"_s} << good << 2
        << u"dsfscan: --silence: ожидается СЕК[@ДБFS], например 10 или 10@-45 (секунд больше 0, "
           "уровень от -120 до 0), получено \"@-40\""_s;
    QTest::newRow("silence above full scale")
        << QStringList{u"--silence"_s, u"10@3"_s} << good << 2 << u"dsfscan: --silence: "_s;
    QTest::newRow("silence action without the watch")
        << QStringList{u"--on-silence"_s, u"true"_s, u";"_s} << good << 2
        << u"dsfscan: --on-silence действует только с --silence"_s;
    QTest::newRow("test fire while listening")
        << QStringList{u"--listen"_s,       u"--test-fire"_s, u"Test"_s,
                       u"--on-detection"_s, u"true"_s,        u";"_s}
        << good << 2 << u"dsfscan: --test-fire и --listen исключают друг друга"_s;
    QTest::newRow("test fire with recordings")
        << QStringList{u"--test-fire"_s, u"Нет такого"_s, u"--on-detection"_s, u"true"_s, u";"_s}
        << good << 2 << u"dsfscan: с --test-fire нужен только сценарий, без записей"_s;
}

// A wrong option, plan or start is one line and nothing is scanned.
void tst_DsfscanExpect::badArguments()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, plan);
    QFETCH(int, exitCode);
    QFETCH(QString, error);
    const QString planFile = path(u"plan.txt"_s);
    QVERIFY(writeFile(planFile, plan));
    for (QString &option : options)
        option.replace(u"PLAN"_s, planFile);
    const ProcessRun run = runDsfscan(options + QStringList{m_script, m_wav});
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(run.out, QByteArray());
    const QString firstLine = QString::fromUtf8(run.err).section(u'\n', 0, 0);
    QVERIFY2(firstLine.startsWith(error.replace(u"PLAN"_s, planFile).replace(u"WAV"_s, m_wav)),
             qPrintable(firstLine));
}

QTEST_GUILESS_MAIN(tst_DsfscanExpect)
#include "tst_DsfscanExpect.moc"
