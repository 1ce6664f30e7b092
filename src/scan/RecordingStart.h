// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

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
