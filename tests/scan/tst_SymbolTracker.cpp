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

class tst_SymbolTracker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void bursts_data();
    void bursts();
    void openSince();
    void readings_data();
    void readings();
};

void tst_SymbolTracker::bursts_data()
{
    QTest::addColumn<int>("relax");
    QTest::addColumn<int>("wait");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QStringList>("expected"); // levels are compared where a row gives them

    // Relax steps of pulse: a symbol once its key has been there Relax - 1 steps, at least one.
    QTest::newRow("Relax 3: one step is no symbol") << 3 << 6 << "- 1 - 1 -" << QStringList{};
    QTest::newRow("Relax 3: two steps are one")
        << 3 << 6 << "- 1 1 - - - - - - - - - - -" << QStringList{QStringLiteral("1..11:1")};
    QTest::newRow("Relax 2: one step is enough")
        << 2 << 6 << "1 - - - - - - - - - - - -" << QStringList{QStringLiteral("0..9:1")};
    QTest::newRow("Relax 1: one step is enough")
        << 1 << 6 << "1 - - - - - - - - - - - -" << QStringList{QStringLiteral("0..9:1")};
    QTest::newRow("Relax 4: a change of key starts counting again")
        << 4 << 6 << "1 1 2 2 2 - - - - - - - - - - - -" << QStringList{QStringLiteral("2..13:2")};

    // A key held on is one symbol; the same symbol again needs a step without it.
    QTest::newRow("held on: one symbol")
        << 2 << 8 << "1 1 1 1 1 1 - - - - - - - - - -" << QStringList{QStringLiteral("0..14:1")};
    QTest::newRow("repeated after a gap: two") << 2 << 8 << "1 1 - 1 1 - - - - - - - - - - - -"
                                               << QStringList{QStringLiteral("0..13:1,1")};
    QTest::newRow("another key without a gap: two") << 2 << 8 << "1 1 2 2 - - - - - - - - - - - - -"
                                                    << QStringList{QStringLiteral("0..12:1,2")};
    QTest::newRow("held beyond Wait: one symbol, one burst")
        << 2 << 3 << "1 1 1 1 1 1 1 1 - - - - 2 - - - - - - - - - -"
        << QStringList{QStringLiteral("0..12:1"), QStringLiteral("12..21:2")};

    // A burst ends once no symbol has started within Wait steps of the last one's start, and no
    // sooner than nine steps after the last one's last step: a symbol waits for the steps after
    // it, which tell a note that shows its key as hints around it from a cue (NoteAround).
    QTest::newRow("a symbol Wait steps later: same burst")
        << 2 << 4 << "1 - - - 2 - - - - - - - - -" << QStringList{QStringLiteral("0..13:1,2")};
    QTest::newRow("one step later: a new burst")
        << 2 << 4 << "1 - - - - 2 - - - - - - - - -"
        << QStringList{QStringLiteral("0..6:1"), QStringLiteral("5..14:2")};
    QTest::newRow("a key that may still become a symbol keeps the burst open")
        << 3 << 4 << "1 1 - - 2 2 - - - - - - - - - -" << QStringList{QStringLiteral("0..14:1,2")};
    QTest::newRow("the end of the signal closes an open burst")
        << 2 << 8 << "1 - 2 Z" << QStringList{QStringLiteral("0..4:1,2,Z")};

    // The threshold (-35 dBFS) needs one loud step of the symbol; the tracker gets what the
    // frame analysis let through, up to 10 dB quieter.
    QTest::newRow("both tones below the threshold: none")
        << 3 << 6 << "1@-40 1@-40 1@-40 - - - - - - -" << QStringList{};
    QTest::newRow("one loud step is enough, the run's start counts")
        << 3 << 6 << "1@-40 1@-40 1@-30 - - - - - - - - - - -"
        << QStringList{QStringLiteral("0..11:1")};

    // Of each symbol its loudest step, and of those the quietest, tone by tone.
    QTest::newRow("levels of the weakest symbol")
        << 2 << 6 << "1@-20/-25 1@-12/-14 - 2@-18/-11 2@-30 - - - - - - - - - - -"
        << QStringList{QStringLiteral("0..13:1,2@-18/-14")};
}

void tst_SymbolTracker::bursts()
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
void tst_SymbolTracker::openSince()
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
    for (std::int64_t step = 4; step <= 11; ++step)
        tracker.Step(step, -1, {}, ended);
    QCOMPARE(ended.size(), 1);
    QCOMPARE(tracker.OpenSince(), std::nullopt);
}

void tst_SymbolTracker::readings_data()
{
    QTest::addColumn<int>("relax");
    // One token a step: "-" nothing; "1:697/1209" key 1 with its tones' frequencies through
    // the whole step of a clean band; ":0.8" adds how much of the step it fills, ":0.8:0.6" also
    // the pair's share of the band; a key of "x" is a clean pair outside every key's windows,
    // "~1" a step of key 1 by the lenient rule, "k1" one by the key rule only, "?1" a hint of
    // it, "p1" a hint of it refused as two partials of one voice, which keeps its fill, "r1" a
    // hint refused for another key's tone beside it (KeyRival), "h1" a step of the held-key rule
    // whose own analysis showed the key as a hint, "H1" one whose own analysis showed no key.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<int>("symbols");
    // The first rule the tracker names for a run that became no symbol, or for a step that did
    // not continue its run; empty where none did.
    QTest::addColumn<QString>("refusal");

    // A pulse of two steps fills one of them nearly whole, wherever it falls.
    QTest::newRow("Relax 2: a step filled whole")
        << 2 << "- 1:697/1209 - - - - - - - -" << 1 << QStringLiteral("");
    QTest::newRow("Relax 2: a step filled to 0.85 in a clean band")
        << 2 << "- 1:697/1209:0.85 - - - - - - - -" << 0 << QStringLiteral("PulseFill");
    QTest::newRow("Relax 2: two steps filled to 0.8 each")
        << 2 << "- 1:697/1209:0.8 1:697/1209:0.8 - - - - - - - - -" << 1 << QStringLiteral("");
    QTest::newRow("Relax 2: two steps filled to 0.85 and 0.6")
        << 2 << "- 1:697/1209:0.85 1:697/1209:0.6 - - - - - - - - -" << 0
        << QStringLiteral("PulseFill");
    QTest::newRow("Relax 2: noise takes from the fill, not from the pulse")
        << 2 << "- 1:697/1209:0.65:0.7 - - - - - - - -" << 1 << QStringLiteral("");
    QTest::newRow("Relax 1: a pulse shorter than a step")
        << 1 << "- 1:697/1209:0.6 - - - - - - - -" << 1 << QStringLiteral("");

    // In strong noise a lenient step needs one step more, which a hint may be, before or after.
    QTest::newRow("a lenient step alone")
        << 2 << "- ~1:697/1209:0.8:0.6 - - - - - - - -" << 0 << QStringLiteral("LenientShort");
    QTest::newRow("a hint, then a lenient step")
        << 2 << "- ?1:705/1199 ~1:697/1209:0.8:0.6 - - - - - - - -" << 1 << QStringLiteral("");
    QTest::newRow("a lenient step, then a hint")
        << 2 << "- ~1:697/1209:0.8:0.6 ?1:705/1199 - - - - - - - -" << 1 << QStringLiteral("");
    QTest::newRow("a lenient step the tone fills in part, estimated 33 Hz off the next")
        << 2 << "- ~1:672/1209:0.55:0.7 ~1:705/1209:0.9:0.6 - - - - - - - -" << 1
        << QStringLiteral("");
    // The key rule's steps take no hint that another key's tone refused as their extra step.
    QTest::newRow("a key rule's step, then a hint beside another key's tone")
        << 2 << "- k1:697/1209:0.8:0.6 r1:699/1211 - - - - - - - -" << 0
        << QStringLiteral("KeysShort");
    QTest::newRow("a key rule's step, then a hint")
        << 2 << "- k1:697/1209:0.8:0.6 ?1:699/1211 - - - - - - - -" << 1 << QStringLiteral("");
    QTest::newRow("two steps of the key rule")
        << 2 << "- k1:697/1209:0.8:0.6 k1:699/1211:0.8:0.6 r1:699/1211 - - - - - - -" << 1
        << QStringLiteral("");
    QTest::newRow("a lenient step, then a hint beside another key's tone")
        << 2 << "- ~1:697/1209:0.8:0.6 r1:699/1211 - - - - - - - -" << 1 << QStringLiteral("");
    // The held-key rule heard the pair over two windows longer than a step, through the whole of
    // each: its step alone is long enough for Relax 2, and fills the pulse that a step of the
    // other rules filled in part.
    QTest::newRow("a step of the held-key rule alone")
        << 2 << "- h1:697/1209 - - - - - - - -" << 1 << QStringLiteral("");
    QTest::newRow("Relax 3: one step of the held-key rule")
        << 3 << "- h1:697/1209 - - - - - - - -" << 0 << QStringLiteral("TooShort");
    QTest::newRow("a held step after a strict step filled to 0.85")
        << 2 << "- 1:697/1209:0.85 h1:697/1209 - - - - - - - -" << 1 << QStringLiteral("");
    // Its windows reach back into the pulse before: in the pause after a pulse that counted, they
    // may still hold it, and must not join the next pulse of the same key to it.
    QTest::newRow("a held step in the pause between two pulses of a key")
        << 2 << "- 1:697/1209 H1:697/1209 1:697/1209 - - - - - - - -" << 2
        << QStringLiteral("HeldOver");
    QTest::newRow("a held step where the pulse still shows")
        << 2 << "- 1:697/1209 h1:697/1209 1:697/1209 - - - - - - - -" << 1 << QStringLiteral("");
    QTest::newRow("a held step below the threshold")
        << 2 << "- h1:697/1209@-40 - - - - - - - -" << 0 << QStringLiteral("BelowThreshold");
    QTest::newRow("a hint far from the lenient step")
        << 2 << "- ?1:740/1199 ~1:697/1209:0.8:0.6 - - - - - - - -" << 0
        << QStringLiteral("NotSteady");

    // Both tones moving by the same part of their frequency: two sines sweeping at a fixed
    // interval. A held pair does not, though noise moves its estimates.
    QTest::newRow("a pair held") << 2
                                 << "- 1:697.3/1209.2 1:697.1/1209.5 1:697.2/1209.3 - - - - - - - -"
                                 << 1 << QStringLiteral("");
    QTest::newRow("both tones 0.3 % up a step")
        << 2 << "- 1:697/1209 1:699.1/1212.6 - - - - - - - -" << 0 << QStringLiteral("Gliding");
    QTest::newRow("both tones 0.1 % up a step, for three steps")
        << 2 << "- 1:697/1209 1:697.7/1210.2 1:698.4/1211.4 1:699.1/1212.6 - - - - - - -" << 0
        << QStringLiteral("Drifting");
    QTest::newRow("the low tone 2 Hz up, the high one 1 Hz")
        << 2 << "- 1:697/1209 1:699/1210 - - - - - - - -" << 1 << QStringLiteral("");
    QTest::newRow("both tones 0.3 % up in noise 10 dB below the tones")
        << 2 << "- 1:697/1209:1:0.95 1:699.1/1212.6:1:0.95 - - - - - - - -" << 1
        << QStringLiteral("");

    // A clean pair just outside the windows in the step next to a key's: a sweep gliding in or
    // out.
    QTest::newRow("a pair gliding into the windows")
        << 2 << "- x:667/1157 1:697/1209 - - - - - - - -" << 0 << QStringLiteral("Gliding");
    QTest::newRow("a pair gliding out of the windows")
        << 2 << "- 1:697/1209 x:727/1261 - - - - - - - -" << 0 << QStringLiteral("Gliding");
    QTest::newRow("a pair sweeping slowly at its interval out of the windows")
        << 2 << "- x:701/1215.9 1:697/1209 x:693/1202.1 - - - - - - - -" << 0
        << QStringLiteral("Gliding");
    // A voice's partials, refused in a key's windows, still show it gliding on.
    QTest::newRow("a voice's partials in noise gliding on from a key's pair")
        << 2 << "- 1:697/1209 p2:740/1275:1:0.6 - - - - - - - -" << 0 << QStringLiteral("Gliding");
    QTest::newRow("another key's pair next to it")
        << 2 << "- x:770/1336 1:697/1209 - - - - - - - -" << 1 << QStringLiteral("");

    // The other conditions of a symbol, each where it first fails.
    QTest::newRow("Relax 3: one step")
        << 3 << "- 1:697/1209 - - - - - - - -" << 0 << QStringLiteral("TooShort");
    QTest::newRow("below the threshold")
        << 2 << "- 1:697/1209@-40 - - - - - - - -" << 0 << QStringLiteral("BelowThreshold");
    // A note of the music shows as hints of a key for a while before it stands out for a step.
    QTest::newRow("hints before a lenient step: a note")
        << 2
        << "- ?1:697/1209 ?1:697/1209 ?1:697/1209 - - - ?1:697/1209 ~1:697/1209:0.8:0.6 - - - - - "
           "- -"
        << 0 << QStringLiteral("HeldNote");
    QTest::newRow("two hints a while before a lenient step")
        << 2 << "- ?1:697/1209 ?1:697/1209 - - - - ?1:697/1209 ~1:697/1209:0.8:0.6 - - - - - - -"
        << 1 << QStringLiteral("");
    // Nor does a cue's tone show as hints of its key around it, but at its own edges: a symbol
    // of any rule with hints of its key in three of the eight steps before and after it, the
    // steps right beside it and those beside another pulse of the key aside, is a note.
    QTest::newRow("hints before a strict step: a note")
        << 2
        << "- ?1:697/1209 ?1:697/1209 ?1:697/1209 - - - ?1:697/1209 1:697/1209 - - - - - - - - - "
           "-"
        << 0 << QStringLiteral("NoteAround");
    QTest::newRow("a hint before a strict step and two after it: a note")
        << 2
        << "- - ?1:697/1209 - - 1:697/1209 ?1:697/1209 - ?1:697/1209 - - - ?1:697/1209 - - - - "
           "- -"
        << 0 << QStringLiteral("NoteAround");
    QTest::newRow("a hint before a strict step and one after it")
        << 2 << "- - ?1:697/1209 - - 1:697/1209 ?1:697/1209 - ?1:697/1209 - - - - - - - - - -" << 1
        << QStringLiteral("");
    QTest::newRow("hints beside the key's other pulses")
        << 2
        << "- ?1:697/1209 1:697/1209 ?1:697/1209 - ?1:697/1209 1:697/1209 ?1:697/1209 - "
           "?1:697/1209 1:697/1209 ?1:697/1209 - - - - - - - - - - -"
        << 3 << QStringLiteral("");
    QTest::newRow("the same tones as hints just outside the windows: a note")
        << 2 << "- - ?x:680/1195 ?x:681/1196 - - 1:697/1209 - ?x:682/1195 - - - - - - - - - - -"
        << 0 << QStringLiteral("NoteAround");
    QTest::newRow("tones 30 Hz off as hints around a strict step")
        << 2 << "- - ?x:667/1180 ?x:667/1180 - - 1:697/1209 - ?x:667/1180 - - - - - - - - - - -"
        << 1 << QStringLiteral("");
    QTest::newRow("hints of another key around a strict step")
        << 2
        << "- ?2:770/1336 ?2:770/1336 ?2:770/1336 - - - 1:697/1209 - ?2:770/1336 - - - - - - - - "
           "- -"
        << 1 << QStringLiteral("");
    QTest::newRow("one tone at the threshold")
        << 2 << "- 1:697/1209@-35 - - - - - - - -" << 1 << QStringLiteral("");
}

// Steps as the frame analysis reads them, with the tones' frequencies and how clean they are.
void tst_SymbolTracker::readings()
{
    QFETCH(int, relax);
    QFETCH(QString, steps);
    QFETCH(int, symbols);
    QFETCH(QString, refusal);
    TSymbolTracker tracker(Codes, relax, 6, -35.0);
    QString named;
    QList<TBurst> ended;
    std::int64_t step = 0;
    for (const QString &token : steps.split(u' ')) {
        TFrameReading reading;
        if (token != QStringLiteral("-")) {
            QString text = token;
            const bool partials = text.startsWith(u'p');
            const bool keyRival = text.startsWith(u'r');
            reading.ByKeys = text.startsWith(u'k');
            reading.Held = text.startsWith(u'h') || text.startsWith(u'H');
            reading.Lenient = text.startsWith(u'~') || partials || reading.ByKeys || reading.Held;
            reading.Hint = text.startsWith(u'?') || partials || keyRival;
            if (reading.Lenient || reading.Hint)
                text.remove(0, 1);
            if (partials)
                reading.Refusal = TStepRefusal::Partials;
            if (keyRival)
                reading.Refusal = TStepRefusal::KeyRival;
            const QStringList levelled = text.split(u'@');
            text = levelled[0];
            const QStringList parts = text.split(u':');
            const QStringList hz = parts[1].split(u'/');
            reading.Key = parts[0] == QStringLiteral("x")
                              ? -1
                              : static_cast<int>(Codes.indexOf(parts[0].toLatin1()));
            reading.StepKey = token.startsWith(u'H') ? -1 : reading.Key;
            const double level = levelled.value(1, QStringLiteral("-10")).toDouble();
            reading.Levels = reading.Hint ? TToneLevels{} : TToneLevels{level, level};
            reading.LowHz = hz[0].toDouble();
            reading.HighHz = hz[1].toDouble();
            reading.Fill =
                reading.Hint && !partials ? 0.0 : parts.value(2, QStringLiteral("1")).toDouble();
            reading.Share = parts.value(3, QStringLiteral("1")).toDouble();
            reading.CleanFill = reading.Hint ? 0.0 : reading.Fill / reading.Share;
            reading.Clean = !reading.Hint && reading.Share >= 0.75;
        }
        tracker.Step(step++, reading, ended);
        const TTrackerVerdict &verdict = tracker.Verdict();
        for (const TRunRefusal why : {verdict.StepRefusal, verdict.RunRefusal}) {
            if (named.isEmpty() && why != TRunRefusal::None)
                named = QString::fromLatin1(RunRefusalName(why));
        }
    }
    tracker.Finish(step, ended);
    int found = 0;
    for (const TBurst &burst : std::as_const(ended))
        found += static_cast<int>(burst.Symbols.size());
    QCOMPARE(found, symbols);
    QCOMPARE(named, refusal);
}

QTEST_APPLESS_MAIN(tst_SymbolTracker)
#include "tst_SymbolTracker.moc"
