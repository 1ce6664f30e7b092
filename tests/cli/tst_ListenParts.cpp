// SPDX-License-Identifier: MIT
#include "DsfscanListen.h"
#include "FileFixtures.h"
#include "FileNames.h"
#include "ListenLog.h"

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

constexpr double Pi = 3.14159265358979323846;
constexpr double Silence = -std::numeric_limits<double>::infinity();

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
    void logOpening_data();
    void logOpening();
    void logUnusable();
    void logNameIsBytes();
    void lineCutShortIsTakenBack();
    void levelMeter_data();
    void levelMeter();
    void streamClock_data();
    void streamClock();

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

void tst_ListenParts::levelMeter_data()
{
    QTest::addColumn<double>("left");  // peak of a sine on channel 1, full scale 1.0
    QTest::addColumn<double>("right"); // its peak on channel 2: negative for the same sine inverted
    QTest::addColumn<QList<double>>("dbfs"); // Left, Right, Add, Dec
    QTest::newRow("in phase") << 0.5 << 0.5 << QList<double>{-6.02, -6.02, -6.02, Silence};
    QTest::newRow("anti-phase") << 0.5 << -0.5 << QList<double>{-6.02, -6.02, Silence, -6.02};
    QTest::newRow("left only") << 1.0 << 0.0 << QList<double>{0.0, Silence, -6.02, -6.02};
    QTest::newRow("silence") << 0.0 << 0.0 << QList<double>{Silence, Silence, Silence, Silence};
}

// Each analysed signal's peak over the last second; a second of silence later it is gone.
void tst_ListenParts::levelMeter()
{
    QFETCH(double, left);
    QFETCH(double, right);
    QFETCH(QList<double>, dbfs);
    constexpr int Rate = 8000;
    TLevelMeter meter({TSignalKind::Left, TSignalKind::Right, TSignalKind::Add, TSignalKind::Dec},
                      Rate);
    std::vector<std::int16_t> tone(2 * Rate / 2);
    const auto sample = [](double value) {
        return std::int16_t(std::lround(std::clamp(value * 32768.0, -32768.0, 32767.0)));
    };
    for (int i = 0; i < Rate / 2; ++i) {
        const double wave = std::sin(2 * Pi * 1000.0 * i / Rate + Pi / 4);
        tone[std::size_t(2 * i)] = sample(left * wave);
        tone[std::size_t(2 * i + 1)] = sample(right * wave);
    }
    meter.Feed(tone.data(), Rate / 2, 2);
    const QList<double> peaks = meter.PeaksDbfs();
    QCOMPARE(peaks.size(), dbfs.size());
    for (qsizetype i = 0; i < dbfs.size(); ++i) {
        if (std::isinf(dbfs[i]))
            QVERIFY2(std::isinf(peaks[i]) || peaks[i] < -100.0,
                     qPrintable(QString::number(peaks[i])));
        else
            QVERIFY2(std::abs(peaks[i] - dbfs[i]) < 0.05, qPrintable(QString::number(peaks[i])));
    }
    const std::vector<std::int16_t> quiet(2 * Rate);
    meter.Feed(quiet.data(), Rate, 2);
    for (const double peak : meter.PeaksDbfs())
        QVERIFY(std::isinf(peak));
}

void tst_ListenParts::streamClock_data()
{
    QTest::addColumn<QList<double>>("estimates"); // of the stream's start, one per block
    QTest::addColumn<double>("start");
    const QList<double> steady(60, 100.0);
    QTest::newRow("steady") << steady << 100.0;
    QTest::newRow("jitter averages out")
        << QList<double>{100.004, 99.996, 100.002, 99.998, 100.001, 99.999} << 100.0;
    QTest::newRow("a stray block is ignored") << steady + QList<double>{100.3} + steady << 100.0;
    // A monitor whose sink lowered its latency: its time moved, and stays moved.
    QTest::newRow("moved at the start") << QList<double>(10, 99.874) + steady << 100.0;
    QTest::newRow("moved later") << steady + QList<double>(5, 100.12) << 100.12;
}

void tst_ListenParts::streamClock()
{
    QFETCH(QList<double>, estimates);
    QFETCH(double, start);
    TStreamClock clock;
    QVERIFY(!clock.Known());
    const double blockSeconds = 0.02;
    for (qsizetype i = 0; i < estimates.size(); ++i)
        clock.Observe(estimates[i] + double(i) * blockSeconds, double(i) * blockSeconds);
    QVERIFY(clock.Known());
    QVERIFY2(std::abs(clock.At(1.5) - (start + 1.5)) < 0.0005,
             qPrintable(QString::number(clock.At(1.5) - 1.5, 'f', 4)));
}

QTEST_GUILESS_MAIN(tst_ListenParts)
#include "tst_ListenParts.moc"
