// SPDX-License-Identifier: MIT
#include "FrameAnalysis.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <mutex>
#include <numbers>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// Where the script does not separate the groups, they part here.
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
    // Of what the band holds beyond the tones' lobes, at most this part within one peak's main
    // lobe: noise spreads over the band, a note beside the tones stands at one place. The steps
    // of orchestral music that passed for a pair in noise often hold more there; at 0.35 tones at
    // -3 dB in white noise lose no key, at 0.3 one in a hundred.
    double MaxRestAtOnePeak;
    // Of the whole step's energy, at every frequency. The band's share says nothing of what lies
    // beyond it: a programme's bass, drums and high strings may carry most of a step's energy
    // while a few notes in the band pass for a pair there, and a receiver on a line hears the
    // whole signal. Tone pairs in noise keep far more (two tones at -3 dB against white noise
    // over the whole band of an 8 kHz recording, about 0.4; at 10 dB in the band at 48 kHz,
    // about 0.7). A clean pair is held to it too: off the strict rule, the music the rules were
    // not tuned on gave 22 false symbols in 40 minutes where it gave 17 with it.
    double MinWholeShare;
    // The groups' rivals are looked for at the other keys' windows alone, as a receiver whose
    // filters are tuned to the keys' frequencies hears them (KeyRival), not at every peak.
    bool RivalsAtKeys;
};
// Where a rule makes no test of the band beyond the groups, or of the rest of the band (any part
// of it may lie at one peak).
constexpr double NoBandTestDb = 1000.0;
constexpr double AnyRest = 1.0;
constexpr TPresenceRule StrictRule{10.0, 6.0, 0.75, 10.0, NoBandTestDb, AnyRest, 0.3, false};
constexpr TPresenceRule LenientRule{4.0, 3.0, 0.4, 0.0, 9.0, 0.35, 0.35, false};
// In programme audio a note anywhere in a group or in the band refuses the lenient rule, though
// a cue's tones stand far above everything at the other keys' frequencies. The key rule, a second
// chance for a step the lenient rule refused for the peaks of its groups or of the band, listens
// as a receiver does: each tone far above the power at the other keys' windows of its group and
// the pair a large share of the whole step; the band beyond the groups is not looked at. It
// counts as the lenient rule's steps do, over steady steps.
constexpr TPresenceRule KeyRule{22.0, 17.0, 0.4, -NoBandTestDb, NoBandTestDb, AnyRest, 0.45, true};
// The loosest of the strict and the lenient rule, which a step must pass (or else the key rule)
// to be looked at further.
constexpr TPresenceRule LoosestRule{
    std::min(StrictRule.ClearMarginDb, LenientRule.ClearMarginDb),
    std::min(StrictRule.NearClearMarginDb, LenientRule.NearClearMarginDb),
    std::min(StrictRule.PairShare, LenientRule.PairShare),
    std::min(StrictRule.BandClearMarginDb, LenientRule.BandClearMarginDb),
    std::max(StrictRule.FlatPeakDb, LenientRule.FlatPeakDb),
    std::max(StrictRule.MaxRestAtOnePeak, LenientRule.MaxRestAtOnePeak),
    std::min(StrictRule.MinWholeShare, LenientRule.MinWholeShare),
    false};
// Within a step a tone pair lasting through it holds its frequencies: where both tones move the
// same way by more than this from the first half of the step to the second, the pair glides (a
// sweep, a voice's harmonics).
constexpr double HalfStepGlideHz = 8.0;
// A tone must fill at least this much of a step (about half of it) to count there: less of it
// leaves its frequency to the other tone's side lobes.
constexpr double MinFill = 0.5;
// How many of a tone's main lobes a voice's harmonic between the tones must lie from them to
// be heard as one: with 1, pulses of 25 ms at 8 kHz lost one key * in 130 to their own skirts
// at 1075 Hz, 134 Hz from both tones.
constexpr double VoiceClearOfLobes = 1.5;
// A step that a tone fills only in part shows it this much quieter at most; the tone itself
// must reach the threshold in some step of its pulse.
constexpr double PartialStepDb = 10.0;
// A note and its second harmonic pass for keys 2, 3, 6 and C where the windows reach as far as
// the octave (830 and 1660 Hz are C to a script of 30 Hz): a high tone this close to twice the
// low one is refused. No key's nominal pair comes within 58 Hz of it, nor one shifted both ways
// to the edges of windows of 30 Hz within 28 Hz; a note's second harmonic lies within a few
// hertz, and the estimates of a step filled in part or of a mix of two channels within 20.
constexpr double OctaveToleranceHz = 20.0;
// A tone's second harmonic at least this far below it (Harmonic), unless it stands less than
// HarmonicAboveNoiseDb above the band's median: in white noise as strong as the tones, a bin at
// twice a tone's frequency comes within 15 dB of it in most steps, and this far above the median
// in about one in a thousand.
constexpr double HarmonicMarginDb = 15.0;
constexpr double HarmonicAboveNoiseDb = 10.0;
// A voice's or an instrument's partials stand at whole-number ratios, and the third and fifth, the
// second and third or the third and fourth of one fundamental fall into keys' windows (a voice at
// 265 Hz gives 795 and 1325 Hz, key 5 to a script of 30 Hz). The keys' frequencies were chosen
// apart from such ratios: no nominal pair comes within 45 Hz of the high tone that a ratio of
// 3:2, 4:3 or 5:3 asks, nor one moved both ways to the edges of windows of 30 Hz within 27 Hz;
// a tone pair is refused where its high tone lies within the octave's tolerance of one.
constexpr std::array<double, 3> PartialRatios{3.0 / 2.0, 4.0 / 3.0, 5.0 / 3.0};
// Below this, a step is too short for any tone: only absurd sample rates get there.
constexpr int MinStepLength = 16;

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

int nextPowerOfTwo(int n)
{
    int p = 1;
    while (p < n)
        p *= 2;
    return p;
}

bool hasOnlyFactorsTwoThreeFive(int n)
{
    for (const int factor : {2, 3, 5}) {
        while (n % factor == 0)
            n /= factor;
    }
    return n == 1;
}

// The transform's length for a step of `length` samples: the next power of two, unless that
// nearly doubles the work (at 48 kHz, a step of 552 samples at half rate would take 1,024
// points), where the next length of factors 2, 3 and 5 alone (576), for which the transform is
// as quick per point, serves instead.
int transformLength(int length)
{
    const int power = nextPowerOfTwo(length);
    if (2 * power <= 3 * length)
        return power;
    int smooth = length;
    while (!hasOnlyFactorsTwoThreeFive(smooth))
        ++smooth;
    return smooth;
}

// The power of a periodic Hann window's spectrum `x` of its own bins from its top, against the
// top: the skirt of a tone's main lobe, zero beyond it.
double hannSkirt(double x)
{
    x = std::abs(x);
    if (x >= 2.0)
        return 0.0;
    if (x < 1e-6)
        return 1.0;
    const double amplitude = std::abs(x - 1.0) < 1e-6 ? 0.5
                                                      : std::sin(std::numbers::pi * x) /
                                                            (std::numbers::pi * x) / (1.0 - x * x);
    return amplitude * amplitude;
}

bool arePartials(double lowHz, double highHz)
{
    return std::any_of(PartialRatios.cbegin(), PartialRatios.cend(), [&](double ratio) {
        return std::abs(highHz - ratio * lowHz) <= OctaveToleranceHz;
    });
}

double powerToDbfs(double power, double windowSum)
{
    // A tone of peak A shows as A / 2 * the window's sum in the spectrum.
    return 10.0 * std::log10(std::max(4.0 * power / (windowSum * windowSum), 1e-30));
}

} // namespace

const char *StepRefusalName(TStepRefusal refusal)
{
    switch (refusal) {
    case TStepRefusal::None:
        return "None";
    case TStepRefusal::Quiet:
        return "Quiet";
    case TStepRefusal::NoKeyNear:
        return "NoKeyNear";
    case TStepRefusal::PairShare:
        return "PairShare";
    case TStepRefusal::WholeShare:
        return "WholeShare";
    case TStepRefusal::GroupRival:
        return "GroupRival";
    case TStepRefusal::KeyRival:
        return "KeyRival";
    case TStepRefusal::BandPeak:
        return "BandPeak";
    case TStepRefusal::PeakedBand:
        return "PeakedBand";
    case TStepRefusal::PeakedRest:
        return "PeakedRest";
    case TStepRefusal::TooWeak:
        return "TooWeak";
    case TStepRefusal::Twist:
        return "Twist";
    case TStepRefusal::PartFill:
        return "PartFill";
    case TStepRefusal::Octave:
        return "Octave";
    case TStepRefusal::Harmonic:
        return "Harmonic";
    case TStepRefusal::Partials:
        return "Partials";
    case TStepRefusal::GlideInStep:
        return "GlideInStep";
    case TStepRefusal::Voice:
        return "Voice";
    case TStepRefusal::OutsideWindows:
        return "OutsideWindows";
    }
    return "";
}

double DotProduct(const float *a, const float *b, int n)
{
    // Eight partial sums, so that the loop runs in vector registers.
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

void HalveRate(const float *in, std::size_t outputs, float *out)
{
    for (std::size_t m = 0; m < outputs; ++m)
        out[m] = 0.125f * (in[2 * m] + 3.0f * (in[2 * m + 1] + in[2 * m + 2]) + in[2 * m + 3]);
}

std::vector<float> PeriodicHann(int length)
{
    std::vector<float> window(static_cast<std::size_t>(std::max(length, 0)));
    for (int n = 0; n < length; ++n)
        window[static_cast<std::size_t>(n)] =
            static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / length));
    return window;
}

double MixedEnergy(TMix mix, double left, double right, double cross)
{
    return double(mix.Left) * mix.Left * left + double(mix.Right) * mix.Right * right +
           2.0 * double(mix.Left) * mix.Right * cross;
}

double PowerRatioOfDb(double db)
{
    return std::pow(10.0, db / 10.0);
}

double HalvingPowerGain(double hz, int halvedFrom)
{
    if (halvedFrom <= 0)
        return 1.0;
    const double c = std::cos(std::numbers::pi * hz / halvedFrom);
    return std::max(c * c * c * c * c * c, 1e-12);
}

bool VoiceBetween(double lowHz, double highHz, const std::function<bool(double)> &stands)
{
    for (int gap = 2; gap <= VoiceMaxGap; ++gap) {
        const double fundamental = (highHz - lowHz) / gap;
        if (fundamental < VoiceMinHz)
            break;
        const double order = lowHz / fundamental;
        if (std::abs(order - std::round(order)) > 0.1)
            continue;
        bool filled = true;
        for (int k = 1; k < gap && filled; ++k)
            filled = stands(lowHz + k * fundamental);
        if (filled)
            return true;
    }
    return false;
}

std::optional<TLogParabolaTop> LogParabolaTop(const std::array<double, 3> &powers, double limit)
{
    const double below = std::log(std::max(powers[0], 1e-30));
    const double at = std::log(std::max(powers[1], 1e-30));
    const double above = std::log(std::max(powers[2], 1e-30));
    const double denominator = below - 2.0 * at + above;
    if (!(denominator < 0.0))
        return std::nullopt;
    const double offset = std::clamp(0.5 * (below - above) / denominator, -limit, limit);
    return TLogParabolaTop{offset, at - 0.25 * (below - above) * offset};
}

TStepRefusal PartialsRefusal(double lowHz, double highHz)
{
    if (std::abs(highHz - 2.0 * lowHz) <= OctaveToleranceHz)
        return TStepRefusal::Octave;
    return arePartials(lowHz, highHz) ? TStepRefusal::Partials : TStepRefusal::None;
}

std::int64_t StepStartFrame(std::int64_t step, int sampleRate)
{
    return (step * DetectorStepMs * sampleRate + 500) / 1000;
}

// The analysis behind TFrameAnalyser, with the transform's arrays and plan.
class TFrameAnalyser::TImpl
{
public:
    TImpl(const TDetectorSetup &setup, int sampleRate, int halvedFrom)
        : m_keys(setup.Keys), m_rate(std::max(1, sampleRate)), m_halvedFrom(halvedFrom),
          m_length(std::max(MinStepLength, static_cast<int>(StepStartFrame(1, sampleRate)))),
          m_fftLength(transformLength(m_length)), m_window(static_cast<std::size_t>(m_length)),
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
            const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / m_length);
            m_window[static_cast<std::size_t>(n)] = static_cast<float>(w);
            sum += w;
            squares += w * w;
        }
        m_windowSum = sum;
        const int half = m_length / 2;
        m_halfWindow = PeriodicHann(half);
        m_half.resize(static_cast<std::size_t>(half));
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

    ~TImpl()
    {
        for (TChannel &channel : m_channels) {
            fftwf_free(channel.Spectrum);
            fftwf_free(channel.Input);
        }
    }

    TImpl(const TImpl &) = delete;
    TImpl &operator=(const TImpl &) = delete;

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
        m_channels[0].Energy = DotProduct(l, l, m_length);
        m_channels[1].Energy = DotProduct(r, r, m_length);
        m_crossEnergy = DotProduct(l, r, m_length);
        for (TChannel &channel : m_channels)
            channel.Transformed = false;
    }

    TFrameReading Analyse(TMix mix)
    {
        m_keyBandShare = 1.0;
        TFrameReading reading = analyse(mix);
        reading.KeyBandShare = m_keyBandShare;
        return reading;
    }

private:
    TFrameReading analyse(TMix mix)
    {
        m_mix = mix;
        m_shares = {};
        const double energy =
            MixedEnergy(mix, m_channels[0].Energy, m_channels[1].Energy, m_crossEnergy);
        if (!(energy >= m_energyGate) || m_highGroup.first >= m_highGroup.second)
            return refused(TStepRefusal::Quiet);
        if (mix.Left != 0.0f)
            transform(0);
        if (mix.Right != 0.0f)
            transform(1);

        mixPowers();
        m_keyBandShare = keyBandShare(energy);
        double bandEnergy = 0.0;
        for (int k = m_band.first; k < m_band.second; ++k)
            bandEnergy += m_power[static_cast<std::size_t>(k)];

        const int low = strongestBin(m_lowGroup);
        const int high = strongestBin(m_highGroup);
        const double lowCoarse = interpolatedHz(low);
        const double highCoarse = interpolatedHz(high);
        if (!nearAnyKey(lowCoarse, highCoarse)) {
            TFrameReading reading = refused(TStepRefusal::NoKeyNear);
            reading.LowHz = lowCoarse;
            reading.HighHz = highCoarse;
            return reading;
        }
        // A tone through part of the step spreads wider than the main lobe of one through all
        // of it: the wide lobes hold such a tone, the narrow ones a steady one.
        double lowLobe = 0.0;
        double highLobe = 0.0;
        lobeEnergies(low, high, m_wideLobeBins, lowLobe, highLobe);
        // The step's energy at every frequency is in hand already (its one-sided spectrum holds
        // half the transform's length times it), so the whole share costs a division.
        m_shares = {(lowLobe + highLobe) / bandEnergy,
                    (lowLobe + highLobe) / (0.5 * m_fftLength * energy)};
        // Most steps of programme audio end here, before the closer looks.
        if (lowLobe + highLobe < LoosestRule.PairShare * bandEnergy)
            return hint(lowCoarse, highCoarse, TStepRefusal::PairShare);
        const TRivals lowRivals = rivals(low, high, m_lowGroup);
        const TRivals highRivals = rivals(high, low, m_highGroup);
        // Only the key rule asks for these, and most steps never reach it.
        std::optional<std::pair<TRivals, TRivals>> atKeys;
        const auto keyRivalsOf = [&]() -> const std::pair<TRivals, TRivals> & {
            if (!atKeys)
                atKeys.emplace(keyRivals(low, high, m_lowGroup, m_lowWindows, lowCoarse),
                               keyRivals(high, low, m_highGroup, m_highWindows, highCoarse));
            return *atKeys;
        };
        const double weaker = std::min(m_power[static_cast<std::size_t>(low)],
                                       m_power[static_cast<std::size_t>(high)]);
        double outsideMean = 0.0;
        const double outside = strongestPeakOutsideGroups(low, high, outsideMean);
        // Whether another peak of a group, or of the other keys' windows where the rule listens
        // there alone, comes too close to either tone.
        const auto rivalRefusal = [&](const TPresenceRule &rule, bool steady) {
            if (rule.RivalsAtKeys)
                return clearOf(low, keyRivalsOf().first, rule, steady) &&
                               clearOf(high, keyRivalsOf().second, rule, steady)
                           ? TStepRefusal::None
                           : TStepRefusal::KeyRival;
            return clearOf(low, lowRivals, rule, steady) && clearOf(high, highRivals, rule, steady)
                       ? TStepRefusal::None
                       : TStepRefusal::GroupRival;
        };
        // The first of the rule's conditions that the spread of the pair fails.
        const auto spreadRefusal = [&](const TPresenceRule &rule) {
            if (lowLobe + highLobe < rule.PairShare * bandEnergy)
                return TStepRefusal::PairShare;
            if (m_shares.Whole < rule.MinWholeShare)
                return TStepRefusal::WholeShare;
            if (const TStepRefusal refusal = rivalRefusal(rule, false);
                refusal != TStepRefusal::None)
                return refusal;
            if (outside * PowerRatioOfDb(rule.BandClearMarginDb) > weaker)
                return TStepRefusal::BandPeak;
            if (outside > outsideMean * PowerRatioOfDb(rule.FlatPeakDb))
                return TStepRefusal::PeakedBand;
            if (rule.MaxRestAtOnePeak < AnyRest &&
                restAtStrongestPeak(low, high) > rule.MaxRestAtOnePeak)
                return TStepRefusal::PeakedRest;
            return TStepRefusal::None;
        };
        TStepRefusal loosestRefusal = spreadRefusal(LoosestRule);
        if (refusedForPeaks(loosestRefusal))
            loosestRefusal = spreadRefusal(KeyRule);
        if (loosestRefusal != TStepRefusal::None)
            return hint(lowCoarse, highCoarse, loosestRefusal);

        const float *signal = mixedSignal();
        double lowPower = 0.0;
        double highPower = 0.0;
        TFrameReading reading;
        reading.LowHz = lowCoarse;
        reading.HighHz = highCoarse;
        refinedPair(signal, reading.LowHz, reading.HighHz, lowPower, highPower);
        reading.Levels.LowDbfs =
            powerToDbfs(lowPower / HalvingPowerGain(reading.LowHz, m_halvedFrom), m_windowSum);
        reading.Levels.HighDbfs =
            powerToDbfs(highPower / HalvingPowerGain(reading.HighHz, m_halvedFrom), m_windowSum);
        const double twist = reading.Levels.HighDbfs - reading.Levels.LowDbfs;
        reading.Fill = std::min({fill(lowPower, lowLobe), fill(highPower, highLobe), 1.0});
        // These hints keep the levels and the fill they were refused for, for the trace.
        const auto measuredHint = [&](TStepRefusal refusal) {
            TFrameReading refused = hint(reading.LowHz, reading.HighHz, refusal);
            refused.Levels = reading.Levels;
            refused.Fill = reading.Fill;
            return refused;
        };
        if (reading.Levels.LowDbfs < m_floorDbfs || reading.Levels.HighDbfs < m_floorDbfs)
            return measuredHint(TStepRefusal::TooWeak);
        if (twist > MaxTwistHighLouderDb || twist < -MaxTwistLowLouderDb)
            return measuredHint(TStepRefusal::Twist);
        if (reading.Fill < MinFill)
            return measuredHint(TStepRefusal::PartFill);
        if (std::abs(reading.HighHz - 2.0 * reading.LowHz) <= OctaveToleranceHz)
            return measuredHint(TStepRefusal::Octave);
        const double noise = bandMedian(low, high);
        if (harmonicNear(signal, reading, lowPower, highPower, noise))
            return measuredHint(TStepRefusal::Harmonic);
        if (voiceNear(signal, reading, lowPower, highPower, noise))
            return measuredHint(TStepRefusal::Voice);
        const bool steady = reading.Fill >= SteadyFill;
        double lowMain = 0.0;
        double highMain = 0.0;
        if (steady)
            lobeEnergies(low, high, m_lobeBins, lowMain, highMain);
        const auto refusalBy = [&](const TPresenceRule &rule) {
            if (const TStepRefusal refusal = spreadRefusal(rule); refusal != TStepRefusal::None)
                return refusal;
            if (!steady)
                return TStepRefusal::None;
            if (lowMain + highMain < rule.PairShare * bandEnergy)
                return TStepRefusal::PairShare;
            return rivalRefusal(rule, true);
        };
        // A pair that moves within the step counts only as the lenient rule's steps do: over
        // steady steps.
        TStepRefusal strictRefusal = refusalBy(StrictRule);
        if (strictRefusal == TStepRefusal::None && steady &&
            glidesWithinStep(reading.LowHz, reading.HighHz))
            strictRefusal = TStepRefusal::GlideInStep;
        const bool strict = strictRefusal == TStepRefusal::None;
        if (!strict) {
            TStepRefusal refusal = refusalBy(LenientRule);
            if (refusedForPeaks(refusal)) {
                refusal = refusalBy(KeyRule);
                reading.ByKeys = refusal == TStepRefusal::None;
            }
            if (refusal != TStepRefusal::None)
                return hint(reading.LowHz, reading.HighHz, refusal);
        }
        reading.Lenient = !strict;
        reading.StrictRefusal = strictRefusal;
        reading.Clean = strict || spreadRefusal(StrictRule) == TStepRefusal::None;
        reading.Share = m_shares.Band;
        reading.WholeShare = m_shares.Whole;
        reading.CleanFill =
            cleanFill(lowPower, highPower, low, high, lowLobe, highLobe, bandEnergy);
        reading.Key = matchingKey(reading.LowHz, reading.HighHz);
        if (reading.Key < 0)
            reading.Refusal = TStepRefusal::OutsideWindows;
        // A clean pair keeps every frequency its windows take: the ratios come within them only
        // where one tone is near a window's edge and the other is not. The partials are a hint
        // of their key, as a tone pair in noise estimated at such a ratio may be, and stay a pair
        // to the tracker, which sees them glide beside a step that passed.
        if (!strict && reading.Key >= 0 && arePartials(reading.LowHz, reading.HighHz)) {
            TFrameReading partials = measuredHint(TStepRefusal::Partials);
            partials.Lenient = true;
            partials.Clean = reading.Clean;
            return partials;
        }
        return reading;
    }

    // The weaker group's strongest key window, lobes included, against the step's energy above
    // HoldShareFromHz, as the held-key rule takes its share: `energy`, which the one-sided
    // spectrum holds half the transform's length times, less the bins below.
    double keyBandShare(double energy) const
    {
        double above = 0.5 * m_fftLength * energy;
        for (int k = 0; k < std::min(binAt(HoldShareFromHz), m_powerEnd); ++k)
            above -= m_power[static_cast<std::size_t>(k)];
        const auto strongestWindow = [&](const std::vector<TToneWindow> &windows) {
            double strongest = 0.0;
            for (const TToneWindow &window : windows) {
                const int first = std::max(binAt(window.Min) - m_lobeBins, 0);
                const int last = std::min(binAt(window.Max) + m_lobeBins, m_powerEnd - 1);
                double power = 0.0;
                for (int k = first; k <= last; ++k)
                    power += m_power[static_cast<std::size_t>(k)];
                strongest = std::max(strongest, power);
            }
            return strongest;
        };
        return std::min(strongestWindow(m_lowWindows), strongestWindow(m_highWindows)) /
               std::max(above, 1e-30);
    }

    // A refusal for the peaks of the groups or of the band gets the key rule's second look: its
    // refusal, if any, is the one the step is shown with.
    static bool refusedForPeaks(TStepRefusal refusal)
    {
        return refusal == TStepRefusal::GroupRival || refusal == TStepRefusal::BandPeak ||
               refusal == TStepRefusal::PeakedBand || refusal == TStepRefusal::PeakedRest;
    }

    static TFrameReading refused(TStepRefusal refusal)
    {
        TFrameReading reading;
        reading.Refusal = refusal;
        return reading;
    }

    using TBinRange = std::pair<int, int>; // [first, second)

    // A step that shows a key's tones as the strongest of their groups, but too weakly or in
    // too little of the step to count by itself.
    TFrameReading hint(double lowHz, double highHz, TStepRefusal refusal) const
    {
        TFrameReading reading = refused(refusal);
        reading.Key = matchingKey(lowHz, highHz);
        reading.Hint = true;
        reading.Share = m_shares.Band;
        reading.WholeShare = m_shares.Whole;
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
        for (const TDetectorKey &key : m_keys) {
            for (auto [windows, window] :
                 {std::pair{&m_lowWindows, key.Low}, std::pair{&m_highWindows, key.High}}) {
                if (std::find(windows->cbegin(), windows->cend(), window) == windows->cend())
                    windows->push_back(window);
            }
        }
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
            if (isPeakAt(k))
                takeRival(found, k, peak, other);
        }
        return found;
    }

    bool isPeakAt(int k) const
    {
        const double p = m_power[static_cast<std::size_t>(k)];
        return p >= m_power[static_cast<std::size_t>(k - 1)] &&
               p > m_power[static_cast<std::size_t>(k + 1)];
    }

    // Bin `k` lies beyond the wide lobes of the tones at bins `low` and `high`.
    bool beyondTones(int k, int low, int high) const
    {
        return std::abs(k - low) > m_wideLobeBins && std::abs(k - high) > m_wideLobeBins;
    }

    // Bin `k` as a rival of the tone at `peak`: near it or the other tone, or far from both.
    void takeRival(TRivals &found, int k, int peak, int other) const
    {
        double &strongest = beyondTones(k, peak, other) ? found.Far : found.Near;
        strongest = std::max(strongest, m_power[static_cast<std::size_t>(k)]);
    }

    // The strongest power at the other keys' windows of a group, as a receiver listening at the
    // keys' frequencies alone hears it: what lies between the windows does not rival the tone.
    // Near a window's edge the tone's own main lobe reaches into its neighbour's window (at
    // 8 kHz a tone 25 Hz high is 6 dB down a bin into it); a bin no higher than twice that skirt
    // is the tone's, unless it stands as a peak of its own.
    TRivals keyRivals(int peak, int other, TBinRange range, const std::vector<TToneWindow> &windows,
                      double toneHz) const
    {
        TRivals found;
        const double binHz = double(m_rate) / m_fftLength;
        const double resolution = double(m_rate) / m_length;
        const double top = m_power[static_cast<std::size_t>(peak)] /
                           std::max(hannSkirt((peak * binHz - toneHz) / resolution), 0.25);
        for (const TToneWindow &window : windows) {
            if (toneHz >= window.Min && toneHz <= window.Max)
                continue;
            // Every bin whose centre lies in the window, and the one nearest its centre where
            // the window is narrower than a bin.
            int first = static_cast<int>(std::ceil(window.Min / binHz));
            int last = static_cast<int>(std::floor(window.Max / binHz));
            if (first > last)
                first = last =
                    static_cast<int>(std::lround((window.Min + window.Max) / 2.0 / binHz));
            first = std::max(first, range.first);
            last = std::min(last, range.second - 1);
            for (int k = first; k <= last; ++k) {
                const double p = m_power[static_cast<std::size_t>(k)];
                if (k == peak ||
                    (!isPeakAt(k) && p <= 2.0 * top * hannSkirt((k * binHz - toneHz) / resolution)))
                    continue;
                takeRival(found, k, peak, other);
            }
        }
        return found;
    }

    // Of the band's energy beyond the tones' wide lobes, the part within the main lobe of its
    // strongest bin.
    double restAtStrongestPeak(int low, int high) const
    {
        double rest = 0.0;
        int peak = -1;
        for (int k = m_band.first; k < m_band.second; ++k) {
            if (!beyondTones(k, low, high))
                continue;
            const double p = m_power[static_cast<std::size_t>(k)];
            rest += p;
            if (peak < 0 || p > m_power[static_cast<std::size_t>(peak)])
                peak = k;
        }
        if (peak < 0 || !(rest > 0.0))
            return 0.0;
        double atPeak = 0.0;
        for (int k = std::max(peak - m_lobeBins, m_band.first);
             k <= std::min(peak + m_lobeBins, m_band.second - 1); ++k) {
            if (beyondTones(k, low, high))
                atPeak += m_power[static_cast<std::size_t>(k)];
        }
        return atPeak / rest;
    }

    // The strongest peak of the band beyond the groups and the tones' lobes: a voice's other
    // harmonics, a chord's other notes.
    double strongestPeakOutsideGroups(int low, int high, double &mean) const
    {
        double strongest = 0.0;
        double sum = 0.0;
        int bins = 0;
        for (int k = std::max(m_band.first, 1); k < m_band.second; ++k) {
            if ((k >= m_lowGroup.first && k < m_highGroup.second) || !beyondTones(k, low, high))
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
        const double far = power / PowerRatioOfDb(rule.ClearMarginDb);
        const double near = power / PowerRatioOfDb(rule.NearClearMarginDb);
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

    // The pair's fill less what the band's noise adds to the tones' lobes: the band's mean power
    // beyond the lobes, in as many bins as the lobes hold. Noise spreads evenly, so a tone pair
    // in noise through the whole step keeps a fill of about 1; the partials of a note or a voice
    // crowd round the tones, above the band's mean, and keep the fill they have.
    double cleanFill(double lowPower, double highPower, int low, int high, double lowLobe,
                     double highLobe, double bandEnergy) const
    {
        const int half = m_fftLength / 2;
        const int lowEnd = std::min({low + m_wideLobeBins, (low + high) / 2, half});
        const int highBegin = std::max(high - m_wideLobeBins, lowEnd + 1);
        const int lowBins = lowEnd - std::max(low - m_wideLobeBins, 0) + 1;
        const int highBins = std::min(high + m_wideLobeBins, half) - highBegin + 1;
        const int rest = m_band.second - m_band.first - lowBins - highBins;
        const double mean = rest > 0 ? std::max(bandEnergy - lowLobe - highLobe, 0.0) / rest : 0.0;
        const double lowTone = std::max(lowLobe - mean * lowBins, 0.5 * lowLobe);
        const double highTone = std::max(highLobe - mean * highBins, 0.5 * highLobe);
        return std::min({fill(lowPower, lowTone), fill(highPower, highTone), 1.0});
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
        const auto at = [this](int bin) { return m_power[static_cast<std::size_t>(bin)]; };
        const std::optional<TLogParabolaTop> top =
            LogParabolaTop({at(k - 1), at(k), at(k + 1)}, 0.5);
        return (k + (top ? top->Offset : 0.0)) * m_rate / m_fftLength;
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

    // Both tones' frequencies near `lowHz` and `highHz`, and their powers. The magnitude of a
    // real window's spectrum is symmetric about its peak, whatever part of the step a tone
    // covers, so the top of the spectrum is the tone's frequency (where the pair fills half the
    // step, the other tone's side lobes pull it by 3 Hz at most). Two rounds of a parabola
    // through the logarithms of three points, a fifth of the resolution apart and then a
    // twenty-fifth, find it to a fraction of a hertz, and the second parabola's top is the
    // tone's power. The two tones are measured in one pass: each frequency's recursion waits on
    // its own last result, so six of them run in the time of three.
    void refinedPair(const float *signal, double &lowHz, double &highHz, double &lowPower,
                     double &highPower) const
    {
        const double resolution = double(m_rate) / m_length;
        lowPower = highPower = 0.0;
        for (const double step : {0.2 * resolution, 0.04 * resolution}) {
            const std::array<double, 6> p = GoertzelPowers<6>(
                signal, m_length, m_rate,
                {lowHz - step, lowHz, lowHz + step, highHz - step, highHz, highHz + step});
            for (auto [hz, power, first] :
                 {std::tuple{&lowHz, &lowPower, 0}, std::tuple{&highHz, &highPower, 3}}) {
                const std::array<double, 3> three{p[first], p[first + 1], p[first + 2]};
                *power = three[1];
                if (const std::optional<TLogParabolaTop> top = LogParabolaTop(three, 1.0)) {
                    *hz += step * top->Offset;
                    *power = std::exp(top->LogPower);
                }
            }
        }
    }

    // A voice's or an instrument's note has partials above it, the second the strongest as a
    // rule, where a cue's tone has none: the second harmonic of either tone within
    // HarmonicMarginDb of it, and standing above the band's noise (`noise`, per bin) as a partial
    // does. Where it falls into the other tone's main lobe, it cannot be told apart: that lobe is
    // two bins of the step's resolution to either side where the pair fills the step, and wider as
    // it fills less of it.
    bool harmonicNear(const float *signal, const TFrameReading &reading, double lowPower,
                      double highPower, double noise) const
    {
        const double lowHz = reading.LowHz;
        const double highHz = reading.HighHz;
        const double lobeHz = 2.0 * m_rate / (m_length * std::clamp(reading.Fill, MinFill, 1.0));
        const std::array<double, 2> harmonics =
            GoertzelPowers<2>(signal, m_length, m_rate, {2.0 * lowHz, 2.0 * highHz});
        const auto near = [&](double hz, double power, double otherHz, double harmonic) {
            return 2.0 * hz < m_rate / 2.0 && std::abs(2.0 * hz - otherHz) > lobeHz &&
                   harmonic * PowerRatioOfDb(HarmonicMarginDb) > power &&
                   harmonic > noise * PowerRatioOfDb(HarmonicAboveNoiseDb);
        };
        return near(lowHz, lowPower, highHz, harmonics[0]) ||
               near(highHz, highPower, lowHz, harmonics[1]);
    }

    // The voice's harmonics between the tones must stand above the noise, as a tone's second
    // harmonic must, and clear of the tones' main lobes: within them the step cannot tell, and
    // a pulse through part of the step spreads its skirts beyond them.
    bool voiceNear(const float *signal, const TFrameReading &reading, double lowPower,
                   double highPower, double noise) const
    {
        const double lobeHz =
            VoiceClearOfLobes * 2.0 * m_rate / (m_length * std::clamp(reading.Fill, MinFill, 1.0));
        const double weaker = std::min(lowPower / HalvingPowerGain(reading.LowHz, m_halvedFrom),
                                       highPower / HalvingPowerGain(reading.HighHz, m_halvedFrom));
        const double least = std::max(weaker / PowerRatioOfDb(VoiceDb),
                                      noise * PowerRatioOfDb(HarmonicAboveNoiseDb));
        return VoiceBetween(reading.LowHz, reading.HighHz, [&](double hz) {
            if (hz - reading.LowHz <= lobeHz || reading.HighHz - hz <= lobeHz)
                return false;
            return GoertzelPowers<1>(signal, m_length, m_rate, {hz})[0] /
                       HalvingPowerGain(hz, m_halvedFrom) >=
                   least;
        });
    }

    // The median power of the band's bins beyond the two tones' lobes: the noise's level, which
    // the notes of a programme, standing in peaks, raise far less than they raise the mean.
    double bandMedian(int low, int high)
    {
        m_scratch.clear();
        for (int k = m_band.first; k < m_band.second; ++k) {
            if (beyondTones(k, low, high))
                m_scratch.push_back(m_power[static_cast<std::size_t>(k)]);
        }
        if (m_scratch.empty())
            return 0.0;
        const auto middle = m_scratch.begin() + static_cast<std::ptrdiff_t>(m_scratch.size() / 2);
        std::nth_element(m_scratch.begin(), middle, m_scratch.end());
        return *middle;
    }

    // Whether a tone moves from the first half of the step to the second, each half judged with
    // a window of its own.
    bool glidesWithinStep(double lowHz, double highHz)
    {
        const auto [low, high] = movesWithinStep(lowHz, highHz);
        return low * high > 0.0 && std::abs(low) > HalfStepGlideHz &&
               std::abs(high) > HalfStepGlideHz;
    }

    // How far each tone moves from the step's first half to its second.
    std::pair<double, double> movesWithinStep(double lowHz, double highHz)
    {
        const int n = m_length / 2;
        const double spacing = 0.2 * m_rate / n;
        double found[2][2] = {};
        for (int half = 0; half < 2; ++half) {
            const int from = half * (m_length - n);
            for (int i = 0; i < n; ++i)
                m_half[static_cast<std::size_t>(i)] =
                    (m_mix.Left * m_rawLeft[from + i] + m_mix.Right * m_rawRight[from + i]) *
                    m_halfWindow[static_cast<std::size_t>(i)];
            const std::array<double, 6> p =
                GoertzelPowers<6>(m_half.data(), n, m_rate,
                                  {lowHz - spacing, lowHz, lowHz + spacing, highHz - spacing,
                                   highHz, highHz + spacing});
            for (int tone = 0; tone < 2; ++tone) {
                const double hz = tone == 0 ? lowHz : highHz;
                const std::optional<TLogParabolaTop> top =
                    LogParabolaTop({p[3 * tone], p[3 * tone + 1], p[3 * tone + 2]}, 1.0);
                found[tone][half] = hz + (top ? spacing * top->Offset : 0.0);
            }
        }
        return {found[0][1] - found[0][0], found[1][1] - found[1][0]};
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

    struct TShares {
        double Band = 0.0;
        double Whole = 0.0;
    };
    TShares m_shares; // of the step being analysed, once its pair is near a key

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
    std::vector<double> m_scratch; // the band's powers, for their median
    std::vector<float> m_mixed;
    TChannel m_channels[2];
    double m_crossEnergy = 0.0;
    TMix m_mix;
    fftwf_plan m_plan = nullptr;
    double m_windowSum = 1.0;
    double m_fullFill = 1.0;
    double m_energyGate = 0.0;
    double m_keyBandShare = 1.0; // of the step being analysed
    double m_floorDbfs = DetectorDefaultThresholdDbfs - PartialStepDb;
    int m_lobeBins = 2;     // the main lobe of a tone through the whole step
    int m_wideLobeBins = 4; // that of a tone through the least part of it that counts
    TBinRange m_band{1, 1}; // the band whose energy the pair is judged against
    int m_powerEnd = 0;     // bins below this have their power in m_power
    TBinRange m_lowGroup{1, 1};
    TBinRange m_highGroup{1, 1};
    std::vector<TToneWindow> m_lowWindows; // each group's windows, once each
    std::vector<TToneWindow> m_highWindows;
};

TFrameAnalyser::TFrameAnalyser(const TDetectorSetup &setup, int sampleRate, int halvedFrom)
    : m_impl(std::make_unique<TImpl>(setup, sampleRate, halvedFrom))
{
}

TFrameAnalyser::~TFrameAnalyser() = default;

int TFrameAnalyser::Length() const
{
    return m_impl->Length();
}

void TFrameAnalyser::Load(const float *left, const float *right)
{
    m_impl->Load(left, right);
}

TFrameReading TFrameAnalyser::Analyse(TMix mix)
{
    return m_impl->Analyse(mix);
}
