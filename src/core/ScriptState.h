// SPDX-License-Identifier: MIT
#pragma once

#include "BoundedString.h"
#include "ToneKeys.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

using TSampleString = TBoundedString<64>;

struct TSampleSlot {
    TSampleString Name;    // empty: a free slot
    TSampleString Command; // script symbols joined by commas, e.g. "1,2,Z"
};

// Whether a slot is a sample the detector knows: it has both a name and a command.
inline bool HoldsSample(const TSampleSlot &slot)
{
    return !slot.Name.isEmpty() && !slot.Command.isEmpty();
}

constexpr int SlotCount = 10;

using TSampleSlots = std::array<TSampleSlot, SlotCount>;

// Which signals the detector compares: in phase, the tones are heard in mono (Left + Right);
// in anti-phase they cancel there and show in the difference.
enum class TPhase {
    InPhase,
    AntiPhase,
};

// The phase of the window's radio group: item 1 is anti-phase, anything else in-phase.
constexpr TPhase PhaseFromItemIndex(int itemIndex)
{
    return itemIndex == 1 ? TPhase::AntiPhase : TPhase::InPhase;
}

// The in-memory model of one Detector Script File. Plain data, so preparation and writing
// run without a window.
struct TScriptState {
    std::int32_t Delta = 0; // frequency spread in Hz
    std::int32_t Relax = 0; // pulse length in detector steps
    std::int32_t Wait = 0;  // Relax plus the pulse-and-pause period, in detector steps
    TToneKeys Keys{};
    TSampleSlots Samples{};
    TPhase Phase = TPhase::InPhase; // which signals the detector compares, and so the test signal
};

// The detector analyses its input in steps of this many milliseconds; Relax and Wait count
// them.
constexpr int DetectorStepMs = 23;

// What the detector assumes when the script does not say: the script leaves these out.
constexpr std::int32_t DetectorDefaultRelax = 2;
constexpr std::int32_t DetectorDefaultWait = 6;

// The spread is chosen in steps on a track bar: position p gives 20 + 5 * p Hz.
constexpr int SpreadPositionMin = 0;
constexpr int SpreadPositionMax = 6;
constexpr int SpreadPositionInitial = 2;
constexpr int SpreadBaseHz = 20;
constexpr int SpreadStepHz = 5;

constexpr std::int32_t DeltaForTrackPosition(int position)
{
    return SpreadBaseHz + SpreadStepHz * position;
}

constexpr std::int32_t SpreadMinHz = DeltaForTrackPosition(SpreadPositionMin);
constexpr std::int32_t SpreadMaxHz = DeltaForTrackPosition(SpreadPositionMax);
constexpr std::int32_t SpreadDefaultHz = DeltaForTrackPosition(SpreadPositionInitial);

// Whether a spread is one the track bar can give.
constexpr bool IsSpreadStep(std::int32_t hz)
{
    return hz >= SpreadMinHz && hz <= SpreadMaxHz && (hz - SpreadBaseHz) % SpreadStepHz == 0;
}

// The text of the spread label, e.g. "30 Hz".
inline QString DeltaCaption(std::int32_t delta)
{
    return QString::number(delta) + QStringLiteral(" Hz");
}

// "20 25 30 35 40 45 50": the spreads the track bar offers, as messages list them.
inline QString spreadSteps()
{
    QStringList steps;
    for (int position = SpreadPositionMin; position <= SpreadPositionMax; ++position)
        steps.append(QString::number(DeltaForTrackPosition(position)));
    return steps.join(u' ');
}
