// SPDX-License-Identifier: MIT
#pragma once

#include "CuePlan.h"
#include "DetectorSetup.h"
#include "LevelEnvelope.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

struct TScanCallbacks;
struct TScanPosition;

// What a check of one recording found, for a table and a picture: the detections, and the tone
// level of every analysed signal along the whole recording.

struct TTimelineMark {
    double Seconds = 0.0;
    QString Label;      // the sample's name, or the symbols of a burst that is no sample
    bool Sample = true; // false: a burst of tones that is no sample
    QList<int> Lanes;   // the signals (indices into TTimeline::Signals) that heard it
};

// What the picture's title names: "эфир.wav · call.dsf · порог −40 дБ · 17.12.2026".
struct TTimelineTitle {
    QString Recording; // the file names as the user reads them, without folders
    QString Script;
    QString Date; // when it was checked, as the title shows it
};

// A cue of the plan as the picture shows it, in seconds into the recording.
struct TTimelinePlanMark {
    TCueStatus Status = TCueStatus::Found;
    QString Sample;                 // the sample's name
    std::optional<double> Expected; // none for a detection that no cue expected
    double Tolerance = 0.0;         // its catch window is twice as wide on either side
    std::optional<double> Heard;    // none for a cue not heard
    double Offset = 0.0;            // heard minus expected
};

struct TTimeline {
    double Seconds = 0.0; // the length scanned
    QList<TSignalKind> Signals;
    double ThresholdDbfs = DetectorDefaultThresholdDbfs;
    // Each column covers this many detector steps; per signal, per column the loudest tone level
    // heard (the weaker tone of a key's pair), or nothing where no key was heard.
    std::int64_t StepsPerColumn = 1;
    QList<QList<std::optional<float>>> Levels;
    QList<TTimelineMark> Marks;
    TLevelEnvelope Envelope; // the programme's level; no bins when it was not metered
    bool Planned = false;    // reconciled against a plan, even one that expected nothing here
    QList<TTimelinePlanMark> Plan;
    TTimelineTitle Title;
};

// Collects the per-step readings of a scan into at most `maxColumns` columns per signal:
// whenever they are full, neighbouring columns are joined and each column covers twice as many
// steps, so that a recording of any length takes the same memory.
class TTimelineRecorder
{
public:
    TTimelineRecorder(const QList<TSignalKind> &signalKinds, double thresholdDbfs,
                      int maxColumns = 8192);

    void Step(std::int64_t step, int signal, const std::optional<TToneLevels> &levels);
    // A mark heard on `lanes`; none given: on every lane.
    void Mark(double seconds, const QString &label, bool sample = true,
              const QList<int> &lanes = {});
    void Position(const TScanPosition &position); // how far the scan has read

    // Records a scan: adds the readings, marks, position and the programme's level to
    // `callbacks`, keeping what they did before. The recorder must outlive the scan.
    void Attach(const TDetectorSetup &setup, TScanCallbacks &callbacks);

    TTimeline Result() const;

private:
    void Halve();

    TTimeline m_timeline;
    int m_maxColumns;
    TEnvelopeMeter m_meter;
};

// The plan's events that happened in recording number `recording`, which began at `start`
// (seconds since the epoch), for its picture; `samples` names the script's samples.
QList<TTimelinePlanMark> TimelinePlanMarks(const QList<TPlacedCueEvent> &events,
                                           const QStringList &samples, int recording, double start);

// The title of a check of `recording` with `script` (paths or names), dated today.
TTimelineTitle TimelineTitle(const QString &recording, const QString &script);

// The label of a detection's mark and table row: the sample's name, or the burst's symbols.
QString DetectionLabel(const TDetectorSetup &setup, const TDetection &detection);
