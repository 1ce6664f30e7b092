// SPDX-License-Identifier: MIT
#include "DsfscanListen.h"

#include "DsfscanMessages.h"
#include "FileNames.h"
#include "ListenLog.h"
#include "Messages.h"
#include "PulseCapture.h"
#include "RecordingScan.h"
#include "ScanMessages.h"
#include "ScanOutput.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <ctime>
#include <limits>
#include <memory>

namespace {

// How often the loop looks at the signals and the status line while waiting for audio.
constexpr int PollMs = 50;
constexpr int StatusIntervalMs = 250;
// A stream that delivers nothing for this long counts as gone (a suspended or stuck source).
constexpr int SilentStreamSeconds = 3;
// Retries after a fault: from a quarter of a second, doubling, to at most this.
constexpr int FirstRetryMs = 250;
constexpr int LongestRetryMs = 5000;
// Estimates of the stream's start averaged before the clock only follows slowly.
constexpr int AveragedEstimates = 50;
constexpr double FollowWeight = 0.02;
// The server's interpolated timing agrees with itself to well under a millisecond; estimates
// this far off, several blocks in a row, mean the stream's time has moved.
constexpr double ClockMovedSeconds = 0.010;
constexpr int ClockMovedBlocks = 3;

volatile std::sig_atomic_t g_stopSignal = 0;

void onStopSignal(int signal)
{
    g_stopSignal = signal;
}

// SIGINT, SIGTERM and SIGHUP end the listening cleanly; an ignored SIGHUP (nohup) stays
// ignored. A log that reaches the file size limit is an error to report, not a kill.
void catchStopSignals()
{
    struct sigaction action {
    };
    action.sa_handler = &onStopSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction previous {
        };
        ::sigaction(signal, nullptr, &previous);
        if (signal == SIGHUP && previous.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signal, &action, nullptr);
    }
    std::signal(SIGXFSZ, SIG_IGN);
}

bool stopRequested()
{
    return g_stopSignal != 0;
}

double wallClockNow()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

using TMonotonic = std::chrono::steady_clock;

QDateTime localTime(double epochSeconds)
{
    return QDateTime::fromMSecsSinceEpoch(
        static_cast<qint64>(std::floor(epochSeconds * 1000.0 + 1e-3)));
}

// "+03:00", "-09:30".
QString utcOffsetText(const QDateTime &time)
{
    const int offset = time.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return QString::asprintf("%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
}

QString durationText(double seconds)
{
    const auto whole = static_cast<long long>(std::max(0.0, seconds));
    return QString::asprintf("%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
}

double milliseconds(double seconds)
{
    return std::round(seconds * 1000.0) / 1000.0;
}

QString levelsText(const QList<TSignalKind> &signalKinds, const QList<double> &peaks)
{
    QStringList parts;
    for (qsizetype i = 0; i < signalKinds.size(); ++i) {
        const double peak = peaks.value(i, -std::numeric_limits<double>::infinity());
        const QString level =
            std::isfinite(peak) ? QString::number(peak, 'f', 1) : QStringLiteral("-∞");
        parts.append(SignalName(signalKinds[i]) + u' ' + level);
    }
    return parts.join(u' ');
}

QString lossText(TCaptureLoss loss)
{
    return loss == TCaptureLoss::Behind ? Msg::LossBehind() : Msg::LossServerOverrun();
}

int listSources(TConsole &console)
{
    const TSourceList list = ListSources();
    if (!list.Sources) {
        console.Err(QStringLiteral("dsfscan: ") + Msg::ServerUnavailable(list.Error));
        return 1;
    }
    for (const TSourceEntry &source : *list.Sources)
        console.Out((source.Name + u'\t' + source.Description).toUtf8() + '\n');
    return 0;
}

// The listening itself: capture, analysis, output and log, faults and their gaps.
class TListener
{
public:
    TListener(const TListenSettings &settings, const TDetectorSetup &setup, TConsole &console)
        : m_settings(settings), m_setup(setup), m_console(console),
          m_sourceLabel(settings.Source.isEmpty() ? Msg::DefaultSource() : settings.Source)
    {
    }

    int Run()
    {
        if (!openLog())
            return 1;
        m_listenStart = wallClockNow();
        int retryMs = FirstRetryMs;
        while (!stopRequested() && !m_failed) {
            if (listenOnce())
                retryMs = FirstRetryMs;
            if (stopRequested() || m_failed)
                break;
            waitFor(retryMs);
            retryMs = std::min(2 * retryMs, LongestRetryMs);
        }
        endSegment();
        if (m_away) // the log must not end without the time that was not heard
            writeGap(m_awaySince, wallClockNow(), m_awayReason);
        m_console.ClearProgress();
        return m_failed ? 1 : 0;
    }

private:
    bool openLog()
    {
        if (m_settings.Log.isEmpty())
            return true;
        m_log = std::make_unique<TAsRunLog>();
        m_log->SetStop(&stopRequested);
        bool repaired = false;
        if (!m_log->Open(m_settings.Log, repaired)) {
            m_console.Err(
                QStringLiteral("dsfscan: ") +
                Msg::WithReason(Msg::NotCreated(ShownFileName(m_settings.Log)), m_log->Error()));
            return false;
        }
        if (repaired)
            m_console.Err(QStringLiteral("dsfscan: ") +
                          Msg::LogTornLineEnded(ShownFileName(m_settings.Log)));
        return true;
    }

    void tellLogEvents()
    {
        for (const TLogEvent event : m_log->TakeEvents()) {
            const QString name = ShownFileName(m_settings.Log);
            m_console.Err(QStringLiteral("dsfscan: ") + (event == TLogEvent::Reopened
                                                             ? Msg::LogReopened(name)
                                                             : Msg::LogTornLineEnded(name)));
        }
    }

    // One connection, from its start to its end. Returns whether audio flowed.
    bool listenOnce()
    {
        TPulseCapture capture;
        if (!capture.Start(m_settings.Source, m_settings.Rate, ListenBlockMs, &stopRequested)) {
            if (stopRequested()) // a server that answers nothing does not hold up a stop
                return false;
            if (capture.FailedForGood())
                return fail(Msg::SourceRateUnsupported(m_sourceLabel, capture.Error()));
            goAway(capture.Error());
            return false;
        }
        if (capture.Rate() < ScanMinRate || capture.Rate() > ScanMaxRate)
            return fail(Msg::SourceRateUnsupported(
                m_sourceLabel, Msg::ScanRateUnsupported(capture.Rate(), ScanMinRate, ScanMaxRate)));
        m_source = capture.SourceName();
        m_sourceLabel = m_source;
        bool flowed = false;
        auto lastAudio = TMonotonic::now();
        while (!stopRequested() && !m_failed) {
            TCaptureBlock block;
            const TCaptureWait wait = capture.Next(block, PollMs);
            if (wait == TCaptureWait::Failed) {
                goAway(capture.Error());
                break;
            }
            if (wait == TCaptureWait::Block) {
                lastAudio = TMonotonic::now();
                flowed = true;
                take(block, capture);
            } else if (TMonotonic::now() - lastAudio > std::chrono::seconds(SilentStreamSeconds)) {
                goAway(Msg::NoAudioArriving(SilentStreamSeconds));
                break;
            }
            showStatus(false);
        }
        return flowed;
    }

    void take(const TCaptureBlock &block, const TPulseCapture &capture)
    {
        // The default source changed: what was heard so far is decided, and the new source's
        // audio starts a segment of its own, named and timed by that source.
        if (block.Moved) {
            endSegment();
            m_source = capture.SourceName();
            m_sourceLabel = m_source;
            m_console.Err(QStringLiteral("dsfscan: ") + Msg::DefaultSourceMoved(m_source));
        }
        if (block.Loss != TCaptureLoss::None && m_segment) {
            const QString reason = lossText(block.Loss);
            m_console.Err(QStringLiteral("dsfscan: ") + Msg::AudioLost(m_sourceLabel, reason));
            const double lostFrom = m_segment->EndWallTime().value_or(wallClockNow());
            endSegment();
            writeGap(lostFrom, block.WallTime.value_or(wallClockNow()), reason);
        }
        if (!m_segment)
            m_segment =
                std::make_unique<TListenAnalysis>(m_setup, capture.Rate(), capture.Channels());
        if (m_away) {
            m_away = false;
            m_console.Err(QStringLiteral("dsfscan: ") + Msg::SourceBack(m_sourceLabel));
            writeGap(m_awaySince, block.WallTime.value_or(wallClockNow()), m_awayReason);
        }
        m_segment->Feed(block.Samples.data(), block.Frames, block.WallTime);
        emitDetections();
    }

    // The audio stopped: said once on standard error; the gap is written when it is over.
    void goAway(const QString &reason)
    {
        const double since = m_segment && m_segment->EndWallTime()
                                 ? *m_segment->EndWallTime()
                                 : (m_lastAudioEnd ? *m_lastAudioEnd : m_listenStart);
        endSegment();
        if (m_away)
            return;
        m_away = true;
        m_awaySince = since;
        m_awayReason = reason;
        m_console.Err(QStringLiteral("dsfscan: ") + Msg::SourceUnavailable(m_sourceLabel, reason));
    }

    void endSegment()
    {
        if (!m_segment)
            return;
        m_segment->Finish();
        emitDetections();
        m_lastAudioEnd = m_segment->EndWallTime();
        m_segment.reset();
    }

    void emitDetections()
    {
        for (const TTimedDetection &timed : m_segment->TakeDetections()) {
            if (timed.Detection.Sample < 0 && !m_settings.All)
                continue;
            const QByteArray recordingLine =
                m_settings.Json ? ScanJsonLine(m_source, m_setup, timed.Detection)
                                : ScanTableLine(m_source, m_setup, timed.Detection);
            const QByteArray line = ListenDetectionLine(
                recordingLine, m_settings.Json, timed.WallTime, timed.WallTime - m_listenStart);
            writeLine(line);
        }
    }

    void writeGap(double start, double end, const QString &reason)
    {
        writeLine(ListenGapLine(m_source.isEmpty() ? m_sourceLabel : m_source, m_settings.Json,
                                start, std::max(start, end), m_listenStart, reason));
    }

    // The log first: once a line is printed, it is on the disk as well.
    void writeLine(const QByteArray &line)
    {
        if (m_failed)
            return;
        if (m_log && !m_log->Append(line)) {
            fail(Msg::WithReason(Msg::NotCreated(ShownFileName(m_settings.Log)), m_log->Error()));
            return;
        }
        if (m_log)
            tellLogEvents();
        m_console.Out(line);
        if (!m_console.OutError().isEmpty()) {
            // The caller tells it, from the console; a write that a stop cut is that stop.
            m_failed = !(m_console.OutInterrupted() && stopRequested());
            return;
        }
        showStatus(true);
    }

    bool fail(const QString &message)
    {
        m_failed = true;
        m_console.Err(QStringLiteral("dsfscan: ") + message);
        return false;
    }

    void showStatus(bool now)
    {
        if (!m_settings.Status)
            return;
        const auto at = TMonotonic::now();
        if (!now && at - m_statusShown < std::chrono::milliseconds(StatusIntervalMs))
            return;
        m_statusShown = at;
        const QString heard = durationText(wallClockNow() - m_listenStart);
        if (m_away) {
            m_console.Progress(QStringLiteral("dsfscan: ") +
                               Msg::ListenStatusAway(m_sourceLabel, heard));
            return;
        }
        const QList<double> peaks = m_segment ? m_segment->PeaksDbfs() : QList<double>();
        m_console.Progress(
            QStringLiteral("dsfscan: ") +
            Msg::ListenStatus(m_sourceLabel, heard, levelsText(m_setup.Signals, peaks)));
    }

    void waitFor(int ms)
    {
        const auto until = TMonotonic::now() + std::chrono::milliseconds(ms);
        while (!stopRequested() && TMonotonic::now() < until) {
            const timespec pause{0, PollMs * 1000000L};
            ::nanosleep(&pause, nullptr);
            showStatus(false);
        }
    }

    const TListenSettings &m_settings;
    const TDetectorSetup &m_setup;
    TConsole &m_console;
    QString m_source;      // the server's name of the source, once connected
    QString m_sourceLabel; // what messages call it
    std::unique_ptr<TAsRunLog> m_log;
    std::unique_ptr<TListenAnalysis> m_segment;
    std::optional<double> m_lastAudioEnd;
    double m_listenStart = 0.0;
    bool m_away = false;
    double m_awaySince = 0.0;
    QString m_awayReason;
    bool m_failed = false;
    TMonotonic::time_point m_statusShown{};
};

} // namespace

QString WallClockText(double epochSeconds)
{
    const QDateTime time = localTime(epochSeconds);
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz ")) + utcOffsetText(time);
}

QString WallClockIsoText(double epochSeconds)
{
    const QDateTime time = localTime(epochSeconds);
    return time.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")) + utcOffsetText(time);
}

QByteArray ListenDetectionLine(const QByteArray &recordingLine, bool json, double wallTime,
                               double sinceStart)
{
    const QByteArray bare = recordingLine.endsWith('\n') ? recordingLine.chopped(1) : recordingLine;
    if (!json) {
        QList<QByteArray> columns = bare.split('\t');
        if (columns.size() > 1)
            columns[1] = WallClockText(wallTime).toUtf8();
        return columns.join('\t') + '\n';
    }
    QJsonObject object = QJsonDocument::fromJson(bare).object();
    object.insert(QStringLiteral("source"), object.take(QStringLiteral("file")));
    object.insert(QStringLiteral("event"), QStringLiteral("detection"));
    object.insert(QStringLiteral("time"), WallClockIsoText(wallTime));
    object.insert(QStringLiteral("time_s"), milliseconds(sinceStart));
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

QByteArray ListenGapLine(const QString &source, bool json, double start, double end,
                         double listenStart, const QString &reason)
{
    if (!json)
        return QStringList{source, WallClockText(start), Msg::GapUntil(WallClockText(end)), reason}
                   .join(u'\t')
                   .toUtf8() +
               '\n';
    const QJsonObject object{{QStringLiteral("event"), QStringLiteral("gap")},
                             {QStringLiteral("source"), source},
                             {QStringLiteral("start"), WallClockIsoText(start)},
                             {QStringLiteral("end"), WallClockIsoText(end)},
                             {QStringLiteral("start_s"), milliseconds(start - listenStart)},
                             {QStringLiteral("end_s"), milliseconds(end - listenStart)},
                             {QStringLiteral("reason"), reason}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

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
        const int second = channels > 1 ? 1 : 0;
        for (std::int64_t frame = 0; frame < frames; ++frame)
            take(interleaved[frame * channels], interleaved[frame * channels + second]);
    }
    constexpr float Scale = 1.0f / 32768.0f;
    return {float(left) * Scale, float(right) * Scale, 0.5f * float(sum) * Scale,
            0.5f * float(difference) * Scale};
}

void TLevelMeter::Feed(const std::int16_t *interleaved, std::int64_t frames, int channels)
{
    while (frames > 0) {
        const std::int64_t run = std::min(frames, m_binFrames - m_framesInBin);
        const TPeaks peaks = RunPeaks(interleaved, run, channels);
        for (std::size_t s = 0; s < m_current.size(); ++s)
            m_current[s] = std::max(m_current[s], peaks.Of(m_signals[qsizetype(s)]));
        interleaved += run * channels;
        frames -= run;
        m_framesInBin += run;
        if (m_framesInBin == m_binFrames) {
            m_recent.push_back(m_current);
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
    if (m_estimates > 0 && std::abs(estimate - m_start) > ClockMovedSeconds) {
        const bool together = m_moved > 0 && std::abs(estimate - m_movedTo) <= ClockMovedSeconds;
        m_moved = together ? m_moved + 1 : 1;
        m_movedTo = estimate;
        if (m_moved < ClockMovedBlocks)
            return;
        m_estimates = 0;
    }
    m_moved = 0;
    ++m_estimates;
    const double weight =
        m_estimates <= AveragedEstimates ? 1.0 / double(m_estimates) : FollowWeight;
    m_start += weight * (estimate - m_start);
}

TListenAnalysis::TListenAnalysis(const TDetectorSetup &setup, int sampleRate, int channels)
    : m_detector(setup, sampleRate), m_meter(setup.Signals, sampleRate), m_rate(sampleRate),
      m_channels(channels)
{
}

void TListenAnalysis::Feed(const std::int16_t *interleaved, std::int64_t frames,
                           std::optional<double> wallTime)
{
    if (wallTime)
        m_clock.Observe(*wallTime, double(m_frames) / m_rate);
    m_detector.Feed(interleaved, frames, m_channels);
    m_meter.Feed(interleaved, frames, m_channels);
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
        const double offset = StepSeconds(detection.StartStep);
        // Without the server's timing yet (a detection in the first blocks cannot happen in
        // practice), the clock of this machine at the time of analysis is the best there is.
        const double wall = m_clock.Known() ? m_clock.At(offset)
                                            : wallClockNow() - (double(m_frames) / m_rate - offset);
        timed.append({std::move(detection), wall});
    }
    return timed;
}

std::optional<double> TListenAnalysis::EndWallTime() const
{
    if (!m_clock.Known())
        return std::nullopt;
    return m_clock.At(double(m_frames) / m_rate);
}

int RunListen(const TListenSettings &settings, const TDetectorSetup *setup, TConsole &console)
{
    if (settings.ListSources || !setup)
        return listSources(console);
    catchStopSignals();
    TListener listener(settings, *setup, console);
    return listener.Run();
}
