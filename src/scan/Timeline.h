// SPDX-License-Identifier: MIT
#pragma once

#include "Detector.h"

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
    QString Label; // the sample's name, or the symbols of a burst that is no sample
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
    void Mark(double seconds, const QString &label);
    void Position(const TScanPosition &position); // how far the scan has read

    // Records a scan: adds the readings, marks and position to `callbacks`, keeping what they
    // did before. The recorder must outlive the scan.
    void Attach(const TDetectorSetup &setup, TScanCallbacks &callbacks);

    TTimeline Result() const;

private:
    void Halve();

    TTimeline m_timeline;
    int m_maxColumns;
};

// The label of a detection's mark and table row: the sample's name, or the burst's symbols.
QString DetectionLabel(const TDetectorSetup &setup, const TDetection &detection);
