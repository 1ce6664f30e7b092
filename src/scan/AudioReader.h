// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// Reads a recording in any format the audio library knows (WAV, FLAC, Ogg Vorbis and Opus,
// MP3, AIFF, ...) as float samples, full scale 1.0, frame by frame. Files, pipes and standard
// input alike: a stream is read as it comes, with the same memory however long it is.
class TAudioReader
{
public:
    TAudioReader();
    ~TAudioReader();
    TAudioReader(const TAudioReader &) = delete;
    TAudioReader &operator=(const TAudioReader &) = delete;

    // "-" is the descriptor `standardInput`, which stays open. On failure returns false and
    // Error() gives the reason. `stop` is asked now and then while a pipe or FIFO keeps the
    // reader waiting for bytes: true ends the wait as the stream's end would.
    bool Open(const QString &fileName, int standardInput = 0, std::function<bool()> stop = {});

    int SampleRate() const;
    int Channels() const;

    // The length in frames, when the file tells it (a stream of MP3 or Ogg does not).
    std::optional<std::int64_t> Frames() const;

    // Up to `frames` interleaved frames into `interleaved` (room for frames * Channels()).
    // Returns the frames read, 0 at the end, -1 when reading failed (Error() gives the reason).
    std::int64_t Read(float *interleaved, std::int64_t frames);

    // Whether the samples are 16-bit integers, which Read() of std::int16_t gives exactly, full
    // scale 32768: the library's own conversion of them to float takes three times as long as
    // reading them (most recordings are such files), while the detector converts them as it
    // takes them apart.
    bool HoldsShortSamples() const;
    std::int64_t Read(std::int16_t *interleaved, std::int64_t frames);

    QString Error() const;

    // After a failed Open of a WAV file: the sample rate its header gives, which may be one
    // the audio library refuses without saying so (0, 4294967295).
    std::optional<std::int64_t> DeclaredRate() const;

    // The frames a WAV file's header promises, when it tells them. The audio library reads a
    // file cut short to its end without a word, as if it were complete: Frames() then tells
    // what is there, this what should have been.
    std::optional<std::int64_t> PromisedFrames() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> m_impl;
};
