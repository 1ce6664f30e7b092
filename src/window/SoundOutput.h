// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// What the window asks of the sound output, which lives in a module of its own
// (dsf-generator-sound.so, opened by TSamplePlayer when a sample is first played): one piece
// of 16-bit stereo sound at a time on the default output.
class TSoundOutput
{
public:
    virtual ~TSoundOutput() = default;
    // Starts playing, replacing what is playing; the reason when there is no output or it
    // cannot start.
    virtual std::optional<QString> Play(const QByteArray &pcm, int sampleRate) = 0;
    virtual void Stop() = 0;
    virtual bool IsPlaying() const = 0;
};

// The module's one entry, `DsfMakeSoundOutput`: a new output, which the caller owns; `failed`
// hears of an output that fails while playing, with the reason.
using TMakeSoundOutput = TSoundOutput *(*)(const std::function<void(const QString &)> *failed);
inline constexpr char MakeSoundOutputSymbol[] = "DsfMakeSoundOutput";
