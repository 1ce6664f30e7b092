// SPDX-License-Identifier: MIT
#include "ListenAnalysis.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>

namespace {

// Estimates of the stream's start averaged before the clock only follows slowly.
constexpr int AveragedEstimates = 50;
// The first 50 estimates are a running mean (weight 1/n); after that, each new estimate moves the
// start by only 2% of its difference from it.
constexpr double FollowWeight = 0.02;
// The server's interpolated timing agrees with itself to well under a millisecond; estimates
// this far off, several blocks in a row, mean the stream's time has moved.
constexpr double ClockMovedSeconds = 0.010;
// A move is accepted only after three estimates in a row that agree with one another within 10 ms
// but differ from the current start by more than that.
constexpr int ClockMovedBlocks = 3;

} // namespace

// Uses the realtime clock, so the result jumps whenever the system time is set.
double WallClockSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// At 48000 Hz a bin is 4800 frames, so ten bins make a second; the floor of 1 keeps a rate below
// 10 from giving zero-length bins, which would stall Feed with runs of zero.
TLevelMeter::TLevelMeter(const QList<TSignalKind> &signalKinds, int sampleRate)
    : m_signals(signalKinds), m_binFrames(std::max(1, sampleRate / BinsPerSecond)),
      m_current(std::size_t(signalKinds.size()), 0.0f)
{
}

// The four possible signals' peaks over a run of frames in one pass without branches, so that
// the loop runs in vector registers: a per-frame switch over the signals cost more than the
// detector itself.
TLevelMeter::TPeaks TLevelMeter::RunPeaks(const std::int16_t *interleaved, std::int64_t frames,
                                          int channels)
{
    // Magnitudes are kept as ints: the sum or difference of two 16-bit samples reaches 65536,
    // which a 16-bit type could not hold.
    int left = 0;
    int right = 0;
    int sum = 0;
    int difference = 0;
    const auto take = [&](int l, int r) {
        left = std::max(left, std::abs(l));
        right = std::max(right, std::abs(r));
        sum = std::max(sum, std::abs(l + r));
        difference = std::max(difference, std::abs(l - r));
    };
    if (channels == 2) {
        // The usual case, with a stride the compiler knows.
        for (std::int64_t frame = 0; frame < frames; ++frame)
            take(interleaved[2 * frame], interleaved[2 * frame + 1]);
    } else {
        // With one channel both reads hit the same sample, so Right equals Left, Add equals Left
        // after the halving, and Dec is zero.
        const int second = channels > 1 ? 1 : 0;
        for (std::int64_t frame = 0; frame < frames; ++frame)
            take(interleaved[frame * channels], interleaved[frame * channels + second]);
    }
    // A sample of -32768 has magnitude 32768 and scales to exactly 1.0; Add and Dec are halved so
    // that identical channels give Add the channel's own peak.
    constexpr float Scale = 1.0f / 32768.0f;
    return {float(left) * Scale, float(right) * Scale, 0.5f * float(sum) * Scale,
            0.5f * float(difference) * Scale};
}

TLevelMeter::TPeaks TLevelMeter::RunPeaks(const float *interleaved, std::int64_t frames,
                                          int channels)
{
    float left = 0.0f;
    float right = 0.0f;
    float sum = 0.0f;
    float difference = 0.0f;
    const int second = channels > 1 ? 1 : 0;
    for (std::int64_t frame = 0; frame < frames; ++frame) {
        const float l = interleaved[frame * channels];
        const float r = interleaved[frame * channels + second];
        left = std::max(left, std::abs(l));
        right = std::max(right, std::abs(r));
        sum = std::max(sum, std::abs(l + r));
        difference = std::max(difference, std::abs(l - r));
    }
    return {left, right, 0.5f * sum, 0.5f * difference};
}

QList<double> TLevelMeter::Dbfs(const QList<TSignalKind> &signalKinds, const TPeaks &peaks)
{
    QList<double> dbfs;
    for (const TSignalKind kind : signalKinds) {
        const float peak = peaks.Of(kind);
        // A peak of 0.5 gives about -6.02 dBFS; a zero peak gives -infinity instead of taking the
        // log of zero.
        dbfs.append(peak > 0.0f ? 20.0 * std::log10(double(peak))
                                : -std::numeric_limits<double>::infinity());
    }
    return dbfs;
}

QList<double> TLevelMeter::BlockPeaksDbfs(const QList<TSignalKind> &signalKinds,
                                          const std::int16_t *interleaved, std::int64_t frames,
                                          int channels)
{
    return Dbfs(signalKinds, RunPeaks(interleaved, frames, channels));
}

QList<double> TLevelMeter::BlockPeaksDbfs(const QList<TSignalKind> &signalKinds,
                                          const float *interleaved, std::int64_t frames,
                                          int channels)
{
    return Dbfs(signalKinds, RunPeaks(interleaved, frames, channels));
}

void TLevelMeter::Feed(const std::int16_t *interleaved, std::int64_t frames, int channels)
{
    while (frames > 0) {
        // Each run stops at the current bin's end so one RunPeaks never spans two bins: with
        // 4800-frame bins, 4000 frames already in and a 1024-frame block, the runs are 800 and
        // then 224.
        const std::int64_t run = std::min(frames, m_binFrames - m_framesInBin);
        const TPeaks peaks = RunPeaks(interleaved, run, channels);
        for (std::size_t s = 0; s < m_current.size(); ++s)
            m_current[s] = std::max(m_current[s], peaks.Of(m_signals[qsizetype(s)]));
        interleaved += run * channels;
        frames -= run;
        m_framesInBin += run;
        if (m_framesInBin == m_binFrames) {
            m_recent.push_back(m_current);
            // At most ten full bins are kept, the last second; older ones are dropped from the
            // front.
            if (m_recent.size() > BinsPerSecond)
                m_recent.pop_front();
            std::fill(m_current.begin(), m_current.end(), 0.0f);
            m_framesInBin = 0;
        }
    }
}

QList<double> TLevelMeter::PeaksDbfs() const
{
    QList<double> peaks;
    for (std::size_t s = 0; s < m_current.size(); ++s) {
        // The window is the full bins plus the partly filled one, so it can reach just over a
        // second.
        float peak = m_framesInBin > 0 || m_recent.empty() ? m_current[s] : 0.0f;
        for (const std::vector<float> &bin : m_recent)
            peak = std::max(peak, bin[s]);
        peaks.append(peak > 0.0f ? 20.0 * std::log10(double(peak))
                                 : -std::numeric_limits<double>::infinity());
    }
    return peaks;
}

void TStreamClock::Observe(double blockWallTime, double blockOffsetSeconds)
{
    const double estimate = blockWallTime - blockOffsetSeconds;
    // The first estimate can never count as a move, since m_estimates is still zero.
    if (m_estimates > 0 && std::abs(estimate - m_start) > ClockMovedSeconds) {
        // An estimate that does not match the previous stray one starts a new run, and its offset
        // becomes where a new epoch would begin.
        const bool together = m_moved > 0 && std::abs(estimate - m_movedTo) <= ClockMovedSeconds;
        if (!together)
            m_movedFrom = blockOffsetSeconds;
        m_moved = together ? m_moved + 1 : 1;
        m_movedTo = estimate;
        // While fewer than three agree, m_start stays untouched and the run count is kept.
        if (m_moved < ClockMovedBlocks)
            return;
        // The old start is archived with the offset it held from; only the newest eight survive.
        m_earlier.push_back({m_from, m_start});
        if (m_earlier.size() > KeptEpochs)
            m_earlier.pop_front();
        m_from = m_movedFrom;
        // Resetting the count makes the weight below 1, so m_start becomes this estimate exactly
        // and the mean restarts from it.
        m_estimates = 0;
    }
    // An estimate that agrees with m_start ends any run of disagreeing ones.
    m_moved = 0;
    ++m_estimates;
    const double weight =
        m_estimates <= AveragedEstimates ? 1.0 / double(m_estimates) : FollowWeight;
    m_start += weight * (estimate - m_start);
}

double TStreamClock::At(double offsetSeconds) const
{
    if (offsetSeconds >= m_from || m_earlier.empty())
        return m_start + offsetSeconds;
    // Searches newest first for the epoch whose From is not after the offset; offsets before the
    // oldest kept epoch fall back to the oldest start.
    for (auto epoch = m_earlier.rbegin(); epoch != m_earlier.rend(); ++epoch) {
        if (offsetSeconds >= epoch->From)
            return epoch->Start + offsetSeconds;
    }
    return m_earlier.front().Start + offsetSeconds;
}

TListenAnalysis::TListenAnalysis(const TDetectorSetup &setup, int sampleRate, int channels)
    : m_detector(setup, sampleRate), m_meter(setup.Signals, sampleRate), m_signals(setup.Signals),
      m_rate(sampleRate), m_channels(channels)
{
}

void TListenAnalysis::Feed(const std::int16_t *interleaved, std::int64_t frames,
                           std::optional<double> wallTime)
{
    // The block's first frame lies at the frames fed so far over the rate; this is observed before
    // m_frames grows by this block.
    if (wallTime)
        m_clock.Observe(*wallTime, double(m_frames) / m_rate);
    m_detector.Feed(interleaved, frames, m_channels);
    m_meter.Feed(interleaved, frames, m_channels);
    m_lastBlockPeaks = TLevelMeter::BlockPeaksDbfs(m_signals, interleaved, frames, m_channels);
    m_frames += frames;
}

void TListenAnalysis::Finish()
{
    m_detector.Finish();
}

QList<TTimedDetection> TListenAnalysis::TakeDetections()
{
    QList<TTimedDetection> timed;
    for (TDetection &detection : m_detector.TakeDetections()) {
        // Without the clock, the detection's distance back from the end of the audio fed is
        // subtracted from now: with 10 s fed and a detection at 7 s, the time is now minus 3 s.
        const double offset = StepSeconds(detection.StartStep);
        // Without the server's timing yet (a detection in the first blocks cannot happen in
        // practice), the clock of this machine at the time of analysis is the best there is.
        const double wall = m_clock.Known()
                                ? m_clock.At(offset)
                                : WallClockSeconds() - (double(m_frames) / m_rate - offset);
        timed.append({std::move(detection), wall});
    }
    return timed;
}

std::optional<double> TListenAnalysis::EndWallTime() const
{
    if (!m_clock.Known())
        return std::nullopt;
    // The offset right after the last frame; with nothing fed it is 0, so the result is the
    // estimated start itself.
    return m_clock.At(double(m_frames) / m_rate);
}
