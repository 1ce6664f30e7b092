// SPDX-License-Identifier: MIT
#include "RecordingActions.h"

#include "CueOutput.h"
#include "ListenAnalysis.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include <unistd.h>

namespace {

// The signals caught while programs run; m_previous keeps their earlier actions at the same
// indexes.
constexpr int ScanStopSignals[2] = {SIGINT, SIGTERM};
// Written only by the handler; Finish() and StopSignal() read it outside the handler.
volatile std::sig_atomic_t g_scanStopSignal = 0;

void onScanStopSignal(int signal)
{
    // The handler only records the signal: the programs are ended later, by Finish() and
    // StopByTheSignal().
    g_scanStopSignal = signal;
}

qint64 positionKey(double position)
{
    return std::llround(position * 1000.0);
}

} // namespace

TRecordingActions::TRecordingActions(const QHash<QString, QList<QStringList>> &actions,
                                     const TActionSettings &settings, bool json, TConsole &console)
    : m_actions(actions), m_settings(settings), m_json(json), m_console(console), m_runner(settings)
{
    // The programs run in process groups of their own, out of reach of a Ctrl-C at the terminal
    // and of a signal to ours: they are ended here, not left behind.
    g_scanStopSignal = 0;
    struct sigaction action {
    };
    action.sa_handler = &onScanStopSignal;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < 2; ++i) {
        ::sigaction(ScanStopSignals[i], nullptr, &m_previous[i]);
        // A signal ignored when this starts stays ignored.
        if (m_previous[i].sa_handler != SIG_IGN) // as a background job's SIGINT is
            ::sigaction(ScanStopSignals[i], &action, nullptr);
    }
}

TRecordingActions::~TRecordingActions()
{
    // Finish() runs before the earlier actions come back, so a signal caught while waiting still
    // ends the programs.
    Finish();
    for (int i = 0; i < 2; ++i)
        ::sigaction(ScanStopSignals[i], &m_previous[i], nullptr);
}

int TRecordingActions::StopSignal() const
{
    return g_scanStopSignal;
}

void TRecordingActions::StopByTheSignal()
{
    // Read before Finish(), which leaves g_scanStopSignal as it is.
    const int signal = g_scanStopSignal;
    Finish();
    for (int i = 0; i < 2; ++i)
        ::sigaction(ScanStopSignals[i], &m_previous[i], nullptr);
    // Writes out buffered output first, since the raised signal ends the process without flushing
    // it.
    std::fflush(nullptr);
    ::raise(signal);
    ::_exit(128 + signal); // not reached: the signal's own action ends us
}

bool TRecordingActions::IsRepeat(int recording, double position, std::optional<double> start,
                                 const QString &sample)
{
    // With `start` known, key -1 gives one lock-out for all recordings, compared at start plus
    // position (start 1000, position 2.5 gives 1002.5); otherwise each recording has its own
    // lock-out, compared by position alone.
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

void TRecordingActions::Run(const TActionEvent &event)
{
    const QList<QStringList> commands = m_actions.value(event.Name);
    // An event with no programs changes nothing and does not poll.
    if (commands.isEmpty())
        return;
    for (const QStringList &command : commands)
        m_runner.Start(ActionRequest(command, event));
    // Polls straight away, so programs can start at once and ends are reported.
    report(m_runner.Poll());
}

void TRecordingActions::Poll()
{
    report(m_runner.Poll());
}

void TRecordingActions::Finish()
{
    // Waits in 5 ms steps until nothing runs or waits; a stop signal ends the wait early.
    while (g_scanStopSignal == 0 && (m_runner.Running() > 0 || m_runner.Waiting() > 0)) {
        report(m_runner.Poll());
        const timespec pause{0, 5'000'000};
        ::nanosleep(&pause, nullptr);
    }
    // After a signal, Stop() ends the programs; otherwise one last poll reports the final ends.
    report(g_scanStopSignal != 0 ? m_runner.Stop() : m_runner.Poll());
}

void TRecordingActions::report(const QList<TActionOutcome> &ended)
{
    // Each ended program gets one line on standard error, stamped with the wall clock.
    for (const TActionOutcome &outcome : ended)
        m_console.ErrLine(ActionEventLine(outcome, m_json, WallClockSeconds()));
}
