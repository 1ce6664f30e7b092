// SPDX-License-Identifier: MIT
#pragma once

#include <QList>

#include <cstdint>

// The programme's level along a recording, for the picture: per bin of time the peak and the
// RMS of the samples of every channel, so that silence, a quiet passage and a file read as
// noise look different. The memory stays the same however long the recording is.

// Digital silence: lower than any level a recording of 24 bits can hold.
constexpr double EnvelopeSilenceDbfs = -150.0;

struct TLevelBin {
    float PeakDbfs = float(EnvelopeSilenceDbfs); // of the loudest sample, a full-scale one 0 dB
    float RmsDbfs = float(EnvelopeSilenceDbfs);  // of all samples; a full-scale square wave 0 dB
};

struct TLevelEnvelope {
    double BinSeconds = 0.0; // each bin covers this long; 0: nothing metered
    QList<TLevelBin> Bins;   // from the recording's start, as far as it was read
};

// Meters the samples as the scan reads them. Bins start one detector step long; whenever
// `maxBins` are full, neighbouring bins are joined and each covers twice as long.
class TEnvelopeMeter
{
public:
    explicit TEnvelopeMeter(int maxBins = 8192);

    // A recording at `sampleRate` begins: what was metered before is dropped.
    void Start(int sampleRate);

    // `frames` frames of `channels` interleaved samples, full scale 1.0 (32768 for 16 bits).
    void Feed(const float *interleaved, std::int64_t frames, int channels);
    void Feed(const std::int16_t *interleaved, std::int64_t frames, int channels);

    TLevelEnvelope Result() const;

private:
    struct TSums {
        double Peak = 0.0; // the largest magnitude, full scale 1.0
        double Squares = 0.0;
        std::int64_t Samples = 0;
    };

    template <typename TSample>
    void feed(const TSample *interleaved, std::int64_t frames, int channels);
    void Halve();

    int m_maxBins;
    int m_rate = 0;
    std::int64_t m_binFrames = 1;
    std::int64_t m_frames = 0; // fed since Start
    QList<TSums> m_bins;
};
