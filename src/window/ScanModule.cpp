// SPDX-License-Identifier: MIT
// The window's scan of a recording, a module of its own: the audio library with its codecs and
// the FFT library load when a recording is first checked, not when the window starts (see
// MainActions.cpp, which opens it).
#include "RecordingScan.h"
#include "ScanEntry.h"

#include <type_traits>

extern "C" Q_DECL_EXPORT void DsfCheckRecording(const TDetectorSetup &setup,
                                                const QString &fileName,
                                                const TCheckCallbacks &callbacks,
                                                TRecordingCheck *check)
{
    *check = CheckRecording(setup, fileName, callbacks);
}

// The window calls it through this type: a change on either side that the other misses would
// be undefined behaviour, not an error.
static_assert(std::is_same_v<decltype(&DsfCheckRecording), TCheckRecordingEntry>);
