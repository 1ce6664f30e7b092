// SPDX-License-Identifier: MIT
#include "LevelEnvelope.h"

#include "ScriptState.h"

#include <algorithm>
#include <cmath>

namespace {

float decibels(double amplitude)
{
    return amplitude > 0.0 ? float(std::max(EnvelopeSilenceDbfs, 20.0 * std::log10(amplitude)))
                           : float(EnvelopeSilenceDbfs);
}

} // namespace

TEnvelopeMeter::TEnvelopeMeter(int maxBins) : m_maxBins(std::max(2, maxBins)) {}

void TEnvelopeMeter::Start(int sampleRate)
{
    m_rate = std::max(1, sampleRate);
    // One detector step: the finest the picture ever shows.
    m_binFrames = std::max<std::int64_t>(1, std::llround(double(m_rate) * DetectorStepMs / 1000.0));
    m_frames = 0;
    m_bins.clear();
}

void TEnvelopeMeter::Feed(const float *interleaved, std::int64_t frames, int channels)
{
    feed(interleaved, frames, channels, 1.0);
}

void TEnvelopeMeter::Feed(const std::int16_t *interleaved, std::int64_t frames, int channels)
{
    feed(interleaved, frames, channels, 1.0 / 32768.0);
}

template <typename TSample>
void TEnvelopeMeter::feed(const TSample *interleaved, std::int64_t frames, int channels,
                          double scale)
{
    if (m_rate == 0 || channels < 1)
        return;
    std::int64_t done = 0;
    while (done < frames) {
        std::int64_t bin = m_frames / m_binFrames;
        while (bin >= m_maxBins) {
            Halve();
            bin = m_frames / m_binFrames;
        }
        if (m_bins.size() <= bin)
            m_bins.resize(bin + 1);
        // The frames up to the end of this bin, summed in one go.
        const std::int64_t take = std::min(frames - done, (bin + 1) * m_binFrames - m_frames);
        TSums &sums = m_bins[bin];
        double peak = sums.Peak;
        double squares = 0.0;
        const TSample *from = interleaved + done * channels;
        for (std::int64_t i = 0; i < take * channels; ++i) {
            const double value = double(from[i]) * scale;
            peak = std::max(peak, std::abs(value));
            squares += value * value;
        }
        sums.Peak = peak;
        sums.Squares += squares;
        sums.Samples += take * channels;
        done += take;
        m_frames += take;
    }
}

void TEnvelopeMeter::Halve()
{
    QList<TSums> joined((m_bins.size() + 1) / 2);
    for (qsizetype b = 0; b < m_bins.size(); ++b) {
        TSums &into = joined[b / 2];
        into.Peak = std::max(into.Peak, m_bins[b].Peak);
        into.Squares += m_bins[b].Squares;
        into.Samples += m_bins[b].Samples;
    }
    m_bins = joined;
    m_binFrames *= 2;
}

TLevelEnvelope TEnvelopeMeter::Result() const
{
    TLevelEnvelope envelope;
    if (m_rate == 0)
        return envelope;
    envelope.BinSeconds = double(m_binFrames) / m_rate;
    envelope.Bins.reserve(m_bins.size());
    for (const TSums &sums : m_bins) {
        const double rms = sums.Samples > 0 ? std::sqrt(sums.Squares / double(sums.Samples)) : 0.0;
        envelope.Bins.append({decibels(sums.Peak), decibels(rms)});
    }
    return envelope;
}
