// SPDX-License-Identifier: MIT
#pragma once

#include "CuePlan.h"
#include "Detector.h"

#include <QByteArray>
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
};

// "SOURCE<TAB>TIME<TAB>SAMPLE<TAB>EVENT<TAB>DETAIL\n": the time on the wall clock (heard, or
// expected for a cue not heard), the event's name (found, late ...) and in words the plan's
// line, time and tolerance, the offset and the position. Or one compact JSON object: event,
// sample, time, plan_line, plan, expected, tolerance_s, heard, offset_s, file or source,
// position_s (those that apply).
QByteArray CueEventLine(const TCuePlan &plan, const TDetectorSetup &setup, const TCueEvent &event,
                        const TCuePlace &place, bool json);

// The day's sheet in CSV (RFC 4180, CR LF): a header, then a row per event in the order given.
QByteArray CueReport(const TCuePlan &plan, const TDetectorSetup &setup,
                     const QList<TPlacedCueEvent> &events, const QStringList &recordings);
