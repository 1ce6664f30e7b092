// SPDX-License-Identifier: MIT
#include "LevelEnvelope.h"

#include "ScriptState.h"

#include <algorithm>
#include <cmath>

namespace {

float decibels(double amplitude)
{
    // Zero, negative and very small amplitudes all map to EnvelopeSilenceDbfs, so the logarithm
    // never sees zero.
    return amplitude > 0.0 ? float(std::max(EnvelopeSilenceDbfs, 20.0 * std::log10(amplitude)))
                           : float(EnvelopeSilenceDbfs);
}

} // namespace

// At least two bins are kept, so Halve always has a pair to join.
TEnvelopeMeter::TEnvelopeMeter(int maxBins) : m_maxBins(std::max(2, maxBins)) {}

void TEnvelopeMeter::Start(int sampleRate)
{
    m_rate = std::max(1, sampleRate);
    // One detector step: the finest the picture ever shows.
    m_binFrames = std::max<std::int64_t>(1, std::llround(double(m_rate) * DetectorStepMs / 1000.0));
    // Start clears all earlier bins. Until it is first called, m_rate stays 0 and both Feed and
    // Result do nothing.
    m_frames = 0;
    m_bins.clear();
}

void TEnvelopeMeter::Feed(const float *interleaved, std::int64_t frames, int channels)
{
    feed(interleaved, frames, channels);
}

void TEnvelopeMeter::Feed(const std::int16_t *interleaved, std::int64_t frames, int channels)
{
    feed(interleaved, frames, channels);
}

namespace {

struct TBlockSums {
    double Peak = 0.0; // full scale 1.0
    double Squares = 0.0;
};

// Integers sum exactly and in any order, so the compiler keeps many sums at once: the metering
// costs little beside the detector.
TBlockSums blockSums(const std::int16_t *samples, std::int64_t count)
{
    int peak = 0;
    std::int64_t squares = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        const int value = samples[i];
        // Working in int lets -32768 become 32768 without overflow. Each square fits in an int,
        // and the sum is kept in 64 bits.
        peak = std::max(peak, value < 0 ? -value : value);
        squares += value * value;
    }
    constexpr double Scale = 1.0 / 32768.0;
    return {peak * Scale, double(squares) * Scale * Scale};
}

// Floats in four independent sums, which the processor runs side by side.
TBlockSums blockSums(const float *samples, std::int64_t count)
{
    float peaks[4] = {};
    double squares[4] = {};
    std::int64_t i = 0;
    for (; i + 4 <= count; i += 4) {
        for (int lane = 0; lane < 4; ++lane) {
            const float value = samples[i + lane];
            peaks[lane] = std::max(peaks[lane], std::abs(value));
            squares[lane] += double(value) * value;
        }
    }
    // Samples left over after the groups of four go to lane 0.
    for (; i < count; ++i) {
        peaks[0] = std::max(peaks[0], std::abs(samples[i]));
        squares[0] += double(samples[i]) * samples[i];
    }
    return {double(std::max(std::max(peaks[0], peaks[1]), std::max(peaks[2], peaks[3]))),
            squares[0] + squares[1] + squares[2] + squares[3]};
}

} // namespace

template <typename TSample>
void TEnvelopeMeter::feed(const TSample *interleaved, std::int64_t frames, int channels)
{
    if (m_rate == 0 || channels < 1)
        return;
    std::int64_t done = 0;
    while (done < frames) {
        // The bin follows from the total frames fed so far. While it would pass m_maxBins, halving
        // doubles the bin width and so halves the index. With 4 bins of 100 frames and 400 frames
        // fed, bin 4 becomes bin 2 of 200 frames.
        std::int64_t bin = m_frames / m_binFrames;
        while (bin >= m_maxBins) {
            Halve();
            bin = m_frames / m_binFrames;
        }
        if (m_bins.size() <= bin)
            m_bins.resize(bin + 1);
        // The frames up to the end of this bin, summed in one go.
        const std::int64_t take = std::min(frames - done, (bin + 1) * m_binFrames - m_frames);
        // All channels' samples are pooled, so peak and mean square cover every channel together.
        const TBlockSums block = blockSums(interleaved + done * channels, take * channels);
        TSums &sums = m_bins[bin];
        sums.Peak = std::max(sums.Peak, block.Peak);
        sums.Squares += block.Squares;
        sums.Samples += take * channels;
        done += take;
        m_frames += take;
    }
}

void TEnvelopeMeter::Halve()
{
    // Pairs of bins are joined into one, and an odd last bin is carried over on its own.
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
        // The root mean square runs over every sample of every channel in the bin; an empty bin
        // reads as silence.
        const double rms = sums.Samples > 0 ? std::sqrt(sums.Squares / double(sums.Samples)) : 0.0;
        envelope.Bins.append({decibels(sums.Peak), decibels(rms)});
    }
    return envelope;
}
