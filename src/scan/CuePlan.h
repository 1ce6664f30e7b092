// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArrayView>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The plan of expected cues (dsfscan --expect): which sample should be heard when, and the
// reconciliation of what was heard against it. A plan is UTF-8 text, one cue a line:
//
//     # comment
//     Реклама 08:00:00                      every day at 08:00:00, ±30 s
//     Новости 2026-12-17 09:00:00 ±60 optional
//     Заставка 2026-12-17T09:30:00+01:00 ±5
//
// the sample's name as the script has it (spaces allowed), the time (local time of this
// machine unless the offset from UTC follows), the tolerance and the word optional. A `#`
// at the start of a line or after a blank begins a comment.

// A tolerance longer than half a day would let a daily cue's windows overlap.
constexpr int PlanMaxToleranceSeconds = 12 * 3600;
constexpr double PlanDefaultToleranceSeconds = 30.0;

struct TPlanCue {
    int Line = 0;                 // in the plan file, from 1
    QString Text;                 // the line as written, without its comment
    QString Sample;               // as the plan names it
    int SampleIndex = -1;         // into the script's samples
    std::optional<QDate> Date;    // none: every day
    int SecondOfDay = 0;          // of the wall clock
    std::optional<int> UtcOffset; // seconds east of UTC, when the plan gives it; else local time
    double Tolerance = PlanDefaultToleranceSeconds;
    bool Optional = false;
};

struct TCuePlan {
    QString File; // as messages show it
    QList<TPlanCue> Cues;
};

struct TPlanReadResult {
    std::optional<TCuePlan> Plan;
    QString Error;           // "plan.txt:3: what is wrong", or why the file could not be read
    bool Unreadable = false; // the file itself could not be read
};

// The plan in `text`, whose samples must be among `samples` (the script's, in its order).
TPlanReadResult ParsePlan(const QString &shownName, QByteArrayView text,
                          const QStringList &samples);

// The same, read from a file (by its name as FileNameFromBytes keeps it).
TPlanReadResult ReadPlanFile(const QString &fileName, const QStringList &samples);

// --- reconciliation --------------------------------------------------------------------------

// A cue expected at one moment: a daily cue once each day.
struct TExpectedCue {
    int Cue = 0; // index into TCuePlan::Cues
    int SampleIndex = -1;
    double Time = 0.0; // seconds since the epoch
    double Tolerance = 0.0;
    bool Optional = false;
};

// The expected cues whose time lies in [from, to), in time order. A daily time that a change to
// summer time skips is expected as late as the clock moved on (02:30 becomes 03:30); one that the
// change back repeats is expected once.
QList<TExpectedCue> ExpectedCues(const TCuePlan &plan, double from, double to);

// How an expected cue ended, or a detection that no cue expected.
enum class TCueStatus {
    Found,   // heard within the tolerance
    Early,   // heard before the tolerance, within twice the tolerance
    Late,    // heard after the tolerance, within twice the tolerance
    Missing, // not heard by the end of the catch window (twice the tolerance after its time)
    Skipped, // an optional cue not heard
    Extra,   // a detection of a sample that no open window expected
};

// "found", "early", "late", "missing", "skipped", "extra": the event names of the output.
QString CueStatusName(TCueStatus status);

struct TCueEvent {
    TCueStatus Status = TCueStatus::Extra;
    TExpectedCue Expected;       // meaningless for Extra
    std::optional<double> Heard; // seconds since the epoch: none for Missing and Skipped
    int Detection = -1;          // the caller's number of the detection, -1 for none
    int SampleIndex = -1;
    double Offset() const { return Heard ? *Heard - Expected.Time : 0.0; }
};

// The running reconciliation. Expected cues are added as the time they cover comes within
// reach; detections and the passing time are given in time order. Every expected cue ends as
// exactly one event, every detection of a sample as exactly one: the first detection in a
// cue's catch window decides it (the nearest cue, when windows overlap, preferring one whose
// tolerance holds it).
class TCueWatch
{
public:
    void Expect(const QList<TExpectedCue> &cues);

    // A detection of `sampleIndex` heard at `time`: the cues whose windows closed before it,
    // then its own event.
    QList<TCueEvent> Heard(int sampleIndex, double time, int detection);

    // The time is `now`: the cues whose catch windows closed by then end as missing (skipped).
    QList<TCueEvent> Advance(double now);

    // The cues still open: their windows have not closed.
    qsizetype Open() const { return m_open.size(); }

    // When the next open window closes, if any.
    std::optional<double> NextClose() const;

private:
    QList<TExpectedCue> m_open; // in time order
};

// --- recordings with known starts ------------------------------------------------------------

struct THeardCue {
    int SampleIndex = -1;
    double Position = 0.0; // seconds into the recording
};

struct TRecordingCues {
    double Start = 0.0;   // the wall-clock time of its first sample
    double Seconds = 0.0; // its length as read
    QList<THeardCue> Heard;
};

// An event with where it happened: the recording that heard it (or, for a cue not heard, the
// one whose audio covers its time) and the position in it; -1 when no recording covers it.
struct TPlacedCueEvent {
    TCueEvent Event;
    int Recording = -1;
    double Position = 0.0;
    // The event's moment: when heard, else when expected.
    double Time() const { return Event.Heard.value_or(Event.Expected.Time); }
};

// A day of recordings reconciled at once: the cues expected while some recording ran end as
// one event each, every detection as one; in the order of their moments.
QList<TPlacedCueEvent> ReconcileRecordings(const TCuePlan &plan,
                                           const QList<TRecordingCues> &recordings);
