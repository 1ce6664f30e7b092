// SPDX-License-Identifier: MIT
#include "SilenceWatch.h"

#include <QtTest>

#include <limits>

namespace {

// "0.5@-20 1.5@-60/-70*3 | 2@-inf": blocks of LENGTH seconds whose signals peak at the levels
// given (one per signal), a block repeated N times with *N, and | where the audio stops. Returns
// the events told, as "silence START TIME" and "silence-end START TIME".
QStringList watch(double seconds, double level, const QString &blocks)
{
    TSilenceWatch silence(seconds, level);
    QStringList told;
    // The block start accumulates the lengths fed so far. A "|" does not advance it, so time runs
    // on across a stop.
    double at = 0.0;
    for (const QString &word : blocks.split(u' ', Qt::SkipEmptyParts)) {
        if (word == QStringLiteral("|")) {
            // A stop of the audio only calls Restart. No block is fed for it.
            silence.Restart();
            continue;
        }
        const QString block = word.section(u'*', 0, 0);
        // "0.001@-60*1999" gives the block "0.001@-60" fed 1999 times. A word without "*" is fed
        // once.
        const int times = word.contains(u'*') ? word.section(u'*', 1).toInt() : 1;
        const double length = block.section(u'@', 0, 0).toDouble();
        QList<double> peaks;
        // One peak per signal, separated by "/". The word "-inf" maps to negative infinity,
        // digital silence.
        for (const QString &peak : block.section(u'@', 1).split(u'/'))
            peaks.append(peak == QStringLiteral("-inf") ? -std::numeric_limits<double>::infinity()
                                                        : peak.toDouble());
        for (int i = 0; i < times; ++i) {
            // Each event prints its start and time with up to six significant digits. That absorbs
            // the error from adding 0.001 two thousand times, so the sum prints as 2.5.
            for (const TSilenceEvent &event : silence.Feed(at, at + length, peaks))
                told.append(QStringLiteral("%1 %2 %3")
                                .arg(event.Edge == TSilenceEdge::Began
                                         ? QStringLiteral("silence")
                                         : QStringLiteral("silence-end"))
                                .arg(event.Start, 0, 'g', 6)
                                .arg(event.Time, 0, 'g', 6));
            at += length;
        }
    }
    return told;
}

} // namespace

class tst_SilenceWatch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void edges_data();
    void edges();
};

void tst_SilenceWatch::edges_data()
{
    QTest::addColumn<QString>("blocks");
    // Every row runs with watch(2.0, -50.0).
    QTest::addColumn<QStringList>("told"); // for 2 s below -50 dBFS
    QTest::newRow("a millisecond short of the time")
        << u"0.5@-20 0.001@-60*1999 0.5@-20"_qs << QStringList{};
    // 0.5 s of sound, then 2000 blocks of 1 ms. The silence from 0.5 reaches 2 s at 2.5, which is
    // also when sound returns.
    QTest::newRow("exactly the time, in frames that add up to it")
        << u"0.5@-20 0.001@-60*2000 0.5@-20"_qs
        << QStringList{u"silence 0.5 2.5"_qs, u"silence-end 0.5 2.5"_qs};
    // The 1 s block runs from 2.0 to 3.0. The silence is told at 2.5, inside that block, and ends
    // at 3 when sound begins.
    QTest::newRow("told at the time, not at the end of its block")
        << u"0.5@-20 1.5@-60 1@-60 1@-20"_qs
        << QStringList{u"silence 0.5 2.5"_qs, u"silence-end 0.5 3"_qs};
    QTest::newRow("told once however long") << u"0.25@-60*40"_qs << QStringList{u"silence 0 2"_qs};
    // The click ends at 1.52, so the quiet restarts there. It reaches 2 s at 3.52, exactly where
    // the last block ends.
    QTest::newRow("a click shorter than a block begins it again")
        << u"1.5@-60 0.02@-10 1.5@-60 0.5@-60"_qs << QStringList{u"silence 1.52 3.52"_qs};
    // Each quiet stretch lasts only 0.5 s, far short of 2 s.
    QTest::newRow("quiet moments within sound are no silence")
        << u"0.5@-60 0.1@-20 0.5@-60 0.1@-20 0.5@-60 0.1@-20 0.5@-60"_qs << QStringList{};
    QTest::newRow("exactly at the level is sound") << u"3@-50"_qs << QStringList{};
    QTest::newRow("just below the level") << u"3@-50.01"_qs << QStringList{u"silence 0 2"_qs};
    QTest::newRow("digital silence") << u"3@-inf"_qs << QStringList{u"silence 0 2"_qs};
    QTest::newRow("one signal with sound is sound") << u"3@-60/-20/-inf"_qs << QStringList{};
    QTest::newRow("every signal quiet") << u"3@-60/-70/-inf"_qs << QStringList{u"silence 0 2"_qs};
    // The first silence ends at 2, when the 0.1 s of sound begins. A new one runs from 2.1 and is
    // told at 4.1, the end of the last block.
    QTest::newRow("sound returns, silence again")
        << u"2@-60 0.1@-20 2@-60"_qs
        << QStringList{u"silence 0 2"_qs, u"silence-end 0 2"_qs, u"silence 2.1 4.1"_qs};
    QTest::newRow("silence at the end is told, with no end")
        << u"0.5@-20 2.5@-60"_qs << QStringList{u"silence 0.5 2.5"_qs};
    QTest::newRow("a quiet end shorter than the time is not told")
        << u"0.5@-20 1.5@-60"_qs << QStringList{};
    // 1.5 s plus 1.5 s of quiet would reach 2 s, but the Restart between them starts the count
    // over.
    QTest::newRow("a stop of the audio forgets the quiet before it")
        << u"1.5@-60 | 1.5@-60"_qs << QStringList{};
    QTest::newRow("a silence told before a stop gets no end after it")
        << u"2.5@-60 | 1@-20"_qs << QStringList{u"silence 0 2"_qs};
}

// The exact edges of dead air: how long, how quiet, and what ends it.
void tst_SilenceWatch::edges()
{
    QFETCH(QString, blocks);
    QFETCH(QStringList, told);
    QCOMPARE(watch(2.0, -50.0, blocks), told);
}

QTEST_GUILESS_MAIN(tst_SilenceWatch)
#include "tst_SilenceWatch.moc"
