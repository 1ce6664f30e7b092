// SPDX-License-Identifier: MIT
#include "KeyHold.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// A window's floor: the threshold less what a tone through part of the window loses.
constexpr double HoldPartialDb = 10.0;

// The strongest and the second strongest of powers [first, last).
std::pair<std::size_t, double> strongest(const std::vector<double> &power, std::size_t first,
                                         std::size_t last, double &second)
{
    // The best index starts at `first` and `second` at zero, so the caller must pass a range of at
    // least one power. A power equal to the best falls to the else branch and becomes the second.
    // For example, powers {1, 4, 2} give best 1 with power 4 and second 2.
    std::size_t best = first;
    second = 0.0;
    for (std::size_t i = first + 1; i < last; ++i) {
        if (power[i] > power[best]) {
            second = power[best];
            best = i;
        } else {
            second = std::max(second, power[i]);
        }
    }
    return {best, power[best]};
}

} // namespace

const char *HoldRefusalName(THoldRefusal refusal)
{
    // Any value outside the listed refusals falls through to the empty name.
    switch (refusal) {
    case THoldRefusal::None:
        return "None";
    case THoldRefusal::Quiet:
        return "Quiet";
    case THoldRefusal::KeyRival:
        return "KeyRival";
    case THoldRefusal::Share:
        return "Share";
    case THoldRefusal::TooWeak:
        return "TooWeak";
    case THoldRefusal::Twist:
        return "Twist";
    case THoldRefusal::PartFill:
        return "PartFill";
    case THoldRefusal::Harmonic:
        return "Harmonic";
    case THoldRefusal::Partials:
        return "Partials";
    case THoldRefusal::Voice:
        return "Voice";
    case THoldRefusal::NoKey:
        return "NoKey";
    case THoldRefusal::OutsideWindows:
        return "OutsideWindows";
    case THoldRefusal::KeyBands:
        return "KeyBands";
    }
    return "";
}

TKeyHold::TKeyHold(const TDetectorSetup &setup, int sampleRate, int halvedFrom)
    : m_keys(setup.Keys), m_inputRate(std::max(1, sampleRate)), m_halvedFrom(halvedFrom),
      m_inputLength(std::max(32, m_inputRate * HoldWindowMs / 1000)),
      m_halves(m_inputRate >= HoldHalvingMinRate), m_rate(m_halves ? m_inputRate / 2 : m_inputRate),
      m_length(m_halves ? (m_inputLength - 2) / 2 : m_inputLength),
      m_floorDbfs(setup.ThresholdDbfs - HoldPartialDb)
{
    // The two periodic Hann windows serve two purposes. The input-rate window weights the
    // high-passed energies, and the measurement-rate window weights the samples that are
    // correlated with the keys' frequencies.
    m_inputWindow = PeriodicHann(m_inputLength);
    m_window = PeriodicHann(m_length);
    // The sum of the window's squared weights turns a window's energy into a mean square. Analyse
    // divides by it, and compares energies against the floor scaled by it.
    m_inputSquares = DotProduct(m_inputWindow.data(), m_inputWindow.data(), m_inputLength);
    // The bilinear transform of a Butterworth high-pass of the second order.
    const double w =
        std::tan(std::numbers::pi * std::min(HoldShareFromHz, 0.4 * m_inputRate) / m_inputRate);
    // The coefficients are normalised so that the recursion's a0 is 1, and highPassed subtracts A1
    // and A2. The cutoff in `w` is capped at 0.4 of the rate, which keeps the tangent finite at
    // low input rates.
    const double norm = 1.0 / (1.0 + std::numbers::sqrt2 * w + w * w);
    m_highPass = {norm, -2.0 * norm, norm, 2.0 * (w * w - 1.0) * norm,
                  (1.0 - std::numbers::sqrt2 * w + w * w) * norm};
    // A tone of peak amplitude A correlates with the window to about A times this sum over two.
    // The powers are therefore scaled by 4 over the sum squared to give A squared.
    m_windowSum = 0.0;
    for (const float w : m_window)
        m_windowSum += w;
    // The low group's frequencies come first and the high group's after them; m_lowCount is the
    // boundary between the two groups.
    addFrequencies(m_keys, true);
    m_lowCount = m_frequencies.size();
    addFrequencies(m_keys, false);
    const std::size_t highCount = m_frequencies.size() - m_lowCount;
    // The table holds one entry per low and high pair, and -1 marks a pair that no key uses.
    m_keyOf.assign(m_lowCount * highCount, -1);
    // Keys are walked from the last to the first, so where two keys have the same pair of windows,
    // the earlier key's index is written last and kept.
    for (int k = static_cast<int>(m_keys.size()) - 1; k >= 0; --k) {
        const TDetectorKey &key = m_keys[k];
        std::size_t low = 0;
        std::size_t high = 0;
        // Each window appears only once within its group, so at most one index of each group
        // matches the key.
        for (std::size_t i = 0; i < m_frequencies.size(); ++i) {
            if (i < m_lowCount && m_frequencies[i].Window == key.Low)
                low = i;
            if (i >= m_lowCount && m_frequencies[i].Window == key.High)
                high = i - m_lowCount;
        }
        m_keyOf[low * highCount + high] = k;
    }
}

// Each group's windows once, measured at their centres.
void TKeyHold::addFrequencies(const QList<TDetectorKey> &keys, bool low)
{
    // Duplicates are only sought from this group's start, so a window used by both groups is
    // measured once in each.
    const std::size_t first = m_frequencies.size();
    for (const TDetectorKey &key : keys) {
        const TToneWindow &window = low ? key.Low : key.High;
        if (std::any_of(m_frequencies.begin() + static_cast<std::ptrdiff_t>(first),
                        m_frequencies.end(),
                        [&](const TFrequency &f) { return f.Window == window; }))
            continue;
        TFrequency frequency;
        frequency.Window = window;
        // A window from 690 to 704 Hz is measured at its centre, 697 Hz.
        frequency.Hz = (window.Min + window.Max) / 2.0;
        frequency.Gain = gain(frequency.Hz);
        // The reference tables span m_length samples at the measurement rate. This is the rate and
        // length of the samples Load correlates with them.
        frequency.Cos.resize(static_cast<std::size_t>(m_length));
        frequency.Sin.resize(static_cast<std::size_t>(m_length));
        for (int n = 0; n < m_length; ++n) {
            const double phase = 2.0 * std::numbers::pi * frequency.Hz * n / m_rate;
            frequency.Cos[static_cast<std::size_t>(n)] = static_cast<float>(std::cos(phase));
            frequency.Sin[static_cast<std::size_t>(n)] = static_cast<float>(std::sin(phase));
        }
        m_frequencies.push_back(std::move(frequency));
    }
}

// The window's samples of both channels above HoldShareFromHz, windowed. The sections start at
// rest with the window, whose first samples weigh next to nothing, so their start-up does not
// show; the two channels run in one loop, each recursion waiting only on its own last result.
void TKeyHold::highPassed(const float *left, const float *right)
{
    const THighPass &f = m_highPass;
    // The filter state starts at zero on every call, so no window's filtering depends on an
    // earlier window.
    double lx1 = 0.0, lx2 = 0.0, ly1 = 0.0, ly2 = 0.0;
    double rx1 = 0.0, rx2 = 0.0, ry1 = 0.0, ry2 = 0.0;
    // The loop runs over m_inputLeft's size, which Load sets to m_inputLength first. Both inputs
    // must hold that many samples.
    for (std::size_t n = 0; n < m_inputLeft.size(); ++n) {
        const double lx = left[n];
        const double rx = right[n];
        const double ly = f.B0 * lx + f.B1 * lx1 + f.B2 * lx2 - f.A1 * ly1 - f.A2 * ly2;
        const double ry = f.B0 * rx + f.B1 * rx1 + f.B2 * rx2 - f.A1 * ry1 - f.A2 * ry2;
        lx2 = lx1;
        lx1 = lx;
        ly2 = ly1;
        ly1 = ly;
        rx2 = rx1;
        rx1 = rx;
        ry2 = ry1;
        ry1 = ry;
        m_inputLeft[n] = static_cast<float>(ly) * m_inputWindow[n];
        m_inputRight[n] = static_cast<float>(ry) * m_inputWindow[n];
    }
}

// How much of a tone's power at `hz` the halving before the measurement leaves.
double TKeyHold::gain(double hz) const
{
    return m_halves ? HalvingPowerGain(hz, m_inputRate) : 1.0;
}

void TKeyHold::Load(const float *left, const float *right, THoldWindow &window)
{
    const auto inputLength = static_cast<std::size_t>(m_inputLength);
    // The energies come from the high-passed input at the input's rate. The channels themselves
    // are windowed from the unfiltered input, halved when m_halves is set.
    m_inputLeft.resize(inputLength);
    m_inputRight.resize(inputLength);
    highPassed(left, right);
    window.LeftEnergy = DotProduct(m_inputLeft.data(), m_inputLeft.data(), m_inputLength);
    window.RightEnergy = DotProduct(m_inputRight.data(), m_inputRight.data(), m_inputLength);
    window.CrossEnergy = DotProduct(m_inputLeft.data(), m_inputRight.data(), m_inputLength);
    const auto length = static_cast<std::size_t>(m_length);
    for (auto [input, windowed] :
         {std::pair{left, &window.Left}, std::pair{right, &window.Right}}) {
        if (m_halves) {
            m_halved.resize(length);
            HalveRate(input, length, m_halved.data());
            input = m_halved.data();
        }
        windowed->resize(length);
        for (std::size_t n = 0; n < length; ++n)
            (*windowed)[n] = input[n] * m_window[n];
    }
    // The spectrum holds two halves times two channels times each frequency's re and im. The re of
    // frequency f in half h of channel c sits at 4·count·h + 2·count·c + 2f. With 8 frequencies,
    // the second half's right re of frequency 3 sits at 32 + 16 + 6 = 54.
    window.Spectrum.resize(8 * m_frequencies.size());
    // An odd length gives its extra sample to the second half; for example, 959 splits into 479
    // and 480.
    const int half = m_length / 2;
    std::size_t at = 0;
    for (const auto &[from, length] : {std::pair{0, half}, std::pair{half, m_length - half}}) {
        for (const std::vector<float> *channel : {&window.Left, &window.Right}) {
            for (const TFrequency &frequency : m_frequencies) {
                window.Spectrum[at++] =
                    DotProduct(channel->data() + from, frequency.Cos.data() + from, length);
                window.Spectrum[at++] =
                    DotProduct(channel->data() + from, frequency.Sin.data() + from, length);
            }
        }
    }
}

// A tone's peak amplitude squared at frequency `frequency` of the signal, as the half `half` of
// the window (0, 1) shows it alone, or the whole window (2).
double TKeyHold::powerAt(const THoldWindow &window, TMix mix, std::size_t frequency,
                         std::size_t half) const
{
    const std::size_t count = m_frequencies.size();
    double re = 0.0;
    double im = 0.0;
    // With `half` 2 the loop sums both halves; otherwise it runs once for the given half. Mixing
    // the channels' projections is linear, so it equals projecting the mixed signal.
    for (std::size_t h = half == 2 ? 0 : half; h <= (half == 2 ? 1 : half); ++h) {
        const std::size_t left = 4 * count * h + 2 * frequency;
        const std::size_t right = left + 2 * count;
        re += mix.Left * window.Spectrum[left] + mix.Right * window.Spectrum[right];
        im += mix.Left * window.Spectrum[left + 1] + mix.Right * window.Spectrum[right + 1];
    }
    return 4.0 * (re * re + im * im) / (m_windowSum * m_windowSum);
}

double TKeyHold::powerAt(const THoldWindow &window, TMix mix, std::size_t frequency) const
{
    return powerAt(window, mix, frequency, 2);
}

// The tone at `frequency` as strong in either half of the window.
bool TKeyHold::lastsThrough(const THoldWindow &window, TMix mix, std::size_t frequency) const
{
    const double first = powerAt(window, mix, frequency, 0);
    const double second = powerAt(window, mix, frequency, 1);
    // Powers are compared, so the amplitude ratio is squared. With 0.5 the weaker half needs a
    // quarter of the stronger's power: halves of 1 and 0.3 last through, while 1 and 0.2 do not.
    const double ratio = HoldHalvesRatio * HoldHalvesRatio;
    return first >= ratio * second && second >= ratio * first;
}

// The windowed samples of the signal.
std::vector<float> TKeyHold::mixed(const THoldWindow &window, TMix mix) const
{
    std::vector<float> signal(static_cast<std::size_t>(m_length));
    for (std::size_t n = 0; n < signal.size(); ++n)
        signal[n] = mix.Left * window.Left[n] + mix.Right * window.Right[n];
    return signal;
}

// The tone's frequency near `hz`, from parabolas through the logarithms of three powers, first
// the window's resolution apart (a note a window's half-width from its centre is found there),
// then a quarter of it.
double TKeyHold::refinedHz(const std::vector<float> &signal, double hz) const
{
    // At 24000 Hz over 959 samples, the resolution is about 25 Hz, and the second pass spaces its
    // three powers about 6.3 Hz apart around the first pass's result. A pass that finds no top
    // leaves `hz` where it was.
    const double resolution = double(m_rate) / m_length;
    for (const double spacing : {resolution, 0.25 * resolution}) {
        if (const std::optional<TLogParabolaTop> top =
                LogParabolaTop(GoertzelPowers<3>(signal.data(), m_length, m_rate,
                                                 {hz - spacing, hz, hz + spacing}),
                               1.0))
            hz += spacing * top->Offset;
    }
    return hz;
}

THoldReading TKeyHold::Analyse(const THoldWindow &window, TMix mix) const
{
    // The default reading has Key -1 and Refusal Quiet, which is what the first return gives.
    THoldReading reading;
    const double energy =
        MixedEnergy(mix, window.LeftEnergy, window.RightEnergy, window.CrossEnergy);
    const double floor = PowerRatioOfDb(m_floorDbfs);
    // Two tones at the floor, as the mean square of the windowed signal.
    if (m_lowCount == 0 || m_lowCount == m_frequencies.size() ||
        !(energy >= floor * m_inputSquares))
        return reading;
    std::vector<double> power(m_frequencies.size());
    for (std::size_t i = 0; i < power.size(); ++i)
        power[i] = powerAt(window, mix, i) / m_frequencies[i].Gain;
    double lowSecond = 0.0;
    double highSecond = 0.0;
    const auto [low, lowPower] = strongest(power, 0, m_lowCount, lowSecond);
    const auto [high, highPower] = strongest(power, m_lowCount, power.size(), highSecond);
    const double rival = PowerRatioOfDb(HoldRivalDb);
    // A power equal to the strongest counts as a rival here, since its second is that same power.
    if (lowPower < rival * lowSecond || highPower < rival * highSecond) {
        reading.Refusal = THoldRefusal::KeyRival;
        return reading;
    }
    // The mean square of two tones of these peaks, against the window's.
    reading.Share = (lowPower + highPower) / 2.0 / (energy / m_inputSquares);
    if (reading.Share < HoldMinShare) {
        reading.Refusal = THoldRefusal::Share;
        return reading;
    }
    if (!lastsThrough(window, mix, low) || !lastsThrough(window, mix, high)) {
        reading.Refusal = THoldRefusal::PartFill;
        return reading;
    }
    const TFrequency &lowTone = m_frequencies[low];
    const TFrequency &highTone = m_frequencies[high];
    reading.Levels.LowDbfs =
        10.0 * std::log10(std::max(lowPower / HalvingPowerGain(lowTone.Hz, m_halvedFrom), 1e-30));
    reading.Levels.HighDbfs =
        10.0 * std::log10(std::max(highPower / HalvingPowerGain(highTone.Hz, m_halvedFrom), 1e-30));
    if (reading.Levels.LowDbfs < m_floorDbfs || reading.Levels.HighDbfs < m_floorDbfs) {
        reading.Refusal = THoldRefusal::TooWeak;
        return reading;
    }
    // The twist is positive where the high tone is the louder one.
    const double twist = reading.Levels.HighDbfs - reading.Levels.LowDbfs;
    if (twist > MaxTwistHighLouderDb || twist < -MaxTwistLowLouderDb) {
        reading.Refusal = THoldRefusal::Twist;
        return reading;
    }
    const std::vector<float> signal = mixed(window, mix);
    const std::array<double, 2> harmonics =
        GoertzelPowers<2>(signal.data(), m_length, m_rate, {2.0 * lowTone.Hz, 2.0 * highTone.Hz});
    // The raw Goertzel powers of the harmonics are scaled to peak amplitude squared and multiplied
    // by the ratio. A harmonic within HoldHarmonicDb of its tone then exceeds the tone's power. A
    // harmonic at or above half the measurement rate is not tested.
    const double harmonic = PowerRatioOfDb(HoldHarmonicDb) * 4.0 / (m_windowSum * m_windowSum);
    if ((2.0 * lowTone.Hz < m_rate / 2.0 &&
         harmonics[0] / gain(2.0 * lowTone.Hz) * harmonic > lowPower) ||
        (2.0 * highTone.Hz < m_rate / 2.0 &&
         harmonics[1] / gain(2.0 * highTone.Hz) * harmonic > highPower)) {
        reading.Refusal = THoldRefusal::Harmonic;
        return reading;
    }
    const std::size_t highCount = m_frequencies.size() - m_lowCount;
    // The high index is taken relative to the high group's start to address the table's row for
    // `low`.
    const int key = m_keyOf[low * highCount + (high - m_lowCount)];
    if (key < 0) {
        reading.Refusal = THoldRefusal::NoKey;
        return reading;
    }
    // Frequencies are refined only once a key is known, on the mixed windowed signal at the
    // measurement rate.
    reading.LowHz = refinedHz(signal, lowTone.Hz);
    reading.HighHz = refinedHz(signal, highTone.Hz);
    if (PartialsRefusal(reading.LowHz, reading.HighHz) != TStepRefusal::None) {
        reading.Refusal = THoldRefusal::Partials;
        return reading;
    }
    // A tone's peak amplitude squared from the power at `hz`, as the window of the
    // measurement's rate shows it.
    const double amplitude = 4.0 / (m_windowSum * m_windowSum);
    // The level that a partial between the tones must reach is the weaker tone's power less
    // VoiceDb.
    const double least = std::min(lowPower, highPower) / PowerRatioOfDb(VoiceDb);
    if (VoiceBetween(reading.LowHz, reading.HighHz, [&](double hz) {
            return GoertzelPowers<1>(signal.data(), m_length, m_rate, {hz})[0] / gain(hz) *
                       amplitude >=
                   least;
        })) {
        reading.Refusal = THoldRefusal::Voice;
        return reading;
    }
    // Both ends of a window count as inside.
    const auto inside = [](const TToneWindow &w, double hz) { return hz >= w.Min && hz <= w.Max; };
    if (!inside(m_keys[key].Low, reading.LowHz) || !inside(m_keys[key].High, reading.HighHz)) {
        reading.Refusal = THoldRefusal::OutsideWindows;
        return reading;
    }
    reading.Key = key;
    reading.Refusal = THoldRefusal::None;
    return reading;
}

THoldReading TKeyHold::Held(const THoldReading &earlier, const THoldReading &later)
{
    // A later reading without a key ends the hold whatever the earlier one says. The result is
    // then a default reading with Key -1. For example, tones that move from 697 to 705 Hz, 8 Hz
    // apart, still hold.
    if (later.Key < 0 || later.Key != earlier.Key ||
        std::abs(later.LowHz - earlier.LowHz) > HoldSteadyHz ||
        std::abs(later.HighHz - earlier.HighHz) > HoldSteadyHz)
        return {};
    THoldReading held = later;
    // The held reading keeps the later frequencies and share, but each tone takes the louder of
    // its two levels.
    held.Levels.LowDbfs = std::max(earlier.Levels.LowDbfs, later.Levels.LowDbfs);
    held.Levels.HighDbfs = std::max(earlier.Levels.HighDbfs, later.Levels.HighDbfs);
    return held;
}
