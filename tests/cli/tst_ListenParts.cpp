// SPDX-License-Identifier: MIT
#include "Cp1251.h"
#include "DsfscanListen.h"
#include "FileFixtures.h"
#include "FileNames.h"
#include "ListenLog.h"
#include "ScanOutput.h"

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

class tst_ListenParts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanupTestCase() { qunsetenv("TZ"); }
    void wallClockTexts_data();
    void wallClockTexts();
    void detectionLine();
    void logOpening_data();
    void logOpening();
    void logUnusable();
    void logNameIsBytes();
    void lineCutShortIsTakenBack();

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

QTEST_GUILESS_MAIN(tst_ListenParts)
#include "tst_ListenParts.moc"
