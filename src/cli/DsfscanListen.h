// SPDX-License-Identifier: MIT
#pragma once

#include "Detector.h"
#include "ScanConsole.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

// What dsfscan's command line hands to the listener.
struct TListenSettings {
    bool ListSources = false; // print the server's sources and exit
    QString Source;           // empty: the server's default source
    QString Log;              // the as-run log; empty: none
    int Rate = 0;             // 0: the source's own
    bool Json = false;
    bool All = false;
    bool Status = false; // the status line on standard error
};

// The blocks asked of the server, in milliseconds: a detection waits for at most one of them
// besides what the model needs.
constexpr int ListenBlockMs = 20;

// dsfscan --listen and --list-sources: the detector on a sound server's live audio, with
// wall-clock times, the as-run log, gaps when the audio stops, and the status line. `setup` is
// null for --list-sources. Returns the exit status.
// Whatever the output's failure, the listening stops; the caller tells it (finished()).
int RunListen(const TListenSettings &settings, const TDetectorSetup *setup, TConsole &console);

// Seconds since the epoch as local time: "2026-12-16 14:03:07.412 +03:00" for the table,
// "2026-12-16T14:03:07.412+03:00" (ISO 8601) for JSON.
QString WallClockText(double epochSeconds);
QString WallClockIsoText(double epochSeconds);

// The line of a detection heard live, made from the line dsfscan prints for a recording named
// after the source: the table's time column becomes the wall-clock time; the JSON object gets
// "event", "source" (for "file"), "time" and "time_s" (seconds since listening began).
QByteArray ListenDetectionLine(const QByteArray &recordingLine, bool json, double wallTime,
                               double sinceStart);

// The line of a stretch of time in which nothing could be heard, `start` to `end`.
QByteArray ListenGapLine(const QString &source, bool json, double start, double end,
                         double listenStart, const QString &reason);

// Peak level per analysed signal over the last second of audio.
class TLevelMeter
{
public:
    TLevelMeter(const QList<TSignalKind> &signalKinds, int sampleRate);

    // 16-bit samples, full scale 32768.
    void Feed(const std::int16_t *interleaved, std::int64_t frames, int channels);

    // dBFS per signal, in the order given; -infinity for digital silence.
    QList<double> PeaksDbfs() const;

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
// repeats time), the clock starts again from them; a single stray estimate is ignored.
class TStreamClock
{
public:
    void Observe(double blockWallTime, double blockOffsetSeconds);
    bool Known() const { return m_estimates > 0; }
    // The wall-clock time of `offsetSeconds` into the stream.
    double At(double offsetSeconds) const { return m_start + offsetSeconds; }

private:
    double m_start = 0.0;
    int m_estimates = 0;
    double m_movedTo = 0.0; // where the estimates that disagree with m_start agree to be
    int m_moved = 0;        // how many in a row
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

private:
    TDetector m_detector;
    TLevelMeter m_meter;
    TStreamClock m_clock;
    int m_rate;
    int m_channels;
    std::int64_t m_frames = 0;
};
