// SPDX-License-Identifier: MIT
#pragma once

#include "ScriptReader.h"
#include "ScriptState.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

// The project's model of a detector that follows a script: it analyses the signals the
// script's Method lines name, in steps of DetectorStepMs, finds the tone pairs of the script's
// key lines, counts symbols by the script's Relax, groups them into bursts by its Wait, and
// recognises a burst whose symbols equal a sample's command.
//
// Here: what it is set up with and what it reports, apart from the detector itself
// (Detector.h), so that the window and the picture know them without the FFT library.

// The analysed signals: channel 1, channel 2 (a mono file is both), their half sum (what a
// mono listener hears) and their half difference (where anti-phase tones show).
enum class TSignalKind {
    Left,
    Right,
    Add,
    Dec,
};

// "Left" -> Left, ...; case does not matter. Anything else names no signal.
std::optional<TSignalKind> SignalFromMethod(QByteArrayView method);

// The name as a Method line writes it: "Left", "Right", "Add", "Dec".
QString SignalName(TSignalKind kind);

// The lowest level of a tone that counts: each tone's peak in dB below full scale.
constexpr double DetectorDefaultThresholdDbfs = -35.0;
constexpr double DetectorMinThresholdDbfs = -120.0;
constexpr double DetectorMaxThresholdDbfs = 0.0;

struct TDetectorKey {
    QByteArray Code; // the symbol the commands use for it
    TToneWindow Low;
    TToneWindow High;
};

struct TDetectorSample {
    QByteArray Name;           // Windows-1251, as in the script
    QList<QByteArray> Symbols; // the command's symbols in order
};

struct TDetectorSetup {
    QList<TSignalKind> Signals; // in script order, each once
    QList<TDetectorKey> Keys;
    QList<TDetectorSample> Samples;
    std::int32_t Relax = DetectorDefaultRelax;
    std::int32_t Wait = DetectorDefaultWait;
    double ThresholdDbfs = DetectorDefaultThresholdDbfs;
};

struct TDetectorSetupResult {
    std::optional<TDetectorSetup> Setup; // set unless the script leaves nothing to analyse
    QString Error;                       // why not, for a person
    QStringList Notes;                   // what the user should know about the script
};

// The detector a script describes. Unknown Method lines are left out with a note; a script
// without a single known one is an error. A sample one of whose symbols has no key line can
// never be recognised, which is noted as well.
TDetectorSetupResult MakeDetectorSetup(const TScriptFile &script, double thresholdDbfs);

// Each tone's level where the burst was weakest: of every symbol its loudest step, and of
// those the quietest.
struct TToneLevels {
    double LowDbfs = 0.0;
    double HighDbfs = 0.0;
};

// The steps of a symbol: the first in which it was present and the last one counted with it.
struct TStepSpan {
    std::int64_t First = 0;
    std::int64_t Last = 0;
};

struct TDetection {
    std::int64_t StartStep = 0; // when the first symbol started, in detector steps
    int Sample = -1;            // index into TDetectorSetup::Samples; -1: the burst is no sample
    QList<QByteArray> Symbols;
    QList<TStepSpan> Steps;     // of each symbol, on the first signal that saw it
    QList<TSignalKind> Signals; // the signals that saw it, in the setup's order
    QList<TToneLevels> Levels;  // one per entry of Signals
};

// The start of a step, in seconds from the beginning of the recording.
constexpr double StepSeconds(std::int64_t step)
{
    return static_cast<double>(step) * DetectorStepMs / 1000.0;
}

// What one analysed signal (an index into TDetectorSetup::Signals) read in one step: the levels
// of the key's two tones when a key of the script was heard, nothing otherwise.
using TStepObserver =
    std::function<void(std::int64_t step, int signal, const std::optional<TToneLevels> &levels)>;

struct TFrameReading;
struct TTrackerVerdict;

// What one analysed signal read in one step and what its symbol tracker made of it: the trace
// of `dsfscan --steps`.
using TStepTracer = std::function<void(std::int64_t step, int signal, const TFrameReading &reading,
                                       const TTrackerVerdict &verdict)>;
