// SPDX-License-Identifier: MIT
#pragma once

#include "Actions.h"
#include "CuePlan.h"
#include "Detector.h"
#include "SilenceWatch.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// How dsfscan writes the events of the reconciliation with a plan of expected cues: as lines of
// its output and log, and as the day's report.

// Where an event happened.
struct TCuePlace {
    QString Source;                 // the recording or the sound server's source
    bool Live = false;              // JSON names it "source" rather than "file"
    std::optional<double> Position; // seconds into the recording
    // time_s, as the detections have it: live, seconds since listening began; on a recording,
    // the position.
    std::optional<double> SinceStart;
};

// "SOURCE<TAB>TIME<TAB>SAMPLE<TAB>EVENT<TAB>DETAIL\n": the time on the wall clock (heard, or
// expected for a cue not heard), the event's name (found, late ...) and in words the plan's
// line, time and tolerance, the offset and the position. Or one compact JSON object: event,
// sample, time, time_s, plan_line, plan, expected, tolerance_s, heard, offset_s, file or
// source, position_s (those that apply).
QByteArray CueEventLine(const TCuePlan &plan, const TDetectorSetup &setup, const TCueEvent &event,
                        const TCuePlace &place, bool json);

// The event's JSON object alone, as the line has it: what an action is told of the event.
QJsonObject CueEventObject(const TCuePlan &plan, const TDetectorSetup &setup,
                           const TCueEvent &event, const TCuePlace &place);

// How the times of an event are told.
struct TEventClock {
    bool Live = false;        // times are the wall clock's; else positions in a recording
    double ListenStart = 0.0; // live: time_s counts from it
    std::optional<double> RecordingStart; // a recording's start on the wall clock, when known
};

// A silence's line: "SOURCE<TAB>TIME<TAB><TAB>silence<TAB>DETAIL" (or silence-end), the time the
// wall clock's live, the position in a recording; or JSON: event, source or file, time (on the
// wall clock, when known), time_s, start, start_s, level_dbfs and seconds for silence,
// duration_s for silence-end.
QByteArray SilenceEventLine(const TSilenceEvent &event, const TSilenceWatch &watch,
                            const QString &source, const TEventClock &clock, bool json);

// The silence's JSON object alone, as the line has it: what an action is told of the silence.
QJsonObject SilenceEventObject(const TSilenceEvent &event, const TSilenceWatch &watch,
                               const QString &source, const TEventClock &clock);

// The day's sheet in CSV (RFC 4180, CR LF): a header, then a row per event in the order given.
QByteArray CueReport(const TCuePlan &plan, const TDetectorSetup &setup,
                     const QList<TPlacedCueEvent> &events, const QStringList &recordings);

// The line of an action that ended (or could not start), as an "action" event at `now`:
// "SOURCE<TAB>TIME<TAB>SAMPLE<TAB>action<TAB>--on-EVENT PROGRAM: код 0: first error line", or
// JSON with for, program, time, time_s (`sinceStart`, when given), status or signal, timed_out,
// stderr, error.
QByteArray ActionEventLine(const TActionOutcome &outcome, bool json, double now,
                           std::optional<double> sinceStart = std::nullopt);
