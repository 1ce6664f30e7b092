// SPDX-License-Identifier: MIT
#include "SilenceWatch.h"

#include <algorithm>

namespace {

// Block times are sums of frame counts over a rate: a silence that lasts SEC to the frame must
// count as lasting SEC.
constexpr double TimeSlack = 1e-9;

bool quiet(const QList<double> &peaksDbfs, double level)
{
    return std::all_of(peaksDbfs.begin(), peaksDbfs.end(),
                       [level](double peak) { return peak < level; });
}

} // namespace

TSilenceWatch::TSilenceWatch(double seconds, double levelDbfs)
    : m_seconds(seconds), m_level(levelDbfs)
{
}

QList<TSilenceEvent> TSilenceWatch::Feed(double start, double end, const QList<double> &peaksDbfs)
{
    QList<TSilenceEvent> events;
    if (!quiet(peaksDbfs, m_level)) {
        if (m_told)
            events.append({TSilenceEdge::Ended, *m_quietSince, start});
        m_quietSince.reset();
        m_told = false;
        return events;
    }
    if (!m_quietSince)
        m_quietSince = start;
    const double due = *m_quietSince + m_seconds;
    if (!m_told && end + TimeSlack >= due) {
        m_told = true;
        events.append({TSilenceEdge::Began, *m_quietSince, due});
    }
    return events;
}

void TSilenceWatch::Restart()
{
    m_quietSince.reset();
    m_told = false;
}
