// SPDX-License-Identifier: MIT
#include "Detector.h"
#include "FrameAnalysis.h"
#include "KeyHold.h"
#include "Preparation.h"
#include "RandomScripts.h"
#include "ScriptFormat.h"
#include "ScriptReader.h"
#include "TestSignal.h"
#include "ToneSynthesis.h"
#include "WavReading.h"

#include <QtTest>

namespace {

const QList<QByteArray> InPhaseMethods = {"Left", "Right", "Add"};
const QList<QByteArray> AllMethods = {"Left", "Right", "Add", "Dec"};

// One sample "S" of one symbol, 100 ms long: the plain case for tones and levels.
TScriptFile oneKeyScript(const QList<QByteArray> &methods = InPhaseMethods)
{
    return KeypadScript(methods, 30, 4, 10, {{"S", "1"}});
}

TStereoSignal pulse(const TTonePiece &piece, int rate = 44100, TStereo stereo = TStereo::InPhase)
{
    TStereoSignal signal;
    signal.Rate = rate;
    signal.AppendSilence(506); // a step begins there
    signal.Append(piece, stereo);
    signal.AppendSilence(500);
    return signal;
}

// A script state as the window prepares it, from commands typed into the grid.
TScriptState preparedState(const QList<QByteArray> &commands, int spread, int pulseMs, int pauseMs)
{
    TGridRows rows{};
    for (int i = 0; i < commands.size(); ++i)
        rows[static_cast<std::size_t>(i)] = {"S" + QByteArray::number(i), commands[i]};
    TScriptState state;
    FillToneKeyTable(state.Keys);
    state.Delta = spread;
    PrepareScript(rows, pulseMs, pauseMs, state);
    return state;
}

// What a detector reads from the script the writer makes of `state`.
TScriptFile scriptOf(const TScriptState &state)
{
    const TScriptReadResult read = ParseScript(ScriptFileBytes(state));
    return read.Script.value_or(TScriptFile{});
}

// Keys sent as cue tones are: groups of four random keys, 50 ms tones and gaps, 400 ms apart, in
// white noise over the whole band, mono. `snrDb` is one tone (-10 dBFS) against the noise's share
// in 300-3400 Hz, where tones live.
struct TNoisyKeys {
    std::vector<float> Samples;
    QList<QByteArray> Groups; // the keys of each group, as the script writes them
    QList<double> Starts;     // each group's start, in seconds
};

TNoisyKeys noisyKeys(int rate, double snrDb, int groups, unsigned seed)
{
    const QByteArray keypad = "123A456B789CZ0ND";
    std::mt19937 random(seed);
    TStereoSignal signal;
    signal.Rate = rate;
    TNoisyKeys made;
    signal.AppendSilence(400);
    for (int g = 0; g < groups; ++g) {
        made.Starts.append(signal.Seconds());
        QByteArray group;
        for (int i = 0; i < 4; ++i) {
            if (i > 0)
                signal.AppendSilence(50);
            const char key = keypad[std::uniform_int_distribution<int>(0, 15)(random)];
            const auto [low, high] = KeypadTones(key);
            signal.Append({double(low), double(high), 50});
            group += key;
        }
        made.Groups.append(group);
        signal.AppendSilence(400);
    }
    made.Samples = signal.MonoMix();
    const double tonePower = 0.5 * std::pow(10.0, -10.0 / 10.0);
    const double noisePower = tonePower / std::pow(10.0, snrDb / 10.0) * (rate / 2.0) / 3100.0;
    std::normal_distribution<double> normal(0.0, std::sqrt(noisePower));
    for (float &sample : made.Samples)
        sample += static_cast<float>(normal(random));
    return made;
}

// The length of the longest common subsequence: keys found in order, whatever else was heard.
int commonKeys(const QByteArray &sent, const QByteArray &heard)
{
    std::vector<int> previous(static_cast<std::size_t>(heard.size()) + 1, 0);
    for (const char key : sent) {
        std::vector<int> current(previous.size(), 0);
        for (qsizetype j = 0; j < heard.size(); ++j) {
            const auto at = static_cast<std::size_t>(j);
            current[at + 1] =
                key == heard[j] ? previous[at] + 1 : std::max(previous[at + 1], current[at]);
        }
        previous = std::move(current);
    }
    return previous.back();
}

std::vector<float> floatSamples(const TWavContents &wav)
{
    std::vector<float> samples;
    samples.reserve(static_cast<std::size_t>(wav.Left.size()) * 2);
    for (qsizetype i = 0; i < wav.Left.size(); ++i) {
        samples.push_back(wav.Left[i] / 32768.0f);
        samples.push_back(wav.Right[i] / 32768.0f);
    }
    return samples;
}

// "symbol:ms" pieces after a second of silence, and a second of it after: "-" for silence,
// "1+5" for two keys at once.
TStereoSignal playedSignal(const QString &played)
{
    TStereoSignal signal;
    signal.AppendSilence(1012);
    for (const QString &piece : played.split(u' ')) {
        const QStringList parts = piece.split(u':');
        const int ms = parts[1].toInt();
        if (parts[0] == QStringLiteral("-")) {
            signal.AppendSilence(ms);
        } else if (parts[0].contains(u'+')) {
            // Two keys sounding together: four tones, two in each group.
            const auto [low1, high1] = KeypadTones(parts[0].at(0).toLatin1());
            const auto [low2, high2] = KeypadTones(parts[0].at(2).toLatin1());
            TStereoSignal other;
            other.Append({double(low2), double(high2), ms});
            const std::size_t from = signal.Samples.size();
            signal.Append({double(low1), double(high1), ms});
            for (std::size_t i = 0; i < other.Samples.size(); ++i)
                signal.Samples[from + i] += other.Samples[i];
        } else {
            const auto [low, high] = KeypadTones(parts[0].at(0).toLatin1());
            signal.Append({double(low), double(high), ms});
        }
    }
    signal.AppendSilence(1000);
    return signal;
}

} // namespace

class tst_Detector : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void setupFromScript();
    void commandSymbols_data();
    void commandSymbols();
    void windowEdges_data();
    void windowEdges();
    void levels_data();
    void levels();
    void stepRefusals_data();
    void stepRefusals();
    void heldKeys_data();
    void heldKeys();
    void heldUnderNotes_data();
    void heldUnderNotes();
    void noiseBelowTones();
    void keysInNoise_data();
    void keysInNoise();
    void phase();
    void monoMixdown();
    void symbolsAndBursts_data();
    void symbolsAndBursts();
    void glides_data();
    void glides();
    void sameInAnyPieces_data();
    void sameInAnyPieces();
    void roundTrip_data();
    void roundTrip();
};

void tst_Detector::setupFromScript()
{
    TScriptFile script = KeypadScript({"Left", "Surround", "left", "Dec"}, 30, 3, 7,
                                      {{"Go", "1,2"}, {"Odd", "1,X"}});
    TDetectorSetupResult made = MakeDetectorSetup(script, -40.0);
    QVERIFY(made.Setup);
    QCOMPARE(made.Setup->Signals, (QList<TSignalKind>{TSignalKind::Left, TSignalKind::Dec}));
    QCOMPARE(made.Setup->Relax, 3);
    QCOMPARE(made.Setup->Wait, 7);
    QCOMPARE(made.Setup->ThresholdDbfs, -40.0);
    QCOMPARE(made.Setup->Keys.size(), 16);
    QCOMPARE(made.Setup->Samples.size(), 2);
    QCOMPARE(made.Setup->Samples[1].Symbols, (QList<QByteArray>{"1", "X"}));
    QCOMPARE(made.Notes.size(), 2);
    QVERIFY2(made.Notes[0].contains(QStringLiteral("Surround")), qPrintable(made.Notes[0]));
    QVERIFY2(made.Notes[1].contains(QStringLiteral("Odd")) && made.Notes[1].contains(u'X'),
             qPrintable(made.Notes[1]));

    script.Methods = {"Mono"};
    made = MakeDetectorSetup(script, -35.0);
    QVERIFY(!made.Setup);
    QVERIFY(!made.Error.isEmpty());
}

void tst_Detector::commandSymbols_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QList<QByteArray>>("symbols");
    QTest::newRow("as written") << QByteArray("1,2,Z") << QList<QByteArray>{"1", "2", "Z"};
    QTest::newRow("one") << QByteArray("N") << QList<QByteArray>{"N"};
    QTest::newRow("hand-edited blanks and gaps")
        << QByteArray(" 1 ,,2, ") << QList<QByteArray>{"1", "2"};
    QTest::newRow("empty") << QByteArray() << QList<QByteArray>{};
}

void tst_Detector::commandSymbols()
{
    QFETCH(QByteArray, command);
    QFETCH(QList<QByteArray>, symbols);
    QCOMPARE(CommandSymbols(command), symbols);
}

// Key "1" at a spread of 30 has the windows 667-727 and 1179-1239.
void tst_Detector::windowEdges_data()
{
    QTest::addColumn<double>("lowHz");
    QTest::addColumn<double>("highHz");
    QTest::addColumn<int>("rate");
    QTest::addColumn<bool>("seen");
    // 48 kHz is analysed by a transform whose length is no power of two.
    for (const int rate : {8000, 44100, 48000}) {
        const QByteArray r = " at " + QByteArray::number(rate);
        QTest::newRow("nominal" + r) << 697.0 << 1209.0 << rate << true;
        QTest::newRow("low 5 Hz inside the top" + r) << 722.0 << 1209.0 << rate << true;
        QTest::newRow("low 5 Hz inside the bottom" + r) << 672.0 << 1209.0 << rate << true;
        QTest::newRow("low 10 Hz above" + r) << 737.0 << 1209.0 << rate << false;
        QTest::newRow("low 10 Hz below" + r) << 657.0 << 1209.0 << rate << false;
        QTest::newRow("high 5 Hz inside the top" + r) << 697.0 << 1234.0 << rate << true;
        QTest::newRow("high 5 Hz inside the bottom" + r) << 697.0 << 1184.0 << rate << true;
        QTest::newRow("high 10 Hz above" + r) << 697.0 << 1249.0 << rate << false;
        QTest::newRow("high 10 Hz below" + r) << 697.0 << 1169.0 << rate << false;
    }
}

void tst_Detector::windowEdges()
{
    QFETCH(double, lowHz);
    QFETCH(double, highHz);
    QFETCH(int, rate);
    QFETCH(bool, seen);
    const TScriptFile script = oneKeyScript();
    const QStringList found = Described(script, Detect(script, pulse({lowHz, highHz, 100}, rate)));
    QCOMPARE(found, seen ? QStringList{QStringLiteral("S@0.506[Left,Right,Add]")} : QStringList{});
}

void tst_Detector::stepRefusals_data()
{
    // One step at 8 kHz: the pair from its start for `fill` of the step, and a third tone
    // through it (0 Hz: none; -1: white noise of that RMS level), and a fourth.
    QTest::addColumn<double>("lowHz");
    QTest::addColumn<double>("highHz");
    QTest::addColumn<double>("lowDbfs");
    QTest::addColumn<double>("highDbfs");
    QTest::addColumn<double>("fill");
    QTest::addColumn<double>("thirdHz");
    QTest::addColumn<double>("thirdDbfs");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<bool>("lenient");
    QTest::addColumn<double>("fourthHz"); // a fourth tone through the step (0 Hz: none)
    QTest::addColumn<double>("fourthDbfs");

    QTest::newRow("a clean pair") << 697.0 << 1209.0 << -20.0 << -20.0 << 1.0 << 0.0 << 0.0
                                  << "None" << false << 0.0 << 0.0;
    QTest::newRow("silence") << 697.0 << 1209.0 << -200.0 << -200.0 << 1.0 << 0.0 << 0.0 << "Quiet"
                             << false << 0.0 << 0.0;
    QTest::newRow("far from every key") << 600.0 << 1209.0 << -20.0 << -20.0 << 1.0 << 0.0 << 0.0
                                        << "NoKeyNear" << false << 0.0 << 0.0;
    QTest::newRow("beside the windows") << 735.0 << 1209.0 << -20.0 << -20.0 << 1.0 << 0.0 << 0.0
                                        << "OutsideWindows" << false << 0.0 << 0.0;
    // The lenient rule refuses a band's peak louder than a tone (BandPeak) and a group's peak
    // within 4 dB of it (GroupRival); the key rule looks again, at the other keys' windows and
    // at the whole step's share alone.
    QTest::newRow("a louder note above the groups: the key rule")
        << 697.0 << 1209.0 << -20.0 << -20.0 << 1.0 << 2500.0 << -17.0 << "None by keys" << true
        << 0.0 << 0.0;
    QTest::newRow("a third tone at another key's window")
        << 697.0 << 1209.0 << -20.0 << -20.0 << 1.0 << 852.0 << -20.0 << "KeyRival" << false << 0.0
        << 0.0;
    QTest::newRow("a note in the low group beside every window: the key rule")
        << 697.0 << 1209.0 << -20.0 << -20.0 << 1.0 << 560.0 << -22.0 << "None by keys" << true
        << 0.0 << 0.0;
    QTest::newRow("a note above the groups, another key's tone 20 dB down")
        << 697.0 << 1209.0 << -20.0 << -20.0 << 1.0 << 2500.0 << -19.0 << "KeyRival" << false
        << 852.0 << -40.0;
    QTest::newRow("a note above the groups, another key's tone 24 dB down")
        << 697.0 << 1209.0 << -20.0 << -20.0 << 1.0 << 2500.0 << -19.0 << "None by keys" << true
        << 852.0 << -44.0;
    QTest::newRow("a note above the groups and a bass: 0.4 of the step")
        << 697.0 << 1209.0 << -20.0 << -20.0 << 1.0 << 2500.0 << -19.0 << "WholeShare" << false
        << 100.0 << -17.6;
    QTest::newRow("a note above the groups and a softer bass: 0.5 of the step")
        << 697.0 << 1209.0 << -20.0 << -20.0 << 1.0 << 2500.0 << -19.0 << "None by keys" << true
        << 100.0 << -22.0;
    QTest::newRow("a much louder note above the groups")
        << 697.0 << 1209.0 << -30.0 << -30.0 << 1.0 << 2500.0 << -15.0 << "PairShare" << false
        << 0.0 << 0.0;
    // Bass below the band leaves the pair the band, not the step: 0.06 of the step's energy,
    // whether the pair is clean or in noise.
    QTest::newRow("a loud bass below a clean pair")
        << 697.0 << 1209.0 << -20.0 << -20.0 << 1.0 << 100.0 << -8.0 << "WholeShare" << false << 0.0
        << 0.0;
    QTest::newRow("a loud bass below a pair in noise")
        << 697.0 << 1209.0 << -20.0 << -20.0 << 1.0 << -1.0 << -20.0 << "WholeShare" << false
        << 100.0 << -8.0;
    // 0.44 of it.
    QTest::newRow("a bass below the band") << 697.0 << 1209.0 << -20.0 << -20.0 << 1.0 << 100.0
                                           << -16.0 << "None" << false << 0.0 << 0.0;
    QTest::newRow("noise in the band: lenient") << 697.0 << 1209.0 << -20.0 << -20.0 << 1.0 << -1.0
                                                << -20.0 << "None" << true << 0.0 << 0.0;
    // Noise spreads over the band; a note beside the tones stands at one place. Where what the
    // band holds beyond the tones lies mostly at one peak, the key rule looks again: here the
    // note's skirt reaches key D's window.
    QTest::newRow("noise and a note at the top of the high group: the key rule refuses")
        << 697.0 << 1209.0 << -20.0 << -20.0 << 1.0 << -1.0 << -24.0 << "KeyRival" << false
        << 1770.0 << -24.5;
    QTest::newRow("noise and a softer note there: lenient")
        << 697.0 << 1209.0 << -20.0 << -20.0 << 1.0 << -1.0 << -24.0 << "None" << true << 1770.0
        << -32.0;
    QTest::newRow("too weak") << 697.0 << 1209.0 << -50.0 << -50.0 << 1.0 << 0.0 << 0.0 << "TooWeak"
                              << false << 0.0 << 0.0;
    QTest::newRow("twist +8 dB") << 697.0 << 1209.0 << -28.0 << -20.0 << 1.0 << 0.0 << 0.0
                                 << "Twist" << false << 0.0 << 0.0;
    QTest::newRow("a note and its octave in key C's windows")
        << 826.0 << 1652.0 << -20.0 << -20.0 << 1.0 << 0.0 << 0.0 << "Octave" << false << 0.0
        << 0.0;
    QTest::newRow("key C 25 Hz low, nearest its octave")
        << 827.0 << 1608.0 << -20.0 << -20.0 << 1.0 << 0.0 << 0.0 << "None" << false << 0.0 << 0.0;
    // In noise, as a voice's partials are among others; a clean pair keeps its windows whole.
    QTest::newRow("two partials of one voice, 5:3, in key 1's windows, lenient")
        << 720.0 << 1200.0 << -20.0 << -20.0 << 1.0 << -1.0 << -20.0 << "Partials" << true << 0.0
        << 0.0;
    QTest::newRow("key 1 25 Hz high, 31 Hz from 5:3, lenient")
        << 722.0 << 1234.0 << -20.0 << -20.0 << 1.0 << -1.0 << -20.0 << "None" << true << 0.0
        << 0.0;
    QTest::newRow("5:3 clean, low tone near its window's top")
        << 722.0 << 1209.0 << -20.0 << -20.0 << 1.0 << 0.0 << 0.0 << "None" << false << 0.0 << 0.0;
    // A note's second harmonic stands close to it; a tone has none, and in noise a bin there
    // comes close to a tone but does not stand above the noise.
    QTest::newRow("the low tone's second harmonic 10 dB down")
        << 697.0 << 1209.0 << -20.0 << -20.0 << 1.0 << 0.0 << 0.0 << "Harmonic" << false << 1394.0
        << -30.0;
    QTest::newRow("the high tone's second harmonic 10 dB down")
        << 697.0 << 1209.0 << -20.0 << -20.0 << 1.0 << 0.0 << 0.0 << "Harmonic" << false << 2418.0
        << -30.0;
    QTest::newRow("the high tone's second harmonic 20 dB down")
        << 697.0 << 1209.0 << -20.0 << -20.0 << 1.0 << 0.0 << 0.0 << "None" << false << 2418.0
        << -40.0;
    // 720 and 1200 Hz are the third and fifth harmonics of 240 Hz: a voice where its fourth,
    // between them, stands within 15 dB of them; a pair where it does not.
    QTest::newRow("a voice's third and fifth harmonics, its fourth 12 dB down")
        << 720.0 << 1200.0 << -20.0 << -20.0 << 1.0 << 960.0 << -32.0 << "Voice" << false << 0.0
        << 0.0;
    QTest::newRow("a voice's third and fifth harmonics, its fourth 20 dB down")
        << 720.0 << 1200.0 << -20.0 << -20.0 << 1.0 << 960.0 << -40.0 << "None" << false << 0.0
        << 0.0;
    // Twice key B's low tone lies 93 Hz from its high one, whose lobe a pulse through three fifths
    // of a step spreads that far: no harmonic of the low tone.
    QTest::newRow("key B through three fifths of the step")
        << 770.0 << 1633.0 << -10.0 << -10.0 << 0.6 << 0.0 << 0.0 << "None" << false << 0.0 << 0.0;
    QTest::newRow("a third of the step") << 697.0 << 1209.0 << -20.0 << -20.0 << 0.33 << 0.0 << 0.0
                                         << "PartFill" << false << 0.0 << 0.0;
}

// Each refusal of the frame analysis where it first applies, by the name the trace prints.
void tst_Detector::stepRefusals()
{
    QFETCH(double, lowHz);
    QFETCH(double, highHz);
    QFETCH(double, lowDbfs);
    QFETCH(double, highDbfs);
    QFETCH(double, fill);
    QFETCH(double, thirdHz);
    QFETCH(double, thirdDbfs);
    QFETCH(QString, refusal);
    QFETCH(bool, lenient);
    QFETCH(double, fourthHz);
    QFETCH(double, fourthDbfs);
    const int rate = 8000;
    const TDetectorSetupResult made = MakeDetectorSetup(oneKeyScript(), -35.0);
    QVERIFY(made.Setup);
    TFrameAnalyser analyser(*made.Setup, rate);
    const int length = analyser.Length();
    std::vector<float> samples(static_cast<std::size_t>(length));
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0.0, 1.0);
    const auto amplitude = [](double dbfs) { return std::pow(10.0, dbfs / 20.0); };
    for (int n = 0; n < length; ++n) {
        const double t = double(n) / rate;
        double x = 0.0;
        if (n < fill * length)
            x += amplitude(lowDbfs) * std::sin(2 * M_PI * lowHz * t) +
                 amplitude(highDbfs) * std::sin(2 * M_PI * highHz * t);
        if (thirdHz > 0.0)
            x += amplitude(thirdDbfs) * std::sin(2 * M_PI * thirdHz * t);
        else if (thirdHz < 0.0)
            x += amplitude(thirdDbfs) * noise(random);
        if (fourthHz > 0.0)
            x += amplitude(fourthDbfs) * std::sin(2 * M_PI * fourthHz * t);
        samples[static_cast<std::size_t>(n)] = static_cast<float>(x);
    }
    analyser.Load(samples.data(), samples.data());
    const TFrameReading reading = analyser.Analyse({1.0f, 0.0f});
    const QString byKeys = reading.ByKeys ? QStringLiteral(" by keys") : QString();
    QCOMPARE(QString::fromLatin1(StepRefusalName(reading.Refusal)) + byKeys, refusal);
    QCOMPARE(reading.Lenient, lenient);
    QCOMPARE(reading.Key >= 0 && !reading.Hint, refusal.startsWith(QStringLiteral("None")));
}

void tst_Detector::heldKeys_data()
{
    // One window of the held-key rule at 8 kHz: tones "hz:dBFS", through the whole window or,
    // as "hz:dBFS@0.5" or "hz:dBFS@0-0.7", over that part of it; "noise:dBFS" white noise of that
    // RMS level.
    QTest::addColumn<QString>("partials");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QByteArray>("key");

    QTest::newRow("a clean pair") << "697:-20 1209:-20"
                                  << "None" << QByteArray("1");
    QTest::newRow("silence") << "697:-200 1209:-200"
                             << "Quiet" << QByteArray();
    // A louder note between the keys hides the pair from a step's peaks, not from the keys.
    QTest::newRow("a louder note between the keys") << "770:-20 1336:-20 1100:-19"
                                                    << "None" << QByteArray("5");
    QTest::newRow("a note between the keys 2 dB louder") << "770:-20 1336:-20 1100:-18"
                                                         << "Share" << QByteArray();
    QTest::newRow("another key's tone 4 dB down") << "697:-20 1209:-20 852:-24"
                                                  << "KeyRival" << QByteArray();
    QTest::newRow("another key's tone 8 dB down") << "697:-20 1209:-20 852:-28"
                                                  << "None" << QByteArray("1");
    // The share is taken above 400 Hz: a programme's bass hides no tone.
    QTest::newRow("a bass louder than the pair") << "697:-20 1209:-20 100:-14"
                                                 << "None" << QByteArray("1");
    QTest::newRow("a note as loud above 400 Hz") << "697:-20 1209:-20 500:-14"
                                                 << "Share" << QByteArray();
    QTest::newRow("both tones 25 Hz off their keys") << "722:-20 1234:-20"
                                                     << "Share" << QByteArray();
    QTest::newRow("a pair to 0.6 of the window") << "697:-20@0-0.6 1209:-20@0-0.6"
                                                 << "PartFill" << QByteArray();
    QTest::newRow("a pair to 0.8 of the window") << "697:-20@0-0.8 1209:-20@0-0.8"
                                                 << "None" << QByteArray("1");
    QTest::newRow("a pair from the window's middle on") << "697:-20@0.5 1209:-20@0.5"
                                                        << "Share" << QByteArray();
    QTest::newRow("twist +8 dB") << "697:-28 1209:-20"
                                 << "Twist" << QByteArray();
    QTest::newRow("the high tone's second harmonic 10 dB down") << "697:-20 1209:-20 2418:-30"
                                                                << "Harmonic" << QByteArray();
    // The keypad's windows hold no such pair near their centres, where the rule listens; a
    // hand-edited key whose windows are centred at 3:2 does.
    QTest::newRow("two partials of one note at 3:2 in a key's windows")
        << "800:-20 1200:-20"
        << "Partials" << QByteArray();
    // The fifth and the eighth harmonic of a voice at 153 Hz, with the two between.
    QTest::newRow("a voice's harmonics in key 4's windows") << "765:-20 1224:-20 918:-30 1071:-30"
                                                            << "Voice" << QByteArray();
    QTest::newRow("the same pair with nothing between") << "765:-20 1224:-20"
                                                        << "None" << QByteArray("4");
    QTest::newRow("a pair in noise") << "697:-20 1209:-20 noise:-30"
                                     << "None" << QByteArray("1");
}

// Each refusal of the held-key rule where it first applies.
void tst_Detector::heldKeys()
{
    QFETCH(QString, partials);
    QFETCH(QString, refusal);
    QFETCH(QByteArray, key);
    const int rate = 8000;
    TDetectorSetupResult made = MakeDetectorSetup(oneKeyScript(), -35.0);
    QVERIFY(made.Setup);
    if (QByteArray(QTest::currentDataTag()).contains("3:2"))
        made.Setup->Keys = {{"1", {770, 830}, {1170, 1230}}};
    TKeyHold hold(*made.Setup, rate, 0);
    const int length = hold.Length();
    std::vector<float> samples(static_cast<std::size_t>(length));
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0.0, 1.0);
    for (const QString &partial : partials.split(u' ')) {
        const QStringList parts = partial.split(QRegularExpression(QStringLiteral("[:@]")));
        const double amplitude = std::pow(10.0, parts[1].toDouble() / 20.0);
        const QStringList span = parts.value(2, QStringLiteral("0-1")).split(u'-');
        const int from = static_cast<int>(span[0].toDouble() * length);
        const int to = static_cast<int>(span.value(1, QStringLiteral("1")).toDouble() * length);
        for (int n = from; n < to; ++n)
            samples[static_cast<std::size_t>(n)] += static_cast<float>(
                parts[0] == QStringLiteral("noise")
                    ? amplitude * noise(random)
                    : amplitude * std::sin(2 * M_PI * parts[0].toDouble() * n / rate));
    }
    THoldWindow window;
    hold.Load(samples.data(), samples.data(), window);
    const THoldReading reading = hold.Analyse(window, {1.0f, 0.0f});
    QCOMPARE(QString::fromLatin1(HoldRefusalName(reading.Refusal)), refusal);
    QCOMPARE(reading.Key >= 0 ? made.Setup->Keys[reading.Key].Code : QByteArray(), key);
}

void tst_Detector::heldUnderNotes_data()
{
    QTest::addColumn<QString>("played");  // as symbolsAndBursts plays them, under the note
    QTest::addColumn<double>("noteDbfs"); // a note at 1100 Hz through the whole signal
    QTest::addColumn<QStringList>("found");
    // The tones at -10 dBFS: the note louder than each stands out of the high group, so no step
    // holds the pair by its peaks, while the keys' own frequencies hold it clearly.
    QTest::newRow("a pulse under a louder note between the keys")
        << "1:60" << -9.0 << QStringList{QStringLiteral("Once@1.035[Left,Right,Add]")};
    QTest::newRow("two pulses under it stay two")
        << "1:60 -:40 1:60" << -9.0 << QStringList{QStringLiteral("Twice@1.035[Left,Right,Add]")};
    QTest::newRow("a note that fills most of the signal") << "1:60" << -4.0 << QStringList{};
}

// The held-key rule in the detector: it hears a pulse that no step's peaks show, and the pause
// between two pulses of one key, which its windows reach across, still parts them.
void tst_Detector::heldUnderNotes()
{
    QFETCH(QString, played);
    QFETCH(double, noteDbfs);
    QFETCH(QStringList, found);
    const TScriptFile script =
        KeypadScript(InPhaseMethods, 30, 2, 6, {{"Twice", "1,1"}, {"Once", "1"}});
    TStereoSignal signal = playedSignal(played);
    const double amplitude = std::pow(10.0, noteDbfs / 20.0);
    for (std::size_t i = 0; i < signal.Samples.size(); ++i)
        signal.Samples[i] += static_cast<float>(
            amplitude * std::sin(2 * M_PI * 1100.0 * double(i / 2) / signal.Rate));
    QCOMPARE(Described(script, Detect(script, signal)), found);
}

void tst_Detector::levels_data()
{
    QTest::addColumn<double>("lowDbfs");
    QTest::addColumn<double>("highDbfs");
    QTest::addColumn<bool>("seen");
    QTest::newRow("-30 dBFS") << -30.0 << -30.0 << true;
    QTest::newRow("-20 dBFS") << -20.0 << -20.0 << true;
    QTest::newRow("-3 dBFS") << -3.0 << -3.0 << true;
    QTest::newRow("twist +4 dB") << -14.0 << -10.0 << true;
    QTest::newRow("twist -4 dB") << -10.0 << -14.0 << true;
    QTest::newRow("twist -8 dB") << -10.0 << -18.0 << true;
    QTest::newRow("twist +4 dB at -30") << -30.0 << -26.0 << true;
    QTest::newRow("twist -4 dB at -3") << -3.0 << -7.0 << true;
    QTest::newRow("below the threshold") << -38.0 << -38.0 << false;
    QTest::newRow("one tone below the threshold") << -30.0 << -37.0 << false;
    QTest::newRow("twist +8 dB") << -18.0 << -10.0 << false;
    QTest::newRow("twist -12 dB") << -10.0 << -22.0 << false;
    QTest::newRow("low tone alone") << -10.0 << -200.0 << false;
}

void tst_Detector::levels()
{
    QFETCH(double, lowDbfs);
    QFETCH(double, highDbfs);
    QFETCH(bool, seen);
    const TScriptFile script = oneKeyScript();
    const QList<TDetection> found = Detect(script, pulse({697, 1209, 100, lowDbfs, highDbfs}));
    QCOMPARE(found.size(), seen ? 1 : 0);
    if (seen) {
        // The levels it reports are the tones' own.
        QCOMPARE(found[0].Levels.size(), 3);
        QVERIFY2(std::abs(found[0].Levels[0].LowDbfs - lowDbfs) < 0.5,
                 qPrintable(QString::number(found[0].Levels[0].LowDbfs)));
        QVERIFY2(std::abs(found[0].Levels[0].HighDbfs - highDbfs) < 0.5,
                 qPrintable(QString::number(found[0].Levels[0].HighDbfs)));
    }
}

void tst_Detector::noiseBelowTones()
{
    const TScriptFile script =
        KeypadScript(InPhaseMethods, 30, 2, 5, {{"A", "1,2,Z"}, {"B", "D,D,0"}, {"C", "9"}});
    for (const int rate : {8000, 44100}) {
        TStereoSignal signal;
        signal.Rate = rate;
        for (const QByteArray command : {"12Z", "DD0", "9"}) {
            signal.AppendSilence(1000);
            for (int i = 0; i < command.size(); ++i) {
                if (i > 0)
                    signal.AppendSilence(40);
                const auto [low, high] = KeypadTones(command[i]);
                signal.Append({double(low), double(high), 40, -20.0, -20.0});
            }
        }
        signal.AppendSilence(1000);
        const QStringList clean = Described(script, Detect(script, signal));
        QCOMPARE(clean.size(), 3);
        // Noise 20 dB below each tone: a sine's RMS is its peak less 3 dB.
        signal.AddNoise(-20.0 - 3.0 - 20.0, 7);
        QCOMPARE(Described(script, Detect(script, signal)), clean);
    }
}

void tst_Detector::keysInNoise_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<double>("snrDb");
    QTest::addColumn<double>("foundShare"); // of the keys sent, at least
    QTest::addColumn<double>("timingS");    // the largest error of a group's time
    // A telephone line's noise over the tones: noise of the tones' own band counts. Where the
    // noise is as strong as a tone, the step a tone fills only in part may go unheard, and the
    // group is timed from the next one.
    QTest::newRow("8 kHz, 0 dB") << 8000 << 0.0 << 0.93 << 0.013;
    QTest::newRow("8 kHz, -3 dB") << 8000 << -3.0 << 0.87 << 0.023;
    // Programme audio: noise over the whole band of the file, far more of it than in the
    // tones' band, which is what a receiver on a line would hear.
    QTest::newRow("44.1 kHz, full band, 10 dB in the tones' band") << 44100 << 10.0 << 1.0 << 0.013;
    QTest::newRow("48 kHz, full band, 10 dB in the tones' band") << 48000 << 10.0 << 1.0 << 0.013;
}

// Cue tones in strong noise: nearly every key found, hardly anything else heard, and each group
// timed close to its start.
void tst_Detector::keysInNoise()
{
    QFETCH(int, rate);
    QFETCH(double, snrDb);
    QFETCH(double, foundShare);
    QFETCH(double, timingS);
    const TScriptFile script = KeypadScript({"Left"}, 30, 2, 4, {{"Any", "1"}});
    const TNoisyKeys made = noisyKeys(rate, snrDb, 25, static_cast<unsigned>(rate - snrDb));
    const QList<TDetection> found = Detect(script, made.Samples.data(),
                                           static_cast<std::int64_t>(made.Samples.size()), 1, rate);
    const QByteArray sent = made.Groups.join();
    QByteArray heard;
    for (const TDetection &d : found)
        heard += d.Symbols.join();
    const int common = commonKeys(sent, heard);
    QVERIFY2(common >= foundShare * sent.size() && heard.size() - common <= 2,
             qPrintable(QStringLiteral("%1 of %2 keys, %3 others: %4")
                            .arg(common)
                            .arg(sent.size())
                            .arg(heard.size() - common)
                            .arg(QString::fromLatin1(heard))));
    for (const TDetection &d : found) {
        const qsizetype group = made.Groups.indexOf(d.Symbols.join());
        if (group < 0)
            continue;
        const double error = StepSeconds(d.StartStep) - made.Starts[group];
        QVERIFY2(std::abs(error) <= timingS,
                 qPrintable(QStringLiteral("group %1 off by %2 s").arg(group).arg(error)));
    }
}

void tst_Detector::phase()
{
    const TScriptFile script = oneKeyScript(AllMethods);
    QCOMPARE(Described(script, Detect(script, pulse({697, 1209, 100}))),
             QStringList{QStringLiteral("S@0.506[Left,Right,Add]")});
    QCOMPARE(Described(script, Detect(script, pulse({697, 1209, 100}, 44100, TStereo::AntiPhase))),
             QStringList{QStringLiteral("S@0.506[Left,Right,Dec]")});
}

// Mixed down to one channel, anti-phase tones cancel and in-phase ones stay.
void tst_Detector::monoMixdown()
{
    const TScriptFile script = oneKeyScript(AllMethods);
    for (const TStereo stereo : {TStereo::InPhase, TStereo::AntiPhase}) {
        const std::vector<float> mono = pulse({697, 1209, 100}, 44100, stereo).MonoMix();
        const QStringList found = Described(
            script, Detect(script, mono.data(), static_cast<std::int64_t>(mono.size()), 1, 44100));
        QCOMPARE(found, stereo == TStereo::InPhase
                            ? QStringList{QStringLiteral("S@0.506[Left,Right,Add]")}
                            : QStringList{});
    }
}

void tst_Detector::symbolsAndBursts_data()
{
    QTest::addColumn<int>("relax");
    QTest::addColumn<QString>("played"); // symbol:ms, "-" for silence, "1+5" two keys at once
    QTest::addColumn<QStringList>("found");
    // Relax 2 with Wait 6 (a pulse of 40 ms); samples "1,1" and "1".
    QTest::newRow("a repeated symbol needs its gap")
        << 2 << "1:46 -:46 1:46" << QStringList{QStringLiteral("Twice@1.012[Left,Right,Add]")};
    QTest::newRow("held twice as long it is one symbol")
        << 2 << "1:138" << QStringList{QStringLiteral("Once@1.012[Left,Right,Add]")};
    QTest::newRow("held far beyond Wait it is still one symbol")
        << 2 << "1:600 -:46 1:46"
        << QStringList{QStringLiteral("Once@1.012[Left,Right,Add]"),
                       QStringLiteral("Once@1.656[Left,Right,Add]")};
    QTest::newRow("apart by more than Wait: two bursts")
        << 2 << "1:46 -:300 1:46"
        << QStringList{QStringLiteral("Once@1.012[Left,Right,Add]"),
                       QStringLiteral("Once@1.357[Left,Right,Add]")};
    QTest::newRow("a burst that is no sample")
        << 2 << "1:46 -:46 2:46" << QStringList{QStringLiteral("?1,2@1.012[Left,Right,Add]")};
    QTest::newRow("a blip is no symbol") << 2 << "1:5" << QStringList{};
    QTest::newRow("two keys at once are none") << 2 << "1+5:100" << QStringList{};
    // Relax 4 (a pulse of about 92 ms): a tone must last about that long.
    QTest::newRow("the pulse length counts")
        << 4 << "1:92" << QStringList{QStringLiteral("Once@1.012[Left,Right,Add]")};
    QTest::newRow("a tone of half the pulse is no symbol") << 4 << "1:46" << QStringList{};
}

void tst_Detector::symbolsAndBursts()
{
    QFETCH(int, relax);
    QFETCH(QString, played);
    QFETCH(QStringList, found);
    const TScriptFile script =
        KeypadScript(InPhaseMethods, 30, relax, relax + 4, {{"Twice", "1,1"}, {"Once", "1"}});
    QCOMPARE(Described(script, Detect(script, playedSignal(played))), found);
}

void tst_Detector::glides_data()
{
    QTest::addColumn<double>("fromHz"); // the low tone's; the high one is 1.735 times it
    QTest::addColumn<double>("toHz");
    QTest::addColumn<int>("ms");
    QTest::addColumn<bool>("seen");
    // Key 5 (770 and 1336 Hz) at a spread of 30 Hz.
    QTest::newRow("held steadily") << 770.0 << 770.0 << 300 << true;
    QTest::newRow("a sweep through the windows, 60 Hz a second") << 730.0 << 810.0 << 1333 << false;
    QTest::newRow("a sweep, 300 Hz a second") << 700.0 << 850.0 << 500 << false;
    QTest::newRow("a sweep, 1000 Hz a second") << 700.0 << 850.0 << 150 << false;
    QTest::newRow("a short sweep, 90 Hz a second") << 767.3 << 772.7 << 60 << false;
    QTest::newRow("held for 60 ms") << 770.0 << 770.0 << 60 << true;
}

// Two sines gliding together at a fixed interval, as in music or a voice, pass through a key's
// windows and hold there for a step or more: no symbol, where a pair held steadily is one.
void tst_Detector::glides()
{
    QFETCH(double, fromHz);
    QFETCH(double, toHz);
    QFETCH(int, ms);
    QFETCH(bool, seen);
    constexpr double Pi = 3.14159265358979323846;
    const TScriptFile script = KeypadScript(InPhaseMethods, 30, 2, 6, {{"S", "5"}});
    TStereoSignal signal;
    signal.AppendSilence(500);
    const std::int64_t frames = std::int64_t(ms) * signal.Rate / 1000;
    double phase = 0.0;
    const double amplitude = std::pow(10.0, -10.0 / 20.0);
    for (std::int64_t i = 0; i < frames; ++i) {
        const double hz = fromHz + (toHz - fromHz) * double(i) / double(frames);
        phase += 2.0 * Pi * hz / signal.Rate;
        const float value =
            static_cast<float>(amplitude * (std::sin(phase) + std::sin(1.735 * phase)));
        signal.Samples.push_back(value);
        signal.Samples.push_back(value);
    }
    signal.AppendSilence(500);
    QCOMPARE(Described(script, Detect(script, signal)).size(), seen ? 1 : 0);
}

// The detector's steps do not depend on how the recording arrives.
void tst_Detector::sameInAnyPieces_data()
{
    QTest::addColumn<int>("rate");
    // At 48 kHz a step is 1104 samples; at 44.1 kHz steps of 1014 and 1015 samples alternate
    // with windows of 1014, so a step may begin after the last sample read.
    QTest::newRow("48 kHz") << 48000;
    QTest::newRow("44.1 kHz") << 44100;
}

void tst_Detector::sameInAnyPieces()
{
    QFETCH(int, rate);
    const TScriptFile script = KeypadScript(InPhaseMethods, 30, 2, 5, {{"A", "1,2,Z"}});
    TStereoSignal signal;
    signal.Rate = rate;
    for (int i = 0; i < 4; ++i) {
        signal.AppendSilence(700 + 13 * i);
        for (const char c : QByteArray("12Z")) {
            const auto [low, high] = KeypadTones(c);
            signal.Append({double(low), double(high), 45});
            signal.AppendSilence(41);
        }
    }
    const QStringList whole =
        Described(script, Detect(script, signal.Samples.data(), signal.Frames(), 2, rate,
                                 DetectorDefaultThresholdDbfs, signal.Frames()));
    QCOMPARE(whole.size(), 4);
    for (const std::int64_t chunk : {1, 17, 1014, 1015, 1104, 1105}) {
        QCOMPARE(Described(script, Detect(script, signal.Samples.data(), signal.Frames(), 2, rate,
                                          DetectorDefaultThresholdDbfs, chunk)),
                 whole);
    }

    // A recording's 16-bit samples, taken as they are, are heard exactly as the same samples
    // turned into floats first, levels included.
    std::vector<std::int16_t> shorts;
    std::vector<float> quantised;
    for (const float sample : signal.Samples) {
        shorts.push_back(std::int16_t(std::lround(std::clamp(sample, -1.0f, 1.0f) * 32767.0f)));
        quantised.push_back(float(shorts.back()) / 32768.0f);
    }
    const QList<TDetection> fromShorts = Detect(script, shorts.data(), signal.Frames(), 2, rate);
    const QList<TDetection> fromFloats = Detect(script, quantised.data(), signal.Frames(), 2, rate);
    QCOMPARE(Described(script, fromShorts), whole);
    QCOMPARE(Described(script, fromFloats), whole);
    for (qsizetype i = 0; i < fromShorts.size(); ++i) {
        for (qsizetype s = 0; s < fromShorts[i].Levels.size(); ++s) {
            QCOMPARE(fromShorts[i].Levels[s].LowDbfs, fromFloats[i].Levels[s].LowDbfs);
            QCOMPARE(fromShorts[i].Levels[s].HighDbfs, fromFloats[i].Levels[s].HighDbfs);
        }
    }
}

void tst_Detector::roundTrip_data()
{
    QTest::addColumn<int>("rate");
    QTest::newRow("8 kHz") << 8000;
    QTest::newRow("44.1 kHz") << 44100;
    QTest::newRow("48 kHz") << 48000;
}

// Random scripts and their test signal: every sample once, in order, within a step of its
// start, and nothing else.
void tst_Detector::roundTrip()
{
    QFETCH(int, rate);
    TRandomScripts scripts(static_cast<unsigned>(rate));
    for (int round = 0; round < 14; ++round) {
        const TRandomScript random = scripts.Next(5);
        TTestSignalSettings settings;
        settings.PulseMs = random.PulseMs;
        settings.PauseMs = random.PauseMs;
        settings.SampleRate = rate;
        TScriptState state =
            preparedState(random.Commands, random.SpreadHz, random.PulseMs, random.PauseMs);
        state.Phase = random.AntiPhase ? TPhase::AntiPhase : TPhase::InPhase;
        const TScriptFile script = scriptOf(state);
        QCOMPARE(script.Samples.size(), random.Commands.size());
        const TWavContents wav = ReadWav(TestSignalWavBytes(state, settings));
        QVERIFY(wav.Problem.isEmpty());
        const std::vector<float> samples = floatSamples(wav);
        const QList<TDetection> found =
            Detect(script, samples.data(), static_cast<std::int64_t>(wav.Left.size()), 2, rate);

        const QString context =
            QStringLiteral("round %1: %2: ").arg(round).arg(random.Described()) +
            Described(script, found).join(u' ');
        QVERIFY2(found.size() == script.Samples.size(), qPrintable(context));
        const QList<double> starts = TestSignalStarts(random, rate);
        for (int s = 0; s < script.Samples.size(); ++s) {
            QVERIFY2(found[s].Sample == RecognisedSample(random, s), qPrintable(context));
            const double error = StepSeconds(found[s].StartStep) - starts[s];
            QVERIFY2(
                std::abs(error) <= DetectorStepMs / 1000.0,
                qPrintable(context + QStringLiteral(": sample %1 off by %2 s").arg(s).arg(error)));
        }
    }
}

QTEST_APPLESS_MAIN(tst_Detector)
#include "tst_Detector.moc"
