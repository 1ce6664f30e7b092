// SPDX-License-Identifier: MIT
#pragma once

#include "SafeFile.h"
#include "ScriptState.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

// The test signal of a script: what the prepared samples sound like, for playing into the
// detector. 16-bit PCM, two channels; in the script's anti-phase the right channel is the left
// negated.

constexpr int TestSignalMinRate = 8000;
constexpr int TestSignalMaxRate = 192000;
constexpr int TestSignalDefaultRate = 44100;

// Each tone's peak in dB below full scale. Two tones of -6.1 dBFS add up to at most 0.991 of
// full scale, so the sum never clips.
constexpr double TestSignalMaxLevel = -6.1;
constexpr double TestSignalMinLevel = -100.0;
constexpr double TestSignalDefaultLevel = -10.0;

constexpr int TestSignalLeadMs = 1000; // silence before every sample
constexpr int TestSignalTailMs = 1000; // silence after the last one
constexpr int TestSignalEdgeMs = 2;    // raised-cosine fade in and out, inside each pulse

struct TTestSignalSettings {
    int PulseMs = 40; // the lengths the user gave, not the step counts of the script
    int PauseMs = 40;
    int SampleRate = TestSignalDefaultRate;
    double LevelDbfs = TestSignalDefaultLevel;
};

// Frames for a length in milliseconds: ms * rate / 1000, halves rounded up. Every part of the
// signal is counted this way on its own, so the total is the sum of the parts.
std::int64_t TestSignalFrames(int ms, int sampleRate);

// Frames of the whole signal: for every slot holding a sample (name and command) the lead
// silence, one pulse per symbol and one pause between neighbouring symbols; then the tail.
std::int64_t TestSignalFrameCount(const TScriptState &state, const TTestSignalSettings &settings);

// The complete WAV file (RIFF/WAVE, "fmt " PCM, "data"; little-endian), handed to `sink` in
// blocks of a fixed size, so that a signal of any length needs the same memory. False when the
// sink failed.
bool WriteTestSignal(const TScriptState &state, const TTestSignalSettings &settings,
                     TByteSink &sink);

// The same file in memory.
QByteArray TestSignalWavBytes(const TScriptState &state, const TTestSignalSettings &settings);

// The sound of the sample in one slot (0 to 9) exactly as the test signal has it, without the
// silence around it: its pulses and the pauses between them, 16-bit little-endian stereo
// frames. Empty when the slot holds no sample with a key.
QByteArray TestSignalSamplePcm(const TScriptState &state, int slot,
                               const TTestSignalSettings &settings);

// Writes the WAV, streamed, whole or not at all: an earlier file of that name survives a
// failure.
TWriteResult WriteTestSignalFile(const TScriptState &state, const TTestSignalSettings &settings,
                                 const QString &fileName);
