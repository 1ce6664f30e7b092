// SPDX-License-Identifier: MIT
#include "SymbolTracker.h"

#include <QtTest>

namespace {

const QList<QByteArray> Codes = {"1", "2", "Z"};

// One token a step: "-" no key, "2" key 2 at -10 dBFS, "2@-30" both tones at -30, "2@-20/-24"
// the low tone at -20 and the high one at -24.
struct TStepToken {
    int Key = -1;
    TToneLevels Levels{-10.0, -10.0};
};

TStepToken parseToken(const QString &token)
{
    TStepToken parsed;
    if (token == QStringLiteral("-"))
        return parsed;
    const QStringList parts = token.split(u'@');
    parsed.Key = static_cast<int>(Codes.indexOf(parts[0].toLatin1()));
    if (parts.size() > 1) {
        const QStringList levels = parts[1].split(u'/');
        parsed.Levels.LowDbfs = levels[0].toDouble();
        parsed.Levels.HighDbfs = levels.value(1, levels[0]).toDouble();
    }
    return parsed;
}

// "0..6:1,2" for a burst from step 0, closed in step 6, of symbols 1 and 2; with the levels of
// its weakest symbol when asked: "0..6:1,2@-18/-20".
QString described(const TBurst &burst, bool withLevels)
{
    QString text = QStringLiteral("%1..%2:%3")
                       .arg(burst.Start)
                       .arg(burst.Close)
                       .arg(QString::fromLatin1(burst.Symbols.join(',')));
    if (withLevels)
        text += QStringLiteral("@%1/%2").arg(burst.Levels.LowDbfs).arg(burst.Levels.HighDbfs);
    return text;
}

} // namespace

class TstSymbolTracker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void bursts_data();
    void bursts();
    void openSince();
};

void TstSymbolTracker::bursts_data()
{
    QTest::addColumn<int>("relax");
    QTest::addColumn<int>("wait");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QStringList>("expected"); // levels are compared where a row gives them

    // Relax steps of pulse: a symbol once its key has been there Relax - 1 steps, at least one.
    QTest::newRow("Relax 3: one step is no symbol") << 3 << 6 << "- 1 - 1 -" << QStringList{};
    QTest::newRow("Relax 3: two steps are one")
        << 3 << 6 << "- 1 1 - - - - - - -" << QStringList{QStringLiteral("1..7:1")};
    QTest::newRow("Relax 2: one step is enough")
        << 2 << 6 << "1 - - - - - - - -" << QStringList{QStringLiteral("0..6:1")};
    QTest::newRow("Relax 1: one step is enough")
        << 1 << 6 << "1 - - - - - - - -" << QStringList{QStringLiteral("0..6:1")};
    QTest::newRow("Relax 4: a change of key starts counting again")
        << 4 << 6 << "1 1 2 2 2 - - - - - - - -" << QStringList{QStringLiteral("2..8:2")};

    // A key held on is one symbol; the same symbol again needs a step without it.
    QTest::newRow("held on: one symbol")
        << 2 << 8 << "1 1 1 1 1 1 - - - - - -" << QStringList{QStringLiteral("0..8:1")};
    QTest::newRow("repeated after a gap: two")
        << 2 << 8 << "1 1 - 1 1 - - - - - - - -" << QStringList{QStringLiteral("0..11:1,1")};
    QTest::newRow("another key without a gap: two")
        << 2 << 8 << "1 1 2 2 - - - - - - - - -" << QStringList{QStringLiteral("0..10:1,2")};
    QTest::newRow("held beyond Wait: one symbol, one burst")
        << 2 << 3 << "1 1 1 1 1 1 1 1 - - - - 2 - - - -"
        << QStringList{QStringLiteral("0..3:1"), QStringLiteral("12..15:2")};

    // A burst ends once no symbol has started within Wait steps of the last one's start.
    QTest::newRow("a symbol Wait steps later: same burst")
        << 2 << 4 << "1 - - - 2 - - - - -" << QStringList{QStringLiteral("0..8:1,2")};
    QTest::newRow("one step later: a new burst")
        << 2 << 4 << "1 - - - - 2 - - - - -"
        << QStringList{QStringLiteral("0..4:1"), QStringLiteral("5..9:2")};
    QTest::newRow("a key that may still become a symbol keeps the burst open")
        << 3 << 4 << "1 1 - - 2 2 - - - - - -" << QStringList{QStringLiteral("0..8:1,2")};
    QTest::newRow("the end of the signal closes an open burst")
        << 2 << 8 << "1 - 2 Z" << QStringList{QStringLiteral("0..4:1,2,Z")};

    // The threshold (-35 dBFS) needs one loud step of the symbol; the tracker gets what the
    // frame analysis let through, up to 10 dB quieter.
    QTest::newRow("both tones below the threshold: none")
        << 3 << 6 << "1@-40 1@-40 1@-40 - - - - - - -" << QStringList{};
    QTest::newRow("one loud step is enough, the run's start counts")
        << 3 << 6 << "1@-40 1@-40 1@-30 - - - - - - -" << QStringList{QStringLiteral("0..6:1")};

    // Of each symbol its loudest step, and of those the quietest, tone by tone.
    QTest::newRow("levels of the weakest symbol")
        << 2 << 6 << "1@-20/-25 1@-12/-14 - 2@-18/-11 2@-30 - - - - - - -"
        << QStringList{QStringLiteral("0..9:1,2@-18/-14")};
}

void TstSymbolTracker::bursts()
{
    QFETCH(int, relax);
    QFETCH(int, wait);
    QFETCH(QString, steps);
    QFETCH(QStringList, expected);
    const bool withLevels = !expected.isEmpty() && expected.first().contains(u'@');
    TSymbolTracker tracker(Codes, relax, wait, -35.0);
    QList<TBurst> ended;
    std::int64_t step = 0;
    for (const QString &token : steps.split(u' ')) {
        const TStepToken reading = parseToken(token);
        tracker.Step(step++, reading.Key, reading.Levels, ended);
    }
    tracker.Finish(step, ended);
    QStringList found;
    for (const TBurst &burst : std::as_const(ended))
        found.append(described(burst, withLevels));
    QCOMPARE(found, expected);
}

// What may still become a burst holds back the detections of the other signals.
void TstSymbolTracker::openSince()
{
    TSymbolTracker tracker(Codes, 3, 4, -35.0);
    QList<TBurst> ended;
    QCOMPARE(tracker.OpenSince(), std::nullopt);
    tracker.Step(0, -1, {}, ended);
    tracker.Step(1, 0, {-10.0, -10.0}, ended); // may become a symbol
    QCOMPARE(tracker.OpenSince(), std::optional<std::int64_t>(1));
    tracker.Step(2, 0, {-10.0, -10.0}, ended); // is one: the burst is open since its start
    tracker.Step(3, -1, {}, ended);
    QCOMPARE(tracker.OpenSince(), std::optional<std::int64_t>(1));
    for (std::int64_t step = 4; step <= 5; ++step)
        tracker.Step(step, -1, {}, ended);
    QCOMPARE(ended.size(), 1);
    QCOMPARE(tracker.OpenSince(), std::nullopt);
}

QTEST_APPLESS_MAIN(TstSymbolTracker)
#include "tst_SymbolTracker.moc"
