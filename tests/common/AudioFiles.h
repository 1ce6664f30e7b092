// SPDX-License-Identifier: MIT
#pragma once

// Recordings in any format the audio library writes, for the programs to read back.

#include <QFile>
#include <QString>

#include <sndfile.h>

#include <vector>

// Samples holds Channels values per frame; ReadAudio leaves Rate and Channels at 0 and Samples
// empty when the file cannot be opened.
struct TAudioData {
    int Rate = 0;
    int Channels = 0;
    std::vector<float> Samples; // interleaved
};

// `format` as the library names it, e.g. SF_FORMAT_FLAC | SF_FORMAT_PCM_16.
inline bool WriteAudio(const QString &path, int format, const TAudioData &audio)
{
    SF_INFO info{};
    info.samplerate = audio.Rate;
    info.channels = audio.Channels;
    info.format = format;
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return false;
    // Only whole frames are written: 9 samples in 2 channels give 4 frames, and the last sample is
    // dropped.
    const sf_count_t frames = sf_count_t(audio.Samples.size()) / audio.Channels;
    const bool written = sf_writef_float(file, audio.Samples.data(), frames) == frames;
    // The file is closed even after a short write, and the result is true only if both the write
    // and the close succeeded.
    return sf_close(file) == 0 && written;
}

inline TAudioData ReadAudio(const QString &path)
{
    TAudioData audio;
    SF_INFO info{};
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file)
        return audio;
    audio.Rate = info.samplerate;
    audio.Channels = info.channels;
    std::vector<float> block(4096 * static_cast<std::size_t>(info.channels));
    // Each read returns whole frames, so only n times Channels values are appended: 5000 frames
    // arrive as 4096, then 904.
    for (sf_count_t n; (n = sf_readf_float(file, block.data(), 4096)) > 0;)
        audio.Samples.insert(audio.Samples.end(), block.begin(), block.begin() + n * info.channels);
    sf_close(file);
    return audio;
}
