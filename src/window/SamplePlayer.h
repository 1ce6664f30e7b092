// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class TSoundOutput;

// Plays one piece of 16-bit stereo sound on the default output. Playing again replaces what is
// playing.
//
// The output itself is the sound module (SoundOutput.h), opened when a sample is first played:
// the window starts without Qt Multimedia and the sound server's libraries, which only a user
// who listens needs. A module that cannot be opened is told as the reason playing failed.
class TSamplePlayer : public QObject
{
    Q_OBJECT
public:
    // `failed` hears of an output that fails while playing, with the reason.
    explicit TSamplePlayer(std::function<void(const QString &)> failed, QObject *parent = nullptr);
    ~TSamplePlayer() override;

    // Starts playing; the reason when there is no output or it cannot start.
    std::optional<QString> Play(const QByteArray &pcm, int sampleRate);
    void Stop();
    bool IsPlaying() const;

private:
    std::function<void(const QString &)> m_failed;
    std::unique_ptr<TSoundOutput> m_output;
};
