// SPDX-License-Identifier: MIT
#pragma once

#include "ScanResults.h"

#include <QString>

#include <optional>

// The scan of a recording: it reads the file with the audio library and runs the detector,
// which needs the FFT library. The window opens it as a module (dsf-generator-scan.so).

// Reads a recording ("-": the descriptor `standardInput`) and runs the detector over it, block
// by block. Returns the reason when it cannot be read or scanned; detections found before a
// read error have been reported all the same.
std::optional<QString> ScanRecording(const TDetectorSetup &setup, const QString &fileName,
                                     const TScanCallbacks &callbacks, int standardInput = 0);

// Scans a recording with the setup, as dsfscan does, and records the timeline on the way.
TRecordingCheck CheckRecording(const TDetectorSetup &setup, const QString &fileName,
                               const TCheckCallbacks &callbacks = {});
