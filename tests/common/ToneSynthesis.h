// SPDX-License-Identifier: MIT
#pragma once

// Stereo signals made of DTMF-like tone pairs, silence and noise, written in the tests' own
// terms (independent of the core's test signal), and the detector run over them.

#include "Detector.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

// One piece of the signal: a tone pair for `ms` milliseconds (no tones: silence).
struct TTonePiece {
    double LowHz = 0.0;
    double HighHz = 0.0;
    int Ms = 0;
    double LowDbfs = -10.0;
    double HighDbfs = -10.0;
};

enum class TStereo { InPhase, AntiPhase };

// Interleaved stereo, full scale 1.0; each tone's peak is its level; 2 ms raised-cosine edges.
struct TStereoSignal {
    int Rate = 44100;
    std::vector<float> Samples; // L R L R ...

    std::int64_t Frames() const { return static_cast<std::int64_t>(Samples.size() / 2); }
    double Seconds() const { return double(Frames()) / Rate; }

    void Append(const TTonePiece &piece, TStereo stereo = TStereo::InPhase)
    {
        constexpr double Pi = 3.14159265358979323846;
        const std::int64_t frames = std::llround(double(piece.Ms) * Rate / 1000.0);
        const std::int64_t edge = std::min<std::int64_t>(std::llround(0.002 * Rate), frames / 2);
        const double low = std::pow(10.0, piece.LowDbfs / 20.0);
        const double high = std::pow(10.0, piece.HighDbfs / 20.0);
        for (std::int64_t i = 0; i < frames; ++i) {
            double value = 0.0;
            if (piece.LowHz > 0.0 || piece.HighHz > 0.0) {
                const std::int64_t fromEdge = std::min(i, frames - 1 - i);
                const double gain =
                    fromEdge >= edge ? 1.0
                                     : 0.5 - 0.5 * std::cos(Pi * double(fromEdge) / double(edge));
                const double t = double(i) / Rate;
                value = gain * (low * std::sin(2 * Pi * piece.LowHz * t) +
                                high * std::sin(2 * Pi * piece.HighHz * t));
            }
            Samples.push_back(static_cast<float>(value));
            Samples.push_back(static_cast<float>(stereo == TStereo::AntiPhase ? -value : value));
        }
    }

    void AppendSilence(int ms) { Append(TTonePiece{0.0, 0.0, ms}); }

    // White noise of this RMS level (dB below a full-scale sine) on both channels, added.
    void AddNoise(double dbfs, unsigned seed)
    {
        std::mt19937 random(seed);
        std::normal_distribution<double> normal(0.0, std::pow(10.0, dbfs / 20.0) / std::sqrt(2.0));
        for (float &sample : Samples)
            sample += static_cast<float>(normal(random));
    }

    // Both channels mixed to one, as a mono file or a mono listener gets them.
    std::vector<float> MonoMix() const
    {
        std::vector<float> mono(Samples.size() / 2);
        for (std::size_t i = 0; i < mono.size(); ++i)
            mono[i] = 0.5f * (Samples[2 * i] + Samples[2 * i + 1]);
        return mono;
    }
};

// The DTMF keypad, independent of the core's table: low and high tone of each symbol.
inline std::pair<int, int> KeypadTones(char symbol)
{
    static const QByteArray codes = "123A456B789CZ0ND";
    static const int lows[] = {697, 770, 852, 941};
    static const int highs[] = {1209, 1336, 1477, 1633};
    const qsizetype i = codes.indexOf(symbol);
    return i < 0 ? std::pair<int, int>{0, 0} : std::pair<int, int>{lows[i / 4], highs[i % 4]};
}

// A script as a detector sees it: the sixteen keys with windows of centre +- spread.
inline TScriptFile KeypadScript(const QList<QByteArray> &methods, int spread, int relax, int wait,
                                const QList<QPair<QByteArray, QByteArray>> &samples)
{
    TScriptFile script;
    script.Methods = methods;
    script.Relax = relax;
    script.Wait = wait;
    script.Spread = spread;
    for (const char code : QByteArray("123A456B789CZ0ND")) {
        const auto [low, high] = KeypadTones(code);
        script.Keys.append(
            {QByteArray(1, code), {low - spread, low + spread}, {high - spread, high + spread}});
    }
    for (const auto &[name, command] : samples)
        script.Samples.append({name, command});
    return script;
}

// Everything the detector reports for the signal, fed in pieces of `chunk` frames.
template <typename TSample>
QList<TDetection> Detect(const TScriptFile &script, const TSample *interleaved, std::int64_t frames,
                         int channels, int rate, double threshold = DetectorDefaultThresholdDbfs,
                         std::int64_t chunk = 4093)
{
    const TDetectorSetupResult made = MakeDetectorSetup(script, threshold);
    if (!made.Setup)
        return {};
    TDetector detector(*made.Setup, rate);
    QList<TDetection> found;
    for (std::int64_t at = 0; at < frames; at += chunk) {
        detector.Feed(interleaved + at * channels, std::min(chunk, frames - at), channels);
        found += detector.TakeDetections();
    }
    detector.Finish();
    return found + detector.TakeDetections();
}

inline QList<TDetection> Detect(const TScriptFile &script, const TStereoSignal &signal,
                                double threshold = DetectorDefaultThresholdDbfs)
{
    return Detect(script, signal.Samples.data(), signal.Frames(), 2, signal.Rate, threshold);
}

// "Test@1.012[Left,Right,Add]" for each detection, to compare in one go.
inline QStringList Described(const TScriptFile &script, const QList<TDetection> &found)
{
    QStringList lines;
    for (const TDetection &d : found) {
        QStringList signalNames;
        for (const TSignalKind kind : d.Signals)
            signalNames.append(SignalName(kind));
        const QString name = d.Sample >= 0
                                 ? QString::fromLatin1(script.Samples[d.Sample].Name)
                                 : QStringLiteral("?") + QString::fromLatin1(d.Symbols.join(','));
        lines.append(QStringLiteral("%1@%2[%3]")
                         .arg(name)
                         .arg(StepSeconds(d.StartStep), 0, 'f', 3)
                         .arg(signalNames.join(u',')));
    }
    return lines;
}
