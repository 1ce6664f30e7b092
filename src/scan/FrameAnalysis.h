// SPDX-License-Identifier: MIT
#pragma once

#include "Detector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <vector>

// The detector's look at one step of the recording: which key's tone pair, if any, a signal
// holds there, how loud its tones are and how much of the step they fill. The spectrum comes
// from the FFT library; each tone's frequency and level are then refined between the bins.

// The band where tones live, as on a telephone line: the pair is judged against the energy
// in it, so that hum below it and the rest of a wideband programme above it do not drown tones
// a receiver on the line hears clearly. Windows edited beyond it widen it.
constexpr double BandLowHz = 300.0;
constexpr double BandHighHz = 3400.0;
// A group reaches this far beyond the outermost windows of its tones, as a receiver's group
// filter does.
constexpr double GroupMarginHz = 150.0;
// A tone that fills this much of a step lasts through it: its main lobe carries the pair's share
// alone, and its frequencies are estimated closely there.
constexpr double SteadyFill = 0.9;

// Receivers accept the high tone up to 4 dB louder and up to 8 dB quieter than the low one;
// 1 dB more on each side for the estimate of the levels.
constexpr double MaxTwistHighLouderDb = 5.0;
constexpr double MaxTwistLowLouderDb = 9.0;

// Why a step does not count by itself, in the order the analysis looks: the trace prints these
// names, and the tests and the documentation use them.
enum class TStepRefusal {
    None,          // the step counts
    Quiet,         // less energy than two tones at the floor bring
    NoKeyNear,     // the groups' strongest peaks lie near no key's windows
    PairShare,     // the pair's lobes carry too little of the band's energy
    WholeShare,    // the pair's lobes carry too little of the whole step's energy
    GroupRival,    // another peak of a group comes too close to the tone's height
    KeyRival,      // the key rule: another key's window of the group too close to the tone
    BandPeak,      // a peak of the band outside the groups rivals the weaker tone
    PeakedBand,    // the band outside the groups stands in peaks (a voice), not flat noise
    PeakedRest,    // what the band holds beyond the tones lies at one peak: a note, not noise
    TooWeak,       // a tone below the floor (the threshold less what a partial step loses)
    Twist,         // one tone too much louder than the other
    PartFill,      // the pair fills too little of the step
    Octave,        // the high tone is the low one's second harmonic: one note, not two tones
    Harmonic,      // a tone's own second harmonic comes close to it: a note, not a tone
    Partials,      // lenient only, the tones at 3:2, 4:3 or 5:3: two partials of one voice
    Voice,         // the tones two harmonics of one voice, with those between them as high
    GlideInStep,   // the pair moves from the step's first half to its second (strict rule only)
    OutsideWindows // a clean pair, but no key's windows hold both tones
};

// The name of a refusal, as the trace prints it.
const char *StepRefusalName(TStepRefusal refusal);

// The held-key rule takes the pair's share of the power above this (KeyHold.h).
constexpr double HoldShareFromHz = 400.0;

struct TFrameReading {
    int Key = -1; // index into the setup's keys; -1: no key in this step
    TToneLevels Levels;
    double Fill = 0.0; // how much of the step the pair fills, 0 to 1
    // The same, less what noise in the band adds to the tones' lobes: about 1 for a pair through
    // the whole step, whatever the noise, and the covered part for one through part of it.
    double CleanFill = 0.0;
    double Share = 0.0;      // of the band's energy, the pair's
    double WholeShare = 0.0; // of the whole step's energy, at every frequency, the pair's
    bool Lenient = false;    // present by the lenient rule only: counts over steady steps
    bool ByKeys = false;     // present by the key rule only (of the lenient ones)
    // Present only by the held-key rule (KeyHold.h), which heard the key's tones held over
    // longer windows than a step: the step's own analysis, refused, is in StrictRefusal.
    bool Held = false;
    int StepKey = -1;  // of a held step, the key the step's own analysis showed, if any
    bool Hint = false; // the key's tones are there, but do not count in this step
    // The pair stands clear of everything else in the band, as the strict rule wants, though it
    // may glide or lie outside every key's windows (Key -1).
    bool Clean = false;
    double LowHz = 0.0; // the tones' frequencies
    double HighHz = 0.0;
    TStepRefusal Refusal = TStepRefusal::None;       // why the step does not count by itself
    TStepRefusal StrictRefusal = TStepRefusal::None; // why a lenient step is not strict
    // The weaker group's strongest key window, with the bins a tone there spreads into, as a
    // part of the step's energy above HoldShareFromHz; 1 where the step was not looked at so
    // closely.
    double KeyBandShare = 1.0;
};

// How a signal is made of the two channels: Left (1, 0), Right (0, 1), Add (1/2, 1/2) and
// Dec (1/2, -1/2).
struct TMix {
    float Left = 1.0f;
    float Right = 0.0f;
};

// The sum of a[i] * b[i].
double DotProduct(const float *a, const float *b, int n);

// The detector's halving of the rate: a short binomial low-pass (1 3 3 1) / 8, every second
// output kept; `outputs` samples from 2 * outputs + 2 of `in`.
void HalveRate(const float *in, std::size_t outputs, float *out);

// The periodic Hann window of `length` samples.
std::vector<float> PeriodicHann(int length);

// The energy of the signal `mix` from the two channels' energies and their cross term.
double MixedEnergy(TMix mix, double left, double right, double cross);

// The power ratio of `db` decibels.
double PowerRatioOfDb(double db);

// How much of a tone's power the low-pass before halving leaves: |cos(pi f / rate)|^3 in
// amplitude; 1 where the samples were not halved (`halvedFrom` 0).
double HalvingPowerGain(double hz, int halvedFrom);

// The power of `length` windowed samples at N frequencies (Goertzel's recursion), in one pass.
template <std::size_t N>
std::array<double, N> GoertzelPowers(const float *signal, int length, int rate,
                                     const std::array<double, N> &hz)
{
    std::array<double, N> coefficient{};
    for (std::size_t i = 0; i < N; ++i)
        coefficient[i] = 2.0 * std::cos(2.0 * std::numbers::pi * hz[i] / rate);
    std::array<double, N> last{};
    std::array<double, N> before{};
    for (int n = 0; n < length; ++n) {
        const double x = signal[n];
        for (std::size_t i = 0; i < N; ++i) {
            const double now = x + coefficient[i] * last[i] - before[i];
            before[i] = last[i];
            last[i] = now;
        }
    }
    std::array<double, N> powers{};
    for (std::size_t i = 0; i < N; ++i)
        powers[i] = std::max(last[i] * last[i] + before[i] * before[i] -
                                 coefficient[i] * last[i] * before[i],
                             1e-30);
    return powers;
}

// Octave where the high tone is within OctaveToleranceHz of twice the low one, Partials where
// it is as close to 3:2, 4:3 or 5:3 of it: one note's or one voice's partials, not two tones.
TStepRefusal PartialsRefusal(double lowHz, double highHz);

// A voice's harmonics pass for a pair at any ratio of whole numbers (the fifth and the eighth of
// a voice at 153 Hz are 763 and 1221 Hz, key 4), but then its harmonics between them stand as
// high: where the tones are the n-th and the (n+m)-th harmonic of one fundamental (m up to
// VoiceMaxGap, the fundamental at least VoiceMinHz), and each harmonic between them is within
// VoiceDb of the weaker tone, the pair is a voice. A tone pair has nothing there.
constexpr int VoiceMaxGap = 5;
constexpr double VoiceMinHz = 70.0;
constexpr double VoiceDb = 15.0;

// Whether the tones are two harmonics of one voice: `stands(hz)` tells whether the signal
// stands high enough at a harmonic between them.
bool VoiceBetween(double lowHz, double highHz, const std::function<bool(double)> &stands);

// The top of a parabola through the logarithms of three powers at equal spacing: where it lies,
// in spacings from the middle one and within +-`limit`, and the logarithm of its power. None
// where the three do not bend down.
struct TLogParabolaTop {
    double Offset = 0.0;
    double LogPower = 0.0;
};
std::optional<TLogParabolaTop> LogParabolaTop(const std::array<double, 3> &powers, double limit);

// The first frame of detector step `step` at `sampleRate`.
std::int64_t StepStartFrame(std::int64_t step, int sampleRate);

// The spectral analysis of one step. Both channels are windowed and transformed once; since
// the transform is linear, every signal's spectrum is a mix of the two channels' spectra.
class TFrameAnalyser
{
public:
    // `halvedFrom`: the recording's rate when the samples were halved from it before the
    // analysis (`sampleRate` is then half of it), else 0.
    TFrameAnalyser(const TDetectorSetup &setup, int sampleRate, int halvedFrom = 0);
    ~TFrameAnalyser();
    TFrameAnalyser(const TFrameAnalyser &) = delete;
    TFrameAnalyser &operator=(const TFrameAnalyser &) = delete;

    // The samples of one step's window; a step may be a sample longer.
    int Length() const;

    // The step's Length() samples of both channels.
    void Load(const float *left, const float *right);

    // What the signal `mix` of the loaded step holds.
    TFrameReading Analyse(TMix mix);

private:
    class TImpl;
    std::unique_ptr<TImpl> m_impl;
};
