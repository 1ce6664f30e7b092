// SPDX-License-Identifier: MIT
// The window's sound output, a module of its own: Qt Multimedia and, through it, the sound
// server's client library and a dozen more libraries load when a sample is first played, not
// when the window starts (see SamplePlayer.cpp, which opens it).
#include "SoundOutput.h"
#include "WindowMessages.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace {

constexpr qint64 BufferUs = 2000000;

QString audioErrorText(QAudio::Error error)
{
    switch (error) {
    case QAudio::NoError:
        return {};
    case QAudio::OpenError:
        return QStringLiteral("устройство не открывается");
    case QAudio::IOError:
        return QStringLiteral("ошибка ввода-вывода");
    case QAudio::UnderrunError:
        return QStringLiteral("данные не успевают");
    case QAudio::FatalError:
        return QStringLiteral("устройство недоступно");
    }
    return {};
}

// Running out of data ends in the idle state, with an underrun: the output keeps playing what
// it holds, so that is no failure.
bool hasFailed(const QAudioSink &sink)
{
    const QAudio::Error error = sink.error();
    return error != QAudio::NoError && error != QAudio::UnderrunError;
}

// Plays through the toolkit's audio output. Every play gets a sink of its own: a sink belongs to
// the sound server's connection it was made on, and after the server has gone (restarted,
// crashed) only a new one reaches the new server. A sink is never deleted from inside its own
// signals or calls: one that is done with is stopped at once and deleted once control is back
// in the event loop.
class TSinkPlayer : public QObject, public TSoundOutput
{
    Q_OBJECT
public:
    explicit TSinkPlayer(std::function<void(const QString &)> failed) : m_failed(std::move(failed))
    {
    }
    ~TSinkPlayer() override;

    std::optional<QString> Play(const QByteArray &pcm, int sampleRate) override;
    void Stop() override;
    bool IsPlaying() const override;

private:
    void SinkStateChanged(const QAudioSink *sink);

    std::function<void(const QString &)> m_failed;
    QPointer<QAudioSink> m_sink;
    QPointer<QBuffer> m_buffer;
    bool m_starting = false;
};

TSinkPlayer::~TSinkPlayer()
{
    Stop();
    // What waits for the event loop goes with the player, being its children.
}

std::optional<QString> TSinkPlayer::Play(const QByteArray &pcm, int sampleRate)
{
    Stop();
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return Msg::NoSoundOutput();
    QAudioFormat format;
    format.setSampleRate(sampleRate);
    format.setChannelCount(2);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format))
        return Msg::NoSoundOutput();

    auto *buffer = new QBuffer(this);
    buffer->setData(pcm);
    buffer->open(QIODevice::ReadOnly);
    auto *sink = new QAudioSink(device, format, this);
    m_buffer = buffer;
    m_sink = sink;
    // The output holds up to this much ahead, so that a busy machine does not leave gaps in a
    // sample, which would make it another one.
    sink->setBufferSize(
        static_cast<qsizetype>(std::min<qint64>(pcm.size(), format.bytesForDuration(BufferUs))));
    connect(sink, &QAudioSink::stateChanged, this, [this, sink] { SinkStateChanged(sink); });
    // A server that is gone shows while starting, as an error or as a state change raised
    // from inside start(); either way the sink is still there to ask, as nothing deletes it
    // before the event loop runs again.
    m_starting = true;
    sink->start(buffer);
    m_starting = false;
    if (m_sink == sink && !hasFailed(*sink))
        return std::nullopt;
    const QString reason = audioErrorText(sink->error());
    if (m_sink == sink)
        Stop();
    return Msg::SoundOutputFailed(reason.isEmpty() ? audioErrorText(QAudio::FatalError) : reason);
}

void TSinkPlayer::SinkStateChanged(const QAudioSink *sink)
{
    // A sink already replaced or stopped may still report its end.
    if (sink != m_sink || m_starting)
        return;
    if (sink->state() != QAudio::StoppedState || !hasFailed(*sink))
        return;
    const QString failure = Msg::SoundOutputFailed(audioErrorText(sink->error()));
    Stop();
    // Told once the toolkit is done with the failure: a server that went away is reported from
    // inside its own teardown, and a message box's event loop must not run in there.
    QTimer::singleShot(0, this, [this, failure] {
        if (m_failed)
            m_failed(failure);
    });
}

void TSinkPlayer::Stop()
{
    QAudioSink *sink = m_sink;
    QBuffer *buffer = m_buffer;
    m_sink = nullptr;
    m_buffer = nullptr;
    if (sink) {
        sink->disconnect(this);
        sink->stop();
        sink->deleteLater();
    }
    if (buffer) {
        buffer->close();
        buffer->deleteLater();
    }
}

bool TSinkPlayer::IsPlaying() const
{
    return m_sink != nullptr;
}

} // namespace

extern "C" Q_DECL_EXPORT TSoundOutput *
DsfMakeSoundOutput(const std::function<void(const QString &)> *failed)
{
    return new TSinkPlayer(*failed);
}

#include "SoundModule.moc"
