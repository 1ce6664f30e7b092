// SPDX-License-Identifier: MIT
#pragma once

#include "Detector.h"

#include <QList>

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

// The analysis of live audio, whatever delivers it: the detector with wall-clock times from
// the stream's timing, and the levels of the last second.

// Seconds since the epoch by this machine's clock.
double WallClockSeconds();

// Peak level per analysed signal over the last second of audio.
class TLevelMeter
{
public:
    TLevelMeter(const QList<TSignalKind> &signalKinds, int sampleRate);

    // 16-bit samples, full scale 32768.
    void Feed(const std::int16_t *interleaved, std::int64_t frames, int channels);

    // dBFS per signal, in the order given; -infinity for digital silence.
    QList<double> PeaksDbfs() const;

    // The peaks of one block alone, the same way: 16-bit samples (full scale 32768) or floating
    // point ones (full scale 1).
    static QList<double> BlockPeaksDbfs(const QList<TSignalKind> &signalKinds,
                                        const std::int16_t *interleaved, std::int64_t frames,
                                        int channels);
    static QList<double> BlockPeaksDbfs(const QList<TSignalKind> &signalKinds,
                                        const float *interleaved, std::int64_t frames,
                                        int channels);

private:
    struct TPeaks {
        float Left, Right, Add, Dec;
        float Of(TSignalKind kind) const
        {
            switch (kind) {
            case TSignalKind::Left:
                return Left;
            case TSignalKind::Right:
                return Right;
            case TSignalKind::Add:
                return Add;
            case TSignalKind::Dec:
                return Dec;
            }
            return 0.0f;
        }
    };
    static TPeaks RunPeaks(const std::int16_t *interleaved, std::int64_t frames, int channels);
    static TPeaks RunPeaks(const float *interleaved, std::int64_t frames, int channels);
    static QList<double> Dbfs(const QList<TSignalKind> &signalKinds, const TPeaks &peaks);

    static constexpr int BinsPerSecond = 10;
    QList<TSignalKind> m_signals;
    std::int64_t m_binFrames;
    std::int64_t m_framesInBin = 0;
    std::vector<float> m_current;            // the bin being filled
    std::deque<std::vector<float>> m_recent; // the last second's full bins
};

// Where the first frame of a stream lies on the wall clock. Each block's time, from the
// server's latency, gives an estimate; they are averaged, and later followed slowly, so that
// the times neither jitter nor drift away from the sound card's clock. When the estimates
// move together and stay moved (a monitor source whose sink changed its latency skips or
// repeats time), the clock starts again from them; a single stray estimate is ignored. The
// clock it started again from still times the part of the stream heard before the move: a
// detection is reported after its sound, and a move in between must not shift it.
class TStreamClock
{
public:
    void Observe(double blockWallTime, double blockOffsetSeconds);
    bool Known() const { return m_estimates > 0; }
    // The wall-clock time of `offsetSeconds` into the stream, by the clock that held when that
    // part of it was heard.
    double At(double offsetSeconds) const;

private:
    struct TEpoch {
        double From = 0.0; // the offset from which the start holds
        double Start = 0.0;
    };
    static constexpr std::size_t KeptEpochs = 8;

    double m_start = 0.0;
    double m_from = 0.0;
    int m_estimates = 0;
    double m_movedTo = 0.0;       // where the estimates that disagree with m_start agree to be
    double m_movedFrom = 0.0;     // the offset of the first of them
    int m_moved = 0;              // how many in a row
    std::deque<TEpoch> m_earlier; // the clocks before the last moves, the oldest first
};

struct TTimedDetection {
    TDetection Detection;
    double WallTime = 0.0;
};

// One unbroken stretch of live audio: the detector, its clock and the level meter.
class TListenAnalysis
{
public:
    TListenAnalysis(const TDetectorSetup &setup, int sampleRate, int channels);

    // A block as the server delivered it, with the wall-clock time of its first frame when
    // known.
    void Feed(const std::int16_t *interleaved, std::int64_t frames, std::optional<double> wallTime);

    // The audio has stopped: what is still open is decided.
    void Finish();

    QList<TTimedDetection> TakeDetections();

    // The wall-clock time right after the last frame fed (or of the start, when nothing was).
    std::optional<double> EndWallTime() const;

    QList<double> PeaksDbfs() const { return m_meter.PeaksDbfs(); }

    // The peaks of the block fed last, per signal: what the silence watch takes.
    const QList<double> &LastBlockPeaksDbfs() const { return m_lastBlockPeaks; }

private:
    TDetector m_detector;
    TLevelMeter m_meter;
    TStreamClock m_clock;
    QList<TSignalKind> m_signals;
    QList<double> m_lastBlockPeaks;
    int m_rate;
    int m_channels;
    std::int64_t m_frames = 0;
};
