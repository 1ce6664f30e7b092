// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <deque>
#include <optional>

// Programs run on the watchdog's events (--on-detection and its kin): no shell, an argument
// list; the event's fields in the environment, its JSON line on standard input, and nothing
// else open. Whoever listens never waits for them: they are started and watched by polling.

struct TActionSettings {
    int MaxRunning = 4;           // at most this many at once; the rest wait their turn
    double TimeoutSeconds = 30.0; // then SIGTERM, and SIGKILL KillGraceSeconds later
    double LockoutSeconds = 0.0;  // a repeat of the same sample within this runs nothing
};

constexpr int ActionDefaultMaxRunning = 4;
constexpr double ActionDefaultTimeoutSeconds = 30.0;
constexpr double ActionKillGraceSeconds = 5.0;

// One run of a program for one event.
struct TActionRequest {
    QStringList Command; // the program (looked up in PATH) and its arguments
    QList<QPair<QByteArray, QString>> Environment; // DSF_... and their values, added to ours
    QByteArray Input;                              // the event's JSON line
    QString Label;                                 // the event it runs for: "detection" ...
    QString Sample;                                // the event's sample, if any
    QString Source;                                // where the event happened
};

// How a run ended.
struct TActionOutcome {
    QString Label;
    QString Sample;
    QString Source;
    QString Program;
    bool Started = false;
    QString NotStartedReason;      // the system's reason when it could not start
    std::optional<int> ExitStatus; // when it exited
    std::optional<int> Signal;     // when a signal ended it
    bool TimedOut = false;         // ended by us after the time limit (or at our own stop)
    QString FirstErrorLine;        // the first line of its standard error, if any
    double QueuedSeconds = 0.0;    // from Start() to the program's start
    // What the shells make of it: the exit status, 128 + signal, 126 not executable,
    // 127 not found.
    int ShellStatus() const;
};

// An environment value as messages show text: control characters escaped as C writes them,
// so that a value never carries a line break or a terminal's command into the program.
QString ActionEnvironmentValue(const QString &text);

class TActionRunner
{
public:
    explicit TActionRunner(const TActionSettings &settings);
    ~TActionRunner(); // ends what still runs, as Stop() does
    TActionRunner(const TActionRunner &) = delete;
    TActionRunner &operator=(const TActionRunner &) = delete;

    // Starts the program now, or as soon as fewer than MaxRunning run. Never waits.
    void Start(const TActionRequest &request);

    // Starts what waits, reads what the programs write to standard error, ends those over their
    // time, and returns the runs that ended since the last call (or could not start).
    QList<TActionOutcome> Poll();

    // Runs and queued requests.
    int Running() const { return int(m_running.size()); }
    int Waiting() const { return int(m_waiting.size()); }

    // Waits until every run ended, polling every few milliseconds; returns them all.
    QList<TActionOutcome> WaitAll();

    // Ends every run: SIGTERM, and SIGKILL to those still running after the grace time; the
    // waiting ones are not started. Returns the runs that ended.
    QList<TActionOutcome> Stop();

private:
    using TClock = std::chrono::steady_clock;
    struct TRun {
        TActionOutcome Outcome;
        int Pid = -1;
        int ErrorPipe = -1;
        QByteArray ErrorBytes;
        bool FirstLineDone = false;
        TClock::time_point StartedAt;
        std::optional<TClock::time_point> TermSentAt;
    };
    struct TWaiting {
        TActionRequest Request;
        TClock::time_point QueuedAt;
    };
    void step(); // Poll() but keeps what ended
    void launch(const TWaiting &waiting);
    void readErrors(TRun &run);
    bool reap(TRun &run);

    TActionSettings m_settings;
    std::deque<TWaiting> m_waiting;
    std::deque<TRun> m_running;
    QList<TActionOutcome> m_ended;
};

// --lockout: whether an event of `sample` at `time` repeats one that ran its actions within
// `seconds` before. A repeat does not restart the lock-out.
class TActionLockout
{
public:
    explicit TActionLockout(double seconds) : m_seconds(seconds) {}
    bool IsRepeat(const QString &sample, double time);

private:
    double m_seconds;
    QHash<QString, double> m_lastRun;
};
