// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Where a recording's first sample lies on the wall clock, for reconciling recordings with a
// plan of expected cues. Times without an offset from UTC are this machine's local time.

// "2026-12-17 08:00:00", "2026-12-17T08:00:00.250+03:00": seconds since the epoch.
std::optional<double> ParseStartTime(const QString &text);

// Whether a file-name format can tell a start: it needs the year (%Y or %y), month (%m), day
// (%d), hour (%H) and minute (%M), and knows no fields but those, %S, %z and %%. Returns why
// not, or nothing.
std::optional<QString> StartFormatError(const QString &format);

// The start that a logger's file name tells by `format`, strftime's fields: %Y (4 digits), %y
// (2, from 2000), %m, %d, %H, %M, %S (2 digits each), %z (+0300, +03:00 or Z) and %%. The
// format reads the start of the name without its folders; what follows (a part number, the
// extension) does not matter.
std::optional<double> StartFromName(const QString &format, const QString &fileName);

// Where a recording's start came from, when nobody said.
enum class TStartSource {
    Name,     // the file's name, as a logger names its files
    Modified, // the file's modification time minus the recording's length: a logger writes to
              // the end and closes the file then
};

struct TRecordingStart {
    double Start = 0.0; // seconds since the epoch
    TStartSource Source = TStartSource::Name;
};

// The names loggers commonly give their files, tried in this order by RecordingStartOf.
QStringList CommonLoggerNames();

// The start of a recording `seconds` long: from its name when one of the common logger names
// reads it, else from its modification time; nothing when neither can be had.
std::optional<TRecordingStart> RecordingStartOf(const QString &fileName, double seconds);
