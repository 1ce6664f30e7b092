// SPDX-License-Identifier: MIT
#pragma once

#include "Actions.h"
#include "CuePlan.h"
#include "Detector.h"
#include "ListenAnalysis.h"
#include "ScanConsole.h"
#include "SilenceWatch.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The script and the plan read again (SIGHUP), or why they could not be.
struct TListenReload {
    std::optional<TDetectorSetup> Setup; // none: the old ones stay
    std::optional<TCuePlan> Plan;
    QByteArray ScriptSha256;
    QString Error;
};

// What dsfscan's command line hands to the listener.
struct TListenSettings {
    bool ListSources = false; // print the server's sources and exit
    QString Source;           // empty: the server's default source
    QString Log;              // the as-run log; empty: none
    int Rate = 0;             // 0: the source's own
    bool Json = false;
    bool All = false;
    bool Status = false;                  // the status line on standard error
    std::optional<TSilenceWatch> Silence; // --silence
    // --on-EVENT: the programs to run, by event ("detection", "missing", "extra", "silence").
    QHash<QString, QList<QStringList>> Actions;
    TActionSettings ActionSettings;
    const TCuePlan *Plan = nullptr; // --expect: the cues expected from the start on
    // For the log's start line: the script as named, its SHA-256 in hex (empty when read from
    // standard input), and the plan as named.
    QString ScriptFile;
    QByteArray ScriptSha256;
    QString PlanFile;
    // SIGHUP: reads the script and the plan again; none: SIGHUP is not caught.
    std::function<TListenReload()> Reload;
};

// The blocks asked of the server, in milliseconds: a detection waits for at most one of them
// besides what the model needs.
constexpr int ListenBlockMs = 20;

// dsfscan --listen and --list-sources: the detector on a sound server's live audio, with
// wall-clock times, the as-run log, gaps when the audio stops, and the status line. `setup` is
// null for --list-sources. Returns the exit status.
// Whatever the output's failure, the listening stops; the caller tells it (finished()).
int RunListen(const TListenSettings &settings, const TDetectorSetup *setup, TConsole &console);

// Seconds since the epoch as local time: "2026-12-16 14:03:07.412 +03:00" for the table,
// "2026-12-16T14:03:07.412+03:00" (ISO 8601) for JSON.
QString WallClockText(double epochSeconds);
QString WallClockIsoText(double epochSeconds);

// The line of a detection heard live: the table's time column is the wall-clock time; the
// JSON object has "event", "source", "time" and "time_s" (seconds since listening began).
// The object alone is what an action is told of the detection.
QJsonObject ListenDetectionObject(const QString &source, const TDetectorSetup &setup,
                                  const TDetection &detection, double wallTime, double sinceStart);
QByteArray ListenDetectionLine(const QString &source, const TDetectorSetup &setup,
                               const TDetection &detection, bool json, double wallTime,
                               double sinceStart);

// The log's lines around a listening: "SOURCE<TAB>TIME<TAB><TAB>start<TAB>DETAIL" with the script,
// its SHA-256 and the plan, or stop with its reason; or JSON objects with event "start"
// (source, time, time_s 0, script, script_sha256, plan) and "stop" (source, time, time_s,
// reason). Every live line has its time as a detection has it: time and time_s.
QByteArray ListenStartLine(const TListenSettings &settings, const QString &source, bool json,
                           double time);
QByteArray ListenStopLine(const QString &source, bool json, double time, double listenStart,
                          const QString &reason);

// The line of a reload (SIGHUP), in the output and the log: "SOURCE<TAB>TIME<TAB><TAB>reload<TAB>
// DETAIL" with the script, its new SHA-256 and the plan, or why the old ones stay; or JSON with
// event "reload", source, time, time_s, script, script_sha256, plan, and error when it failed.
QByteArray ListenReloadLine(const TListenSettings &settings, const QString &source, bool json,
                            double time, double listenStart, const QByteArray &sha256,
                            const QString &error);

// The log's line of a gap that has begun: "SOURCE<TAB>START<TAB>[пропуск начался]<TAB>REASON", or
// the gap's JSON object with "end": null (its time and time_s are its start's). The gap's own line
// follows when it is over.
QByteArray ListenGapOpenLine(const QString &source, bool json, double start, double listenStart,
                             const QString &reason);

// The line of a stretch of time in which nothing could be heard, `start` to `end`.
QByteArray ListenGapLine(const QString &source, bool json, double start, double end,
                         double listenStart, const QString &reason);
