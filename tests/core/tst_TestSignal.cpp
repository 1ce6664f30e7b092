// SPDX-License-Identifier: MIT
#include "Cp1251.h"
#include "Preparation.h"
#include "ScriptFormat.h"
#include "TestSignal.h"
#include "WavReading.h"

#include <QtTest>

#include <cmath>
#include <optional>

namespace {

// The low and high frequency in Hz of one keypad key.
struct TTonePair {
    int Low = 0;
    int High = 0;
};

// The keypad as a user knows it, independent of the core's key table.
std::optional<TTonePair> keypadTones(QChar c)
{
    static const QString pad = QStringLiteral("123A456B789C*0#D");
    static const int lows[] = {697, 770, 852, 941};
    static const int highs[] = {1209, 1336, 1477, 1633};
    const qsizetype i = pad.indexOf(c);
    if (i < 0)
        return std::nullopt;
    // The index picks the row with i / 4 and the column with i % 4; for example '#' at index 14
    // gives 941 and 1477. Characters outside the pad, including Z, N and lower case, give nullopt.
    return TTonePair{lows[i / 4], highs[i % 4]};
}

// The eight keypad frequencies. Each pulse is probed at every one of them to show that only its
// own two tones sound.
const int AllTones[] = {697, 770, 852, 941, 1209, 1336, 1477, 1633};

// Rows as a user types them, "NAME<tab>COMMAND", one per grid row.
TScriptState prepared(const QStringList &rows, int pulseMs, int pauseMs)
{
    // The grid is value-initialised, so rows not given stay empty. value() turns a missing
    // tab-separated part into an empty string before the CP1251 conversion.
    TGridRows grid{};
    for (int r = 0; r < rows.size(); ++r) {
        const QStringList parts = rows[r].split(u'\t');
        grid[r].Name = ToCp1251(parts.value(0));
        grid[r].Command = ToCp1251(parts.value(1));
    }
    TScriptState state;
    FillToneKeyTable(state.Keys);
    state.Delta = 30;
    // Delta is set before PrepareScript, which receives the same pulse and pause lengths the
    // signal settings use later.
    PrepareScript(grid, pulseMs, pauseMs, state);
    return state;
}

// What each sample should sound like: a row sounds when it has a name and at least one key;
// the script keeps at most 32 symbols of a command.
QVector<QVector<TTonePair>> expectedSamples(const QStringList &rows)
{
    // Silent rows are dropped here rather than kept as empty entries, so a position in the result
    // is not a grid row index.
    QVector<QVector<TTonePair>> samples;
    for (const QString &row : rows) {
        const QStringList parts = row.split(u'\t');
        QVector<TTonePair> pairs;
        for (QChar c : parts.value(1)) {
            // The cap counts collected tones only: characters that are not keypad keys are skipped
            // and do not count towards the 32.
            if (const auto pair = keypadTones(c); pair && pairs.size() < 32)
                pairs.append(*pair);
        }
        if (!parts.value(0).trimmed().isEmpty() && !pairs.isEmpty())
            samples.append(pairs);
    }
    return samples;
}

qint64 frames(int ms, int rate)
{
    // Rounds to the nearest frame: 23 ms at 11025 Hz is 253.575 and becomes 254.
    return std::llround(double(ms) * rate / 1000.0);
}

// The starting second is the closing silence; each sounding sample then adds a one-second lead, n
// pulses and n-1 pauses. Each part is rounded before it is multiplied, so three 47 ms pulses at
// 11025 Hz are 3 * 518 = 1554 frames, not round(1554.525) = 1555.
qint64 expectedFrames(const QStringList &rows, int rate, int pulseMs, int pauseMs)
{
    qint64 total = frames(1000, rate);
    for (const auto &sample : expectedSamples(rows)) {
        const qint64 n = sample.size();
        total += frames(1000, rate) + n * frames(pulseMs, rate) + (n - 1) * frames(pauseMs, rate);
    }
    return total;
}

// Amplitude of the component at `freq` (Goertzel filter over a Hann-windowed stretch); for a
// steady sine of peak A it returns A.
double toneAmplitude(const QVector<std::int16_t> &x, qint64 from, qint64 count, double freq,
                     int rate)
{
    // Goertzel recurrence at normalised angular frequency w, with each input sample weighted by a
    // Hann window as it is fed in.
    const double w = 2.0 * M_PI * freq / rate;
    const double coeff = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0, windowSum = 0;
    for (qint64 n = 0; n < count; ++n) {
        const double hann = 0.5 - 0.5 * std::cos(2.0 * M_PI * n / (count - 1));
        windowSum += hann;
        const double s0 = hann * x[from + n] + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    // For a sine of peak A the recurrence's magnitude is A times the window sum over two, hence
    // the factor 2. The power is clamped at zero because rounding can push it slightly negative.
    return 2.0 * std::sqrt(std::max(power, 0.0)) / windowSum;
}

bool allZero(const QVector<std::int16_t> &x, qint64 from, qint64 count)
{
    // An empty range returns true.
    for (qint64 i = from; i < from + count; ++i) {
        if (x[i] != 0)
            return false;
    }
    return true;
}

} // namespace

class tst_TestSignal : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void header_data();
    void header();
    void content_data();
    void content();
    void writesTheFileItRenders();
    void samplePcmIsItsPartOfTheSignal_data();
    void samplePcmIsItsPartOfTheSignal();
};

void tst_TestSignal::header_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("pulse");
    QTest::addColumn<int>("pause");

    QTest::newRow("defaults") << QStringList{QStringLiteral("Test\t12*")} << 44100 << 40 << 40;
    QTest::newRow("lowest rate, shortest lengths")
        << QStringList{QStringLiteral("a\t1")} << 8000 << 20 << 20;
    QTest::newRow("highest rate") << QStringList{QStringLiteral("a\t#D0")} << 192000 << 200 << 200;
    // 23 ms at 11025 Hz is 253.575 frames and 47 ms is 518.175: both parts round on their own.
    QTest::newRow("fractional frames")
        << QStringList{QStringLiteral("a\t123"), QStringLiteral("b\t45")} << 11025 << 47 << 23;
    // Only "x" and "z" sound: the empty row, the nameless "\t99" and the keyless "abc" are
    // dropped. At 22050 Hz with 60 ms pulses of 1323 frames that gives 22050 + 2 * (22050 + 1323)
    // = 68796 frames.
    QTest::newRow("free and dropped rows")
        << QStringList{QString(), QStringLiteral("\t99"), QStringLiteral("x\t7"),
                       QStringLiteral("y\tabc"), QStringLiteral("z\t8")}
        << 22050 << 60 << 30;
    // Forty fives are cut to 32 pulses. At 8000 Hz, pulses and pauses are 320 frames each, so the
    // sample is 8000 + 63 * 320 = 28160 frames and the file is 36160 frames.
    QTest::newRow("command cut to 32 symbols")
        << QStringList{QStringLiteral("long\t") + QString(40, u'5')} << 8000 << 40 << 40;
}

void tst_TestSignal::header()
{
    QFETCH(QStringList, rows);
    QFETCH(int, rate);
    QFETCH(int, pulse);
    QFETCH(int, pause);

    const TScriptState state = prepared(rows, pulse, pause);
    TTestSignalSettings settings;
    settings.SampleRate = rate;
    settings.PulseMs = pulse;
    settings.PauseMs = pause;
    const QByteArray bytes = TestSignalWavBytes(state, settings);
    const TWavContents wav = ReadWav(bytes);
    QVERIFY2(wav.Problem.isEmpty(), wav.Problem.constData());

    const qint64 expected = expectedFrames(rows, rate, pulse, pause);
    // The library's own count must equal the independent sum. With 4 bytes per frame (two 16-bit
    // channels) it also fixes ByteRate and DataSize below.
    QCOMPARE(TestSignalFrameCount(state, settings), expected);
    // Format tag 1 is uncompressed PCM in WAV.
    QCOMPARE(wav.Format, std::uint16_t(1));
    QCOMPARE(wav.Channels, std::uint16_t(2));
    QCOMPARE(wav.SampleRate, std::uint32_t(rate));
    QCOMPARE(wav.ByteRate, std::uint32_t(rate * 4));
    QCOMPARE(wav.BlockAlign, std::uint16_t(4));
    QCOMPARE(wav.BitsPerSample, std::uint16_t(16));
    QCOMPARE(qint64(wav.DataSize), expected * 4);
    // The plain 44-byte header: nothing but the samples follows it.
    QCOMPARE(qint64(bytes.size()), 44 + expected * 4);
}

void tst_TestSignal::content_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<TPhase>("phase");
    QTest::addColumn<int>("rate");
    QTest::addColumn<double>("level");
    QTest::addColumn<int>("pulse");
    QTest::addColumn<int>("pause");

    QTest::newRow("in-phase, defaults") << QStringList{QStringLiteral("Test\t12*")}
                                        << TPhase::InPhase << 44100 << -10.0 << 40 << 40;
    QTest::newRow("anti-phase, every key") << QStringList{QStringLiteral("all\t123A456B789C*0#D")}
                                           << TPhase::AntiPhase << 44100 << -10.0 << 60 << 40;
    QTest::newRow("loudest level, low rate")
        << QStringList{QStringLiteral("a\t14"), QString(), QStringLiteral("b\t#")}
        << TPhase::AntiPhase << 8000 << -6.1 << 40 << 20;
    // The empty middle row in the row above adds neither sound nor silence to the timeline.
    QTest::newRow("quiet, fractional frames")
        << QStringList{QStringLiteral("a\t9"), QStringLiteral("b\t0D")} << TPhase::InPhase << 11025
        << -30.0 << 47 << 23;
}

// Walks the expected timeline: silence exactly zero, every pulse holding its key's two tones
// at the requested peak and nothing else of the keypad, soft edges, and the right channel
// equal to the left (in-phase) or its exact negation (anti-phase).
void tst_TestSignal::content()
{
    QFETCH(QStringList, rows);
    QFETCH(TPhase, phase);
    QFETCH(int, rate);
    QFETCH(double, level);
    QFETCH(int, pulse);
    QFETCH(int, pause);

    TScriptState state = prepared(rows, pulse, pause);
    state.Phase = phase;
    TTestSignalSettings settings;
    settings.SampleRate = rate;
    settings.LevelDbfs = level;
    settings.PulseMs = pulse;
    settings.PauseMs = pause;
    const TWavContents wav = ReadWav(TestSignalWavBytes(state, settings));
    QVERIFY2(wav.Problem.isEmpty(), wav.Problem.constData());
    const QVector<std::int16_t> &left = wav.Left;
    QCOMPARE(qint64(left.size()), expectedFrames(rows, rate, pulse, pause));

    // Checks every frame, silence included; anti-phase must be the exact negation, not a rounded
    // one.
    for (qsizetype i = 0; i < left.size(); ++i) {
        const int expectedRight = phase == TPhase::AntiPhase ? -left[i] : left[i];
        if (wav.Right[i] != expectedRight)
            QFAIL(qPrintable(QStringLiteral("frame %1: left %2, right %3")
                                 .arg(i)
                                 .arg(left[i])
                                 .arg(wav.Right[i])));
    }

    // The per-tone peak in sample units: for -10 dBFS it is 32767 * 0.3162, about 10362.
    const double peak = 32767.0 * std::pow(10.0, level / 20.0);
    const qint64 lead = frames(1000, rate);
    const qint64 pulseFrames = frames(pulse, rate);
    const qint64 pauseFrames = frames(pause, rate);
    // The 2 ms fade at each end of a pulse is left out of the tone measurement. At 44100 Hz the
    // edge is 88 frames, so a 40 ms pulse of 1764 frames has a measured plateau of 1588 frames.
    const qint64 edge = frames(2, rate);
    qint64 at = 0;
    for (const auto &sample : expectedSamples(rows)) {
        for (qsizetype s = 0; s < sample.size(); ++s) {
            // The first pulse of a sample follows its one-second lead; each later pulse follows
            // one pause.
            const qint64 gap = s == 0 ? lead : pauseFrames;
            QVERIFY2(allZero(left, at, gap),
                     qPrintable(QStringLiteral("noise before %1").arg(at + gap)));
            at += gap;

            const TTonePair pair = sample[s];
            const QString where =
                QStringLiteral("pulse at frame %1 (%2+%3 Hz)").arg(at).arg(pair.Low).arg(pair.High);
            // The plateau between the edges carries both tones at the requested peak ...
            const qint64 from = at + edge;
            const qint64 count = pulseFrames - 2 * edge;
            // Wanted tones must lie within 3% of the peak; every other keypad tone must stay below
            // 10% of it.
            for (int tone : AllTones) {
                const double a = toneAmplitude(left, from, count, tone, rate);
                if (tone == pair.Low || tone == pair.High)
                    QVERIFY2(
                        std::abs(a - peak) < 0.03 * peak,
                        qPrintable(
                            where +
                            QStringLiteral(": %1 Hz at %2, wanted %3").arg(tone).arg(a).arg(peak)));
                else
                    QVERIFY2(
                        a < 0.1 * peak,
                        qPrintable(where + QStringLiteral(": stray %1 Hz at %2").arg(tone).arg(a)));
            }
            // ... never beyond their sum, and the edges fade in and out instead of clicking.
            for (qint64 i = 0; i < pulseFrames; ++i)
                QVERIFY2(std::abs(left[at + i]) <= 2 * peak + 1, qPrintable(where));
            // The outer quarter of each edge, 22 frames at 44100 Hz, must stay below 20% of the
            // two-tone maximum at both ends of the pulse.
            for (qint64 i = 0; i < edge / 4; ++i) {
                QVERIFY2(std::abs(left[at + i]) < 0.2 * 2 * peak, qPrintable(where));
                QVERIFY2(std::abs(left[at + pulseFrames - 1 - i]) < 0.2 * 2 * peak,
                         qPrintable(where));
            }
            at += pulseFrames;
        }
    }
    // After the last pulse exactly one second of frames remains.
    QCOMPARE(qint64(left.size()) - at, frames(1000, rate));
    QVERIFY2(allZero(left, at, left.size() - at), "noise in the closing silence");
}

// With default settings the file on disk must equal the rendered bytes.
void tst_TestSignal::writesTheFileItRenders()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const TScriptState state = prepared({QStringLiteral("a\t1")}, 40, 40);
    const TTestSignalSettings settings;
    const QString path = dir.filePath(QStringLiteral("signal.wav"));

    QCOMPARE(WriteTestSignalFile(state, settings, path).Outcome, TWriteOutcome::Written);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), TestSignalWavBytes(state, settings));

    const QString underFile = path + QStringLiteral("/child.wav");
    // A path below a regular file cannot be created, so the outcome is NotCreated and nothing
    // appears at that path.
    QCOMPARE(WriteTestSignalFile(state, settings, underFile).Outcome, TWriteOutcome::NotCreated);
    QVERIFY(!QFile::exists(underFile));
}

void tst_TestSignal::samplePcmIsItsPartOfTheSignal_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<TPhase>("phase");
    QTest::addColumn<int>("slot");
    QTest::addColumn<int>("symbols"); // 0: no sound at all

    // Slots are grid row indices, so the empty row 1 and the keyless row 3 keep their places.
    // "symbols" is the number of key pulses expected, for example three for "#D0".
    const QStringList rows{QStringLiteral("a\t12*"), QString(), QStringLiteral("b\t#D0"),
                           QStringLiteral("nameless\t"), QStringLiteral("c\t9")};
    QTest::newRow("first") << rows << TPhase::InPhase << 0 << 3;
    QTest::newRow("after an empty row") << rows << TPhase::InPhase << 2 << 3;
    QTest::newRow("anti-phase, last") << rows << TPhase::AntiPhase << 4 << 1;
    QTest::newRow("empty row") << rows << TPhase::InPhase << 1 << 0;
    QTest::newRow("name without keys") << rows << TPhase::InPhase << 3 << 0;
    // Slot 9 is inside the slot range but has no row; -1 and 10 fall outside the range. All three
    // give empty PCM.
    QTest::newRow("slot past the rows") << rows << TPhase::InPhase << 9 << 0;
    QTest::newRow("below the slots") << rows << TPhase::InPhase << -1 << 0;
    QTest::newRow("beyond the slots") << rows << TPhase::InPhase << 10 << 0;
}

// One sample's sound is the stretch of the whole signal that follows its lead silence, frame
// for frame, whatever comes before it.
void tst_TestSignal::samplePcmIsItsPartOfTheSignal()
{
    QFETCH(QStringList, rows);
    QFETCH(TPhase, phase);
    QFETCH(int, slot);
    QFETCH(int, symbols);

    TTestSignalSettings settings;
    settings.SampleRate = 22050;
    settings.PulseMs = 47;
    settings.PauseMs = 31;
    TScriptState state = prepared(rows, settings.PulseMs, settings.PauseMs);
    state.Phase = phase;
    const QByteArray pcm = TestSignalSamplePcm(state, slot, settings);
    if (symbols == 0) {
        QVERIFY(pcm.isEmpty());
        return;
    }
    const int rate = settings.SampleRate;
    // At 22050 Hz a 47 ms pulse is 1036 frames and a 31 ms pause is 684, so three symbols take 3 *
    // 1036 + 2 * 684 = 4476 frames, or 17904 bytes.
    const qint64 length =
        symbols * frames(settings.PulseMs, rate) + (symbols - 1) * frames(settings.PauseMs, rate);
    QCOMPARE(qint64(pcm.size()), length * 4);
    // Where it starts: after every sample of the rows above and its own lead silence.
    qint64 start = frames(1000, rate);
    for (const auto &above : expectedSamples(rows.mid(0, slot))) {
        const qint64 n = above.size();
        start += frames(1000, rate) + n * frames(settings.PulseMs, rate) +
                 (n - 1) * frames(settings.PauseMs, rate);
    }
    const QByteArray wav = TestSignalWavBytes(state, settings);
    const qsizetype dataStart = 44;
    // The data starts after the 44-byte header checked in header(), at 4 bytes per frame.
    QCOMPARE(pcm, wav.mid(dataStart + start * 4, pcm.size()));
    // Sound from its first frame's neighbourhood on: the slice is not silence.
    QVERIFY(pcm.count('\0') < pcm.size() / 2);
}

QTEST_GUILESS_MAIN(tst_TestSignal)
#include "tst_TestSignal.moc"
