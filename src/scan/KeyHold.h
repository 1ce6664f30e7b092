// SPDX-License-Identifier: MIT
#pragma once

#include "FrameAnalysis.h"

#include <cstdint>
#include <vector>

// The held-key rule: a receiver tuned to the keys' own frequencies, listening over windows
// longer than a step. A step's analysis looks for the strongest peaks of each group, and in
// programme audio a note between the keys, or one at another key's frequency within 22 dB, hides
// a cue's tone from it; a window of 40 ms tells frequencies twice as close apart, and a receiver
// that measures only the keys' frequencies hears past notes between them. Two such windows half
// a step apart that hold the same key, with its tones well above every other key's of their
// groups and a large part of the signal above the bass, hear a tone pair of about 50 ms.
// Windows of 20, 23 and 30 ms, tried on the tune half of the real music and cues, heard 5 to 25
// false symbols in 30 minutes of the music where 40 ms heard 1, for fewer cues found. Added to the
// step rules in its first form, this rule took the cue keys they found on the mix of the music from
// 35 and 68 % (in phase and in anti-phase) to 54 and 85 % on the tune half and from 30 and 58 % to
// 48 and 85 % on the held-out half, for one false symbol more in phase on the tune half and one and
// three more on the held-out half, in 30 and 40 minutes of music; a step's second harmonic
// (Harmonic) took far more than those back.

// The window: as long as the cue tones this rule is meant for (50 ms) less a fifth, so that two
// windows half a step apart fit into a tone.
constexpr int HoldWindowMs = 40;
// The longest Relax whose pulses the rule serves: Relax 3 asks for two steps, about 46 ms.
constexpr int HoldMaxRelax = 3;
// Each tone at least this far above every other key's frequency of its group. Over 40 ms the
// keys' frequencies lie two to five main lobes apart; in orchestral music a note at another key's
// window is what most often hid a cue from this rule. Chosen on the tune half and the extra
// corpus: 10, 8, 6 and 4 dB found 63 / 88, 67 / 89, 69 / 90 and 70 / 91 % of the tune half's cue
// keys on the mix (in / anti-phase; the extra corpus 68 / 75 to 74 / 80 %) with the same false
// symbols in their music and speech; at 4 dB the synthetic speech gave one.
constexpr double HoldRivalDb = 6.0;
// The two tones' mean power at least this part of the window's above HoldShareFromHz
// (FrameAnalysis.h). A programme's bass carries much of its power and hides no tone; counted
// in, it refused most of the cues the rule missed in music. Chosen on the tune half: with the whole
// window's power and 0.5, 52 and 84 % of the cue keys (in and anti-phase, on the mix); above 300,
// 400 and 500 Hz and 0.6, 59 / 84, 63 / 86 and 67 / 88 %, with the same false symbols in the music
// as before but at 500 Hz one more in phase; at 0.5 all three took one or two more.
constexpr double HoldMinShare = 0.6;
// A voice's or an instrument's note that passes for a tone has partials above it, the second
// the strongest as a rule; a cue's tone has none. Each tone's second harmonic at least this far
// below it: chosen on the tune half, where it took the held-key rule's false symbols in music
// from 2 to 0 for one cue in 300.
constexpr double HoldHarmonicDb = 15.0;
// A tone that lasts through a window shows as strongly in its first half as in its second; one
// that starts or stops within it, or two pulses of the same key with a pause between, do not.
// The weaker half's amplitude at least this part of the stronger's.
constexpr double HoldHalvesRatio = 0.5;
// A step whose weaker group's strongest key window (lobes included) holds less than this part
// of its energy above HoldShareFromHz has no key lasting through the window that ends with it,
// which is then not measured. With the gate at 0.04 as without it, the real comparison prints
// the same; at 0.01 the synthetic one too, and the rule measures about a third fewer windows of
// programme audio.
constexpr double HoldGateShare = 0.01;
// Inputs at this rate and above are measured at half of it.
constexpr int HoldHalvingMinRate = 16000;
// Two windows hold the same pair where neither tone moved further than this.
constexpr double HoldSteadyHz = 10.0;

// Why a window holds no key, in the order the rule looks.
enum class THoldRefusal {
    None,
    Quiet,          // less energy than two tones at the floor bring
    KeyRival,       // another key's frequency of a group too close to the tone
    Share,          // the two tones too small a part of the window above the bass
    TooWeak,        // a tone below the floor
    Twist,          // one tone too much louder than the other
    PartFill,       // a tone does not last through the window
    Harmonic,       // a tone's second harmonic too close to it: a note, not a tone
    NoKey,          // no key has both tones' windows
    Partials,       // the tones at an octave, 3:2, 4:3 or 5:3: one note's partials
    Voice,          // the tones two harmonics of one voice, with those between them as high
    OutsideWindows, // the tones lie beyond the key's windows
    KeyBands,       // not measured: the step shows too little at the keys' windows
};

const char *HoldRefusalName(THoldRefusal refusal);

struct THoldReading {
    int Key = -1; // index into the setup's keys
    TToneLevels Levels;
    double LowHz = 0.0;
    double HighHz = 0.0;
    double Share = 0.0;
    THoldRefusal Refusal = THoldRefusal::Quiet;
};

// One window of both channels, measured at the keys' frequencies.
struct THoldWindow {
    std::vector<float> Left; // the windowed samples
    std::vector<float> Right;
    // Re and im of each frequency (the low group's, then the high's), of Left, then of Right,
    // of the window's first half, then of its second.
    std::vector<double> Spectrum;
    // Of the windowed samples at the input's rate, above HoldShareFromHz.
    double LeftEnergy = 0.0;
    double RightEnergy = 0.0;
    double CrossEnergy = 0.0;
};

class TKeyHold
{
public:
    TKeyHold(const TDetectorSetup &setup, int sampleRate, int halvedFrom);

    // Samples of a window.
    int Length() const { return m_inputLength; }

    // Measures Length() samples of both channels into `window`.
    void Load(const float *left, const float *right, THoldWindow &window);

    // What the signal `mix` of a loaded window holds.
    THoldReading Analyse(const THoldWindow &window, TMix mix) const;

    // Two windows half a step apart, the earlier first: the key they both hold, with the later
    // one's frequencies and the louder levels, or Key -1.
    static THoldReading Held(const THoldReading &earlier, const THoldReading &later);

private:
    struct TFrequency {
        double Hz = 0.0;
        double Gain = 1.0; // what the halving before the measurement leaves of a tone's power
        TToneWindow Window;
        std::vector<float> Cos; // cos and sin of the frequency's phase at each sample
        std::vector<float> Sin;
    };

    void addFrequencies(const QList<TDetectorKey> &keys, bool low);
    double powerAt(const THoldWindow &window, TMix mix, std::size_t frequency,
                   std::size_t half) const;
    double powerAt(const THoldWindow &window, TMix mix, std::size_t frequency) const;
    bool lastsThrough(const THoldWindow &window, TMix mix, std::size_t frequency) const;
    std::vector<float> mixed(const THoldWindow &window, TMix mix) const;
    double gain(double hz) const;
    double refinedHz(const std::vector<float> &signal, double hz) const;
    void highPassed(const float *left, const float *right);

    QList<TDetectorKey> m_keys;
    int m_inputRate;
    int m_halvedFrom;
    int m_inputLength;
    std::vector<float> m_inputWindow; // the window at the input's rate, for the energies
    // The high-pass before the energies: a second-order Butterworth section at HoldShareFromHz.
    struct THighPass {
        double B0 = 1.0, B1 = 0.0, B2 = 0.0, A1 = 0.0, A2 = 0.0;
    } m_highPass;
    double m_inputSquares = 1.0;
    std::vector<float> m_inputLeft; // the windowed input
    std::vector<float> m_inputRight;
    // The keys' frequencies are measured at half the input's rate where it is high: the tones
    // and their second harmonics lie far below a quarter of it, and the measurement, most of the
    // rule's cost, takes half as long.
    bool m_halves;
    int m_rate; // the measurement's
    int m_length;
    std::vector<float> m_halved;
    std::vector<float> m_window;
    double m_windowSum = 1.0;
    double m_floorDbfs;
    std::vector<TFrequency> m_frequencies;
    std::size_t m_lowCount = 0; // the first ones are the low group's
    std::vector<int> m_keyOf;   // the key of each low and high frequency, low * high count
};
