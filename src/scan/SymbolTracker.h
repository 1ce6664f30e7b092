// SPDX-License-Identifier: MIT
#pragma once

#include "Detector.h"
#include "FrameAnalysis.h"

#include <QByteArray>
#include <QList>

#include <array>
#include <cstdint>
#include <optional>

// The detector's counting of one signal, step by step: which key is present in each step
// becomes symbols by the script's Relax, and symbols become bursts by its Wait. It sees only
// what the frame analysis found in each step, never the audio.

// Why a run of steps holding the same key became no symbol, or why a step did not continue the
// run before it: the trace prints these names, and the tests and the documentation use them.
enum class TRunRefusal {
    None,
    Gliding,        // the pair moved from one step to the next as a voice's harmonics or a sweep do
    Drifting,       // the pair drifted slowly from where it was in the run's first steady step
    NotSteady,      // a step of the lenient rule moved too far from the last to continue its run
    TooShort,       // fewer steps that count by themselves than Relax - 1
    LenientShort,   // steps of the lenient rule only, and not one step more than the strict need
    KeysShort,      // key-rule steps only, made long enough by a KeyRival hint alone
    BelowThreshold, // neither step brought one of the tones up to the threshold
    PulseFill,      // no step as nearly filled as a pulse of two steps fills one, nor two as full
    HeldNote,       // lenient steps only, after the pair was there as hints for a while: a note
    HeldOver,       // a held-key step right after the same key's pulse had counted: a hint
    NoteAround,     // the key showed as hints around the run, apart from any pulse of it: a note
};

// The name of a refusal, as the trace prints it.
const char *RunRefusalName(TRunRefusal refusal);

// What the tracker made of one step, for the trace.
struct TTrackerVerdict {
    TRunRefusal StepRefusal = TRunRefusal::None; // why this step did not continue the last run
    // A run that ended by this step without a symbol, and why.
    TRunRefusal RunRefusal = TRunRefusal::None;
    QByteArray RunCode;
    TStepSpan Run;
    // A symbol counted at this step.
    QByteArray SymbolCode; // empty: none
    TStepSpan Symbol;
};

// The symbols heard together, from the start of the first to the step that closed them.
struct TBurst {
    std::int64_t Start = 0; // the step in which the first symbol was first present
    std::int64_t Close = 0; // the step in which the burst was seen to be over
    QList<QByteArray> Symbols;
    QList<TStepSpan> Steps; // of each symbol
    TToneLevels Levels;     // of each symbol its loudest step, and of those the quietest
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

    // What the frame analysis read in step `step`. Bursts that are over by this step are
    // appended to `ended`.
    void Step(std::int64_t step, const TFrameReading &reading, QList<TBurst> &ended);

    // Step `step` holds key `key` (-1: none) by the strict rule, with the tones at `levels`.
    void Step(std::int64_t step, int key, const TToneLevels &levels, QList<TBurst> &ended);

    // The signal has ended at `step`: an open burst ends too.
    void Finish(std::int64_t step, QList<TBurst> &ended);

    // The first step of what may still become (part of) a burst, if anything may.
    std::optional<std::int64_t> OpenSince() const;

    // What the last call of Step() made of its step.
    const TTrackerVerdict &Verdict() const { return m_verdict; }

private:
    struct TSymbol {
        QByteArray Code;
        std::int64_t Start = 0;
        std::int64_t Last = 0;
        TToneLevels Peak;
    };

    void commitRun(std::int64_t step, QList<TBurst> &ended);
    void resolvePending(std::int64_t step, QList<TBurst> &ended);
    void countPendingHint(std::int64_t step);
    // A key and the tones that showed it, which a note's hints around a symbol share.
    struct TNote {
        int Key = -1;
        double LowHz = 0.0;
        double HighHz = 0.0;
    };
    static TNote noteOf(const TFrameReading &reading);
    bool loneHint(std::int64_t step, const TNote &note) const;
    int loneHintsBefore(std::int64_t step, const TNote &note) const;
    void endRun();
    TRunRefusal runRefusal() const;
    bool belowThreshold() const;
    void keepTwoFullest(double fill);
    bool heldOver(const TFrameReading &reading) const;
    bool driftsFromStart(const TFrameReading &reading);
    bool glidesFromLast(const TFrameReading &reading) const;
    bool holdsSteadily(const TFrameReading &reading) const;
    bool symbolMayStillStart() const;
    static bool isKeyRivalHint(const TFrameReading &reading);
    bool qualifies() const;
    int hintsBefore(std::int64_t step, int key) const;
    TBurst closeBurst(std::int64_t step);

    QList<QByteArray> m_codes;
    int m_relax;
    int m_need;
    int m_wait;
    double m_thresholdDbfs;
    bool m_inRun = false;
    QByteArray m_runCode;
    std::int64_t m_runStart = 0;
    int m_runLength = 0;            // steps
    int m_runPresent = 0;           // steps that count by themselves
    bool m_runStrict = false;       // a step of the run passed the strict rule
    bool m_runByKeysOnly = false;   // every step of the run that counted passed the key rule only
    bool m_runKeyRivalHint = false; // a hint of the run was refused for another key's tone
    bool m_runHeld = false; // a step of the run passed the held-key rule, which heard it last
    bool m_runCounted = false;
    bool m_runReady = false;   // counts when the run ends, unless the pair glides on
    bool m_runGliding = false; // the pair moved from step to step: no symbol
    TRunRefusal m_glideRefusal = TRunRefusal::None; // how it moved
    std::int64_t m_runLast = 0;                     // the run's last step that counts by itself
    int m_readyAt = 0;                              // the run's length when it qualified
    bool m_hasReference = false;
    double m_referenceLowHz = 0.0; // the pair in the run's first clean step that it filled
    double m_referenceHighHz = 0.0;
    double m_referenceNoise = 0.0; // against its weaker tone
    TToneLevels m_runPeak;
    double m_runCleanFill = 0.0;  // of the run's step that the pair fills most
    double m_runSecondFill = 0.0; // of the step it fills next most
    TFrameReading m_lastReading;
    QList<TSymbol> m_burst;
    std::int64_t m_lastStart = 0;
    TTrackerVerdict m_verdict;
    // What each of the last HintMemory steps showed, by step: the key it was a hint of and the
    // tones of that hint (whatever key they are near; 0 Hz where no hint), or the key it counted
    // for by itself (-1: none).
    struct TRemembered {
        int HintKey = -1;
        double HintLowHz = 0.0;
        double HintHighHz = 0.0;
        int PresentKey = -1;
    };
    static constexpr int HintMemory = 16;
    std::array<TRemembered, HintMemory> m_memory{};
    const TRemembered &remembered(std::int64_t step) const
    {
        return m_memory[static_cast<std::size_t>(step % HintMemory)];
    }
    int m_runHintsBefore = 0;     // of the run's key, in the steps before it
    TNote m_runNote;              // of the run's first step that counts by itself
    int m_runLoneHintsBefore = 0; // loneHint() steps of it before that step
    // A symbol waiting for the steps after it: it joins the burst once they show no note around
    // it, or is refused as NoteAround.
    struct TPending {
        TSymbol Symbol;
        TNote Note;
        int LoneHints = 0;
    };
    std::optional<TPending> m_pending;
};
