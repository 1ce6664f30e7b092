// SPDX-License-Identifier: MIT
#include "DsfscanListen.h"

#include "CommandLine.h"
#include "Cp1251.h"
#include "CueOutput.h"
#include "DsfscanMessages.h"
#include "EventActions.h"
#include "FileNames.h"
#include "ListenLog.h"
#include "Messages.h"
#include "PulseCapture.h"
#include "RecordingScan.h"
#include "ScanMessages.h"
#include "ScanOutput.h"

#include <QDateTime>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>

namespace {

// How often the loop looks at the signals and the status line while waiting for audio.
constexpr int PollMs = 50;
// The status line is redrawn at most every quarter second while waiting, but a written line forces
// a redraw at once (showStatus(true)).
constexpr int StatusIntervalMs = 250;
// A stream that delivers nothing for this long counts as gone (a suspended or stuck source).
constexpr int SilentStreamSeconds = 3;
// Retries after a fault: from a quarter of a second, doubling, to at most this.
constexpr int FirstRetryMs = 250;
// Short, so that listening resumes within a second of the server's return: a cue right after a
// restart would be lost otherwise.
constexpr int LongestRetryMs = 750;

// Holds the number of the signal that asked for the stop, zero while none has. Run turns it into
// the "SIG…" name for the stop line. It is volatile sig_atomic_t so the handler's write is seen by
// the polling loops.
volatile std::sig_atomic_t g_stopSignal = 0;
// Set by the SIGHUP handler and cleared by reloadIfAsked before it reloads, so a SIGHUP that
// arrives during a reload asks for one more.
volatile std::sig_atomic_t g_reloadAsked = 0;

// Only stores the number: every loop checks stopRequested at least once per PollMs, so the stop is
// acted on outside the handler.
void onStopSignal(int signal)
{
    g_stopSignal = signal;
}

void onReloadSignal(int)
{
    g_reloadAsked = 1;
}

// SIGINT and SIGTERM end the listening cleanly; SIGHUP reads the script and the plan again, as
// daemons do (systemctl reload), unless ignored (nohup): then it stays ignored. A log that
// reaches the file size limit is an error to report, not a kill.
void catchSignals()
{
    // Zero-initialised, so sa_flags is 0 and SA_RESTART is not set: a blocking call that one of
    // these signals interrupts fails with EINTR instead of resuming, and the loops see the stop.
    struct sigaction action {
    };
    action.sa_handler = &onStopSignal;
    sigemptyset(&action.sa_mask);
    // Both stop signals share one handler; the stored number tells them apart in the stop line.
    for (const int signal : {SIGINT, SIGTERM})
        ::sigaction(signal, &action, nullptr);
    // SIGHUP's current disposition is read first, with no new action installed, so an inherited
    // SIG_IGN can be kept.
    struct sigaction previous {
    };
    ::sigaction(SIGHUP, nullptr, &previous);
    if (previous.sa_handler != SIG_IGN) {
        action.sa_handler = &onReloadSignal;
        ::sigaction(SIGHUP, &action, nullptr);
    }
    // With SIGXFSZ ignored, a write past the file size limit fails with EFBIG instead of ending
    // the process, and the log's Append reports it through fail().
    std::signal(SIGXFSZ, SIG_IGN);
}

// Also handed as a callback to the capture's Start and the log's SetStop, so the stop test is the
// same everywhere.
bool stopRequested()
{
    return g_stopSignal != 0;
}

using TMonotonic = std::chrono::steady_clock;

// The added thousandth of a millisecond keeps floating error from flooring a whole millisecond
// away. For example, 12.345 s can give 12344.9999999 ms, which becomes 12345. Otherwise
// sub-millisecond parts are dropped.
QDateTime localTime(double epochSeconds)
{
    return QDateTime::fromMSecsSinceEpoch(
        static_cast<qint64>(std::floor(epochSeconds * 1000.0 + 1e-3)));
}

// "+03:00", "-09:30".
QString utcOffsetText(const QDateTime &time)
{
    // offsetFromUtc is in seconds. For example, -34200 gives 570 minutes, then 9 hours and 30
    // minutes, then "-09:30".
    const int offset = time.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return QString::asprintf("%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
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

// Called only for a loss other than None; every loss that is not Behind is reported as a server
// overrun.
QString lossText(TCaptureLoss loss)
{
    return loss == TCaptureLoss::Behind ? Msg::LossBehind() : Msg::LossServerOverrun();
}

// One "name<TAB>description" line per source on the output, or exit status 1 with a message when
// the server cannot be asked.
int listSources(TConsole &console)
{
    const TSourceList list = ListSources();
    if (!list.Sources) {
        console.Err(programLine(DsfscanProgram, Msg::ServerUnavailable(list.Error)));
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
    // The setup and plan are copied so a reload can replace them. Settings are held by reference
    // and must outlive the listener. The label starts as the asked-for name, or the default-source
    // text when none was asked.
    TListener(const TListenSettings &settings, const TDetectorSetup &setup, TConsole &console)
        : m_settings(settings), m_setup(setup), m_console(console),
          m_sourceLabel(settings.Source.isEmpty() ? Msg::DefaultSource() : settings.Source)
    {
        if (settings.Plan)
            m_plan = *settings.Plan;
    }

    // The log opens first, since a failure there ends the run before anything is written.
    // Connections are retried until a stop or a failure. After the loop, the last segment, any
    // open gap, closed plan windows and finished actions are written before the stop record.
    int Run()
    {
        if (!openLog())
            return 1;
        m_listenStart = WallClockSeconds();
        // Set to the start, so the first advancePlan loads expected cues from the start onward.
        m_expectedUntil = m_listenStart;
        writeRecord(ListenStartLine(m_settings, m_sourceLabel, m_settings.Json, m_listenStart));
        if (!m_settings.Actions.isEmpty())
            m_actions = std::make_unique<TActionRunner>(m_settings.ActionSettings);
        // The retry delay doubles after each fault and resets whenever a connection delivered
        // audio. Repeated failures wait 250, 500, 750, 750… ms.
        int retryMs = FirstRetryMs;
        while (!stopRequested() && !m_failed) {
            if (listenOnce())
                retryMs = FirstRetryMs;
            if (stopRequested() || m_failed)
                break;
            waitFor(retryMs);
            retryMs = std::min(2 * retryMs, LongestRetryMs);
        }
        // The last segment is finished before the gap and the stop line, so its detections come
        // first.
        endSegment();
        if (m_away) // the log must not end without the time that was not heard
            writeGap(m_awaySince, WallClockSeconds(), m_awayReason);
        // Windows that closed by now are missing; those still open say nothing yet.
        advancePlan(WallClockSeconds());
        if (m_actions) {
            for (const TActionOutcome &outcome : m_actions->Stop())
                writeActionLine(outcome);
        }
        // The stop line names the signal, or a failure when the loop ended through m_failed.
        const QString reason =
            g_stopSignal != 0
                ? Msg::StoppedBySignal(QStringLiteral("SIG") +
                                       QString::fromLatin1(::sigabbrev_np(int(g_stopSignal))))
                : Msg::StoppedByFailure();
        writeRecord(ListenStopLine(eventSource(), m_settings.Json, WallClockSeconds(),
                                   m_listenStart, reason));
        // Clears the progress line, so no status remains on standard error after the stop.
        m_console.ClearProgress();
        return m_failed ? 1 : 0;
    }

private:
    // With no log path, nothing is kept on disk and every line only goes to the console. A torn
    // last line that Open reports as repaired is told on standard error but does not stop the run.
    bool openLog()
    {
        if (m_settings.Log.isEmpty())
            return true;
        m_log = std::make_unique<TAsRunLog>();
        m_log->SetStop(&stopRequested);
        bool repaired = false;
        if (!m_log->Open(m_settings.Log, repaired)) {
            m_console.Err(programLine(
                DsfscanProgram,
                Msg::WithReason(Msg::NotCreated(ShownFileName(m_settings.Log)), m_log->Error())));
            return false;
        }
        if (repaired)
            m_console.Err(
                programLine(DsfscanProgram, Msg::LogTornLineEnded(ShownFileName(m_settings.Log))));
        return true;
    }

    // Reopen and torn-line events gathered by the log during appends are told on standard error,
    // once each, after a successful write.
    void tellLogEvents()
    {
        for (const TLogEvent event : m_log->TakeEvents()) {
            const QString name = ShownFileName(m_settings.Log);
            m_console.Err(programLine(DsfscanProgram, event == TLogEvent::Reopened
                                                          ? Msg::LogReopened(name)
                                                          : Msg::LogTornLineEnded(name)));
        }
    }

    // One connection, from its start to its end. Returns whether audio flowed.
    bool listenOnce()
    {
        // Each connection gets a fresh capture, released when listenOnce returns.
        TPulseCapture capture;
        // A failed start is sorted in this order: a stop ends quietly; a rate the source cannot
        // give, or a source name the server does not know, is fatal; anything else is an outage,
        // and Run retries after a wait.
        if (!capture.Start(m_settings.Source, m_settings.Rate, ListenBlockMs, &stopRequested)) {
            if (stopRequested()) // a server that answers nothing does not hold up a stop
                return false;
            if (capture.FailedForGood())
                return fail(Msg::SourceRateUnsupported(m_sourceLabel, capture.Error()));
            if (const std::optional<QString> known = unknownSource())
                return fail(Msg::SourceUnknown(m_settings.Source, *known));
            goAway(capture.Error());
            return false;
        }
        // A rate outside the scanner's range is fatal, because reconnecting would get the same
        // rate.
        if (capture.Rate() < ScanMinRate || capture.Rate() > ScanMaxRate)
            return fail(Msg::SourceRateUnsupported(
                m_sourceLabel, Msg::ScanRateUnsupported(capture.Rate(), ScanMinRate, ScanMaxRate)));
        // From here on, lines and messages use the server's name for the source instead of the
        // asked-for one.
        m_source = capture.SourceName();
        m_sourceLabel = m_source;
        bool flowed = false;
        // Starts at the connection, so a stream that never delivers also counts as gone after
        // SilentStreamSeconds.
        auto lastAudio = TMonotonic::now();
        while (!stopRequested() && !m_failed) {
            TCaptureBlock block;
            // Waits at most PollMs for a block. Anything other than Block or Failed is a timeout
            // and is only checked against the silence limit.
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
            // These run on every pass, blocks or not, so plan windows close, actions are reaped
            // and a reload is taken even while a stream is quiet.
            watchTime();
            showStatus(false);
        }
        // False when the connection delivered nothing, so Run keeps lengthening its delay.
        return flowed;
    }

    // A source name the server, which is up, does not know: waiting would never end (a typo in
    // a unit file). Returns the names there are, or nothing when the name is known or the server
    // cannot be asked.
    std::optional<QString> unknownSource() const
    {
        // No name means the default source, which cannot be unknown.
        if (m_settings.Source.isEmpty())
            return std::nullopt;
        const TSourceList list = ListSources();
        // When the list cannot be fetched, the fault is treated as passing, and Run retries.
        if (!list.Sources)
            return std::nullopt;
        QStringList names;
        for (const TSourceEntry &source : *list.Sources) {
            if (source.Name == m_settings.Source)
                return std::nullopt;
            names.append(source.Name);
        }
        // A server with no sources gives an empty string here, which still counts as an unknown
        // name.
        return names.join(QStringLiteral(", "));
    }

    // The order matters. A source move or a loss closes the old segment and writes its gap first;
    // a new segment then starts at the capture's current rate and channels; an outage that was
    // open is closed with the block's time. Only then is the block fed.
    void take(const TCaptureBlock &block, const TPulseCapture &capture)
    {
        // The default source changed: what was heard so far is decided, and the new source's
        // audio starts a segment of its own, named and timed by that source.
        if (block.Moved) {
            endSegment();
            m_source = capture.SourceName();
            m_sourceLabel = m_source;
            m_console.Err(programLine(DsfscanProgram, Msg::DefaultSourceMoved(m_source)));
        }
        if (block.Loss != TCaptureLoss::None && m_segment) {
            const QString reason = lossText(block.Loss);
            m_console.Err(programLine(DsfscanProgram, Msg::AudioLost(m_sourceLabel, reason)));
            // The gap starts where the segment's audio ended, or at the current wall clock if the
            // segment has no time yet.
            const double lostFrom = m_segment->EndWallTime().value_or(WallClockSeconds());
            endSegment();
            writeGap(lostFrom, block.WallTime.value_or(WallClockSeconds()), reason);
        }
        if (!m_segment)
            m_segment =
                std::make_unique<TListenAnalysis>(m_setup, capture.Rate(), capture.Channels());
        // The first block after an outage ends it: the gap runs from m_awaySince to this block's
        // time, or to now when the block has none.
        if (m_away) {
            m_away = false;
            m_console.Err(programLine(DsfscanProgram, Msg::SourceBack(m_sourceLabel)));
            writeGap(m_awaySince, block.WallTime.value_or(WallClockSeconds()), m_awayReason);
        }
        // Read before Feed, so it is this block's start. It is empty for a segment's first block,
        // and watchSilence skips that block.
        const std::optional<double> blockStart = m_segment->EndWallTime();
        m_segment->Feed(block.Samples.data(), block.Frames, block.WallTime);
        emitDetections();
        watchSilence(blockStart);
    }

    // Dead air, from the block just fed; the first block of a stretch has no time yet.
    void watchSilence(std::optional<double> blockStart)
    {
        const std::optional<double> blockEnd = m_segment->EndWallTime();
        // No silence watch is configured, or the block has no start or end time on the wall clock.
        if (!m_silence || !blockStart || !blockEnd)
            return;
        TEventClock clock;
        clock.Live = true;
        clock.ListenStart = m_listenStart;
        const QString source = eventSource();
        for (const TSilenceEvent &event :
             m_silence->Feed(*blockStart, *blockEnd, m_segment->LastBlockPeaksDbfs())) {
            const QJsonObject object = SilenceEventObject(event, *m_silence, source, clock);
            writeLine(m_settings.Json ? JsonLine(object)
                                      : SilenceEventLine(event, *m_silence, source, clock, false));
            // Both edges are written, but only the start of dead air runs the "silence" actions.
            if (event.Edge == TSilenceEdge::Began)
                runActions(QStringLiteral("silence"), object, QString());
        }
    }

    // The audio stopped: said once on standard error; the gap is written when it is over.
    void goAway(const QString &reason)
    {
        // The outage starts where audio was last heard: the end of the current segment, else of
        // the last finished segment, else the listen start.
        const double since = m_segment && m_segment->EndWallTime()
                                 ? *m_segment->EndWallTime()
                                 : (m_lastAudioEnd ? *m_lastAudioEnd : m_listenStart);
        endSegment();
        // A retry that fails while already away changes nothing: the first start time and reason
        // stay, and no second message or open-gap line is written.
        if (m_away)
            return;
        m_away = true;
        m_awaySince = since;
        m_awayReason = reason;
        m_console.Err(programLine(DsfscanProgram, Msg::SourceUnavailable(m_sourceLabel, reason)));
        // On record at once: a listener killed during the outage still leaves its start.
        writeRecord(
            ListenGapOpenLine(eventSource(), m_settings.Json, since, m_listenStart, reason));
    }

    // Finishing flushes the detections the analysis still holds. The segment's end time is kept in
    // m_lastAudioEnd, where goAway can use it after the segment is gone.
    void endSegment()
    {
        // Audio that stopped is a gap, not dead air: the watch starts again with the audio.
        if (m_silence)
            m_silence->Restart();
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
            const TDetection &detection = timed.Detection;
            // Detections that match no sample (negative Sample) are shown only when All is set.
            if (detection.Sample < 0 && !m_settings.All)
                continue;
            const QString sample = detection.Sample >= 0
                                       ? FromCp1251(m_setup.Samples[detection.Sample].Name)
                                       : QString();
            // Cues whose windows closed before it come first, its own event after it.
            QList<TCueEvent> events;
            // The cue watch hears only sample detections, and only when a plan is loaded.
            if (m_plan && detection.Sample >= 0)
                events = m_watch.Heard(detection.Sample, timed.WallTime, 0);
            // Only a last event that refers to this detection is held back, to follow the
            // detection's own line. All others are written before it.
            const TCueEvent own =
                events.isEmpty() || events.last().Detection < 0 ? TCueEvent{} : events.takeLast();
            writeCueEvents(events);
            // Repeats are judged only when actions are configured, so the lockout, built with
            // LockoutSeconds, sees only those detections, keyed by sample name and time.
            const bool repeat = detection.Sample >= 0 && !m_settings.Actions.isEmpty() &&
                                m_lockout.IsRepeat(sample, timed.WallTime);
            QJsonObject object = ListenDetectionObject(m_source, m_setup, detection, timed.WallTime,
                                                       timed.WallTime - m_listenStart);
            if (repeat)
                object.insert(QStringLiteral("repeat"), true);
            writeLine(m_settings.Json ? JsonLine(object)
                                      : DetectionTableLine(
                                            m_source, WallClockText(timed.WallTime), m_setup,
                                            detection, repeat ? Msg::ActionRepeat() : QString()));
            // A repeat is still written, with its mark, but runs no actions, and its own cue event
            // is passed the same flag.
            if (!repeat)
                runActions(QStringLiteral("detection"), object, sample);
            if (own.Detection >= 0)
                writeCueEvents({own}, repeat);
        }
    }

    // The plan's events as lines, then their actions.
    void writeCueEvents(const QList<TCueEvent> &events, bool repeat = false)
    {
        TCuePlace place;
        place.Source = eventSource();
        place.Live = true;
        for (const TCueEvent &event : events) {
            // Times are counted from the heard time when there is one, otherwise from the expected
            // time.
            place.SinceStart = event.Heard.value_or(event.Expected.Time) - m_listenStart;
            const QJsonObject object = CueEventObject(*m_plan, m_setup, event, place);
            writeLine(m_settings.Json ? JsonLine(object)
                                      : CueEventLine(*m_plan, m_setup, event, place, false));
            const QString name = CueStatusName(event.Status);
            // Only "missing" and "extra" cue events run actions. QList::value gives an empty entry
            // for an index out of range, so such an event gets an empty sample name.
            if (!repeat && (name == QStringLiteral("missing") || name == QStringLiteral("extra")))
                runActions(name, object, FromCp1251(m_setup.Samples.value(event.SampleIndex).Name));
        }
    }

    // Every event reached the log before its actions start.
    void runActions(const QString &name, const QJsonObject &fields, const QString &sample)
    {
        // After a failure, no new actions start.
        if (!m_actions || m_failed)
            return;
        const TActionEvent event{name, fields, sample, eventSource()};
        // Every command listed under this event name starts. A name with no commands starts none.
        for (const QStringList &command : m_settings.Actions.value(name))
            m_actions->Start(ActionRequest(command, event));
    }

    // SIGHUP: the script and the plan read again. What the old script heard is decided first
    // and the windows that closed by now are told; the new plan's cues are watched from now on.
    // A reload that fails keeps the old ones and says why.
    void reloadIfAsked()
    {
        // Nothing is done when no reload callback is configured.
        if (g_reloadAsked == 0 || !m_settings.Reload)
            return;
        // Cleared before the reload runs, so a SIGHUP during the reload triggers another one.
        g_reloadAsked = 0;
        TListenReload reload = m_settings.Reload();
        const QString source = eventSource();
        const double now = WallClockSeconds();
        // A failed reload is written as a reload line with its error; the old setup, plan and
        // watch stay in use.
        if (!reload.Setup) {
            m_console.Err(programLine(DsfscanProgram, Msg::ReloadFailed(reload.Error)));
            writeLine(ListenReloadLine(m_settings, source, m_settings.Json, now, m_listenStart, {},
                                       reload.Error));
            return;
        }
        // The segment is finished under the old setup, so its detections carry the old sample
        // names. Unlike endSegment, the silence watch keeps going, since the audio has not
        // stopped. The next block starts a segment with the new setup.
        if (m_segment) {
            m_segment->Finish();
            emitDetections();
            m_lastAudioEnd = m_segment->EndWallTime();
            m_segment.reset();
        }
        // Windows that have closed by now are judged under the old plan before it is replaced.
        advancePlan(now);
        m_setup = std::move(*reload.Setup);
        m_plan = std::move(reload.Plan);
        // A fresh watch, with m_expectedUntil set to now, means the new plan's cues are loaded
        // from this moment on, and none from before.
        m_watch = TCueWatch();
        m_expectedUntil = now;
        writeLine(ListenReloadLine(m_settings, source, m_settings.Json, now, m_listenStart,
                                   reload.ScriptSha256, {}));
    }

    // Between blocks: windows that closed, actions that ended.
    void watchTime()
    {
        // The reload happens here, between blocks, never inside the signal handler.
        reloadIfAsked();
        // While audio is heard, plan windows are judged by the audio's own end time, which can lag
        // the wall clock. Otherwise the wall clock is used.
        const double now =
            m_segment && m_segment->EndWallTime() ? *m_segment->EndWallTime() : WallClockSeconds();
        advancePlan(now);
        if (m_actions) {
            for (const TActionOutcome &outcome : m_actions->Poll())
                writeActionLine(outcome);
        }
    }

    void advancePlan(double now)
    {
        if (!m_plan)
            return;
        // The expected cues a day ahead, so that daily cues keep coming.
        if (now + 12 * 3600.0 > m_expectedUntil) {
            const double until = now + 24 * 3600.0;
            m_watch.Expect(ExpectedCues(*m_plan, m_expectedUntil, until));
            m_expectedUntil = until;
        }
        // Events for windows that closed by now are written, and their actions run.
        writeCueEvents(m_watch.Advance(now));
    }

    // The start and stop lines are the log's own record; the output has the events.
    void writeRecord(const QByteArray &line)
    {
        // Goes to the log only, not the console. A failed append fails the run once, and later
        // failures add no message.
        if (m_log && !m_log->Append(line) && !m_failed)
            fail(Msg::WithReason(Msg::NotCreated(ShownFileName(m_settings.Log)), m_log->Error()));
    }

    // An action's end goes to standard error and the log, not to the output of detections.
    void writeActionLine(const TActionOutcome &outcome)
    {
        const double now = WallClockSeconds();
        const QByteArray line = ActionEventLine(outcome, m_settings.Json, now, now - m_listenStart);
        // The log is tried first, and skipped once the run has failed. The line reaches standard
        // error even then.
        if (m_log && !m_failed && !m_log->Append(line)) {
            fail(Msg::WithReason(Msg::NotCreated(ShownFileName(m_settings.Log)), m_log->Error()));
            return;
        }
        m_console.ErrLine(line);
    }

    void writeGap(double start, double end, const QString &reason)
    {
        // The end is clamped to the start, so a clock that stepped back gives a zero-length gap,
        // not a negative one.
        writeLine(ListenGapLine(eventSource(), m_settings.Json, start, std::max(start, end),
                                m_listenStart, reason));
    }

    // The log first: once a line is printed, it is on the disk as well.
    void writeLine(const QByteArray &line)
    {
        // After the first failure nothing more is written, so the output stops at the first fault.
        if (m_failed)
            return;
        if (m_log && !m_log->Append(line)) {
            fail(Msg::WithReason(Msg::NotCreated(ShownFileName(m_settings.Log)), m_log->Error()));
            return;
        }
        if (m_log)
            tellLogEvents();
        m_console.Out(line);
        // A console write error fails the run, except when it was cut by a stop signal; then it
        // counts as that stop.
        if (!m_console.OutError().isEmpty()) {
            // The caller tells it, from the console; a write that a stop cut is that stop.
            m_failed = !(m_console.OutInterrupted() && stopRequested());
            return;
        }
        // Forced redraw, past the interval limit, after each written line.
        showStatus(true);
    }

    // Where the events happen, for their lines and programs: the server's name of the source once
    // connected, what was asked for before.
    QString eventSource() const { return m_source.isEmpty() ? m_sourceLabel : m_source; }

    // Returns false so callers can end with "return fail(...)".
    bool fail(const QString &message)
    {
        m_failed = true;
        m_console.Err(programLine(DsfscanProgram, message));
        return false;
    }

    void showStatus(bool now)
    {
        if (!m_settings.Status)
            return;
        const auto at = TMonotonic::now();
        // m_statusShown starts at the clock's zero point, so the first call always draws.
        if (!now && at - m_statusShown < std::chrono::milliseconds(StatusIntervalMs))
            return;
        m_statusShown = at;
        // Time since the start, in whole seconds and clamped at zero, so a wall clock that stepped
        // back never shows a negative time.
        const QString heard = ScanClockText(
            static_cast<std::int64_t>(std::max(0.0, WallClockSeconds() - m_listenStart)));
        if (m_away) {
            m_console.Progress(
                programLine(DsfscanProgram, Msg::ListenStatusAway(m_sourceLabel, heard)));
            return;
        }
        // With no segment (between connections), every signal shows "-∞".
        const QList<double> peaks = m_segment ? m_segment->PeaksDbfs() : QList<double>();
        m_console.Progress(
            programLine(DsfscanProgram, Msg::ListenStatus(m_sourceLabel, heard,
                                                          levelsText(m_setup.Signals, peaks))));
    }

    // Sleeps in PollMs steps, so a stop is seen within about 50 ms and the plan, actions and
    // reloads keep going during an outage. A 750 ms wait makes about 15 passes.
    void waitFor(int ms)
    {
        const auto until = TMonotonic::now() + std::chrono::milliseconds(ms);
        while (!stopRequested() && TMonotonic::now() < until) {
            // A signal cuts this sleep short; the loop then rechecks the stop and the deadline.
            const timespec pause{0, PollMs * 1000000L};
            ::nanosleep(&pause, nullptr);
            watchTime();
            showStatus(false);
        }
    }

    // Must stay the first member: m_lockout and m_silence below are initialised from it.
    const TListenSettings &m_settings;
    TDetectorSetup m_setup;         // the script's, until a reload replaces it
    std::optional<TCuePlan> m_plan; // the same
    TConsole &m_console;
    QString m_source;      // the server's name of the source, once connected
    QString m_sourceLabel; // what messages call it
    // Null when no log was asked for.
    std::unique_ptr<TAsRunLog> m_log;
    // The analysis of the current stretch of audio. It is null between connections and after a
    // loss, a source move or a reload, until the next block.
    std::unique_ptr<TListenAnalysis> m_segment;
    // End of the last finished segment, or empty when no segment has ended with a time.
    std::optional<double> m_lastAudioEnd;
    double m_listenStart = 0.0;
    // True from the first failure of an outage until the next block arrives. m_awaySince and
    // m_awayReason hold that first failure.
    bool m_away = false;
    double m_awaySince = 0.0;
    QString m_awayReason;
    // Once set, nothing more is written except the stop record, and Run returns 1.
    bool m_failed = false;
    TMonotonic::time_point m_statusShown{};
    std::unique_ptr<TActionRunner> m_actions;
    TActionLockout m_lockout{m_settings.ActionSettings.LockoutSeconds};
    TCueWatch m_watch;
    // Expected cues have been loaded up to this wall-clock time.
    double m_expectedUntil = 0.0;
    // Empty when no silence watch is configured; then dead air is not watched at all.
    std::optional<TSilenceWatch> m_silence{m_settings.Silence};
};

} // namespace

// Local time with milliseconds, a space and the UTC offset, as in "…12:00:00.250 +03:00".
QString WallClockText(double epochSeconds)
{
    const QDateTime time = localTime(epochSeconds);
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz ")) + utcOffsetText(time);
}

// The same local time in ISO form: a 'T' between date and time, and the offset with no space
// before it.
QString WallClockIsoText(double epochSeconds)
{
    const QDateTime time = localTime(epochSeconds);
    return time.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")) + utcOffsetText(time);
}

// The listen-only keys are inserted after the shared detection fields, so they replace any fields
// of the same name.
QJsonObject ListenDetectionObject(const QString &source, const TDetectorSetup &setup,
                                  const TDetection &detection, double wallTime, double sinceStart)
{
    QJsonObject object = DetectionJsonFields(setup, detection);
    object.insert(QStringLiteral("source"), source);
    object.insert(QStringLiteral("event"), QStringLiteral("detection"));
    object.insert(QStringLiteral("time"), WallClockIsoText(wallTime));
    object.insert(QStringLiteral("time_s"), JsonSeconds(sinceStart));
    return object;
}

// The table form carries no repeat note; the JSON form gives the offset from the start as time_s.
QByteArray ListenDetectionLine(const QString &source, const TDetectorSetup &setup,
                               const TDetection &detection, bool json, double wallTime,
                               double sinceStart)
{
    if (!json)
        return DetectionTableLine(source, WallClockText(wallTime), setup, detection);
    return JsonLine(ListenDetectionObject(source, setup, detection, wallTime, sinceStart));
}

// The start line: time_s is always 0. The hash is null when the settings have none, and the plan
// is null when no plan file was given.
QByteArray ListenStartLine(const TListenSettings &settings, const QString &source, bool json,
                           double time)
{
    const QString script = ShownFileName(settings.ScriptFile);
    const QString plan = settings.PlanFile.isEmpty() ? QString() : ShownFileName(settings.PlanFile);
    if (!json)
        return TabLine(
            {source, WallClockText(time), QString(), QStringLiteral("start"),
             Msg::ListenStarted(script, QString::fromLatin1(settings.ScriptSha256), plan)});
    QJsonObject object{{QStringLiteral("event"), QStringLiteral("start")},
                       {QStringLiteral("source"), source},
                       {QStringLiteral("time"), WallClockIsoText(time)},
                       {QStringLiteral("time_s"), 0.0},
                       {QStringLiteral("script"), script}};
    object.insert(QStringLiteral("script_sha256"),
                  settings.ScriptSha256.isEmpty()
                      ? QJsonValue(QJsonValue::Null)
                      : QJsonValue(QString::fromLatin1(settings.ScriptSha256)));
    object.insert(QStringLiteral("plan"),
                  plan.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(plan));
    return JsonLine(object);
}

// time_s in the stop line is the whole listening time.
QByteArray ListenStopLine(const QString &source, bool json, double time, double listenStart,
                          const QString &reason)
{
    if (!json)
        return TabLine({source, WallClockText(time), QString(), QStringLiteral("stop"), reason});
    const QJsonObject object{{QStringLiteral("event"), QStringLiteral("stop")},
                             {QStringLiteral("source"), source},
                             {QStringLiteral("time"), WallClockIsoText(time)},
                             {QStringLiteral("time_s"), JsonSeconds(time - listenStart)},
                             {QStringLiteral("reason"), reason}};
    return JsonLine(object);
}

// An empty error means the reload worked and the line repeats the start details with the new hash.
// On failure the caller passes an empty hash, which gives null, and the error is added.
QByteArray ListenReloadLine(const TListenSettings &settings, const QString &source, bool json,
                            double time, double listenStart, const QByteArray &sha256,
                            const QString &error)
{
    const QString script = ShownFileName(settings.ScriptFile);
    const QString plan = settings.PlanFile.isEmpty() ? QString() : ShownFileName(settings.PlanFile);
    if (!json) {
        const QString detail = error.isEmpty()
                                   ? Msg::ListenStarted(script, QString::fromLatin1(sha256), plan)
                                   : Msg::ReloadFailed(error);
        return TabLine({source, WallClockText(time), QString(), QStringLiteral("reload"), detail});
    }
    QJsonObject object{{QStringLiteral("event"), QStringLiteral("reload")},
                       {QStringLiteral("source"), source},
                       {QStringLiteral("time"), WallClockIsoText(time)},
                       {QStringLiteral("time_s"), JsonSeconds(time - listenStart)},
                       {QStringLiteral("script"), script}};
    object.insert(QStringLiteral("script_sha256"), sha256.isEmpty()
                                                       ? QJsonValue(QJsonValue::Null)
                                                       : QJsonValue(QString::fromLatin1(sha256)));
    object.insert(QStringLiteral("plan"),
                  plan.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(plan));
    if (!error.isEmpty())
        object.insert(QStringLiteral("error"), error);
    return JsonLine(object);
}

// Written when an outage begins. "end" stays null until ListenGapLine writes the closed gap.
QByteArray ListenGapOpenLine(const QString &source, bool json, double start, double listenStart,
                             const QString &reason)
{
    if (!json)
        return TabLine({source, WallClockText(start), Msg::GapBegun(), reason});
    const QJsonObject object{{QStringLiteral("event"), QStringLiteral("gap")},
                             {QStringLiteral("source"), source},
                             {QStringLiteral("start"), WallClockIsoText(start)},
                             {QStringLiteral("end"), QJsonValue(QJsonValue::Null)},
                             {QStringLiteral("time"), WallClockIsoText(start)},
                             {QStringLiteral("time_s"), JsonSeconds(start - listenStart)},
                             {QStringLiteral("start_s"), JsonSeconds(start - listenStart)},
                             {QStringLiteral("reason"), reason}};
    return JsonLine(object);
}

// The closed gap. "time" and "time_s" give its start, so it sorts where the silence began.
QByteArray ListenGapLine(const QString &source, bool json, double start, double end,
                         double listenStart, const QString &reason)
{
    if (!json)
        return TabLine({source, WallClockText(start), Msg::GapUntil(WallClockText(end)), reason});
    const QJsonObject object{{QStringLiteral("event"), QStringLiteral("gap")},
                             {QStringLiteral("source"), source},
                             {QStringLiteral("start"), WallClockIsoText(start)},
                             {QStringLiteral("end"), WallClockIsoText(end)},
                             {QStringLiteral("time"), WallClockIsoText(start)},
                             {QStringLiteral("time_s"), JsonSeconds(start - listenStart)},
                             {QStringLiteral("start_s"), JsonSeconds(start - listenStart)},
                             {QStringLiteral("end_s"), JsonSeconds(end - listenStart)},
                             {QStringLiteral("reason"), reason}};
    return JsonLine(object);
}

// The source list is printed when asked for or when no detector setup is given. Signal handlers
// are installed only for listening.
int RunListen(const TListenSettings &settings, const TDetectorSetup *setup, TConsole &console)
{
    if (settings.ListSources || !setup)
        return listSources(console);
    catchSignals();
    TListener listener(settings, *setup, console);
    return listener.Run();
}
