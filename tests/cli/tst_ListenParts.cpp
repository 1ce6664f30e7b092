// SPDX-License-Identifier: MIT
#include "Cp1251.h"
#include "CueOutput.h"
#include "DsfscanListen.h"
#include "FileFixtures.h"
#include "FileNames.h"
#include "ListenLog.h"
#include "ScanOutput.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <csignal>
#include <ctime>
#include <limits>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void useTimeZone(const QByteArray &zone)
{
    qputenv("TZ", zone);
    ::tzset();
}

} // namespace

Q_DECLARE_METATYPE(TLogEvent)

class tst_ListenParts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanupTestCase() { qunsetenv("TZ"); }
    void wallClockTexts_data();
    void wallClockTexts();
    void detectionLine();
    void tableLinesStayOneLine_data();
    void tableLinesStayOneLine();
    void silenceLines_data();
    void silenceLines();
    void logOpening_data();
    void logOpening();
    void logUnusable();
    void logNameIsBytes();
    void lineCutShortIsTakenBack();
    void logFollowsItsName_data();
    void logFollowsItsName();
    void logNotARegularFile_data();
    void logNotARegularFile();

private:
    QTemporaryDir m_folder;
};

void tst_ListenParts::wallClockTexts_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<double>("epoch");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("iso");
    // 2026-12-16 11:03:07.412 UTC.
    const double epoch = 1797418987.412;
    QTest::newRow("Moscow") << QByteArray("Europe/Moscow") << epoch
                            << QStringLiteral("2026-12-16 14:03:07.412 +03:00")
                            << QStringLiteral("2026-12-16T14:03:07.412+03:00");
    QTest::newRow("UTC") << QByteArray("UTC") << epoch
                         << QStringLiteral("2026-12-16 11:03:07.412 +00:00")
                         << QStringLiteral("2026-12-16T11:03:07.412+00:00");
    QTest::newRow("half hour behind, past midnight")
        << QByteArray("America/St_Johns") << 1797390000.0
        << QStringLiteral("2026-12-15 23:30:00.000 -03:30")
        << QStringLiteral("2026-12-15T23:30:00.000-03:30");
    // A time within a millisecond's end is that millisecond, never the next.
    QTest::newRow("Kolkata, end of a millisecond")
        << QByteArray("Asia/Kolkata") << 1797418987.9999
        << QStringLiteral("2026-12-16 16:33:07.999 +05:30")
        << QStringLiteral("2026-12-16T16:33:07.999+05:30");
}

void tst_ListenParts::wallClockTexts()
{
    QFETCH(QByteArray, zone);
    QFETCH(double, epoch);
    QFETCH(QString, table);
    QFETCH(QString, iso);
    useTimeZone(zone);
    QCOMPARE(WallClockText(epoch), table);
    QCOMPARE(WallClockIsoText(epoch), iso);
}

// A detection heard live reads as one scanned, with the wall-clock time in place of the
// position in a file.
void tst_ListenParts::detectionLine()
{
    useTimeZone("Europe/Moscow");
    TDetectorSetup setup;
    setup.Signals = {TSignalKind::Left, TSignalKind::Dec};
    setup.Samples = {{ToCp1251(QStringLiteral("Реклама")), {"1", "Z"}}};
    TDetection detection;
    detection.StartStep = 500;
    detection.Sample = 0;
    detection.Symbols = {"1", "Z"};
    detection.Signals = {TSignalKind::Dec};
    detection.Levels = {{-12.34, -20.06}};
    const double epoch = 1797418987.412;
    QCOMPARE(ListenDetectionLine(QStringLiteral("mic\tin"), setup, detection, false, epoch, 3.0),
             QStringLiteral("mic in\t2026-12-16 14:03:07.412 +03:00\tРеклама\tDec\n").toUtf8());
    const QByteArray json =
        ListenDetectionLine(QStringLiteral("mic"), setup, detection, true, epoch, 2.5);
    QVERIFY(json.endsWith('\n') && json.count('\n') == 1);
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    QCOMPARE(object.value(QStringLiteral("event")).toString(), QStringLiteral("detection"));
    QCOMPARE(object.value(QStringLiteral("source")).toString(), QStringLiteral("mic"));
    QCOMPARE(object.value(QStringLiteral("time")).toString(),
             QStringLiteral("2026-12-16T14:03:07.412+03:00"));
    QCOMPARE(object.value(QStringLiteral("time_s")).toDouble(), 2.5);
    QCOMPARE(object.value(QStringLiteral("sample")).toString(), QStringLiteral("Реклама"));
    QCOMPARE(object.value(QStringLiteral("symbols")).toString(), QStringLiteral("1,*"));
    QCOMPARE(object.value(QStringLiteral("levels"))[QStringLiteral("Dec")][QStringLiteral("low")]
                 .toDouble(),
             -12.3);
    QVERIFY(!object.contains(QStringLiteral("file")));
}

// A source or a reason the server or the user chose may hold tabs and line breaks; every line
// of the output and the log stays one line with its own columns.
void tst_ListenParts::tableLinesStayOneLine_data()
{
    useTimeZone("UTC");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("columns");
    const QString source = QStringLiteral("mic\tin\nx");
    const QString reason = QStringLiteral("gone\tfor\r\ngood");
    const double epoch = 1797418987.412;
    TListenSettings settings;
    settings.ScriptFile = QStringLiteral("cues.dsf");
    QTest::newRow("start") << ListenStartLine(settings, source, false, epoch) << 5;
    QTest::newRow("stop") << ListenStopLine(source, false, epoch, epoch - 5.0, reason) << 5;
    QTest::newRow("gap begun") << ListenGapOpenLine(source, false, epoch, epoch - 5.0, reason) << 4;
    QTest::newRow("gap") << ListenGapLine(source, false, epoch, epoch + 2.0, epoch - 5.0, reason)
                         << 4;
    TActionOutcome outcome;
    outcome.Label = QStringLiteral("detection");
    outcome.Source = source;
    outcome.Sample = QStringLiteral("Реклама\t2");
    outcome.Program = QStringLiteral("notify");
    outcome.Started = true;
    outcome.ExitStatus = 1;
    outcome.FirstErrorLine = reason;
    QTest::newRow("action") << ActionEventLine(outcome, false, epoch) << 5;
}

void tst_ListenParts::tableLinesStayOneLine()
{
    QFETCH(QByteArray, line);
    QFETCH(int, columns);
    QVERIFY2(line.endsWith('\n') && line.count('\n') == 1 && !line.contains('\r'),
             line.constData());
    const QList<QByteArray> fields = line.chopped(1).split('\t');
    QCOMPARE(fields.size(), columns);
    QCOMPARE(fields[0], QByteArray("mic in x"));
}

void tst_ListenParts::silenceLines_data()
{
    QTest::addColumn<bool>("live");
    QTest::addColumn<double>("recordingStart"); // NaN: not known
    QTest::addColumn<bool>("began");
    QTest::addColumn<double>("start"); // on the event's clock: live the wall clock's
    QTest::addColumn<double>("time");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("json");   // the keys and values, sorted, as QJsonObject keeps them
    const double epoch = 1797418987.412; // 2026-12-16 14:03:07.412 +03:00
    const double none = std::nan("");
    QTest::newRow("live silence")
        << true << none << true << epoch << epoch + 10.0
        << u"mic in\t2026-12-16 14:03:17.412 +03:00\t\tsilence\tтишина с 2026-12-16 "
           "14:03:07.412 +03:00: 10 с ниже -45.5 дБFS\n"_qs
        << u"{\"event\":\"silence\",\"level_dbfs\":-45.5,\"seconds\":10,\"source\":"
           u"\"mic\\tin\","
           "\"start\":\"2026-12-16T14:03:07.412+03:00\",\"start_s\":7,\"time\":\"2026-12-16T14:"
           "03:"
           "17."
           "412+03:00\",\"time_s\":17}\n"_qs;
    QTest::newRow("live end")
        << true << none << false << epoch << epoch + 12.25
        << u"mic in\t2026-12-16 14:03:19.662 +03:00\t\tsilence-end\tзвук вернулся после тишины "
           u"с "
           "2026-12-16 14:03:07.412 +03:00 (12.25 с)\n"_qs
        << u"{\"duration_s\":12.25,\"event\":\"silence-end\",\"source\":\"mic\\tin\",\"start\":"
           "\"2026-12-16T14:03:07.412+03:00\",\"start_s\":7,\"time\":\"2026-12-16T14:03:19.662+"
           "03:"
           "00\",\"time_s\":19.25}\n"_qs;
    QTest::newRow("recording, start unknown")
        << false << none << true << 61.5 << 71.5
        << u"mic in\t0:01:11.500\t\tsilence\tтишина с 0:01:01.500: 10 с ниже -45.5 дБFS\n"_qs
        << u"{\"event\":\"silence\",\"file\":\"mic\\tin\",\"level_dbfs\":-45.5,\"seconds\":10,"
           "\"start_s\":61.5,\"time_s\":71.5}\n"_qs;
    QTest::newRow("recording, start known")
        << false << epoch << false << 61.5 << 73.0
        << u"mic in\t0:01:13.000\t\tsilence-end\tзвук вернулся после тишины с 0:01:01.500 "
           u"(11.5 "
           "с)\n"_qs
        << u"{\"duration_s\":11.5,\"event\":\"silence-end\",\"file\":\"mic\\tin\",\"start\":"
           "\"2026-12-16T14:04:08.912+03:00\",\"start_s\":61.5,\"time\":\"2026-12-16T14:04:20."
           "412+"
           "03:00\",\"time_s\":73}\n"_qs;
}

// A silence's lines: the time and its start on the event's clock (the wall clock's live, the
// position in a recording), time_s counted as the detections count it, the source in one
// column of the table.
void tst_ListenParts::silenceLines()
{
    QFETCH(bool, live);
    QFETCH(double, recordingStart);
    QFETCH(bool, began);
    QFETCH(double, start);
    QFETCH(double, time);
    QFETCH(QString, table);
    QFETCH(QString, json);
    useTimeZone("Europe/Moscow");
    const TSilenceWatch watch(10.0, -45.5);
    TEventClock clock;
    clock.Live = live;
    clock.ListenStart = 1797418987.412 - 7.0;
    if (!std::isnan(recordingStart))
        clock.RecordingStart = recordingStart;
    const TSilenceEvent event{began ? TSilenceEdge::Began : TSilenceEdge::Ended, start, time};
    const QString source = QStringLiteral("mic\tin");
    QCOMPARE(QString::fromUtf8(SilenceEventLine(event, watch, source, clock, false)), table);
    QCOMPARE(QString::fromUtf8(SilenceEventLine(event, watch, source, clock, true)), json);
}

void tst_ListenParts::logOpening_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<bool>("torn");
    QTest::newRow("new") << QByteArray() << false;
    QTest::newRow("whole lines") << QByteArray("a\nb\n") << false;
    QTest::newRow("torn last line") << QByteArray("a\n{\"sam") << true;
    QTest::newRow("torn only line") << QByteArray("x") << true;
}

// A torn last line is ended before anything is appended, so no line is glued to it; whole
// lines are left alone.
void tst_ListenParts::logOpening()
{
    QFETCH(QByteArray, before);
    QFETCH(bool, torn);
    const QString log = m_folder.filePath(QString::fromLatin1(QTest::currentDataTag()));
    if (!before.isEmpty())
        QVERIFY(writeFile(log, before));
    {
        TAsRunLog asRun;
        bool repaired = true;
        QVERIFY(asRun.Open(log, repaired));
        QCOMPARE(repaired, torn);
        QVERIFY(asRun.Append("line\n"));
    }
    QCOMPARE(readFile(log), before + (torn ? "\n" : "") + "line\n");
}

void tst_ListenParts::logUnusable()
{
    TAsRunLog asRun;
    bool repaired = false;
    QVERIFY(!asRun.Open(m_folder.filePath(QStringLiteral("missing/log")), repaired));
    QCOMPARE(asRun.Error(), QString::fromLocal8Bit(std::strerror(ENOENT)));
}

// The log's name reaches the system as the bytes given on the command line, also where they are
// no UTF-8: that file is appended to, not one whose name merely reads the same.
void tst_ListenParts::logNameIsBytes()
{
    const QByteArray path = QFile::encodeName(m_folder.path()) + "/log\x80";
    {
        TAsRunLog asRun;
        bool repaired = false;
        QVERIFY(asRun.Open(FileNameFromBytes(path), repaired));
        QVERIFY(asRun.Append("line\n"));
    }
    struct stat written {
    };
    QCOMPARE(::stat(path.constData(), &written), 0);
    QCOMPARE(written.st_size, off_t(5));
    QVERIFY(!QFile::exists(m_folder.filePath(QStringLiteral("log\uFFFD"))));
}

// A line that the disk takes only part of (here a file size limit) is taken back whole: the
// log still ends with the last line that was written in full.
void tst_ListenParts::lineCutShortIsTakenBack()
{
    const QString log = m_folder.filePath(QStringLiteral("limited"));
    QVERIFY(writeFile(log, "first\n"));
    const pid_t child = ::fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{16, 16};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        TAsRunLog asRun;
        bool repaired = false;
        const bool opened = asRun.Open(log, repaired);
        const bool fits = asRun.Append("second\n");
        const bool tooLong = asRun.Append("third line, too long\n");
        ::_exit(opened && fits && !tooLong &&
                        asRun.Error() == QString::fromLocal8Bit(std::strerror(EFBIG))
                    ? 0
                    : 1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QCOMPARE(readFile(log), QByteArray("first\nsecond\n"));
}

void tst_ListenParts::logFollowsItsName_data()
{
    const QByteArray none("<unreadable>"); // no such file
    QTest::addColumn<QString>("change");   // what happens to the log between two lines
    QTest::addColumn<QByteArray>("log");   // what the name leads to afterwards
    QTest::addColumn<QByteArray>("away");  // what the file renamed away holds
    QTest::addColumn<QList<TLogEvent>>("events");
    QTest::addColumn<bool>("appended");
    QTest::newRow("untouched") << "none" << QByteArray("a\nb\n") << none << QList<TLogEvent>{}
                               << true;
    QTest::newRow("renamed away") << "rename" << QByteArray("b\n") << QByteArray("a\n")
                                  << QList<TLogEvent>{TLogEvent::Reopened} << true;
    QTest::newRow("a new file in its place")
        << "replace" << QByteArray("new\nb\n") << QByteArray("a\n")
        << QList<TLogEvent>{TLogEvent::Reopened} << true;
    QTest::newRow("removed") << "remove" << QByteArray("b\n") << none
                             << QList<TLogEvent>{TLogEvent::Reopened} << true;
    QTest::newRow("its folder removed") << "rmdir" << none << none << QList<TLogEvent>{} << false;
    QTest::newRow("torn by another writer") << "tear" << QByteArray("a\n{\"torn\nb\n") << none
                                            << QList<TLogEvent>{TLogEvent::TornLineEnded} << true;
}

// Before each line the log's name is followed: a rotated log is opened by the name again and
// the line goes there, a log whose name leads nowhere any more is an error rather than lines
// into a file nobody finds, and a torn line that another writer left is ended first.
void tst_ListenParts::logFollowsItsName()
{
    QFETCH(QString, change);
    QFETCH(QByteArray, log);
    QFETCH(QByteArray, away);
    QFETCH(QList<TLogEvent>, events);
    QFETCH(bool, appended);
    const QString folder = m_folder.filePath(change);
    QVERIFY(QDir().mkdir(folder));
    const QString name = folder + QStringLiteral("/as-run.log");
    const QString renamed = folder + QStringLiteral("/as-run.log.1");
    TAsRunLog asRun;
    bool repaired = false;
    QVERIFY(asRun.Open(name, repaired));
    QVERIFY(asRun.Append("a\n"));
    if (change == QStringLiteral("rename")) {
        QVERIFY(QFile::rename(name, renamed));
    } else if (change == QStringLiteral("replace")) {
        QVERIFY(QFile::rename(name, renamed));
        QVERIFY(writeFile(name, "new\n"));
    } else if (change == QStringLiteral("remove")) {
        QVERIFY(QFile::remove(name));
    } else if (change == QStringLiteral("rmdir")) {
        QVERIFY(QDir(folder).removeRecursively());
    } else if (change == QStringLiteral("tear")) {
        QFile other(name);
        QVERIFY(other.open(QIODevice::Append));
        QCOMPARE(other.write("{\"torn"), qint64(6));
    }
    QCOMPARE(asRun.Append("b\n"), appended);
    if (!appended)
        QCOMPARE(asRun.Error(), QString::fromLocal8Bit(std::strerror(ENOENT)));
    const std::vector<TLogEvent> told = asRun.TakeEvents();
    QCOMPARE(QList<TLogEvent>(told.begin(), told.end()), events);
    QCOMPARE(readFile(name), log);
    QCOMPARE(readFile(renamed), away);
}

void tst_ListenParts::logNotARegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO that nobody reads") << "fifo";
    QTest::newRow("device") << "/dev/null";
    QTest::newRow("folder") << "folder";
}

// What is no regular file is refused at once: a FIFO that nobody reads would swallow the lines
// and then block for good; nothing can be looked at or taken back in the others.
void tst_ListenParts::logNotARegularFile()
{
    QFETCH(QString, kind);
    QString name = kind;
    if (kind == QStringLiteral("fifo")) {
        name = m_folder.filePath(QStringLiteral("fifo"));
        QCOMPARE(::mkfifo(QFile::encodeName(name).constData(), 0600), 0);
    } else if (kind == QStringLiteral("folder")) {
        name = m_folder.path();
    }
    TAsRunLog asRun;
    bool repaired = false;
    QVERIFY(!asRun.Open(name, repaired));
    if (kind != QStringLiteral("folder")) // a folder is refused by the system itself
        QCOMPARE(asRun.Error(), QStringLiteral("not a regular file"));
}

QTEST_GUILESS_MAIN(tst_ListenParts)
#include "tst_ListenParts.moc"
