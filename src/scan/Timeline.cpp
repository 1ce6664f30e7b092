// SPDX-License-Identifier: MIT
#include "Timeline.h"

#include "Cp1251.h"
#include "ScanResults.h"
#include "ScriptEntries.h"

#include <QDate>
#include <QFileInfo>

#include <algorithm>

// A maxColumns below two is raised to two for the column limit.
TTimelineRecorder::TTimelineRecorder(const QList<TSignalKind> &signalKinds, double thresholdDbfs,
                                     int maxColumns)
    : m_maxColumns(std::max(2, maxColumns)), m_meter(maxColumns)
{
    m_timeline.Signals = signalKinds;
    m_timeline.ThresholdDbfs = thresholdDbfs;
    // One column list per signal kind, in the order of signalKinds; a signal index, a lane and a
    // Levels index all mean the same position.
    m_timeline.Levels.resize(signalKinds.size());
}

void TTimelineRecorder::Step(std::int64_t step, int signal,
                             const std::optional<TToneLevels> &levels)
{
    // Readings for an unknown signal or a negative step are ignored, leaving the columns
    // unchanged.
    if (signal < 0 || signal >= m_timeline.Levels.size() || step < 0)
        return;
    // Halves until the step's column fits: with 8192 columns at one step each, step 8192 gives
    // column 8192, so one Halve makes it 2 steps per column and the step lands in column 4096.
    while (step / m_timeline.StepsPerColumn >= m_maxColumns)
        Halve();
    QList<std::optional<float>> &columns = m_timeline.Levels[signal];
    const qsizetype column = static_cast<qsizetype>(step / m_timeline.StepsPerColumn);
    // The list grows to reach the column even when no levels came, so every signal's list spans
    // the steps read so far; gaps stay empty optionals.
    if (columns.size() <= column)
        columns.resize(column + 1);
    if (!levels)
        return;
    // A key is as loud as its weaker tone; the column keeps the loudest such value, so low −30
    // with high −42 gives −42, which an earlier −38 in the same column outranks.
    const float level = static_cast<float>(std::min(levels->LowDbfs, levels->HighDbfs));
    std::optional<float> &kept = columns[column];
    kept = kept ? std::max(*kept, level) : level;
}

void TTimelineRecorder::Halve()
{
    for (QList<std::optional<float>> &columns : m_timeline.Levels) {
        // Half as many columns, rounded up, so 5 columns become 3; column c goes into c / 2,
        // taking the louder of the values present, and a pair with no values stays empty.
        QList<std::optional<float>> joined((columns.size() + 1) / 2);
        for (qsizetype c = 0; c < columns.size(); ++c) {
            std::optional<float> &into = joined[c / 2];
            if (columns[c])
                into = into ? std::max(*into, *columns[c]) : *columns[c];
        }
        columns = joined;
    }
    // Doubled once after every lane has been joined, so all lanes keep sharing a single scale.
    m_timeline.StepsPerColumn *= 2;
}

void TTimelineRecorder::Mark(double seconds, const QString &label, bool sample,
                             const QList<int> &lanes)
{
    // An empty lane list means the mark was heard on every signal.
    QList<int> heard = lanes;
    if (heard.isEmpty()) {
        for (int lane = 0; lane < m_timeline.Signals.size(); ++lane)
            heard.append(lane);
    }
    m_timeline.Marks.append({seconds, label, sample, heard});
}

void TTimelineRecorder::Position(const TScanPosition &position)
{
    // A position without a positive sample rate leaves the length as it was instead of dividing by
    // zero.
    if (position.SampleRate > 0)
        m_timeline.Seconds = double(position.Frames) / position.SampleRate;
}

void TTimelineRecorder::Attach(const TDetectorSetup &setup, TScanCallbacks &callbacks)
{
    // setup is captured by reference and must outlive the scan. A detection whose signals match
    // none of the recorder's kinds leaves lanes empty, and Mark then puts it on every lane.
    callbacks.Found = [this, &setup, found = callbacks.Found](const TDetection &detection) {
        QList<int> lanes;
        for (const TSignalKind kind : detection.Signals) {
            const qsizetype lane = m_timeline.Signals.indexOf(kind);
            if (lane >= 0)
                lanes.append(int(lane));
        }
        // A non-negative Sample index marks a detection that matched a sample rather than a bare
        // burst of tones.
        Mark(StepSeconds(detection.StartStep), DetectionLabel(setup, detection),
             detection.Sample >= 0, lanes);
        if (found)
            found(detection);
    };
    callbacks.Progress = [this, progress = callbacks.Progress](const TScanPosition &position) {
        Position(position);
        if (progress)
            progress(position);
    };
    // Replaces any earlier StepReading instead of chaining it, unlike Found and Progress.
    callbacks.StepReading = [this](std::int64_t step, int signal,
                                   const std::optional<TToneLevels> &levels) {
        Step(step, signal, levels);
    };
    // The scan meters the programme's level into the recorder's own meter, which is read back in
    // Result.
    callbacks.Meter = &m_meter;
}

TTimeline TTimelineRecorder::Result() const
{
    TTimeline timeline = m_timeline;
    // A copy is returned with the envelope as metered so far, so recording can go on after the
    // call.
    timeline.Envelope = m_meter.Result();
    return timeline;
}

QList<TTimelinePlanMark> TimelinePlanMarks(const QList<TPlacedCueEvent> &events,
                                           const QStringList &samples, int recording, double start)
{
    QList<TTimelinePlanMark> marks;
    for (const TPlacedCueEvent &placed : events) {
        if (placed.Recording != recording)
            continue;
        const TCueEvent &event = placed.Event;
        TTimelinePlanMark mark;
        mark.Status = event.Status;
        // QStringList::value gives an empty name for an index outside the list.
        mark.Sample = samples.value(event.SampleIndex);
        if (event.Status != TCueStatus::Extra) {
            // Times become seconds into this recording: an expectation at 1000.5 with a start of
            // 1000 gives 0.5.
            mark.Expected = event.Expected.Time - start;
            mark.Tolerance = event.Expected.Tolerance;
        }
        if (event.Heard) {
            mark.Heard = *event.Heard - start;
            // An Extra event has no expectation to be measured against, so its offset is left at
            // zero.
            mark.Offset = event.Status == TCueStatus::Extra ? 0.0 : event.Offset();
        }
        marks.append(mark);
    }
    return marks;
}

TTimelineTitle TimelineTitle(const QString &recording, const QString &script)
{
    // "-", the standard input, has no name to show.
    const auto shown = [](const QString &name) {
        return name == QStringLiteral("-") ? QString() : QFileInfo(name).fileName();
    };
    return {shown(recording), shown(script),
            QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"))};
}

QString DetectionLabel(const TDetectorSetup &setup, const TDetection &detection)
{
    // A sample index outside the setup's samples falls through to the burst's symbols.
    if (detection.Sample >= 0 && detection.Sample < setup.Samples.size())
        return FromCp1251(setup.Samples[detection.Sample].Name);
    // As the user types them: "*" and "#", not the file's codes Z and N.
    QStringList symbols;
    for (const QByteArray &symbol : detection.Symbols)
        symbols.append(FromCp1251(TypedCommand(symbol)));
    return symbols.join(u',');
}
