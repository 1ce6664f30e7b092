// SPDX-License-Identifier: MIT
#include "Detector.h"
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

} // namespace

class TstDetector : public QObject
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
    void noiseBelowTones();
    void phase();
    void monoMixdown();
    void symbolsAndBursts_data();
    void symbolsAndBursts();
    void sameInAnyPieces_data();
    void sameInAnyPieces();
    void roundTrip_data();
    void roundTrip();
};

void TstDetector::setupFromScript()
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

void TstDetector::commandSymbols_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QList<QByteArray>>("symbols");
    QTest::newRow("as written") << QByteArray("1,2,Z") << QList<QByteArray>{"1", "2", "Z"};
    QTest::newRow("one") << QByteArray("N") << QList<QByteArray>{"N"};
    QTest::newRow("hand-edited blanks and gaps")
        << QByteArray(" 1 ,,2, ") << QList<QByteArray>{"1", "2"};
    QTest::newRow("empty") << QByteArray() << QList<QByteArray>{};
}

void TstDetector::commandSymbols()
{
    QFETCH(QByteArray, command);
    QFETCH(QList<QByteArray>, symbols);
    QCOMPARE(CommandSymbols(command), symbols);
}

// Key "1" at a spread of 30 has the windows 667-727 and 1179-1239.
void TstDetector::windowEdges_data()
{
    QTest::addColumn<double>("lowHz");
    QTest::addColumn<double>("highHz");
    QTest::addColumn<int>("rate");
    QTest::addColumn<bool>("seen");
    for (const int rate : {8000, 44100}) {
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

void TstDetector::windowEdges()
{
    QFETCH(double, lowHz);
    QFETCH(double, highHz);
    QFETCH(int, rate);
    QFETCH(bool, seen);
    const TScriptFile script = oneKeyScript();
    const QStringList found = Described(script, Detect(script, pulse({lowHz, highHz, 100}, rate)));
    QCOMPARE(found, seen ? QStringList{QStringLiteral("S@0.506[Left,Right,Add]")} : QStringList{});
}

void TstDetector::levels_data()
{
    QTest::addColumn<double>("lowDbfs");
    QTest::addColumn<double>("highDbfs");
    QTest::addColumn<bool>("seen");
    QTest::newRow("-30 dBFS") << -30.0 << -30.0 << true;
    QTest::newRow("-20 dBFS") << -20.0 << -20.0 << true;
    QTest::newRow("-3 dBFS") << -3.0 << -3.0 << true;
    QTest::newRow("twist +4 dB") << -14.0 << -10.0 << true;
    QTest::newRow("twist -4 dB") << -10.0 << -14.0 << true;
    QTest::newRow("twist +4 dB at -30") << -30.0 << -26.0 << true;
    QTest::newRow("twist -4 dB at -3") << -3.0 << -7.0 << true;
    QTest::newRow("below the threshold") << -38.0 << -38.0 << false;
    QTest::newRow("one tone below the threshold") << -30.0 << -37.0 << false;
    QTest::newRow("twist +8 dB") << -18.0 << -10.0 << false;
    QTest::newRow("twist -12 dB") << -10.0 << -22.0 << false;
    QTest::newRow("low tone alone") << -10.0 << -200.0 << false;
}

void TstDetector::levels()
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

void TstDetector::noiseBelowTones()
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

void TstDetector::phase()
{
    const TScriptFile script = oneKeyScript(AllMethods);
    QCOMPARE(Described(script, Detect(script, pulse({697, 1209, 100}))),
             QStringList{QStringLiteral("S@0.506[Left,Right,Add]")});
    QCOMPARE(Described(script, Detect(script, pulse({697, 1209, 100}, 44100, TStereo::AntiPhase))),
             QStringList{QStringLiteral("S@0.506[Left,Right,Dec]")});
}

// Mixed down to one channel, anti-phase tones cancel and in-phase ones stay.
void TstDetector::monoMixdown()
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

void TstDetector::symbolsAndBursts_data()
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

void TstDetector::symbolsAndBursts()
{
    QFETCH(int, relax);
    QFETCH(QString, played);
    QFETCH(QStringList, found);
    const TScriptFile script =
        KeypadScript(InPhaseMethods, 30, relax, relax + 4, {{"Twice", "1,1"}, {"Once", "1"}});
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
    QCOMPARE(Described(script, Detect(script, signal)), found);
}

// The detector's steps do not depend on how the recording arrives.
void TstDetector::sameInAnyPieces_data()
{
    QTest::addColumn<int>("rate");
    // At 48 kHz a step is 1104 samples; at 44.1 kHz steps of 1014 and 1015 samples alternate
    // with windows of 1014, so a step may begin after the last sample read.
    QTest::newRow("48 kHz") << 48000;
    QTest::newRow("44.1 kHz") << 44100;
}

void TstDetector::sameInAnyPieces()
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
}

void TstDetector::roundTrip_data()
{
    QTest::addColumn<int>("rate");
    QTest::newRow("8 kHz") << 8000;
    QTest::newRow("44.1 kHz") << 44100;
    QTest::newRow("48 kHz") << 48000;
}

// Random scripts and their test signal: every sample once, in order, within a step of its
// start, and nothing else.
void TstDetector::roundTrip()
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

QTEST_APPLESS_MAIN(TstDetector)
#include "tst_Detector.moc"
