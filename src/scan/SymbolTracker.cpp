// SPDX-License-Identifier: MIT
#include "SymbolTracker.h"

#include <algorithm>
#include <utility>

namespace {

void keepLouder(TToneLevels &peak, const TToneLevels &levels)
{
    peak.LowDbfs = std::max(peak.LowDbfs, levels.LowDbfs);
    peak.HighDbfs = std::max(peak.HighDbfs, levels.HighDbfs);
}

} // namespace

// A pulse of Relax steps fills at least Relax - 1 of them half or more, wherever it falls.
TSymbolTracker::TSymbolTracker(const QList<QByteArray> &keyCodes, int relax, int wait,
                               double thresholdDbfs)
    : m_codes(keyCodes), m_need(std::max(1, relax - 1)), m_wait(std::max(1, wait)),
      m_thresholdDbfs(thresholdDbfs)
{
}

void TSymbolTracker::Step(std::int64_t step, int key, const TToneLevels &levels,
                          QList<TBurst> &ended)
{
    if (key < 0) {
        m_inRun = false;
    } else if (m_inRun && m_codes[key] == m_runCode) {
        ++m_runLength;
        keepLouder(m_runPeak, levels);
        // A key held on beyond Wait has seen its burst end: its later steps belong to nothing.
        if (m_runCounted && !m_burst.isEmpty())
            keepLouder(m_burst.last().Peak, levels);
    } else {
        m_inRun = true;
        m_runCode = m_codes[key];
        m_runStart = step;
        m_runLength = 1;
        m_runCounted = false;
        m_runPeak = levels;
    }

    if (m_inRun && !m_runCounted && m_runLength >= m_need && m_runPeak.LowDbfs >= m_thresholdDbfs &&
        m_runPeak.HighDbfs >= m_thresholdDbfs) {
        if (!m_burst.isEmpty() && m_runStart - m_lastStart > m_wait)
            ended.append(closeBurst(step));
        m_burst.append({m_runCode, m_runStart, m_runPeak});
        m_lastStart = m_runStart;
        m_runCounted = true;
    }
    if (!m_burst.isEmpty() && step - m_lastStart >= m_wait && !symbolMayStillStart())
        ended.append(closeBurst(step));
}

void TSymbolTracker::Finish(std::int64_t step, QList<TBurst> &ended)
{
    m_inRun = false;
    if (!m_burst.isEmpty())
        ended.append(closeBurst(step));
}

std::optional<std::int64_t> TSymbolTracker::OpenSince() const
{
    if (!m_burst.isEmpty())
        return m_burst.first().Start;
    if (m_inRun && !m_runCounted)
        return m_runStart;
    return std::nullopt;
}

bool TSymbolTracker::symbolMayStillStart() const
{
    return m_inRun && !m_runCounted && m_runStart <= m_lastStart + m_wait;
}

TBurst TSymbolTracker::closeBurst(std::int64_t step)
{
    TBurst burst;
    burst.Start = m_burst.first().Start;
    burst.Close = step;
    burst.Levels = m_burst.first().Peak;
    for (const TSymbol &symbol : std::as_const(m_burst)) {
        burst.Symbols.append(symbol.Code);
        burst.Levels.LowDbfs = std::min(burst.Levels.LowDbfs, symbol.Peak.LowDbfs);
        burst.Levels.HighDbfs = std::min(burst.Levels.HighDbfs, symbol.Peak.HighDbfs);
    }
    m_burst.clear();
    return burst;
}
