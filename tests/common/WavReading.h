// SPDX-License-Identifier: MIT
#pragma once

// Reads a 16-bit PCM WAV back the way a player would: chunk by chunk, little-endian, trusting
// nothing the writer meant to put there.

#include <QByteArray>
#include <QVector>

#include <cstdint>

// What ReadWav found: Problem names the first thing that stopped it, the header fields hold
// whatever the chunks read before that gave, and Left and Right are filled only once a data chunk
// is accepted.
struct TWavContents {
    QByteArray Problem; // empty when the file reads as a complete PCM WAV
    std::uint32_t RiffSize = 0;
    std::uint16_t Format = 0;
    std::uint16_t Channels = 0;
    std::uint32_t SampleRate = 0;
    std::uint32_t ByteRate = 0;
    std::uint16_t BlockAlign = 0;
    std::uint16_t BitsPerSample = 0;
    std::uint32_t DataSize = 0;
    QVector<std::int16_t> Left;
    QVector<std::int16_t> Right;
};

// Little-endian: the loop starts from the last byte, so bytes 01 02 03 04 give 0x04030201; the
// caller keeps at+3 inside the array.
inline std::uint32_t wavU32(const QByteArray &b, qsizetype at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

inline std::uint16_t wavU16(const QByteArray &b, qsizetype at)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      (static_cast<unsigned char>(b[at + 1]) << 8));
}

inline TWavContents ReadWav(const QByteArray &bytes)
{
    TWavContents wav;
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE") {
        wav.Problem = "no RIFF/WAVE header";
        return wav;
    }
    wav.RiffSize = wavU32(bytes, 4);
    // RiffSize counts everything after its own 8-byte id and size, so a 44-byte file must say 36.
    if (wav.RiffSize + 8 != static_cast<std::uint64_t>(bytes.size())) {
        wav.Problem = "RIFF size does not match the file";
        return wav;
    }
    bool haveFormat = false;
    qsizetype at = 12;
    // Each chunk is an 8-byte header (id, size) and its body; once fewer than 8 bytes remain the
    // loop ends with "no data chunk".
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const std::uint32_t size = wavU32(bytes, at + 4);
        const qsizetype body = at + 8;
        if (body + static_cast<qsizetype>(size) > bytes.size()) {
            wav.Problem = "chunk " + id + " runs past the end";
            return wav;
        }
        if (id == "fmt ") {
            // The fields read below take offsets 0 to 15 of the body.
            if (size < 16) {
                wav.Problem = "short fmt chunk";
                return wav;
            }
            wav.Format = wavU16(bytes, body);
            wav.Channels = wavU16(bytes, body + 2);
            wav.SampleRate = wavU32(bytes, body + 4);
            wav.ByteRate = wavU32(bytes, body + 8);
            wav.BlockAlign = wavU16(bytes, body + 12);
            wav.BitsPerSample = wavU16(bytes, body + 14);
            haveFormat = true;
        } else if (id == "data") {
            if (!haveFormat || wav.Channels != 2 || wav.BitsPerSample != 16) {
                wav.Problem = "data before a stereo 16-bit fmt chunk";
                return wav;
            }
            wav.DataSize = size;
            // Two channels of two bytes per frame; leftover bytes are dropped, so size 10 gives 2
            // frames. Format and BlockAlign are not checked here.
            const qsizetype frames = size / 4;
            wav.Left.resize(frames);
            wav.Right.resize(frames);
            for (qsizetype f = 0; f < frames; ++f) {
                wav.Left[f] = static_cast<std::int16_t>(wavU16(bytes, body + 4 * f));
                wav.Right[f] = static_cast<std::int16_t>(wavU16(bytes, body + 4 * f + 2));
            }
            return wav;
        }
        // An odd-sized body is followed by one pad byte: a 5-byte chunk at 12 puts the next one at
        // 12+8+5+1 = 26.
        at = body + size + (size & 1);
    }
    wav.Problem = "no data chunk";
    return wav;
}
