// SPDX-License-Identifier: MIT
#include "ListenAnalysis.h"

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// The dBFS of a zero peak. Rows expecting it also accept any reading below -100 dBFS.
constexpr double Pi = 3.14159265358979323846;
constexpr double Silence = -std::numeric_limits<double>::infinity();

} // namespace

class tst_ListenAnalysis : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void levelMeter_data();
    void levelMeter();
    void streamClock_data();
    void streamClock();
};

void tst_ListenAnalysis::levelMeter_data()
{
    // A peak of 0.5 reads 20·log10(0.5) = -6.02 dBFS. The rows make Add and Dec half the sum and
    // half the difference of the channels. For "left only", (1.0 + 0.0) / 2 = 0.5 gives -6.02 for
    // both.
    QTest::addColumn<double>("left");  // peak of a sine on channel 1, full scale 1.0
    QTest::addColumn<double>("right"); // its peak on channel 2: negative for the same sine inverted
    QTest::addColumn<QList<double>>("dbfs"); // Left, Right, Add, Dec
    QTest::newRow("in phase") << 0.5 << 0.5 << QList<double>{-6.02, -6.02, -6.02, Silence};
    QTest::newRow("anti-phase") << 0.5 << -0.5 << QList<double>{-6.02, -6.02, Silence, -6.02};
    QTest::newRow("left only") << 1.0 << 0.0 << QList<double>{0.0, Silence, -6.02, -6.02};
    QTest::newRow("silence") << 0.0 << 0.0 << QList<double>{Silence, Silence, Silence, Silence};
}

// Each analysed signal's peak over the last second; a second of silence later it is gone.
void tst_ListenAnalysis::levelMeter()
{
    QFETCH(double, left);
    QFETCH(double, right);
    QFETCH(QList<double>, dbfs);
    constexpr int Rate = 8000;
    TLevelMeter meter({TSignalKind::Left, TSignalKind::Right, TSignalKind::Add, TSignalKind::Dec},
                      Rate);
    // Half a second of interleaved stereo: Rate / 2 = 4000 frames, 8000 samples.
    std::vector<std::int16_t> tone(2 * Rate / 2);
    const auto sample = [](double value) {
        // Full scale 1.0 scales to 32768 and is clamped to 32767. That is about -0.0003 dB, well
        // inside the 0.05 dB tolerance below.
        return std::int16_t(std::lround(std::clamp(value * 32768.0, -32768.0, 32767.0)));
    };
    for (int i = 0; i < Rate / 2; ++i) {
        // A 1000 Hz tone at 8000 Hz has eight samples a period. With the Pi/4 phase, sample i = 1
        // lands on the crest, so the sampled peak equals the row's value.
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
    // A full second of zeros pushes the tone out of the one-second window. Every signal then reads
    // silence.
    const std::vector<std::int16_t> quiet(2 * Rate);
    meter.Feed(quiet.data(), Rate, 2);
    for (const double peak : meter.PeaksDbfs())
        QVERIFY(std::isinf(peak));
}

void tst_ListenAnalysis::streamClock_data()
{
    QTest::addColumn<QList<double>>("estimates"); // of the stream's start, one per block of 20 ms
    QTest::addColumn<double>("offset");           // into the stream, asked for
    QTest::addColumn<double>("start");            // the start that times it
    // Sixty blocks of 20 ms cover 1.2 s. Rows append to this, so later estimates start at offset
    // 1.2.
    const QList<double> steady(60, 100.0);
    QTest::newRow("steady") << steady << 1.5 << 100.0;
    QTest::newRow("jitter averages out")
        << QList<double>{100.004, 99.996, 100.002, 99.998, 100.001, 99.999} << 1.5 << 100.0;
    // A single block 0.3 s off, between two steady runs of sixty, must not move the start.
    QTest::newRow("a stray block is ignored")
        << steady + QList<double>{100.3} + steady << 1.5 << 100.0;
    // A monitor whose sink lowered its latency: its time moved, and stays moved.
    QTest::newRow("moved at the start") << QList<double>(10, 99.874) + steady << 1.5 << 100.0;
    // The five blocks from offset 1.2 s put the start at 100.12. Offset 1.5 is timed by them.
    QTest::newRow("moved later") << steady + QList<double>(5, 100.12) << 1.5 << 100.12;
    // A sound heard before the move, reported after it.
    QTest::newRow("moved later, asked for before the move")
        << steady + QList<double>(5, 100.12) << 1.19 << 100.0;
    // Block 60 sits at 60 × 0.02 = 1.2 s. Offset 1.19 falls before it and 1.2 on it.
    QTest::newRow("moved later, asked for from the move on")
        << steady + QList<double>(5, 100.12) << 1.2 << 100.12;
    // The first ten blocks cover 0 to 0.18 s, so offset 0.1 keeps their start of 99.874.
    QTest::newRow("moved at the start, asked for before the move")
        << QList<double>(10, 99.874) + steady << 0.1 << 99.874;
    // 100.12 holds from 1.2 s to 1.78 s, and 100.05 from 1.8 s. Offset 1.5 lies between them.
    QTest::newRow("moved twice, asked for between")
        << steady + QList<double>(30, 100.12) + QList<double>(5, 100.05) << 1.5 << 100.12;
}

void tst_ListenAnalysis::streamClock()
{
    QFETCH(QList<double>, estimates);
    QFETCH(double, offset);
    QFETCH(double, start);
    TStreamClock clock;
    QVERIFY(!clock.Known());
    const double blockSeconds = 0.02;
    for (qsizetype i = 0; i < estimates.size(); ++i)
        clock.Observe(estimates[i] + double(i) * blockSeconds, double(i) * blockSeconds);
    QVERIFY(clock.Known());
    // Half a millisecond of tolerance. On failure the message shows the start that was used.
    QVERIFY2(std::abs(clock.At(offset) - (start + offset)) < 0.0005,
             qPrintable(QString::number(clock.At(offset) - offset, 'f', 4)));
}

QTEST_GUILESS_MAIN(tst_ListenAnalysis)
#include "tst_ListenAnalysis.moc"
