// SPDX-License-Identifier: MIT
#include "Detector.h"

#include "Cp1251.h"
#include "Messages.h"

#include <fftw3.h>

#include <QHash>
#include <QMap>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace {

constexpr double Pi = 3.14159265358979323846;

// The band where tones live, as on a telephone line: the pair is judged against the energy
// in it, so that hum below it and the rest of a wideband programme above it do not drown tones
// a receiver on the line hears clearly. Windows edited beyond it widen it.
constexpr double BandLowHz = 300.0;
constexpr double BandHighHz = 3400.0;
// A group reaches this far beyond the outermost windows of its tones, as a receiver's group
// filter does; where the script does not separate the groups, they part here.
constexpr double GroupMarginHz = 150.0;
constexpr double GroupSplitFallbackHz = 1075.0;
// How strictly a step is judged. The strict rule is enough on its own: every other peak of a
// group far weaker (near the tones of a step they fill only in part, where their own side lobes
// lie, a little less), and the pair carrying most of the band's energy. Noise fills the band
// and raises its own peaks everywhere, so a tone pair in strong noise only passes the lenient
// rule; the symbol tracker counts such steps only where the same key holds steadily over one
// step more than the strict rule needs, which noise and speech rarely do.
struct TPresenceRule {
    double ClearMarginDb;
    double NearClearMarginDb;
    double PairShare;         // of the band's energy
    double BandClearMarginDb; // every peak of the band outside the groups below the weaker tone
    double FlatPeakDb; // that peak at most this far above the mean power there: noise, no voice
};
constexpr TPresenceRule StrictRule{10.0, 6.0, 0.75, 10.0, 1000.0};
constexpr TPresenceRule LenientRule{4.0, 3.0, 0.4, 0.0, 9.0};
// The loosest of the two, which a step must pass to be looked at further.
constexpr TPresenceRule LoosestRule{
    std::min(StrictRule.ClearMarginDb, LenientRule.ClearMarginDb),
    std::min(StrictRule.NearClearMarginDb, LenientRule.NearClearMarginDb),
    std::min(StrictRule.PairShare, LenientRule.PairShare),
    std::min(StrictRule.BandClearMarginDb, LenientRule.BandClearMarginDb),
    std::max(StrictRule.FlatPeakDb, LenientRule.FlatPeakDb)};
// Steps judged by the lenient rule hold the same key steadily: each tone moves at most this
// much from one step to the next (in noise, a step the tone fills only in part estimates it
// that far off).
constexpr double SteadyHz = 30.0;
// Two clean pairs one step apart whose tones both moved the same way, by more than this and by
// less than the keys of a group lie apart, are one pair gliding, as a voice or a sweep does: no
// symbol. A tone pair through steps holds its frequencies to a hertz or two.
constexpr double GlideMinHz = 6.0;
// The same where either step holds the pair only in part, which estimates its tones less
// closely.
constexpr double GlidePartialMinHz = 20.0;
// A run that qualified and has held steadily this many steps more is a symbol, whether or not it
// goes on; a sweep slower than a glide over this long is as good as a tone pair.
constexpr int ConfirmSteps = 8;
// Both tones drifting the same way by more than this over a run, from its first clean step that
// the pair fills, is a slow glide.
constexpr double DriftMinHz = 6.0;
constexpr double GlideMaxLowHz = 65.0;
constexpr double GlideMaxHighHz = 120.0;
// Within a step a tone pair lasting through it holds its frequencies: where both tones move the
// same way by more than this from the first half of the step to the second, the pair glides (a
// sweep, a voice's harmonics).
constexpr double HalfStepGlideHz = 8.0;
// A tone must fill at least this much of a step (about half of it) to count there: less of it
// leaves its frequency to the other tone's side lobes.
constexpr double MinFill = 0.5;
// A tone that fills this much of a step lasts through it: its main lobe must carry the pair's
// share alone.
constexpr double SteadyFill = 0.9;
// A step that a tone fills only in part shows it this much quieter at most; the tone itself
// must reach the threshold in some step of its pulse.
constexpr double PartialStepDb = 10.0;
// Receivers accept the high tone up to 4 dB louder and up to 8 dB quieter than the low one;
// 1 dB more on each side for the estimate of the levels.
constexpr double MaxTwistHighLouderDb = 5.0;
constexpr double MaxTwistLowLouderDb = 9.0;
// Below this, a step is too short for any tone: only absurd sample rates get there.
constexpr int MinStepLength = 16;
// Recordings at this rate and above are analysed at half of it, which halves the transforms and
// every pass over the samples; the tones' band is far below the halved rate's limit. A short
// binomial low-pass (1 3 3 1) / 8 comes first: above a quarter of the rate it keeps what would
// fold into the band at least 29 dB down, and in the band it takes at most 0.2 dB from a tone,
// which the levels are corrected for. (A resampling library's filters are far steeper, and cost
// more than the whole analysis.)
constexpr int HalvingMinRate = 32000;
// Two signals that see the same burst see it start at most this many steps apart.
constexpr int MergeToleranceSteps = 2;

// A transform plan for each length, made once for the process and shared by all detectors:
// the planner is not reentrant and takes a millisecond, while running a plan on arrays of the
// same alignment (fftwf_malloc's) is reentrant.
class TPlans
{
public:
    ~TPlans()
    {
        for (const auto &[length, plan] : m_plans)
            fftwf_destroy_plan(plan);
    }

    fftwf_plan Get(int length, float *input, fftwf_complex *output)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        fftwf_plan &plan = m_plans[length];
        if (!plan)
            plan = fftwf_plan_dft_r2c_1d(length, input, output, FFTW_ESTIMATE);
        return plan;
    }

private:
    std::mutex m_mutex;
    std::map<int, fftwf_plan> m_plans;
};

fftwf_plan sharedPlan(int length, float *input, fftwf_complex *output)
{
    static TPlans plans;
    return plans.Get(length, input, output);
}

std::int64_t stepStartFrame(std::int64_t step, int sampleRate)
{
    return (step * DetectorStepMs * sampleRate + 500) / 1000;
}

// Eight partial sums, so that the loop runs in vector registers.
double dot(const float *a, const float *b, int n)
{
    float partial[8] = {};
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        for (int k = 0; k < 8; ++k)
            partial[k] += a[i + k] * b[i + k];
    }
    for (; i < n; ++i)
        partial[0] += a[i] * b[i];
    double sum = 0.0;
    for (const float p : partial)
        sum += p;
    return sum;
}

int nextPowerOfTwo(int n)
{
    int p = 1;
    while (p < n)
        p *= 2;
    return p;
}

double powerToDbfs(double power, double windowSum)
{
    // A tone of peak A shows as A / 2 * the window's sum in the spectrum.
    return 10.0 * std::log10(std::max(4.0 * power / (windowSum * windowSum), 1e-30));
}

struct TFrameReading {
    int Key = -1; // index into the setup's keys; -1: no key in this step
    TToneLevels Levels;
    double Fill = 0.0;    // how much of the step the pair fills, 0 to 1
    bool Lenient = false; // present by the lenient rule only
    bool Hint = false;    // the key's tones are there, but do not count in this step
    double LowHz = 0.0;   // the tones' frequencies
    double HighHz = 0.0;
};

// The power ratio of `db` decibels.
double powerRatio(double db)
{
    return std::pow(10.0, db / 10.0);
}

// How a signal is made of the two channels: Left (1, 0), Right (0, 1), Add (1/2, 1/2) and
// Dec (1/2, -1/2).
struct TMix {
    float Left = 1.0f;
    float Right = 0.0f;
};

// The spectral analysis of one step. Both channels are windowed and transformed once; since
// the transform is linear, every signal's spectrum is a mix of the two channels' spectra.
class TFrameAnalyser
{
public:
    // `halvedFrom`: the recording's rate when the analysed samples were halved from it, else 0.
    TFrameAnalyser(const TDetectorSetup &setup, int sampleRate, int halvedFrom)
        : m_keys(setup.Keys), m_rate(std::max(1, sampleRate)), m_halvedFrom(halvedFrom),
          m_length(std::max(MinStepLength, static_cast<int>(stepStartFrame(1, sampleRate)))),
          m_fftLength(nextPowerOfTwo(m_length)), m_window(static_cast<std::size_t>(m_length)),
          m_power(static_cast<std::size_t>(m_fftLength / 2 + 1)),
          m_mixed(static_cast<std::size_t>(m_length))
    {
        for (TChannel &channel : m_channels) {
            channel.Input = fftwf_alloc_real(static_cast<std::size_t>(m_fftLength));
            channel.Spectrum = fftwf_alloc_complex(static_cast<std::size_t>(m_fftLength / 2 + 1));
            std::fill_n(channel.Input, m_fftLength, 0.0f);
        }
        m_plan = sharedPlan(m_fftLength, m_channels[0].Input, m_channels[0].Spectrum);
        // The periodic Hann window: its spectrum is exactly three bins wide at every bin.
        double sum = 0.0;
        double squares = 0.0;
        for (int n = 0; n < m_length; ++n) {
            const double w = 0.5 - 0.5 * std::cos(2.0 * Pi * n / m_length);
            m_window[static_cast<std::size_t>(n)] = static_cast<float>(w);
            sum += w;
            squares += w * w;
        }
        m_windowSum = sum;
        const int half = m_length / 2;
        m_halfWindow.resize(static_cast<std::size_t>(half));
        m_half.resize(static_cast<std::size_t>(half));
        for (int n = 0; n < half; ++n)
            m_halfWindow[static_cast<std::size_t>(n)] =
                static_cast<float>(0.5 - 0.5 * std::cos(2.0 * Pi * n / half));
        m_fullFill = sum * sum / (2.0 * squares);
        m_floorDbfs = setup.ThresholdDbfs - PartialStepDb;
        const double floor = std::pow(10.0, m_floorDbfs / 20.0);
        // Two tones at the floor bring at least a third of this much, also when they cover only
        // part of the step; anything quieter need not be looked at.
        m_energyGate = 0.25 * floor * floor * squares;
        m_lobeBins = static_cast<int>(std::ceil(2.0 * m_fftLength / m_length));
        // A tone through half the step has a main lobe twice as wide.
        m_wideLobeBins = static_cast<int>(std::ceil(m_lobeBins / MinFill));
        setBands();
    }

    ~TFrameAnalyser()
    {
        for (TChannel &channel : m_channels) {
            fftwf_free(channel.Spectrum);
            fftwf_free(channel.Input);
        }
    }

    TFrameAnalyser(const TFrameAnalyser &) = delete;
    TFrameAnalyser &operator=(const TFrameAnalyser &) = delete;

    int Length() const { return m_length; }

    // The step's Length() samples of both channels.
    void Load(const float *left, const float *right)
    {
        m_rawLeft = left;
        m_rawRight = right;
        float *l = m_channels[0].Input;
        float *r = m_channels[1].Input;
        for (int n = 0; n < m_length; ++n) {
            const float w = m_window[static_cast<std::size_t>(n)];
            l[n] = left[n] * w;
            r[n] = right[n] * w;
        }
        m_channels[0].Energy = dot(l, l, m_length);
        m_channels[1].Energy = dot(r, r, m_length);
        m_crossEnergy = dot(l, r, m_length);
        for (TChannel &channel : m_channels)
            channel.Transformed = false;
    }

    TFrameReading Analyse(TMix mix)
    {
        m_mix = mix;
        const double energy = double(mix.Left) * mix.Left * m_channels[0].Energy +
                              double(mix.Right) * mix.Right * m_channels[1].Energy +
                              2.0 * double(mix.Left) * mix.Right * m_crossEnergy;
        if (!(energy >= m_energyGate) || m_highGroup.first >= m_highGroup.second)
            return {};
        if (mix.Left != 0.0f)
            transform(0);
        if (mix.Right != 0.0f)
            transform(1);

        mixPowers();
        double bandEnergy = 0.0;
        for (int k = m_band.first; k < m_band.second; ++k)
            bandEnergy += m_power[static_cast<std::size_t>(k)];

        const int low = strongestBin(m_lowGroup);
        const int high = strongestBin(m_highGroup);
        const double lowCoarse = interpolatedHz(low);
        const double highCoarse = interpolatedHz(high);
        if (!nearAnyKey(lowCoarse, highCoarse))
            return {};
        // A tone through part of the step spreads wider than the main lobe of one through all
        // of it: the wide lobes hold such a tone, the narrow ones a steady one.
        double lowLobe = 0.0;
        double highLobe = 0.0;
        lobeEnergies(low, high, m_wideLobeBins, lowLobe, highLobe);
        // Most steps of programme audio end here, before the closer looks.
        if (lowLobe + highLobe < LoosestRule.PairShare * bandEnergy)
            return hint(lowCoarse, highCoarse);
        const TRivals lowRivals = rivals(low, high, m_lowGroup);
        const TRivals highRivals = rivals(high, low, m_highGroup);
        const double weaker = std::min(m_power[static_cast<std::size_t>(low)],
                                       m_power[static_cast<std::size_t>(high)]);
        double outsideMean = 0.0;
        const double outside = strongestPeakOutsideGroups(low, high, outsideMean);
        const auto spreadPasses = [&](const TPresenceRule &rule) {
            return clearOf(low, lowRivals, rule, false) && clearOf(high, highRivals, rule, false) &&
                   lowLobe + highLobe >= rule.PairShare * bandEnergy &&
                   outside * powerRatio(rule.BandClearMarginDb) <= weaker &&
                   outside <= outsideMean * powerRatio(rule.FlatPeakDb);
        };
        if (!spreadPasses(LoosestRule))
            return hint(lowCoarse, highCoarse);

        const float *signal = mixedSignal();
        double lowPower = 0.0;
        double highPower = 0.0;
        TFrameReading reading;
        reading.LowHz = refinedHz(signal, lowCoarse, lowPower);
        reading.HighHz = refinedHz(signal, highCoarse, highPower);
        reading.Levels.LowDbfs = powerToDbfs(lowPower / halvingGain(reading.LowHz), m_windowSum);
        reading.Levels.HighDbfs = powerToDbfs(highPower / halvingGain(reading.HighHz), m_windowSum);
        const double twist = reading.Levels.HighDbfs - reading.Levels.LowDbfs;
        reading.Fill = std::min({fill(lowPower, lowLobe), fill(highPower, highLobe), 1.0});
        if (reading.Levels.LowDbfs < m_floorDbfs || reading.Levels.HighDbfs < m_floorDbfs ||
            twist > MaxTwistHighLouderDb || twist < -MaxTwistLowLouderDb || reading.Fill < MinFill)
            return hint(reading.LowHz, reading.HighHz);
        const bool steady = reading.Fill >= SteadyFill;
        double lowMain = 0.0;
        double highMain = 0.0;
        if (steady)
            lobeEnergies(low, high, m_lobeBins, lowMain, highMain);
        const auto passes = [&](const TPresenceRule &rule) {
            if (!spreadPasses(rule))
                return false;
            return !steady ||
                   (clearOf(low, lowRivals, rule, true) && clearOf(high, highRivals, rule, true) &&
                    lowMain + highMain >= rule.PairShare * bandEnergy);
        };
        // A pair that moves within the step counts only as the lenient rule's steps do: over
        // steady steps.
        const bool strict =
            passes(StrictRule) && !(steady && glidesWithinStep(reading.LowHz, reading.HighHz));
        if (!strict && !passes(LenientRule))
            return hint(reading.LowHz, reading.HighHz);
        reading.Lenient = !strict;
        reading.Key = matchingKey(reading.LowHz, reading.HighHz);
        return reading;
    }

private:
    using TBinRange = std::pair<int, int>; // [first, second)

    // How much of a tone's power the low-pass before halving leaves: |cos(pi f / rate)|^3 in
    // amplitude.
    double halvingGain(double hz) const
    {
        if (m_halvedFrom <= 0)
            return 1.0;
        const double c = std::cos(Pi * hz / m_halvedFrom);
        return std::max(c * c * c * c * c * c, 1e-12);
    }

    // A step that shows a key's tones as the strongest of their groups, but too weakly or in
    // too little of the step to count by itself.
    TFrameReading hint(double lowHz, double highHz) const
    {
        TFrameReading reading;
        reading.Key = matchingKey(lowHz, highHz);
        reading.Hint = true;
        reading.LowHz = lowHz;
        reading.HighHz = highHz;
        return reading;
    }

    struct TChannel {
        float *Input = nullptr; // the windowed step, zero-padded to the transform's length
        fftwf_complex *Spectrum = nullptr;
        double Energy = 0.0;
        bool Transformed = false;
    };

    void transform(int channel)
    {
        TChannel &c = m_channels[channel];
        if (!c.Transformed)
            fftwf_execute_dft_r2c(m_plan, c.Input, c.Spectrum);
        c.Transformed = true;
    }

    // The windowed step of the signal being analysed.
    const float *mixedSignal()
    {
        if (m_mix.Right == 0.0f && m_mix.Left == 1.0f)
            return m_channels[0].Input;
        if (m_mix.Left == 0.0f && m_mix.Right == 1.0f)
            return m_channels[1].Input;
        for (int n = 0; n < m_length; ++n)
            m_mixed[static_cast<std::size_t>(n)] =
                m_mix.Left * m_channels[0].Input[n] + m_mix.Right * m_channels[1].Input[n];
        return m_mixed.data();
    }

    int binAt(double hz) const
    {
        const double bin = hz * m_fftLength / m_rate;
        return static_cast<int>(std::clamp(bin, 1.0, double(m_fftLength / 2)));
    }

    void setBands()
    {
        const int half = m_fftLength / 2;
        m_band = {binAt(BandLowHz), std::min(binAt(BandHighHz) + 1, half)};
        m_powerEnd = m_band.second + 1;
        if (m_keys.isEmpty())
            return;
        double lowest = m_keys.first().Low.Min;
        double lowTop = m_keys.first().Low.Max;
        double highBottom = m_keys.first().High.Min;
        double highest = m_keys.first().High.Max;
        for (const TDetectorKey &key : m_keys) {
            lowest = std::min<double>(lowest, key.Low.Min);
            lowTop = std::max<double>(lowTop, key.Low.Max);
            highBottom = std::min<double>(highBottom, key.High.Min);
            highest = std::max<double>(highest, key.High.Max);
        }
        const double split = lowTop < highBottom ? (lowTop + highBottom) / 2 : GroupSplitFallbackHz;
        const int splitBin = binAt(split);
        m_lowGroup = {binAt(lowest - GroupMarginHz), splitBin};
        m_highGroup = {splitBin, binAt(highest + GroupMarginHz) + 1};
        m_highGroup.second = std::min(m_highGroup.second, half);
        m_band.first = std::min(m_band.first, m_lowGroup.first);
        m_band.second = std::max(m_band.second, m_highGroup.second);
        m_powerEnd = std::min(std::max(m_band.second + 1, m_highGroup.second + m_wideLobeBins + 1),
                              half + 1);
    }

    // The power of the bins up to m_powerEnd of the signal being analysed.
    void mixPowers()
    {
        const fftwf_complex *a = m_channels[0].Spectrum;
        const fftwf_complex *b = m_channels[1].Spectrum;
        const double left = m_mix.Left;
        const double right = m_mix.Right;
        double *power = m_power.data();
        if (m_mix.Right == 0.0f || m_mix.Left == 0.0f) {
            // One channel alone; the other may not have been transformed.
            const fftwf_complex *c = m_mix.Right == 0.0f ? a : b;
            const double share = m_mix.Right == 0.0f ? left : right;
            for (int k = 0; k < m_powerEnd; ++k)
                power[k] = share * share * (double(c[k][0]) * c[k][0] + double(c[k][1]) * c[k][1]);
            return;
        }
        for (int k = 0; k < m_powerEnd; ++k) {
            const double re = left * a[k][0] + right * b[k][0];
            const double im = left * a[k][1] + right * b[k][1];
            power[k] = re * re + im * im;
        }
    }

    int strongestBin(TBinRange range) const
    {
        int best = range.first;
        for (int k = range.first + 1; k < range.second; ++k) {
            if (best < 0 ||
                m_power[static_cast<std::size_t>(k)] > m_power[static_cast<std::size_t>(best)])
                best = k;
        }
        return best;
    }

    // The strongest other peaks of a group: near either tone of the pair and elsewhere.
    struct TRivals {
        double Near = 0.0;
        double Far = 0.0;
    };

    TRivals rivals(int peak, int other, TBinRange range) const
    {
        TRivals found;
        for (int k = range.first; k < range.second; ++k) {
            if (k == peak)
                continue;
            const double p = m_power[static_cast<std::size_t>(k)];
            const bool isPeak = p >= m_power[static_cast<std::size_t>(k - 1)] &&
                                p > m_power[static_cast<std::size_t>(k + 1)];
            if (!isPeak)
                continue;
            const bool near =
                std::abs(k - peak) <= m_wideLobeBins || std::abs(k - other) <= m_wideLobeBins;
            double &strongest = near ? found.Near : found.Far;
            strongest = std::max(strongest, p);
        }
        return found;
    }

    // The strongest peak of the band beyond the groups and the tones' lobes: a voice's other
    // harmonics, a chord's other notes.
    double strongestPeakOutsideGroups(int low, int high, double &mean) const
    {
        double strongest = 0.0;
        double sum = 0.0;
        int bins = 0;
        for (int k = std::max(m_band.first, 1); k < m_band.second; ++k) {
            if ((k >= m_lowGroup.first && k < m_highGroup.second) ||
                std::abs(k - low) <= m_wideLobeBins || std::abs(k - high) <= m_wideLobeBins)
                continue;
            const double p = m_power[static_cast<std::size_t>(k)];
            sum += p;
            ++bins;
            if (p >= m_power[static_cast<std::size_t>(k - 1)] &&
                p > m_power[static_cast<std::size_t>(k + 1)])
                strongest = std::max(strongest, p);
        }
        mean = bins > 0 ? sum / bins : 0.0;
        return strongest;
    }

    // No other peak of the group comes near. Where the pair lasts through the step, every
    // other peak is far weaker. Where a tone starts or stops within it, its spectrum and its
    // side lobes spread over much of the group, and the other group's tone spreads into it:
    // close to either tone, no peak may be of comparable height.
    bool clearOf(int peak, const TRivals &found, const TPresenceRule &rule, bool steady) const
    {
        const double power = m_power[static_cast<std::size_t>(peak)];
        const double far = power / powerRatio(rule.ClearMarginDb);
        const double near = power / powerRatio(rule.NearClearMarginDb);
        if (steady)
            return std::max(found.Near, found.Far) <= far;
        return found.Near <= near && found.Far <= far;
    }

    // The energy around the two tones, `bins` to either side.
    void lobeEnergies(int low, int high, int bins, double &lowLobe, double &highLobe) const
    {
        // Where the lobes would overlap, each keeps its own half.
        const int half = m_fftLength / 2;
        const int lowEnd = std::min({low + bins, (low + high) / 2, half});
        const int highBegin = std::max(high - bins, lowEnd + 1);
        for (int k = std::max(low - bins, 0); k <= lowEnd; ++k)
            lowLobe += m_power[static_cast<std::size_t>(k)];
        for (int k = highBegin; k <= std::min(high + bins, half); ++k)
            highLobe += m_power[static_cast<std::size_t>(k)];
    }

    // How much of the step a tone fills: 1 when it lasts through the whole window, about the
    // covered part when it starts or stops inside. A tone's energy spreads with its length,
    // while the top of its spectrum grows with the square of it.
    double fill(double peakPower, double lobe) const
    {
        const double energy = 2.0 * lobe / m_fftLength; // the tone's share of the windowed step
        return energy > 0.0 ? peakPower / energy / m_fullFill : 0.0;
    }

    // The peak between bins, from a parabola through the logarithms of three powers.
    double interpolatedHz(int k) const
    {
        const double a = std::log(std::max(m_power[static_cast<std::size_t>(k - 1)], 1e-30));
        const double b = std::log(std::max(m_power[static_cast<std::size_t>(k)], 1e-30));
        const double c = std::log(std::max(m_power[static_cast<std::size_t>(k + 1)], 1e-30));
        const double denominator = a - 2.0 * b + c;
        const double offset =
            denominator < 0.0 ? std::clamp(0.5 * (a - c) / denominator, -0.5, 0.5) : 0.0;
        return (k + offset) * m_rate / m_fftLength;
    }

    bool nearAnyKey(double lowHz, double highHz) const
    {
        // Coarse estimates: half a bin of the step's own resolution is enough slack.
        const double slack = 0.5 * m_rate / m_length;
        const auto near = [slack](const TToneWindow &window, double hz) {
            return hz >= window.Min - slack && hz <= window.Max + slack;
        };
        return std::any_of(m_keys.cbegin(), m_keys.cend(), [&](const TDetectorKey &key) {
            return near(key.Low, lowHz) && near(key.High, highHz);
        });
    }

    // The power of the windowed signal at three frequencies (Goertzel's recursion), in one
    // pass.
    std::array<double, 3> powersAt(const float *signal, int length,
                                   const std::array<double, 3> &hz) const
    {
        std::array<double, 3> coefficient{};
        for (std::size_t i = 0; i < 3; ++i)
            coefficient[i] = 2.0 * std::cos(2.0 * Pi * hz[i] / m_rate);
        double a1 = 0.0, a2 = 0.0, b1 = 0.0, b2 = 0.0, c1 = 0.0, c2 = 0.0;
        for (int n = 0; n < length; ++n) {
            const double x = signal[n];
            const double a0 = x + coefficient[0] * a1 - a2;
            const double b0 = x + coefficient[1] * b1 - b2;
            const double c0 = x + coefficient[2] * c1 - c2;
            a2 = a1;
            a1 = a0;
            b2 = b1;
            b1 = b0;
            c2 = c1;
            c1 = c0;
        }
        return {std::max(a1 * a1 + a2 * a2 - coefficient[0] * a1 * a2, 1e-30),
                std::max(b1 * b1 + b2 * b2 - coefficient[1] * b1 * b2, 1e-30),
                std::max(c1 * c1 + c2 * c2 - coefficient[2] * c1 * c2, 1e-30)};
    }

    // The magnitude of a real window's spectrum is symmetric about its peak, whatever part of
    // the step a tone covers, so the top of the spectrum is the tone's frequency (where the
    // pair fills half the step, the other tone's side lobes pull it by 3 Hz at most). Two rounds
    // of a parabola through the logarithms of three close points find it to a fraction of a
    // hertz, and the second parabola's top is the tone's power.
    double refinedHz(const float *signal, double hz, double &power) const
    {
        const double resolution = double(m_rate) / m_length;
        power = 0.0;
        for (const double step : {0.2 * resolution, 0.04 * resolution}) {
            const std::array<double, 3> p = powersAt(signal, m_length, {hz - step, hz, hz + step});
            const double below = std::log(p[0]);
            const double at = std::log(p[1]);
            const double above = std::log(p[2]);
            const double denominator = below - 2.0 * at + above;
            power = p[1];
            if (denominator < 0.0) {
                const double offset = std::clamp(0.5 * (below - above) / denominator, -1.0, 1.0);
                hz += step * offset;
                power = std::exp(at - 0.25 * (below - above) * offset);
            }
        }
        return hz;
    }

    // Whether a tone moves from the first half of the step to the second, each half judged with
    // a window of its own.
    bool glidesWithinStep(double lowHz, double highHz)
    {
        const double low = moveWithinStep(lowHz);
        const double high = moveWithinStep(highHz);
        return low * high > 0.0 && std::abs(low) > HalfStepGlideHz &&
               std::abs(high) > HalfStepGlideHz;
    }

    double moveWithinStep(double hz)
    {
        const int n = m_length / 2;
        const double spacing = 0.2 * m_rate / n;
        double found[2] = {};
        for (int half = 0; half < 2; ++half) {
            const int from = half * (m_length - n);
            for (int i = 0; i < n; ++i)
                m_half[static_cast<std::size_t>(i)] =
                    (m_mix.Left * m_rawLeft[from + i] + m_mix.Right * m_rawRight[from + i]) *
                    m_halfWindow[static_cast<std::size_t>(i)];
            const std::array<double, 3> p =
                powersAt(m_half.data(), n, {hz - spacing, hz, hz + spacing});
            const double below = std::log(p[0]);
            const double at = std::log(p[1]);
            const double above = std::log(p[2]);
            const double denominator = below - 2.0 * at + above;
            found[half] =
                denominator < 0.0
                    ? hz + spacing * std::clamp(0.5 * (below - above) / denominator, -1.0, 1.0)
                    : hz;
        }
        return found[1] - found[0];
    }

    // The key whose two windows hold both tones; where hand-edited windows overlap, the one
    // whose windows are centred closest.
    int matchingKey(double lowHz, double highHz) const
    {
        int best = -1;
        double bestDistance = 0.0;
        for (int i = 0; i < m_keys.size(); ++i) {
            const TDetectorKey &key = m_keys[i];
            if (lowHz < key.Low.Min || lowHz > key.Low.Max || highHz < key.High.Min ||
                highHz > key.High.Max)
                continue;
            const double distance = std::abs(lowHz - (key.Low.Min + key.Low.Max) / 2.0) +
                                    std::abs(highHz - (key.High.Min + key.High.Max) / 2.0);
            if (best < 0 || distance < bestDistance) {
                best = i;
                bestDistance = distance;
            }
        }
        return best;
    }

    QList<TDetectorKey> m_keys;
    const float *m_rawLeft = nullptr; // the step's samples, before the window
    const float *m_rawRight = nullptr;
    std::vector<float> m_halfWindow;
    std::vector<float> m_half;
    int m_rate;
    int m_halvedFrom;
    int m_length;
    int m_fftLength;
    std::vector<float> m_window;
    std::vector<double> m_power;
    std::vector<float> m_mixed;
    TChannel m_channels[2];
    double m_crossEnergy = 0.0;
    TMix m_mix;
    fftwf_plan m_plan = nullptr;
    double m_windowSum = 1.0;
    double m_fullFill = 1.0;
    double m_energyGate = 0.0;
    double m_floorDbfs = DetectorDefaultThresholdDbfs - PartialStepDb;
    int m_lobeBins = 2;     // the main lobe of a tone through the whole step
    int m_wideLobeBins = 4; // that of a tone through the least part of it that counts
    TBinRange m_band{1, 1}; // the band whose energy the pair is judged against
    int m_powerEnd = 0;     // bins below this have their power in m_power
    TBinRange m_lowGroup{1, 1};
    TBinRange m_highGroup{1, 1};
};

struct TSymbol {
    QByteArray Code;
    std::int64_t Start = 0;
    TToneLevels Peak;
};

struct TBurst {
    std::int64_t Start = 0;
    std::int64_t Close = 0;
    QList<QByteArray> Symbols;
    TToneLevels Levels;
};

void keepLouder(TToneLevels &peak, const TToneLevels &levels)
{
    peak.LowDbfs = std::max(peak.LowDbfs, levels.LowDbfs);
    peak.HighDbfs = std::max(peak.HighDbfs, levels.HighDbfs);
}

// Symbols and bursts of one signal. A key present in `need` consecutive steps, above the
// threshold in one of them, is a symbol, however long it lasts: a repeated symbol needs a gap. A
// burst ends when no symbol starts within `wait` steps of the last one's start.
class TSymbolTracker
{
public:
    TSymbolTracker(int need, int wait, double thresholdDbfs)
        : m_need(need), m_wait(wait), m_thresholdDbfs(thresholdDbfs)
    {
    }

    void Step(std::int64_t step, const TFrameReading &reading, const QList<TDetectorKey> &keys,
              QList<TBurst> &ended)
    {
        const bool glides = glidesFromLast(reading);
        const bool continues = reading.Key >= 0 && m_inRun && keys[reading.Key].Code == m_runCode &&
                               holdsSteadily(reading);
        // A hint only supplies the extra step a run of the lenient rule needs; elsewhere, as
        // between two pulses of the same key, it parts runs as a step without the key does.
        const bool parts =
            reading.Key < 0 || (reading.Hint && (!continues || m_runCounted || m_runReady));
        // A run that qualified counts when it ends, unless the pair glided on.
        if (m_runReady && (parts || !continues)) {
            if (glides)
                m_runReady = false;
            else
                commitRun(step, ended);
        }
        if (parts) {
            m_inRun = false;
        } else if (continues) {
            ++m_runLength;
            m_runGliding = m_runGliding || glides || driftsFromStart(reading);
            if (m_runGliding)
                m_runReady = false;
            if (!reading.Hint) {
                ++m_runPresent;
                m_runStrict = m_runStrict || !reading.Lenient;
                keepLouder(m_runPeak, reading.Levels);
                if (m_runCounted)
                    keepLouder(m_burst.last().Peak, reading.Levels);
            }
        } else {
            m_inRun = true;
            m_runCode = keys[reading.Key].Code;
            m_runStart = step;
            m_runLength = 1;
            m_runPresent = 1;
            m_runStrict = !reading.Lenient;
            m_runCounted = false;
            m_runReady = false;
            m_runGliding = glides;
            m_runPeak = reading.Levels;
            m_hasReference = false;
            driftsFromStart(reading);
        }
        m_lastReading = reading;

        // A run that qualifies is counted when it ends, or once it has held steadily for a
        // while: a sweep moves on, a tone pair does not.
        if (m_inRun && !m_runCounted && !m_runReady && !m_runGliding && m_runPresent >= m_need &&
            (m_runStrict || m_runLength >= m_need + 1) && m_runPeak.LowDbfs >= m_thresholdDbfs &&
            m_runPeak.HighDbfs >= m_thresholdDbfs) {
            m_runReady = true;
            m_readyAt = m_runLength;
        }
        if (m_runReady && m_runLength >= m_readyAt + ConfirmSteps)
            commitRun(step, ended);
        if (!m_burst.isEmpty() && step - m_lastStart >= m_wait && !symbolMayStillStart())
            ended.append(closeBurst(step));
    }

    void Finish(std::int64_t step, QList<TBurst> &ended)
    {
        if (m_runReady)
            commitRun(step, ended);
        m_inRun = false;
        if (!m_burst.isEmpty())
            ended.append(closeBurst(step));
    }

    // The first step of what may still become (part of) a burst, if anything may.
    std::optional<std::int64_t> OpenSince() const
    {
        if (!m_burst.isEmpty())
            return m_burst.first().Start;
        if (m_inRun && !m_runCounted)
            return m_runStart;
        return std::nullopt;
    }

private:
    void commitRun(std::int64_t step, QList<TBurst> &ended)
    {
        if (!m_burst.isEmpty() && m_runStart - m_lastStart > m_wait)
            ended.append(closeBurst(step));
        m_burst.append({m_runCode, m_runStart, m_runPeak});
        m_lastStart = m_runStart;
        m_runCounted = true;
        m_runReady = false;
    }

    // Whether the pair has drifted from where it was in the run's first clean step that it
    // filled; the first such step becomes that reference.
    bool driftsFromStart(const TFrameReading &reading)
    {
        if (reading.Key < 0 || reading.Hint || reading.Lenient || reading.Fill < SteadyFill)
            return false;
        if (!m_hasReference) {
            m_hasReference = true;
            m_referenceLowHz = reading.LowHz;
            m_referenceHighHz = reading.HighHz;
            return false;
        }
        const double low = reading.LowHz - m_referenceLowHz;
        const double high = reading.HighHz - m_referenceHighHz;
        return low * high > 0.0 && std::abs(low) > DriftMinHz && std::abs(high) > DriftMinHz;
    }

    // Both this step and the last hold a pair, and both its tones moved the same way.
    bool glidesFromLast(const TFrameReading &reading) const
    {
        const TFrameReading &last = m_lastReading;
        if (reading.Key < 0 || reading.Hint || last.Key < 0 || last.Hint)
            return false;
        const double least = reading.Lenient || last.Lenient ? SteadyHz
                             : reading.Fill >= SteadyFill && last.Fill >= SteadyFill
                                 ? GlideMinHz
                                 : GlidePartialMinHz;
        const double low = reading.LowHz - last.LowHz;
        const double high = reading.HighHz - last.HighHz;
        return low * high > 0.0 && std::abs(low) > least && std::abs(high) > least &&
               std::abs(low) < GlideMaxLowHz && std::abs(high) < GlideMaxHighHz;
    }

    // A step by the lenient rule continues a run only where neither tone has moved.
    bool holdsSteadily(const TFrameReading &reading) const
    {
        if (!reading.Lenient && !reading.Hint && !m_lastReading.Lenient && !m_lastReading.Hint)
            return true;
        return std::abs(reading.LowHz - m_lastReading.LowHz) <= SteadyHz &&
               std::abs(reading.HighHz - m_lastReading.HighHz) <= SteadyHz;
    }

    bool symbolMayStillStart() const
    {
        return m_inRun && !m_runCounted && m_runStart <= m_lastStart + m_wait;
    }

    TBurst closeBurst(std::int64_t step)
    {
        TBurst burst;
        burst.Start = m_burst.first().Start;
        burst.Close = step;
        burst.Levels = m_burst.first().Peak;
        for (const TSymbol &symbol : std::as_const(m_burst)) {
            burst.Symbols.append(symbol.Code);
            burst.Levels.LowDbfs = std::min(burst.Levels.LowDbfs, symbol.Peak.LowDbfs);
            burst.Levels.HighDbfs = std::min(burst.Levels.HighDbfs, symbol.Peak.HighDbfs);
        }
        m_burst.clear();
        return burst;
    }

    int m_need;
    int m_wait;
    double m_thresholdDbfs;
    bool m_inRun = false;
    QByteArray m_runCode;
    std::int64_t m_runStart = 0;
    int m_runLength = 0;      // steps
    int m_runPresent = 0;     // steps that count by themselves
    bool m_runStrict = false; // a step of the run passed the strict rule
    bool m_runCounted = false;
    bool m_runReady = false;   // counts at the next step unless the pair glides on
    bool m_runGliding = false; // the pair moved from step to step: no symbol
    int m_readyAt = 0;         // the run's length when it qualified
    bool m_hasReference = false;
    double m_referenceLowHz = 0.0; // the pair in the run's first clean step that it filled
    double m_referenceHighHz = 0.0;
    TToneLevels m_runPeak;
    TFrameReading m_lastReading;
    QList<TSymbol> m_burst;
    std::int64_t m_lastStart = 0;
};

QByteArray symbolsKey(const QList<QByteArray> &symbols)
{
    QByteArray key;
    for (const QByteArray &symbol : symbols)
        key += symbol + ',';
    return key;
}

} // namespace

std::optional<TSignalKind> SignalFromMethod(QByteArrayView method)
{
    for (const TSignalKind kind :
         {TSignalKind::Left, TSignalKind::Right, TSignalKind::Add, TSignalKind::Dec}) {
        if (method.compare(SignalName(kind).toLatin1(), Qt::CaseInsensitive) == 0)
            return kind;
    }
    return std::nullopt;
}

QString SignalName(TSignalKind kind)
{
    switch (kind) {
    case TSignalKind::Left:
        return QStringLiteral("Left");
    case TSignalKind::Right:
        return QStringLiteral("Right");
    case TSignalKind::Add:
        return QStringLiteral("Add");
    case TSignalKind::Dec:
        return QStringLiteral("Dec");
    }
    return {};
}

QList<QByteArray> CommandSymbols(QByteArrayView command)
{
    QList<QByteArray> symbols;
    for (const QByteArray &part : command.toByteArray().split(',')) {
        const QByteArray symbol = part.trimmed();
        if (!symbol.isEmpty())
            symbols.append(symbol);
    }
    return symbols;
}

TDetectorSetupResult MakeDetectorSetup(const TScriptFile &script, double thresholdDbfs)
{
    TDetectorSetupResult result;
    TDetectorSetup setup;
    for (const QByteArray &method : script.Methods) {
        const std::optional<TSignalKind> kind = SignalFromMethod(method);
        if (!kind)
            result.Notes.append(Msg::ScanUnknownMethod(FromCp1251(method)));
        else if (!setup.Signals.contains(*kind))
            setup.Signals.append(*kind);
    }
    if (setup.Signals.isEmpty()) {
        result.Error = Msg::ScanNoSignals();
        return result;
    }
    for (const TScriptKey &key : script.Keys)
        setup.Keys.append({key.Code, key.Low, key.High});
    for (const TScriptSample &sample : script.Samples) {
        TDetectorSample known{sample.Name, CommandSymbols(sample.Command)};
        for (const QByteArray &symbol : std::as_const(known.Symbols)) {
            const bool hasKey =
                std::any_of(setup.Keys.cbegin(), setup.Keys.cend(),
                            [&](const TDetectorKey &key) { return key.Code == symbol; });
            if (!hasKey) {
                result.Notes.append(
                    Msg::ScanSymbolWithoutKey(FromCp1251(sample.Name), FromCp1251(symbol)));
                break;
            }
        }
        setup.Samples.append(known);
    }
    setup.Relax = script.Relax;
    setup.Wait = script.Wait;
    setup.ThresholdDbfs = thresholdDbfs;
    result.Setup = setup;
    return result;
}

struct TDetector::TImpl {
    TImpl(const TDetectorSetup &detectorSetup, int sampleRate)
        : setup(detectorSetup), halving(halves(setup, sampleRate)),
          rate(halving ? sampleRate / 2 : std::max(1, sampleRate)),
          analyser(setup, rate, halving ? sampleRate : 0), length(analyser.Length())
    {
        // A pulse of Relax steps fills at least Relax - 1 of them half or more, wherever it
        // falls.
        const int need = std::max(1, setup.Relax - 1);
        const int wait = std::max(1, setup.Wait);
        for (int i = 0; i < setup.Signals.size(); ++i)
            trackers.emplace_back(need, wait, setup.ThresholdDbfs);
        // Of samples with the same command, the first in the file is the one recognised.
        for (int i = static_cast<int>(setup.Samples.size()) - 1; i >= 0; --i)
            sampleBySymbols.insert(symbolsKey(setup.Samples[i].Symbols), i);
    }

    static bool halves(const TDetectorSetup &setup, int sampleRate)
    {
        double highest = 0.0;
        for (const TDetectorKey &key : setup.Keys)
            highest = std::max({highest, double(key.Low.Max), double(key.High.Max)});
        return sampleRate >= HalvingMinRate && sampleRate % 2 == 0 &&
               std::max(highest + GroupMarginHz, BandHighHz) <= sampleRate / 8.0;
    }

    void Append(const float *interleaved, std::int64_t frames, int channels)
    {
        if (channels < 1 || frames <= 0)
            return;
        mono = channels == 1;
        if (halving) {
            appendHalved(interleaved, frames, channels);
            return;
        }
        deinterleave(interleaved, frames, channels);
    }

    // The frames, low-passed and every second one kept. Each channel's staging buffer begins
    // with the samples still needed for the next output: three before its last one.
    void appendHalved(const float *interleaved, std::int64_t frames, int channels)
    {
        const std::size_t total = staged + static_cast<std::size_t>(frames);
        if (total > stagedLeft.size()) {
            stagedLeft.resize(total);
            stagedRight.resize(total);
        }
        copyChannels(interleaved, frames, channels, stagedLeft.data() + staged,
                     stagedRight.data() + staged);
        const std::size_t outputs = total >= 4 ? (total - 2) / 2 : 0;
        reserve(outputs);
        halve(stagedLeft.data(), outputs, left.data() + filled);
        halve(stagedRight.data(), outputs, right.data() + filled);
        filled += outputs;
        const auto used = static_cast<std::ptrdiff_t>(2 * outputs);
        const auto end = static_cast<std::ptrdiff_t>(total);
        std::copy(stagedLeft.begin() + used, stagedLeft.begin() + end, stagedLeft.begin());
        std::copy(stagedRight.begin() + used, stagedRight.begin() + end, stagedRight.begin());
        staged = total - 2 * outputs;
    }

    static void halve(const float *in, std::size_t outputs, float *out)
    {
        for (std::size_t m = 0; m < outputs; ++m)
            out[m] = 0.125f * (in[2 * m] + 3.0f * (in[2 * m + 1] + in[2 * m + 2]) + in[2 * m + 3]);
    }

    void deinterleave(const float *interleaved, std::int64_t frames, int channels)
    {
        reserve(static_cast<std::size_t>(frames));
        copyChannels(interleaved, frames, channels, left.data() + filled, right.data() + filled);
        filled += static_cast<std::size_t>(frames);
    }

    // Channel 1 to `l`, channel 2 to `r`; a single channel to both.
    static void copyChannels(const float *interleaved, std::int64_t frames, int channels, float *l,
                             float *r)
    {
        if (channels == 2) {
            // The usual case, in a loop the compiler can vectorise.
            for (std::int64_t f = 0; f < frames; ++f) {
                l[f] = interleaved[2 * f];
                r[f] = interleaved[2 * f + 1];
            }
            return;
        }
        const int second = channels > 1 ? 1 : 0;
        for (std::int64_t f = 0; f < frames; ++f) {
            l[f] = interleaved[f * channels];
            r[f] = interleaved[f * channels + second];
        }
    }

    // Room for `frames` more samples of each channel. The buffers only grow, and only as far
    // as the largest piece fed needs.
    void reserve(std::size_t frames)
    {
        if (filled + frames > left.size()) {
            left.resize(std::max(2 * left.size(), filled + frames));
            right.resize(left.size());
        }
    }

    std::int64_t Available() const { return bufferStart + static_cast<std::int64_t>(filled); }

    void AnalyseReadySteps()
    {
        while (stepStartFrame(step, rate) + length <= Available())
            AnalyseStep();
        Compact();
    }

    void Compact()
    {
        // Steps may be a sample longer than their window, so the next one may begin beyond
        // what has been read.
        const std::int64_t have = static_cast<std::int64_t>(filled);
        const std::int64_t drop = std::min(stepStartFrame(step, rate) - bufferStart, have);
        if (drop < 65536 || drop < have / 2)
            return;
        std::copy(left.begin() + drop, left.begin() + have, left.begin());
        std::copy(right.begin() + drop, right.begin() + have, right.begin());
        filled -= static_cast<std::size_t>(drop);
        bufferStart += drop;
    }

    static TMix mixOf(TSignalKind kind)
    {
        switch (kind) {
        case TSignalKind::Left:
            return {1.0f, 0.0f};
        case TSignalKind::Right:
            return {0.0f, 1.0f};
        case TSignalKind::Add:
            return {0.5f, 0.5f};
        case TSignalKind::Dec:
            return {0.5f, -0.5f};
        }
        return {};
    }

    TFrameReading Read(TSignalKind kind)
    {
        // A mono recording is the same on Left, Right and Add and silent on Dec.
        if (mono && kind == TSignalKind::Dec)
            return {};
        const TSignalKind source = mono ? TSignalKind::Left : kind;
        const int slot = static_cast<int>(source);
        if (!readingDone[slot])
            readings[slot] = analyser.Analyse(mixOf(source));
        readingDone[slot] = true;
        return readings[slot];
    }

    void AnalyseStep()
    {
        const std::size_t first =
            static_cast<std::size_t>(stepStartFrame(step, rate) - bufferStart);
        analyser.Load(left.data() + first, right.data() + first);
        std::fill(std::begin(readingDone), std::end(readingDone), false);
        QList<TBurst> ended;
        for (int i = 0; i < setup.Signals.size(); ++i) {
            ended.clear();
            trackers[static_cast<std::size_t>(i)].Step(step, Read(setup.Signals[i]), setup.Keys,
                                                       ended);
            for (const TBurst &burst : std::as_const(ended))
                Merge(i, burst);
        }
        Release(false);
        ++step;
    }

    void Merge(int signal, const TBurst &burst)
    {
        for (TPending &open : pending) {
            if (open.Detection.Symbols != burst.Symbols ||
                std::abs(open.Detection.StartStep - burst.Start) > MergeToleranceSteps ||
                open.Seen.contains(signal))
                continue;
            open.Seen.insert(signal, burst.Levels);
            open.Detection.StartStep = std::min(open.Detection.StartStep, burst.Start);
            open.Close = std::max(open.Close, burst.Close);
            return;
        }
        TPending added;
        added.Detection.StartStep = burst.Start;
        added.Detection.Symbols = burst.Symbols;
        added.Detection.Sample = sampleBySymbols.value(symbolsKey(burst.Symbols), -1);
        added.Seen.insert(signal, burst.Levels);
        added.Close = burst.Close;
        const auto at = std::upper_bound(
            pending.begin(), pending.end(), added.Detection.StartStep,
            [](std::int64_t start, const TPending &p) { return start < p.Detection.StartStep; });
        pending.insert(at, added);
    }

    // Hands on the earliest detections once no signal can still add to them or see a burst
    // that starts before them.
    void Release(bool all)
    {
        while (!pending.empty()) {
            TPending &first = pending.front();
            if (!all) {
                if (step < first.Close + MergeToleranceSteps)
                    return;
                const std::int64_t until = first.Detection.StartStep + MergeToleranceSteps;
                for (const TSymbolTracker &tracker : trackers) {
                    const std::optional<std::int64_t> open = tracker.OpenSince();
                    if (open && *open <= until)
                        return;
                }
            }
            for (auto it = first.Seen.cbegin(); it != first.Seen.cend(); ++it) {
                first.Detection.Signals.append(setup.Signals[it.key()]);
                first.Detection.Levels.append(it.value());
            }
            done.append(first.Detection);
            pending.erase(pending.begin());
        }
    }

    void Finish()
    {
        if (Available() > stepStartFrame(step, rate)) {
            // The last partial step, filled up with silence.
            const std::size_t missing = static_cast<std::size_t>(
                std::max<std::int64_t>(stepStartFrame(step, rate) + length - Available(), 0));
            reserve(missing);
            std::fill_n(left.begin() + static_cast<std::ptrdiff_t>(filled), missing, 0.0f);
            std::fill_n(right.begin() + static_cast<std::ptrdiff_t>(filled), missing, 0.0f);
            filled += missing;
            while (stepStartFrame(step, rate) + length <= Available())
                AnalyseStep();
        }
        QList<TBurst> ended;
        for (int i = 0; i < setup.Signals.size(); ++i) {
            ended.clear();
            trackers[static_cast<std::size_t>(i)].Finish(step, ended);
            for (const TBurst &burst : std::as_const(ended))
                Merge(i, burst);
        }
        Release(true);
        bufferStart += static_cast<std::int64_t>(filled);
        filled = 0;
    }

    struct TPending {
        TDetection Detection;
        QMap<int, TToneLevels> Seen; // signal index -> levels; ordered as the setup's signals
        std::int64_t Close = 0;
    };

    TDetectorSetup setup;
    bool halving; // the analysis runs at half the recording's rate
    int rate;     // the analysis's
    TFrameAnalyser analyser;
    int length;
    std::vector<TSymbolTracker> trackers;
    QHash<QByteArray, int> sampleBySymbols;
    std::vector<float> stagedLeft = std::vector<float>(3, 0.0f); // before halving
    std::vector<float> stagedRight = std::vector<float>(3, 0.0f);
    std::size_t staged = 3;  // samples in the staging buffers
    std::vector<float> left; // the samples from bufferStart on, `filled` of them
    std::vector<float> right;
    std::size_t filled = 0;
    std::int64_t bufferStart = 0;
    std::int64_t step = 0;
    bool mono = false;
    TFrameReading readings[4];
    bool readingDone[4] = {};
    std::vector<TPending> pending;
    QList<TDetection> done;
};

TDetector::TDetector(const TDetectorSetup &setup, int sampleRate)
    : m_impl(std::make_unique<TImpl>(setup, sampleRate))
{
}

TDetector::~TDetector() = default;

void TDetector::Feed(const float *interleaved, std::int64_t frames, int channels)
{
    m_impl->Append(interleaved, frames, channels);
    m_impl->AnalyseReadySteps();
}

void TDetector::Finish()
{
    m_impl->Finish();
}

QList<TDetection> TDetector::TakeDetections()
{
    return std::exchange(m_impl->done, {});
}

std::int64_t TDetector::Steps() const
{
    return m_impl->step;
}
