// SPDX-License-Identifier: MIT
#pragma once

// What a scan of a recording is asked and reports, apart from the scan itself
// (RecordingScan.h): the window and the picture use them without the audio and FFT libraries.

#include "DetectorSetup.h"
#include "LevelEnvelope.h"
#include "Timeline.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// The sample rates the detector scans: enough for the high tones, short of absurd steps.
constexpr int ScanMinRate = 4000;
constexpr int ScanMaxRate = 768000;

struct TScanPosition {
    std::int64_t Frames = 0;           // read so far
    std::optional<std::int64_t> Total; // when the recording tells its length
    int SampleRate = 0;
};

struct TScanCallbacks {
    std::function<void(const TDetection &)> Found;       // each detection, in order
    std::function<void(const TScanPosition &)> Progress; // now and then while reading
    std::function<bool()> Stop; // asked now and then: true ends the scan early, no error
    TStepObserver StepReading;  // what every signal read in every step
    TStepTracer StepTrace;      // the same with the whole reading and what was made of it
    // At the end of a recording whose header promised more frames than it held (a file cut
    // short): how many were read and how many promised.
    std::function<void(const TScanPosition &read, std::int64_t promised)> Incomplete;
    // Each block read, after the detections it completed, in parts of a hundredth of a second:
    // where the part starts and ends in the recording, in seconds, and the peak of each analysed
    // signal in it, in dBFS.
    std::function<void(double start, double end, const QList<double> &peaksDbfs)> BlockPeaks;
    // Given: meters the programme's level as the recording is read, for the picture.
    TEnvelopeMeter *Meter = nullptr;
};

// What the detector heard in a recording.
struct TRecordingCheck {
    QList<TDetection> Detections;
    TTimeline Timeline;
    std::optional<QString> Error; // why the recording could not be read or scanned
};

struct TCheckCallbacks {
    std::function<void(double done)> Progress; // 0 to 1, now and then; not when unknown
    std::function<bool()> Stop;                // true ends the check early
};
