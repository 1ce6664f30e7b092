// SPDX-License-Identifier: MIT
#include "RecordingActions.h"

#include "CueOutput.h"
#include "ListenAnalysis.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

qint64 positionKey(double position)
{
    return std::llround(position * 1000.0);
}

} // namespace

TRecordingActions::TRecordingActions(const QHash<QString, QList<QStringList>> &actions,
                                     const TActionSettings &settings, bool json, TConsole &console)
    : m_actions(actions), m_settings(settings), m_json(json), m_console(console), m_runner(settings)
{
}

TRecordingActions::~TRecordingActions()
{
    Finish();
}

bool TRecordingActions::IsRepeat(int recording, double position, std::optional<double> start,
                                 const QString &sample)
{
    const int key = start ? -1 : recording;
    auto lockout = m_lockouts.find(key);
    if (lockout == m_lockouts.end())
        lockout = m_lockouts.emplace(key, TActionLockout(m_settings.LockoutSeconds)).first;
    const bool repeat = lockout->second.IsRepeat(sample, start.value_or(0.0) + position);
    if (repeat)
        m_repeats.insert({recording, positionKey(position)});
    return repeat;
}

bool TRecordingActions::WasRepeat(int recording, double position) const
{
    return m_repeats.contains({recording, positionKey(position)});
}

void TRecordingActions::Run(const QString &event, const QByteArray &json, const QString &sample,
                            const QString &source)
{
    const QList<QStringList> commands = m_actions.value(event);
    if (commands.isEmpty())
        return;
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    for (const QStringList &command : commands) {
        TActionRequest request;
        request.Command = command;
        request.Environment = ActionEnvironment(object);
        request.Input = json;
        request.Label = event;
        request.Sample = sample;
        request.Source = source;
        m_runner.Start(request);
    }
    report(m_runner.Poll());
}

void TRecordingActions::Poll()
{
    report(m_runner.Poll());
}

void TRecordingActions::Finish()
{
    report(m_runner.WaitAll());
}

void TRecordingActions::report(const QList<TActionOutcome> &ended)
{
    for (const TActionOutcome &outcome : ended)
        m_console.Err(
            QString::fromUtf8(ActionEventLine(outcome, m_json, WallClockSeconds())).chopped(1));
}
