// SPDX-License-Identifier: MIT
#pragma once

#include "Detector.h"

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <optional>

// The detector's counting of one signal, step by step: which key is present in each step
// becomes symbols by the script's Relax, and symbols become bursts by its Wait. It sees only
// what the frame analysis found in each step, never the audio.

// The symbols heard together, from the start of the first to the step that closed them.
struct TBurst {
    std::int64_t Start = 0; // the step in which the first symbol was first present
    std::int64_t Close = 0; // the step in which the burst was seen to be over
    QList<QByteArray> Symbols;
    TToneLevels Levels; // of each symbol its loudest step, and of those the quietest
};

// Symbols and bursts of one signal. A key present in Relax - 1 consecutive steps (at least
// one), above the threshold in one of them, is a symbol, however long it lasts: a repeated
// symbol needs a gap. A burst ends when no symbol starts within Wait steps of the last one's
// start.
class TSymbolTracker
{
public:
    // `keyCodes`: the symbol of each key, by the index a step's reading names it with.
    TSymbolTracker(const QList<QByteArray> &keyCodes, int relax, int wait, double thresholdDbfs);

    // Step `step` holds key `key` (-1: none) with the tones at `levels`. Bursts that are over
    // by this step are appended to `ended`.
    void Step(std::int64_t step, int key, const TToneLevels &levels, QList<TBurst> &ended);

    // The signal has ended at `step`: an open burst ends too.
    void Finish(std::int64_t step, QList<TBurst> &ended);

    // The first step of what may still become (part of) a burst, if anything may.
    std::optional<std::int64_t> OpenSince() const;

private:
    struct TSymbol {
        QByteArray Code;
        std::int64_t Start = 0;
        TToneLevels Peak;
    };

    bool symbolMayStillStart() const;
    TBurst closeBurst(std::int64_t step);

    QList<QByteArray> m_codes;
    int m_need;
    int m_wait;
    double m_thresholdDbfs;
    bool m_inRun = false;
    QByteArray m_runCode;
    std::int64_t m_runStart = 0;
    int m_runLength = 0; // steps
    bool m_runCounted = false;
    TToneLevels m_runPeak;
    QList<TSymbol> m_burst;
    std::int64_t m_lastStart = 0;
};
