// SPDX-License-Identifier: MIT
#pragma once

#include "Detector.h"
#include "FrameAnalysis.h"
#include "SymbolTracker.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <cstdint>

// The lines of `dsfscan --steps`: for each step of each signal what the detector read and, where
// the step did not count, the name of the rule that refused it.

// The step's name for the trace: "Strict", "Lenient(<why not strict>)", "Hint(<refusal>)" or
// the refusal's own name where no pair was near a key.
QString StepRuleText(const TFrameReading &reading);

// One step of one signal, tab-separated as the header says.
QByteArray StepTraceLine(const TDetectorSetup &setup, std::int64_t step, int signal,
                         const TFrameReading &reading, const TTrackerVerdict &verdict);

// The steps of each symbol of a detection, to follow its line.
QByteArray DetectionStepsLine(const TDetection &detection);

// The same step as one JSON object, `"event": "step"`, for --json: the same columns by name,
// null where the table shows "-".
QByteArray StepTraceJsonLine(const QString &file, const TDetectorSetup &setup, std::int64_t step,
                             int signal, const TFrameReading &reading,
                             const TTrackerVerdict &verdict);

// A detection's JSON object with the steps of each of its symbols as its "steps".
QJsonObject WithDetectionSteps(QJsonObject object, const TDetection &detection);
