// SPDX-License-Identifier: MIT
#include "CueOutput.h"

#include "Cp1251.h"
#include "DsfscanListen.h"
#include "DsfscanMessages.h"
#include "ScanOutput.h"

#include <QJsonObject>

#include <cmath>

namespace {

// The sample's name decoded from CP1251, or an empty string when the index falls outside the
// setup's samples (for example -1), so the sample column stays empty instead of failing.
QString sampleName(const TDetectorSetup &setup, int sampleIndex)
{
    return sampleIndex >= 0 && sampleIndex < setup.Samples.size()
               ? FromCp1251(setup.Samples[sampleIndex].Name)
               : QString();
}

// Every status but Extra belongs to a cue of the plan; only for these may Expected.Cue be used as
// an index into plan.Cues.
bool planned(const TCueEvent &event)
{
    return event.Status != TCueStatus::Extra;
}

// "+12.340", "-0.500".
QString offsetText(double seconds)
{
    // Rounds to whole milliseconds before printing and always shows the sign: 12.3404 becomes
    // 12.34 and prints as "+12.340".
    return QString::asprintf("%+.3f", std::round(seconds * 1000.0) / 1000.0);
}

QString toleranceText(double seconds)
{
    // Up to six significant digits without trailing zeros: 0.5 gives "0.5", 2.0 gives "2". It also
    // serves the silence's seconds and level.
    return QString::number(seconds, 'g', 6);
}

// The detail column as comma-joined phrases. A planned event names its plan line, expected time
// and tolerance, then either its offset or, when not heard, the optional or the ordinary wording
// by status. An extra event only says it was not planned. A known position is appended last.
QString detailText(const TCuePlan &plan, const TCueEvent &event, const TCuePlace &place)
{
    QStringList parts;
    if (planned(event)) {
        parts.append(Msg::CueExpected(plan.Cues[event.Expected.Cue].Line,
                                      WallClockText(event.Expected.Time),
                                      toleranceText(event.Expected.Tolerance)));
        if (event.Heard)
            parts.append(Msg::CueOffset(offsetText(event.Offset())));
        else
            parts.append(event.Status == TCueStatus::Skipped ? Msg::CueOptionalNotHeard()
                                                             : Msg::CueNotHeard());
    } else {
        parts.append(Msg::CueNotPlanned());
    }
    if (place.Position)
        parts.append(Msg::CuePosition(ScanPositionText(*place.Position)));
    return parts.join(QStringLiteral(", "));
}

// The event column: "silence" when the silence began, "silence-end" for every other edge.
QString silenceName(const TSilenceEvent &event)
{
    return event.Edge == TSilenceEdge::Began ? QStringLiteral("silence")
                                             : QStringLiteral("silence-end");
}

// RFC 4180: a field with a comma, quote or line break is quoted, its quotes doubled.
QString csvField(const QString &text)
{
    // Quotes only when needed: a comma, quote, CR or LF. For example, say "hi", go becomes "say
    // ""hi"", go".
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') &&
        !text.contains(u'\r'))
        return text;
    return u'"' + QString(text).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

} // namespace

// The JSON form comes from CueEventObject, so the line and what an action is told never differ.
// The tab form shows the heard time and falls back to the expected time for a cue not heard.
QByteArray CueEventLine(const TCuePlan &plan, const TDetectorSetup &setup, const TCueEvent &event,
                        const TCuePlace &place, bool json)
{
    if (json)
        return JsonLine(CueEventObject(plan, setup, event, place));
    return TabLine({place.Source, WallClockText(event.Heard.value_or(event.Expected.Time)),
                    sampleName(setup, event.SampleIndex), CueStatusName(event.Status),
                    detailText(plan, event, place)});
}

QJsonObject CueEventObject(const TCuePlan &plan, const TDetectorSetup &setup,
                           const TCueEvent &event, const TCuePlace &place)
{
    // The same fallback as the tab line: heard, else expected.
    const double time = event.Heard.value_or(event.Expected.Time);
    QJsonObject object{
        {QStringLiteral("event"), CueStatusName(event.Status)},
        {QStringLiteral("sample"), sampleName(setup, event.SampleIndex)},
        {QStringLiteral("time"), WallClockIsoText(time)},
        {place.Live ? QStringLiteral("source") : QStringLiteral("file"), place.Source}};
    // time_s prefers SinceStart and otherwise takes the position; with neither, the key is left
    // out.
    if (const std::optional<double> since = place.SinceStart ? place.SinceStart : place.Position)
        object.insert(QStringLiteral("time_s"), JsonSeconds(*since));
    // The plan's fields appear only for planned events, and offset_s only when such an event was
    // also heard.
    if (planned(event)) {
        const TPlanCue &cue = plan.Cues[event.Expected.Cue];
        object.insert(QStringLiteral("plan_line"), cue.Line);
        object.insert(QStringLiteral("plan"), cue.Text);
        object.insert(QStringLiteral("expected"), WallClockIsoText(event.Expected.Time));
        object.insert(QStringLiteral("tolerance_s"), event.Expected.Tolerance);
        if (event.Heard)
            object.insert(QStringLiteral("offset_s"), JsonSeconds(event.Offset()));
    }
    if (event.Heard)
        object.insert(QStringLiteral("heard"), WallClockIsoText(*event.Heard));
    if (place.Position)
        object.insert(QStringLiteral("position_s"), JsonSeconds(*place.Position));
    return object;
}

// The time column is the wall clock when live and the recording position otherwise. The sample
// column stays empty. A beginning silence reports the watch's duration and level; an ending one
// reports its start and the span Time minus Start.
QByteArray SilenceEventLine(const TSilenceEvent &event, const TSilenceWatch &watch,
                            const QString &source, const TEventClock &clock, bool json)
{
    if (json)
        return JsonLine(SilenceEventObject(event, watch, source, clock));
    const bool began = event.Edge == TSilenceEdge::Began;
    const auto text = [&](double time) {
        return clock.Live ? WallClockText(time) : ScanPositionText(time);
    };
    const QString detail =
        began ? Msg::SilenceBegan(text(event.Start), toleranceText(watch.Seconds()),
                                  toleranceText(watch.LevelDbfs()))
              : Msg::SilenceEnded(text(event.Start),
                                  toleranceText(JsonSeconds(event.Time - event.Start)));
    return TabLine({source, text(event.Time), QString(), silenceName(event), detail});
}

QJsonObject SilenceEventObject(const TSilenceEvent &event, const TSilenceWatch &watch,
                               const QString &source, const TEventClock &clock)
{
    // Live times are already on the wall clock. A recording's position needs the recording's start
    // to become one; without it the "time" and "start" keys are omitted.
    const auto wall = [&](double time) -> std::optional<double> {
        if (clock.Live)
            return time;
        if (clock.RecordingStart)
            return *clock.RecordingStart + time;
        return std::nullopt;
    };
    // When live, counts from ListenStart: time 1000.5 with ListenStart 1000 gives 0.5. A
    // recording's position is used as it is.
    const auto since = [&](double time) {
        return JsonSeconds(clock.Live ? time - clock.ListenStart : time);
    };
    QJsonObject object{{QStringLiteral("event"), silenceName(event)},
                       {clock.Live ? QStringLiteral("source") : QStringLiteral("file"), source},
                       {QStringLiteral("time_s"), since(event.Time)},
                       {QStringLiteral("start_s"), since(event.Start)}};
    if (const std::optional<double> time = wall(event.Time))
        object.insert(QStringLiteral("time"), WallClockIsoText(*time));
    if (const std::optional<double> start = wall(event.Start))
        object.insert(QStringLiteral("start"), WallClockIsoText(*start));
    // A beginning carries the watch's thresholds; an end carries how long the silence lasted.
    if (event.Edge == TSilenceEdge::Began) {
        object.insert(QStringLiteral("level_dbfs"), watch.LevelDbfs());
        object.insert(QStringLiteral("seconds"), watch.Seconds());
    } else {
        object.insert(QStringLiteral("duration_s"), JsonSeconds(event.Time - event.Start));
    }
    return object;
}

// The header comes first, then one CR LF row per event in the given order. An extra event leaves
// the plan line, text and expected time empty. The offset is filled only when the event is planned
// and heard. A negative Recording leaves the recording name and position empty.
QByteArray CueReport(const TCuePlan &plan, const TDetectorSetup &setup,
                     const QList<TPlacedCueEvent> &events, const QStringList &recordings)
{
    QByteArray sheet = Msg::CueReportHeader().toUtf8() + "\r\n";
    for (const TPlacedCueEvent &placed : events) {
        const TCueEvent &event = placed.Event;
        QStringList row;
        if (planned(event)) {
            const TPlanCue &cue = plan.Cues[event.Expected.Cue];
            row << QString::number(cue.Line) << cue.Text << WallClockText(event.Expected.Time);
        } else {
            row << QString() << QString() << QString();
        }
        row << (event.Heard ? WallClockText(*event.Heard) : QString())
            << (event.Heard && planned(event) ? offsetText(event.Offset()) : QString())
            << CueStatusName(event.Status) << sampleName(setup, event.SampleIndex);
        if (placed.Recording >= 0)
            row << recordings.value(placed.Recording) << ScanPositionText(placed.Position);
        else
            row << QString() << QString();
        // Escaping happens after the whole row is built, so every column, empty ones included, is
        // treated alike.
        for (QString &field : row)
            field = csvField(field);
        sheet += row.join(u',').toUtf8() + "\r\n";
    }
    return sheet;
}

// The action is named "--on-LABEL PROGRAM".
QByteArray ActionEventLine(const TActionOutcome &outcome, bool json, double now,
                           std::optional<double> sinceStart)
{
    const QString action = QStringLiteral("--on-") + outcome.Label + u' ' + outcome.Program;
    if (!json) {
        // The wordings are chosen in order: not started, then killed by a signal, then the exit
        // code, with -1 when no status is known.
        QString detail;
        if (!outcome.Started)
            detail = Msg::ActionNotStarted(action, outcome.NotStartedReason);
        else if (outcome.Signal)
            detail = Msg::ActionSignalled(action, *outcome.Signal);
        else
            detail = Msg::ActionExited(action, outcome.ExitStatus.value_or(-1));
        // A timeout is added in parentheses and the first stderr line after a colon, so one line
        // can carry both.
        if (outcome.TimedOut)
            detail += QStringLiteral(" (") + Msg::ActionTimedOut() + u')';
        if (!outcome.FirstErrorLine.isEmpty())
            detail += QStringLiteral(": ") + outcome.FirstErrorLine;
        return TabLine(
            {outcome.Source, WallClockText(now), outcome.Sample, QStringLiteral("action"), detail});
    }
    // for, program, source, time and timed_out are always present. The remaining keys are inserted
    // only when their value exists.
    QJsonObject object{{QStringLiteral("event"), QStringLiteral("action")},
                       {QStringLiteral("for"), outcome.Label},
                       {QStringLiteral("program"), outcome.Program},
                       {QStringLiteral("source"), outcome.Source},
                       {QStringLiteral("time"), WallClockIsoText(now)},
                       {QStringLiteral("timed_out"), outcome.TimedOut}};
    if (sinceStart)
        object.insert(QStringLiteral("time_s"), JsonSeconds(*sinceStart));
    if (!outcome.Sample.isEmpty())
        object.insert(QStringLiteral("sample"), outcome.Sample);
    if (!outcome.Started)
        object.insert(QStringLiteral("error"), outcome.NotStartedReason);
    if (outcome.ExitStatus)
        object.insert(QStringLiteral("status"), *outcome.ExitStatus);
    if (outcome.Signal)
        object.insert(QStringLiteral("signal"), *outcome.Signal);
    if (!outcome.FirstErrorLine.isEmpty())
        object.insert(QStringLiteral("stderr"), outcome.FirstErrorLine);
    return JsonLine(object);
}
