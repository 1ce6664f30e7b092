// SPDX-License-Identifier: MIT
#include "SamplePlayer.h"

#include "WindowMessages.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>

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

} // namespace

TSamplePlayer::TSamplePlayer(std::function<void(const QString &)> failed, QObject *parent)
    : QObject(parent), m_failed(std::move(failed))
{
}

TSamplePlayer::~TSamplePlayer()
{
    Stop();
}

std::optional<QString> TSamplePlayer::Play(const QByteArray &pcm, int sampleRate)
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

    m_pcm = pcm;
    m_buffer.setBuffer(&m_pcm);
    m_buffer.open(QIODevice::ReadOnly);
    m_sink = std::make_unique<QAudioSink>(device, format);
    // The output holds up to this much ahead, so that a busy machine does not leave gaps in a
    // sample, which would make it another one.
    m_sink->setBufferSize(
        static_cast<qsizetype>(std::min<qint64>(pcm.size(), format.bytesForDuration(BufferUs))));
    connect(m_sink.get(), &QAudioSink::stateChanged, this, [this] { StateChanged(); });
    m_sink->start(&m_buffer);
    if (m_sink->error() != QAudio::NoError) {
        const QString reason = audioErrorText(m_sink->error());
        Stop();
        return Msg::SoundOutputFailed(reason);
    }
    return std::nullopt;
}

void TSamplePlayer::StateChanged()
{
    if (!m_sink)
        return;
    // Running out of data ends in the idle state, with an underrun: the output keeps playing
    // what it holds, so the sink stays until it is stopped or replaced.
    const QAudio::Error error = m_sink->error();
    if (m_sink->state() == QAudio::StoppedState && error != QAudio::NoError &&
        error != QAudio::UnderrunError) {
        Stop();
        if (m_failed)
            m_failed(Msg::SoundOutputFailed(audioErrorText(error)));
    }
}

void TSamplePlayer::Stop()
{
    if (m_sink) {
        // Stopping raises a state change; the sink is gone by the time anyone could ask.
        std::unique_ptr<QAudioSink> sink = std::move(m_sink);
        sink->disconnect(this);
        sink->stop();
    }
    m_buffer.close();
}

bool TSamplePlayer::IsPlaying() const
{
    return m_sink != nullptr;
}
