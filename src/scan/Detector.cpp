// SPDX-License-Identifier: MIT
#include "Detector.h"

#include "FrameAnalysis.h"
#include "KeyHold.h"
#include "SymbolTracker.h"

#include <QHash>
#include <QMap>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace {

// Two signals that see the same burst see it start at most this many steps apart.
constexpr int MergeToleranceSteps = 2;
// Recordings at this rate and above are analysed at half of it, which halves the transforms and
// every pass over the samples; the tones' band is far below the halved rate's limit. A short
// binomial low-pass (1 3 3 1) / 8 comes first: above a quarter of the rate it keeps what would
// fold into the band at least 29 dB down, and in the band it takes at most 0.2 dB from a tone,
// which the levels are corrected for. (A resampling library's filters are far steeper, and cost
// more than the whole analysis.)
constexpr int HalvingMinRate = 32000;

// What has been analysed is dropped from the buffers once it is this much and half of them.
// They stay within a few blocks of the reader's, warm in the cache, and a scan's first
// seconds do not grow them page by page (a buffer of 64 Ki frames cost more, zeroing and
// faulting in fresh pages, than the whole analysis of a minute of audio at a time); the
// samples moved are the rest of one step.
constexpr std::int64_t CompactMinFrames = 8192;

QByteArray symbolsKey(const QList<QByteArray> &symbols)
{
    QByteArray key;
    for (const QByteArray &symbol : symbols)
        key += symbol + ',';
    return key;
}

} // namespace

struct TDetector::TImpl {
    TImpl(const TDetectorSetup &detectorSetup, int sampleRate)
        : setup(detectorSetup), halving(halves(setup, sampleRate)),
          rate(halving ? sampleRate / 2 : std::max(1, sampleRate)),
          analyser(setup, rate, halving ? sampleRate : 0), length(analyser.Length()),
          keyHold(setup, rate, halving ? sampleRate : 0),
          holds(static_cast<std::size_t>(setup.Signals.size()))
    {
        QList<QByteArray> keyCodes;
        for (const TDetectorKey &key : setup.Keys)
            keyCodes.append(key.Code);
        for (int i = 0; i < setup.Signals.size(); ++i)
            trackers.emplace_back(keyCodes, setup.Relax, setup.Wait, setup.ThresholdDbfs);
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

    template <typename TSample>
    void Append(const TSample *interleaved, std::int64_t frames, int channels)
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
    template <typename TSample>
    void appendHalved(const TSample *interleaved, std::int64_t frames, int channels)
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
        HalveRate(stagedLeft.data(), outputs, left.data() + filled);
        HalveRate(stagedRight.data(), outputs, right.data() + filled);
        filled += outputs;
        const auto used = static_cast<std::ptrdiff_t>(2 * outputs);
        const auto end = static_cast<std::ptrdiff_t>(total);
        std::copy(stagedLeft.begin() + used, stagedLeft.begin() + end, stagedLeft.begin());
        std::copy(stagedRight.begin() + used, stagedRight.begin() + end, stagedRight.begin());
        staged = total - 2 * outputs;
    }

    template <typename TSample>
    void deinterleave(const TSample *interleaved, std::int64_t frames, int channels)
    {
        reserve(static_cast<std::size_t>(frames));
        copyChannels(interleaved, frames, channels, left.data() + filled, right.data() + filled);
        filled += static_cast<std::size_t>(frames);
    }

    // A sample as a float of full scale 1.0.
    static float toFloat(float sample) { return sample; }
    static float toFloat(std::int16_t sample) { return float(sample) * (1.0f / 32768.0f); }

    // Channel 1 to `l`, channel 2 to `r`; a single channel to both.
    template <typename TSample>
    static void copyChannels(const TSample *interleaved, std::int64_t frames, int channels,
                             float *l, float *r)
    {
        if (channels == 2) {
            // The usual case, in a loop the compiler can vectorise.
            for (std::int64_t f = 0; f < frames; ++f) {
                l[f] = toFloat(interleaved[2 * f]);
                r[f] = toFloat(interleaved[2 * f + 1]);
            }
            return;
        }
        const int second = channels > 1 ? 1 : 0;
        for (std::int64_t f = 0; f < frames; ++f) {
            l[f] = toFloat(interleaved[f * channels]);
            r[f] = toFloat(interleaved[f * channels + second]);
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
        while (StepStartFrame(step, rate) + length <= Available())
            AnalyseStep();
        Compact();
    }

    void Compact()
    {
        // Steps may be a sample longer than their window, so the next one may begin beyond
        // what has been read.
        const std::int64_t have = static_cast<std::int64_t>(filled);
        // The held-key rule's windows reach back before the step.
        const std::int64_t drop = std::min(
            StepStartFrame(step, rate) - std::int64_t(keyHold.Length()) - length - bufferStart,
            have);
        if (drop < CompactMinFrames || drop < have / 2)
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

    // The signal that holds what `kind` does: a mono recording is the same on Left, Right and
    // Add and silent on Dec (none).
    std::optional<TSignalKind> sourceOf(TSignalKind kind) const
    {
        if (!mono)
            return kind;
        return kind == TSignalKind::Dec ? std::nullopt : std::optional(TSignalKind::Left);
    }

    TFrameReading Read(TSignalKind kind)
    {
        const std::optional<TSignalKind> source = sourceOf(kind);
        if (!source)
            return {};
        const int slot = static_cast<int>(*source);
        if (!readingDone[slot])
            readings[slot] = analyser.Analyse(mixOf(*source));
        readingDone[slot] = true;
        return readings[slot];
    }

    void AnalyseStep()
    {
        const std::size_t first =
            static_cast<std::size_t>(StepStartFrame(step, rate) - bufferStart);
        analyser.Load(left.data() + first, right.data() + first);
        std::fill(std::begin(readingDone), std::end(readingDone), false);
        QList<TBurst> ended;
        for (int i = 0; i < setup.Signals.size(); ++i) {
            ended.clear();
            TFrameReading reading = Read(setup.Signals[i]);
            if (holdsPulses && (reading.Key < 0 || reading.Hint))
                reading = HeldOr(i, reading);
            if (observer)
                observer(step, i,
                         reading.Key >= 0 && !reading.Hint ? std::optional(reading.Levels)
                                                           : std::nullopt);
            TSymbolTracker &tracker = trackers[static_cast<std::size_t>(i)];
            tracker.Step(step, reading, ended);
            if (tracer)
                tracer(step, i, reading, tracker.Verdict());
            for (const TBurst &burst : std::as_const(ended))
                Merge(i, burst);
        }
        Release(false);
        ++step;
    }

    // The measurement of both channels in the held-key rule's window that ends at frame `end`,
    // kept for the three ends a step looks at.
    const THoldWindow *HoldWindowEndingAt(std::int64_t end)
    {
        for (const TKeptWindow &kept : holdWindows) {
            if (kept.End == end)
                return &kept.Window;
        }
        const std::int64_t first = end - keyHold.Length() - bufferStart;
        if (first < 0)
            return nullptr;
        TKeptWindow &kept = holdWindows[nextHoldWindow];
        nextHoldWindow = (nextHoldWindow + 1) % holdWindows.size();
        keyHold.Load(left.data() + first, right.data() + first, kept.Window);
        kept.End = end;
        return &kept.Window;
    }

    THoldReading HoldReading(TSignalKind kind, std::int64_t end)
    {
        const std::optional<TSignalKind> source = sourceOf(kind);
        const THoldWindow *window = source ? HoldWindowEndingAt(end) : nullptr;
        return window ? keyHold.Analyse(*window, mixOf(*source)) : THoldReading{};
    }

    // The window that ends with the step, unless the step shows too little at the keys'
    // windows for a key to last through the window's second half, which it holds: most steps
    // of a programme, whose windows are then not measured.
    THoldReading LastHoldReading(TSignalKind kind, const TFrameReading &reading, std::int64_t end)
    {
        if (reading.KeyBandShare < HoldGateShare) {
            THoldReading unmeasured;
            unmeasured.Refusal = THoldRefusal::KeyBands;
            return unmeasured;
        }
        return HoldReading(kind, end);
    }

    // The step's reading, or where the held-key rule hears a key in two windows half a step
    // apart that end within it, that key: the windows end at the last step's end, the step's
    // middle and its end.
    TFrameReading HeldOr(int signal, const TFrameReading &reading)
    {
        const TSignalKind kind = setup.Signals[signal];
        THoldTrack &track = holds[static_cast<std::size_t>(signal)];
        const std::int64_t start = StepStartFrame(step, rate);
        const std::int64_t lastEnd = StepStartFrame(step - 1, rate) + length;
        const THoldReading first =
            track.End == lastEnd ? track.Reading : HoldReading(kind, lastEnd);
        const THoldReading last = LastHoldReading(kind, reading, start + length);
        track.End = start + length;
        track.Reading = last;
        // Most windows of a programme hold no key: the middle one is measured only where it
        // may make a pair with either.
        if (first.Key < 0 && last.Key < 0)
            return reading;
        const THoldReading middle = HoldReading(kind, start + length / 2);
        THoldReading held = TKeyHold::Held(middle, last);
        if (held.Key < 0)
            held = TKeyHold::Held(first, middle);
        return held.Key < 0 ? reading : HeldStep(held, reading);
    }

    // A step the held-key rule counts: the pair filled both windows, and the step's own
    // analysis, refused, stays for the trace and the tracker.
    static TFrameReading HeldStep(const THoldReading &held, const TFrameReading &step)
    {
        TFrameReading counted;
        counted.Key = held.Key;
        counted.Levels = held.Levels;
        counted.LowHz = held.LowHz;
        counted.HighHz = held.HighHz;
        counted.Fill = 1.0;
        counted.CleanFill = 1.0;
        counted.Share = held.Share;
        counted.WholeShare = held.Share;
        counted.Lenient = true;
        counted.Held = true;
        counted.StrictRefusal = step.Refusal;
        counted.StepKey = step.Key;
        return counted;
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
        added.Detection.Steps = burst.Steps;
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
        if (Available() > StepStartFrame(step, rate)) {
            // The last partial step, filled up with silence.
            const std::size_t missing = static_cast<std::size_t>(
                std::max<std::int64_t>(StepStartFrame(step, rate) + length - Available(), 0));
            reserve(missing);
            std::fill_n(left.begin() + static_cast<std::ptrdiff_t>(filled), missing, 0.0f);
            std::fill_n(right.begin() + static_cast<std::ptrdiff_t>(filled), missing, 0.0f);
            filled += missing;
            while (StepStartFrame(step, rate) + length <= Available())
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
    TKeyHold keyHold;
    // The held-key rule hears a pair through two windows half a step apart: about 50 ms. A
    // script whose Relax asks for longer pulses counts its steps by the step's own rules alone.
    bool holdsPulses = setup.Relax <= HoldMaxRelax;
    // The held-key rule's reading of each signal in the window that ended with the last step.
    struct THoldTrack {
        std::int64_t End = -1;
        THoldReading Reading;
    };
    std::vector<THoldTrack> holds;
    struct TKeptWindow {
        std::int64_t End = -1;
        THoldWindow Window;
    };
    std::vector<TKeptWindow> holdWindows = std::vector<TKeptWindow>(3);
    std::size_t nextHoldWindow = 0;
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
    TStepObserver observer;
    TStepTracer tracer;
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

void TDetector::Feed(const std::int16_t *interleaved, std::int64_t frames, int channels)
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

void TDetector::SetStepObserver(TStepObserver observer)
{
    m_impl->observer = std::move(observer);
}

void TDetector::SetStepTracer(TStepTracer tracer)
{
    m_impl->tracer = std::move(tracer);
}
