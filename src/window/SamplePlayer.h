// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QAudioSink;
class QBuffer;

// Plays one piece of 16-bit stereo sound on the default output, through the toolkit's audio
// output. Playing again replaces what is playing.
//
// Every play gets a sink of its own: a sink belongs to the sound server's connection it was
// made on, and after the server has gone (restarted, crashed) only a new one reaches the new
// server. A sink is never deleted from inside its own signals or calls: one that is done with
// is stopped at once and deleted once control is back in the event loop.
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
    void SinkStateChanged(const QAudioSink *sink);

    std::function<void(const QString &)> m_failed;
    QPointer<QAudioSink> m_sink;
    QPointer<QBuffer> m_buffer;
    bool m_starting = false;
};
