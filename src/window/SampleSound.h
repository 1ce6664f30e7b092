// SPDX-License-Identifier: MIT
#pragma once

#include "ScriptState.h"
#include "TestSignal.h"

#include <QByteArray>

// The sound of one sample, exactly as the test signal has it: its pulses and pauses, 16-bit
// little-endian stereo frames at the settings' rate, without the silence around it.
QByteArray SampleSoundPcm(const TScriptState &state, int slot, const TTestSignalSettings &settings);

// The data of a PCM WAV file: the bytes of its "data" chunk, empty when there is none.
QByteArray WavData(const QByteArray &wav);
