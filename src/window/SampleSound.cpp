// SPDX-License-Identifier: MIT
#include "SampleSound.h"

#include <QtEndian>

#include <algorithm>

namespace {

constexpr int FrameBytes = 4; // two channels of 16 bits

} // namespace

QByteArray WavData(const QByteArray &wav)
{
    qsizetype at = 12; // after "RIFF", the size and "WAVE"
    while (at + 8 <= wav.size()) {
        const QByteArray id = wav.mid(at, 4);
        const quint32 size = qFromLittleEndian<quint32>(wav.constData() + at + 4);
        at += 8;
        if (id == "data")
            return wav.mid(at, std::min<qsizetype>(size, wav.size() - at));
        at += size + (size & 1);
    }
    return {};
}

QByteArray SampleSoundPcm(const TScriptState &state, int slot, const TTestSignalSettings &settings)
{
    if (slot < 0 || slot >= SlotCount)
        return {};
    // The test signal of a script that holds this one sample: its lead silence, the sample and
    // the tail.
    TScriptState alone = state;
    for (int s = 0; s < SlotCount; ++s) {
        if (s != slot)
            alone.Samples[s] = {};
    }
    if (alone.Samples[slot].Name.isEmpty() || alone.Samples[slot].Command.isEmpty())
        return {};
    const QByteArray data = WavData(TestSignalWavBytes(alone, settings));
    const qsizetype lead = TestSignalFrames(TestSignalLeadMs, settings.SampleRate) * FrameBytes;
    const qsizetype tail = TestSignalFrames(TestSignalTailMs, settings.SampleRate) * FrameBytes;
    if (data.size() < lead + tail)
        return {};
    return data.mid(lead, data.size() - lead - tail);
}
