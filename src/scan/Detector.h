// SPDX-License-Identifier: MIT
#pragma once

// The detector itself, which needs the FFT library (FrameAnalysis.cpp); what it is set up with
// and what it reports are in DetectorSetup.h, which the window and the picture use without it.

#include "DetectorSetup.h"

#include <QList>

#include <cstdint>
#include <memory>

// Scans one recording as a stream: feed it samples as they come and take the detections as
// they are complete. Memory stays the same however long the recording is.
class TDetector
{
public:
    TDetector(const TDetectorSetup &setup, int sampleRate);
    ~TDetector();
    TDetector(const TDetector &) = delete;
    TDetector &operator=(const TDetector &) = delete;

    // `frames` frames of `channels` interleaved samples, full scale 1.0. Channel 1 is Left,
    // channel 2 Right; a single channel is both, further channels are not analysed.
    void Feed(const float *interleaved, std::int64_t frames, int channels);
    // The same for 16-bit samples, full scale 32768: exactly what the float ones / 32768 give.
    void Feed(const std::int16_t *interleaved, std::int64_t frames, int channels);

    // The recording has ended: its last partial step is analysed and every open burst ends.
    void Finish();

    // The detections completed since the last call, in the order of their start.
    QList<TDetection> TakeDetections();

    // Steps analysed so far.
    std::int64_t Steps() const;

    // Called for every signal of every step from now on, in step order.
    void SetStepObserver(TStepObserver observer);

    // Called for every signal of every step from now on, in step order, with the whole reading.
    void SetStepTracer(TStepTracer tracer);

private:
    struct TImpl;
    std::unique_ptr<TImpl> m_impl;
};
