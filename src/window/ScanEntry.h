// SPDX-License-Identifier: MIT
#pragma once

#include "ScanResults.h"

#include <QString>

// What the window asks of the scan, which lives in a module of its own (dsf-generator-scan.so,
// opened when a recording is first checked): the check of one recording as dsfscan scans it,
// its result in `check`. The module brings libsndfile with its codecs and FFTW, which the
// window's start does without.
using TCheckRecordingEntry = void (*)(const TDetectorSetup &setup, const QString &fileName,
                                      const TCheckCallbacks &callbacks, TRecordingCheck *check);
inline constexpr char CheckRecordingSymbol[] = "DsfCheckRecording";
