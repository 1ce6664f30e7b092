// SPDX-License-Identifier: MIT
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QAudioSink;

// Plays one piece of 16-bit stereo sound on the default output, through the toolkit's audio
// output. Playing again replaces what is playing.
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
    void StateChanged();

    std::function<void(const QString &)> m_failed;
    std::unique_ptr<QAudioSink> m_sink;
    QByteArray m_pcm;
    QBuffer m_buffer;
};
