// SPDX-License-Identifier: MIT
#pragma once

#include "Actions.h"
#include "EventActions.h"
#include "ScanConsole.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <csignal>
#include <map>
#include <optional>

// The watchdog's programs on a scan of recordings: each event's programs start right after its
// line is written, in the order of the lines, with the same limits as while listening. The
// recordings are scanned one at a time so that this order is the order of the events.
class TRecordingActions
{
public:
    // `actions`: the programs by event ("detection", "missing", "extra", "silence").
    TRecordingActions(const QHash<QString, QList<QStringList>> &actions,
                      const TActionSettings &settings, bool json, TConsole &console);
    ~TRecordingActions(); // waits for what still runs, as Finish() does
    TRecordingActions(const TRecordingActions &) = delete;
    TRecordingActions &operator=(const TRecordingActions &) = delete;

    // Whether a detection of `sample` at `position` in `recording` repeats, for --lockout, one
    // that ran its programs. The times compared are the wall clock's when the recording's
    // `start` is known, and then one lock-out spans the recordings; else each recording has its
    // own, by position.
    bool IsRepeat(int recording, double position, std::optional<double> start,
                  const QString &sample);

    // Whether the detection at `position` in `recording` was a repeat.
    bool WasRepeat(int recording, double position) const;

    // Starts the programs of `event`, whose line has been written.
    void Run(const TActionEvent &event);

    // Now and then while scanning: starts what waits, ends what ran too long, reports the ends.
    void Poll();

    // Waits for every program and reports the ends; after a stop signal, ends them instead
    // (SIGTERM, and SIGKILL after the grace time).
    void Finish();

    // SIGINT or SIGTERM, caught while the programs may run: the scan is to stop, the programs
    // to be ended, and then the signal to end dsfscan as it would have (StopByTheSignal()).
    int StopSignal() const;
    [[noreturn]] void StopByTheSignal();

private:
    void report(const QList<TActionOutcome> &ended);

    QHash<QString, QList<QStringList>> m_actions;
    TActionSettings m_settings;
    bool m_json;
    TConsole &m_console;
    TActionRunner m_runner;
    std::map<int, TActionLockout> m_lockouts; // by recording, or -1 for all of them
    struct sigaction m_previous[2];           // SIGINT's and SIGTERM's before
    QSet<QPair<int, qint64>> m_repeats;       // recording and position in milliseconds
};
