// SPDX-License-Identifier: MIT
#include "Timeline.h"

#include "Cp1251.h"
#include "RecordingScan.h"

#include <algorithm>

TTimelineRecorder::TTimelineRecorder(const QList<TSignalKind> &signalKinds, double thresholdDbfs,
                                     int maxColumns)
    : m_maxColumns(std::max(2, maxColumns))
{
    m_timeline.Signals = signalKinds;
    m_timeline.ThresholdDbfs = thresholdDbfs;
    m_timeline.Levels.resize(signalKinds.size());
}

void TTimelineRecorder::Step(std::int64_t step, int signal,
                             const std::optional<TToneLevels> &levels)
{
    if (signal < 0 || signal >= m_timeline.Levels.size() || step < 0)
        return;
    while (step / m_timeline.StepsPerColumn >= m_maxColumns)
        Halve();
    QList<std::optional<float>> &columns = m_timeline.Levels[signal];
    const qsizetype column = static_cast<qsizetype>(step / m_timeline.StepsPerColumn);
    if (columns.size() <= column)
        columns.resize(column + 1);
    if (!levels)
        return;
    const float level = static_cast<float>(std::min(levels->LowDbfs, levels->HighDbfs));
    std::optional<float> &kept = columns[column];
    kept = kept ? std::max(*kept, level) : level;
}

void TTimelineRecorder::Halve()
{
    for (QList<std::optional<float>> &columns : m_timeline.Levels) {
        QList<std::optional<float>> joined((columns.size() + 1) / 2);
        for (qsizetype c = 0; c < columns.size(); ++c) {
            std::optional<float> &into = joined[c / 2];
            if (columns[c])
                into = into ? std::max(*into, *columns[c]) : *columns[c];
        }
        columns = joined;
    }
    m_timeline.StepsPerColumn *= 2;
}

void TTimelineRecorder::Mark(double seconds, const QString &label)
{
    m_timeline.Marks.append({seconds, label});
}

void TTimelineRecorder::Position(const TScanPosition &position)
{
    if (position.SampleRate > 0)
        m_timeline.Seconds = double(position.Frames) / position.SampleRate;
}

void TTimelineRecorder::Attach(const TDetectorSetup &setup, TScanCallbacks &callbacks)
{
    callbacks.Found = [this, &setup, found = callbacks.Found](const TDetection &detection) {
        Mark(StepSeconds(detection.StartStep), DetectionLabel(setup, detection));
        if (found)
            found(detection);
    };
    callbacks.Progress = [this, progress = callbacks.Progress](const TScanPosition &position) {
        Position(position);
        if (progress)
            progress(position);
    };
    callbacks.StepReading = [this](std::int64_t step, int signal,
                                   const std::optional<TToneLevels> &levels) {
        Step(step, signal, levels);
    };
}

TTimeline TTimelineRecorder::Result() const
{
    return m_timeline;
}

QString DetectionLabel(const TDetectorSetup &setup, const TDetection &detection)
{
    if (detection.Sample >= 0 && detection.Sample < setup.Samples.size())
        return FromCp1251(setup.Samples[detection.Sample].Name);
    QStringList symbols;
    for (const QByteArray &symbol : detection.Symbols)
        symbols.append(FromCp1251(symbol));
    return symbols.join(u',');
}
