// SPDX-License-Identifier: MIT
#include "SamplePlayer.h"

#include "SoundOutput.h"
#include "WindowMessages.h"
#include "WindowModules.h"

namespace {

// The module opened once and never closed: its classes' code must outlive every object it made.
TMakeSoundOutput soundModuleEntry(QString &error)
{
    static TMakeSoundOutput entry = nullptr;
    if (!entry)
        entry = reinterpret_cast<TMakeSoundOutput>(
            WindowModuleEntry(QString::fromUtf8(DSF_SOUND_MODULE), MakeSoundOutputSymbol, error));
    return entry;
}

} // namespace

TSamplePlayer::TSamplePlayer(std::function<void(const QString &)> failed, QObject *parent)
    : QObject(parent), m_failed(std::move(failed))
{
}

TSamplePlayer::~TSamplePlayer() = default;

std::optional<QString> TSamplePlayer::Play(const QByteArray &pcm, int sampleRate)
{
    if (!m_output) {
        QString error;
        const TMakeSoundOutput make = soundModuleEntry(error);
        if (!make)
            return Msg::SoundOutputFailed(error);
        m_output.reset(make(&m_failed));
    }
    return m_output->Play(pcm, sampleRate);
}

void TSamplePlayer::Stop()
{
    if (m_output)
        m_output->Stop();
}

bool TSamplePlayer::IsPlaying() const
{
    return m_output && m_output->IsPlaying();
}
