// SPDX-License-Identifier: MIT
#include "SymbolTracker.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Steps judged by the lenient rule hold the same key steadily: each tone moves at most this
// much from one step to the next. In noise as strong as a tone in the band, a step the tone
// fills only in part estimates it 20 Hz or more off now and then, so the two estimates of a held
// tone in neighbouring steps lie up to about this far apart; beyond it they rarely do, while a
// hint of another key or a pair that glides moves further.
constexpr double SteadyHz = 35.0;
// Two clean pairs one step apart whose tones both moved the same way, by more than this and by
// less than the keys of a group lie apart, are one pair gliding, as a voice or a sweep does: no
// symbol. A tone pair through steps holds its frequencies to a hertz or two.
constexpr double GlideMinHz = 6.0;
// The same where either step holds the pair only in part, which estimates its tones less
// closely.
constexpr double GlidePartialMinHz = 20.0;
// A run that qualified and has held steadily this many steps more (or up to Wait steps from its
// start) is a symbol, whether or not it goes on; a sweep slower than that is as good as a tone
// pair.
constexpr int ConfirmSteps = 8;
// Both tones drifting the same way by more than this over a run, from its first clean step that
// the pair fills, is a slow glide.
constexpr double DriftMinHz = 6.0;
// Far less where both tones moved in proportion to their frequencies, keeping their interval, as
// two sines a fixed interval apart do when they sweep together: a held pair in clean steps keeps
// its frequencies to a fraction of a hertz, while noise moves each estimate by up to about this
// times the square root of the noise's power against the weaker tone (4.6 Hz for tones 10 dB
// above the noise in the band). Tone pairs in noise, with a twist or held off their nominal
// frequencies drift that way by far less.
constexpr double IntervalDriftMinHz = 1.0;
constexpr double IntervalDriftNoiseHz = 14.0;
constexpr double IntervalDriftTolerance = 0.3;
constexpr double GlideMaxLowHz = 65.0;
constexpr double GlideMaxHighHz = 120.0;
// A pulse of two steps or more fills one step nearly whole wherever it falls (a tone of 40 ms
// fills one to 0.97 at least, one of 37 ms to 0.91), noise aside: a voice's harmonics that pass
// for a pair in the middle of a step and drift apart towards its ends fill it less (up to 0.88 in
// many-voiced speech).
constexpr double MinPulseFill = 0.91;
// A pulse longer than two steps fills two steps nearly whole. Music beside it takes
// from the estimate of each fill: cues of 50 ms laid into orchestral music at -20 dBFS lost one
// key in 50 to fills of 0.8 to 0.88 in both steps. Two steps as full as this between them are a
// pulse too: a voice whose harmonics drift apart does not fill two steps so well, and no music,
// speech or synthetic signal measured gave a symbol more for it, down to 1.5.
constexpr double MinTwoStepFill = 1.5;
// A run of lenient steps only whose key showed as a hint in this many of the steps before it is a
// note of the music that stood out for a moment: a cue tone in noise is not there before it
// starts. The last few steps before the run are not counted: in strong noise the same pulse may
// have shown there already, as hints and as a run that broke off.
constexpr int HeldNoteHints = 3;
constexpr int HeldNoteSkipSteps = 3;
constexpr double PulseFillNoiseAllowance = 0.5;
// A note of the music stands in a key's windows for a while and passes for the key's tones for a
// step or two now and then; around those steps it shows as hints of the key, or of tones a few
// hertz from the symbol's own just outside the windows. A cue's tone is there only as long as its
// pulse, and a hint of its key beside it is the pulse's own edge. A symbol with such hints, apart
// from any step where the key counted (the edges of another pulse of it), in this many of the
// steps up to NoteAroundSteps before and after it, the step right beside it aside, is a note: in
// two hours of orchestral music, 23 of 31 false symbols on the mix, against 11 of 1297 symbols of
// cues laid into it; the hints of tones within NoteAroundHz of the symbol's then took 14 of the
// 32 false symbols left on any signal, and 2 of 1307 cue symbols.
constexpr int NoteAroundHints = 3;
constexpr int NoteAroundSteps = 8;
constexpr double NoteAroundHz = 20.0;

// The power of the band's noise against that of the weaker tone of a pair with this share of
// the band's energy.
double noiseToWeakerTone(const TFrameReading &reading)
{
    const double twist = std::abs(reading.Levels.HighDbfs - reading.Levels.LowDbfs);
    const double weaker = reading.Share / (1.0 + std::pow(10.0, twist / 10.0));
    return weaker > 0.0 ? (1.0 - reading.Share) / weaker : 1.0;
}

// How nearly the pair fills the step, against MinPulseFill. Noise in the band blurs the estimate
// of a pair's fill even once it is taken out, so noisy steps are allowed a little less.
double pulseFill(const TFrameReading &reading)
{
    return reading.CleanFill + PulseFillNoiseAllowance * (1.0 - reading.Share);
}

// Both tones moved the same way by the same part of their frequency, as two sines a fixed
// interval apart do when they sweep together, and by more than noise (its power against the
// weaker tone) moves the estimates of a held pair.
bool movesAtInterval(const TFrameReading &reading, double lowMove, double highMove, double noise)
{
    if (lowMove * highMove <= 0.0)
        return false;
    const double least = std::max(IntervalDriftMinHz, IntervalDriftNoiseHz * std::sqrt(noise));
    const double interval = reading.HighHz / reading.LowHz;
    const double proportion = highMove / lowMove / interval;
    return std::abs(lowMove) > least && std::abs(highMove) > least * interval &&
           std::abs(proportion - 1.0) < IntervalDriftTolerance;
}

void keepLouder(TToneLevels &peak, const TToneLevels &levels)
{
    peak.LowDbfs = std::max(peak.LowDbfs, levels.LowDbfs);
    peak.HighDbfs = std::max(peak.HighDbfs, levels.HighDbfs);
}

} // namespace

const char *RunRefusalName(TRunRefusal refusal)
{
    switch (refusal) {
    case TRunRefusal::None:
        return "None";
    case TRunRefusal::Gliding:
        return "Gliding";
    case TRunRefusal::Drifting:
        return "Drifting";
    case TRunRefusal::NotSteady:
        return "NotSteady";
    case TRunRefusal::TooShort:
        return "TooShort";
    case TRunRefusal::LenientShort:
        return "LenientShort";
    case TRunRefusal::KeysShort:
        return "KeysShort";
    case TRunRefusal::BelowThreshold:
        return "BelowThreshold";
    case TRunRefusal::PulseFill:
        return "PulseFill";
    case TRunRefusal::HeldNote:
        return "HeldNote";
    case TRunRefusal::HeldOver:
        return "HeldOver";
    case TRunRefusal::NoteAround:
        return "NoteAround";
    }
    return "";
}

// A pulse of Relax steps fills at least Relax - 1 of them half or more, wherever it falls.
TSymbolTracker::TSymbolTracker(const QList<QByteArray> &keyCodes, int relax, int wait,
                               double thresholdDbfs)
    : m_codes(keyCodes), m_relax(relax), m_need(std::max(1, relax - 1)), m_wait(std::max(1, wait)),
      m_thresholdDbfs(thresholdDbfs)
{
}

void TSymbolTracker::Step(std::int64_t step, int key, const TToneLevels &levels,
                          QList<TBurst> &ended)
{
    TFrameReading reading;
    reading.Key = key;
    reading.Levels = levels;
    reading.Fill = key >= 0 ? 1.0 : 0.0;
    reading.CleanFill = reading.Fill;
    reading.Share = reading.Fill;
    Step(step, reading, ended);
}

void TSymbolTracker::Step(std::int64_t step, const TFrameReading &read, QList<TBurst> &ended)
{
    m_verdict = {};
    TFrameReading reading = read;
    if (heldOver(reading)) {
        reading.Held = false;
        reading.Hint = true;
        reading.Refusal = reading.StrictRefusal;
        m_verdict.StepRefusal = TRunRefusal::HeldOver;
    }
    const bool glides = glidesFromLast(reading);
    const bool sameKey = reading.Key >= 0 && m_inRun && m_codes[reading.Key] == m_runCode;
    const bool continues = sameKey && holdsSteadily(reading);
    if (sameKey && !continues && m_verdict.StepRefusal == TRunRefusal::None)
        m_verdict.StepRefusal = TRunRefusal::NotSteady;
    // A hint only supplies the extra step a run of the lenient rule needs, after the key's steps
    // or before them: in strong noise a tone's first step, which it fills only in part, is often
    // a hint (though not right after the key's own steps, which would split a held key).
    // Elsewhere, as between two pulses of the same key, it parts runs as a step without the key
    // does.
    const bool hintStarts =
        reading.Hint && !continues && reading.Key >= 0 && m_lastReading.Key != reading.Key;
    const bool parts = reading.Key < 0 ||
                       (reading.Hint && !hintStarts && (!continues || m_runCounted || m_runReady));
    // A run that qualified counts when it ends, unless the pair glided on.
    if (m_runReady && (parts || !continues)) {
        if (glides) {
            m_runReady = false;
            m_runGliding = true;
            m_glideRefusal = TRunRefusal::Gliding;
        } else {
            commitRun(step, ended);
        }
    }
    if (parts) {
        endRun();
        m_inRun = false;
    } else if (continues) {
        ++m_runLength;
        if (!m_runGliding && glides) {
            m_runGliding = true;
            m_glideRefusal = TRunRefusal::Gliding;
        } else if (!m_runGliding && driftsFromStart(reading)) {
            m_runGliding = true;
            m_glideRefusal = TRunRefusal::Drifting;
        }
        if (m_runGliding)
            m_runReady = false;
        if (!reading.Hint)
            m_runLast = step;
        m_runKeyRivalHint = m_runKeyRivalHint || isKeyRivalHint(reading);
        if (!reading.Hint && m_runPresent == 0) {
            m_runStart = step;
            m_runNote = noteOf(reading);
            m_runLoneHintsBefore = loneHintsBefore(step, m_runNote);
            m_runPresent = 1;
            m_runStrict = !reading.Lenient;
            m_runByKeysOnly = reading.ByKeys;
            m_runHeld = reading.Held;
            m_runPeak = reading.Levels;
            m_runCleanFill = pulseFill(reading);
            m_runSecondFill = 0.0;
        } else if (!reading.Hint) {
            ++m_runPresent;
            m_runStrict = m_runStrict || !reading.Lenient;
            m_runByKeysOnly = m_runByKeysOnly && reading.ByKeys;
            m_runHeld = m_runHeld || reading.Held;
            keepLouder(m_runPeak, reading.Levels);
            keepTwoFullest(pulseFill(reading));
            // A key held on beyond Wait has seen its burst end: its later steps belong to
            // nothing.
            if (m_runCounted && m_pending)
                keepLouder(m_pending->Symbol.Peak, reading.Levels);
            else if (m_runCounted && !m_burst.isEmpty())
                keepLouder(m_burst.last().Peak, reading.Levels);
        }
    } else {
        endRun();
        m_inRun = true;
        m_runCode = m_codes[reading.Key];
        m_runStart = step;
        m_runNote = noteOf(reading);
        m_runLoneHintsBefore = loneHintsBefore(step, m_runNote);
        m_runLast = step;
        m_runLength = 1;
        m_runPresent = reading.Hint ? 0 : 1;
        m_runStrict = !reading.Hint && !reading.Lenient;
        m_runByKeysOnly = !reading.Hint && reading.ByKeys;
        m_runHeld = reading.Held;
        m_runKeyRivalHint = isKeyRivalHint(reading);
        m_runCounted = false;
        m_runReady = false;
        m_runGliding = glides;
        m_glideRefusal = glides ? TRunRefusal::Gliding : TRunRefusal::None;
        m_runPeak = reading.Levels;
        m_runCleanFill = pulseFill(reading);
        m_runSecondFill = 0.0;
        m_hasReference = false;
        m_runHintsBefore = hintsBefore(step, reading.Key);
        driftsFromStart(reading);
    }
    m_lastReading = reading;
    m_memory[static_cast<std::size_t>(step % HintMemory)] =
        reading.Hint ? TRemembered{reading.Key, reading.LowHz, reading.HighHz, -1}
                     : TRemembered{-1, 0.0, 0.0, reading.Key};
    countPendingHint(step);
    // A refusal of a run that ended in this step keeps the trace's place: the symbol waiting
    // is settled a step later.
    if (m_pending && step > m_pending->Symbol.Last + NoteAroundSteps &&
        m_verdict.RunRefusal == TRunRefusal::None)
        resolvePending(step, ended);

    // A run that qualifies is counted when it ends, or once it has held steadily for a
    // while: a sweep moves on, a tone pair does not.
    if (m_inRun && !m_runCounted && !m_runReady && qualifies()) {
        m_runReady = true;
        m_readyAt = m_runLength;
    }
    if (m_runReady && (m_runLength >= m_readyAt + ConfirmSteps || step >= m_runStart + m_wait))
        commitRun(step, ended);
    if (!m_burst.isEmpty() && step - m_lastStart >= m_wait && !symbolMayStillStart())
        ended.append(closeBurst(step));
}

void TSymbolTracker::Finish(std::int64_t step, QList<TBurst> &ended)
{
    if (m_runReady)
        commitRun(step, ended);
    resolvePending(step, ended);
    m_inRun = false;
    if (!m_burst.isEmpty())
        ended.append(closeBurst(step));
}

std::optional<std::int64_t> TSymbolTracker::OpenSince() const
{
    if (!m_burst.isEmpty())
        return m_burst.first().Start;
    if (m_pending)
        return m_pending->Symbol.Start;
    if (m_inRun && !m_runCounted)
        return m_runStart;
    return std::nullopt;
}

// The run is a symbol unless its key shows as a note's around it: it waits for the steps after
// it, or for the next symbol, whichever comes first.
void TSymbolTracker::commitRun(std::int64_t step, QList<TBurst> &ended)
{
    resolvePending(step, ended);
    m_pending =
        TPending{{m_runCode, m_runStart, m_runLast, m_runPeak}, m_runNote, m_runLoneHintsBefore};
    m_runCounted = true;
    m_runReady = false;
}

// The waiting symbol joins the burst, or is refused as a note.
void TSymbolTracker::resolvePending(std::int64_t step, QList<TBurst> &ended)
{
    if (!m_pending)
        return;
    const TPending pending = *m_pending;
    m_pending.reset();
    const TSymbol &symbol = pending.Symbol;
    if (pending.LoneHints >= NoteAroundHints) {
        m_verdict.RunRefusal = TRunRefusal::NoteAround;
        m_verdict.RunCode = symbol.Code;
        m_verdict.Run = {symbol.Start, symbol.Last};
        return;
    }
    if (!m_burst.isEmpty() && symbol.Start - m_lastStart > m_wait)
        ended.append(closeBurst(step));
    m_burst.append(symbol);
    m_lastStart = symbol.Start;
    m_verdict.SymbolCode = symbol.Code;
    m_verdict.Symbol = {symbol.Start, symbol.Last};
}

// A hint of the waiting symbol's key in the step before `step`, within NoteAroundSteps of the
// symbol and not right beside it, counts against it.
void TSymbolTracker::countPendingHint(std::int64_t step)
{
    if (!m_pending)
        return;
    const std::int64_t last = m_pending->Symbol.Last;
    if (step - 1 >= last + 2 && step - 1 <= last + NoteAroundSteps &&
        loneHint(step - 1, m_pending->Note))
        ++m_pending->LoneHints;
}

TSymbolTracker::TNote TSymbolTracker::noteOf(const TFrameReading &reading)
{
    return {reading.Key, reading.LowHz, reading.HighHz};
}

// Step `step`, which the memory still holds with both its neighbours, was a hint of the note's
// key, or of tones within NoteAroundHz of its own (a note at the edge of the key's windows
// passes in and out of them), and neither neighbour counted by itself for the key.
bool TSymbolTracker::loneHint(std::int64_t step, const TNote &note) const
{
    if (step < 0 || note.Key < 0)
        return false;
    const auto presentAt = [&](std::int64_t s) {
        return s >= 0 && remembered(s).PresentKey == note.Key;
    };
    const TRemembered &at = remembered(step);
    const bool hint = at.HintKey == note.Key ||
                      (at.HintLowHz > 0.0 && std::abs(at.HintLowHz - note.LowHz) <= NoteAroundHz &&
                       std::abs(at.HintHighHz - note.HighHz) <= NoteAroundHz);
    return hint && !presentAt(step - 1) && !presentAt(step + 1);
}

// The loneHint() steps of the note from NoteAroundSteps before `step` to two before it.
int TSymbolTracker::loneHintsBefore(std::int64_t step, const TNote &note) const
{
    int found = 0;
    for (std::int64_t s = std::max<std::int64_t>(step - NoteAroundSteps, 0); s <= step - 2; ++s)
        found += loneHint(s, note) ? 1 : 0;
    return found;
}

// The run ends. Where it had steps that count by themselves and became no symbol, the verdict
// says why.
void TSymbolTracker::endRun()
{
    if (!m_inRun || m_runCounted || m_runPresent == 0)
        return;
    m_verdict.RunRefusal = runRefusal();
    m_verdict.RunCode = m_runCode;
    m_verdict.Run = {m_runStart, m_runLast};
}

void TSymbolTracker::keepTwoFullest(double fill)
{
    if (fill > m_runCleanFill) {
        m_runSecondFill = m_runCleanFill;
        m_runCleanFill = fill;
    } else {
        m_runSecondFill = std::max(m_runSecondFill, fill);
    }
}

// The first condition of a symbol that the run has not met.
TRunRefusal TSymbolTracker::runRefusal() const
{
    if (m_runGliding)
        return m_glideRefusal;
    if (m_runPresent < m_need)
        return TRunRefusal::TooShort;
    // The held-key rule heard the pair through two windows longer than a step, through the whole
    // of each: the other rules' steps need not make up its length nor fill a step.
    if (m_runHeld)
        return belowThreshold() ? TRunRefusal::BelowThreshold : TRunRefusal::None;
    if (!m_runStrict && m_runLength < m_need + 1)
        return TRunRefusal::LenientShort;
    // A hint lengthens a run of the lenient rule, as a tone's first step in strong noise often is
    // one; the key rule hears past the peaks of the band, and a voice's or a note's moment that
    // it takes is often followed by a hint with another key's tone beside it (a tone's own edge
    // step, filled in part, is refused for its fill or its spread). Such a hint does not
    // lengthen a run of the key rule's steps.
    if (!m_runStrict && m_runByKeysOnly && m_runKeyRivalHint && m_runPresent < m_need + 1)
        return TRunRefusal::KeysShort;
    if (belowThreshold())
        return TRunRefusal::BelowThreshold;
    if (m_relax >= 2 && m_runCleanFill < MinPulseFill &&
        m_runCleanFill + m_runSecondFill < MinTwoStepFill)
        return TRunRefusal::PulseFill;
    if (!m_runStrict && m_runHintsBefore >= HeldNoteHints)
        return TRunRefusal::HeldNote;
    return TRunRefusal::None;
}

// The held-key rule's windows reach back a step and more: right after a pulse that the other
// rules already made a symbol of, they may still hold it in a step that is the pause before the
// next pulse of the same key, where the step itself shows no trace of the key. Such a step is a
// hint, as the pulse's last step in part.
bool TSymbolTracker::heldOver(const TFrameReading &reading) const
{
    return reading.Held && reading.StepKey != reading.Key && m_inRun &&
           m_codes[reading.Key] == m_runCode && (m_runReady || m_runCounted);
}

// Neither step of the run brought one of the tones up to the threshold.
bool TSymbolTracker::belowThreshold() const
{
    return m_runPeak.LowDbfs < m_thresholdDbfs || m_runPeak.HighDbfs < m_thresholdDbfs;
}

bool TSymbolTracker::isKeyRivalHint(const TFrameReading &reading)
{
    return reading.Hint && reading.Refusal == TStepRefusal::KeyRival;
}

bool TSymbolTracker::qualifies() const
{
    return runRefusal() == TRunRefusal::None;
}

// The steps before `step`, but the last HeldNoteSkipSteps, that showed `key` as a hint.
int TSymbolTracker::hintsBefore(std::int64_t step, int key) const
{
    int found = 0;
    for (std::int64_t s = std::max<std::int64_t>(step - HintMemory + 1, 0);
         s < step - HeldNoteSkipSteps; ++s)
        found += remembered(s).HintKey == key ? 1 : 0;
    return found;
}

// Whether the pair has drifted from where it was in the run's first clean step that it
// filled; the first such step becomes that reference.
bool TSymbolTracker::driftsFromStart(const TFrameReading &reading)
{
    if (reading.Key < 0 || reading.Hint || reading.Lenient || reading.Fill < SteadyFill)
        return false;
    if (!m_hasReference) {
        m_hasReference = true;
        m_referenceLowHz = reading.LowHz;
        m_referenceHighHz = reading.HighHz;
        m_referenceNoise = noiseToWeakerTone(reading);
        return false;
    }
    const double low = reading.LowHz - m_referenceLowHz;
    const double high = reading.HighHz - m_referenceHighHz;
    if (low * high <= 0.0)
        return false;
    if (std::abs(low) > DriftMinHz && std::abs(high) > DriftMinHz)
        return true;
    return movesAtInterval(reading, low, high,
                           std::max(noiseToWeakerTone(reading), m_referenceNoise));
}

// Both this step and the last hold a pair, and both its tones moved the same way. A clean pair
// just outside every key's windows counts as a pair here, and so do a voice's or a note's
// partials in a key's windows: a sweep that glides into the windows and out again within a step
// or two is seen moving on either side.
bool TSymbolTracker::glidesFromLast(const TFrameReading &reading) const
{
    const TFrameReading &last = m_lastReading;
    const auto holdsPair = [](const TFrameReading &r) {
        return (!r.Hint || r.Refusal == TStepRefusal::Partials) && r.Fill > 0.0 &&
               (r.Key >= 0 || r.Clean);
    };
    if (!holdsPair(reading) || !holdsPair(last) || (reading.Key < 0 && last.Key < 0))
        return false;
    // Noise moves the estimates of a step that passed the lenient rule for its noise, not those
    // of a clean pair that passed it only for gliding within the step.
    const double least =
        (reading.Lenient && !reading.Clean) || (last.Lenient && !last.Clean) ? SteadyHz
        : reading.Fill >= SteadyFill && last.Fill >= SteadyFill              ? GlideMinHz
                                                                             : GlidePartialMinHz;
    const double low = reading.LowHz - last.LowHz;
    const double high = reading.HighHz - last.HighHz;
    if (low * high <= 0.0 || std::abs(low) >= GlideMaxLowHz || std::abs(high) >= GlideMaxHighHz)
        return false;
    if (std::abs(low) > least && std::abs(high) > least)
        return true;
    const auto cleanThrough = [](const TFrameReading &r) {
        return r.Clean && r.Fill >= SteadyFill;
    };
    return cleanThrough(reading) && cleanThrough(last) &&
           movesAtInterval(reading, low, high,
                           std::max(noiseToWeakerTone(reading), noiseToWeakerTone(last)));
}

// A step by the lenient rule continues a run only where neither tone has moved.
bool TSymbolTracker::holdsSteadily(const TFrameReading &reading) const
{
    if (!reading.Lenient && !reading.Hint && !m_lastReading.Lenient && !m_lastReading.Hint)
        return true;
    return std::abs(reading.LowHz - m_lastReading.LowHz) <= SteadyHz &&
           std::abs(reading.HighHz - m_lastReading.HighHz) <= SteadyHz;
}

bool TSymbolTracker::symbolMayStillStart() const
{
    const auto joins = [&](std::int64_t start) { return start <= m_lastStart + m_wait; };
    return (m_pending && joins(m_pending->Symbol.Start)) ||
           (m_inRun && !m_runCounted && joins(m_runStart));
}

TBurst TSymbolTracker::closeBurst(std::int64_t step)
{
    TBurst burst;
    burst.Start = m_burst.first().Start;
    burst.Close = step;
    burst.Levels = m_burst.first().Peak;
    for (const TSymbol &symbol : std::as_const(m_burst)) {
        burst.Symbols.append(symbol.Code);
        burst.Steps.append({symbol.Start, symbol.Last});
        burst.Levels.LowDbfs = std::min(burst.Levels.LowDbfs, symbol.Peak.LowDbfs);
        burst.Levels.HighDbfs = std::min(burst.Levels.HighDbfs, symbol.Peak.HighDbfs);
    }
    m_burst.clear();
    return burst;
}
