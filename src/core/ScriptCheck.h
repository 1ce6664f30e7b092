// SPDX-License-Identifier: MIT
#pragma once

#include "Preparation.h"
#include "ScriptState.h"

#include <QStringList>

// Findings about a prepared script that the detector would likely stumble over, one a line,
// in Russian. The script is still valid; the user decides.

// A tone window must be at least +-1.5% of its frequency wide: the deviation that DTMF
// receivers are commonly required to accept.
constexpr int CheckTolerancePerMille = 15;

// The shortest tone and gap that DTMF receivers are commonly required to detect.
constexpr int CheckMinLengthMs = 40;

// Looks at the tones of the keys marked used (the ones the script lists windows for), the
// spread and the two lengths in milliseconds as the user gave them. In this order:
// - every used tone whose window, centre +- spread, is narrower than +-1.5% of its frequency,
//   low tones first, each group from low to high;
// - every pair of neighbouring tones of one group, both used, whose windows overlap: the upper
//   bound of the lower tone is at or above the lower bound of the upper tone (the detector's
//   bounds are inclusive, so a shared bound already belongs to both);
// - a pulse, then a pause, shorter than 40 ms.
QStringList CheckScript(const TScriptState &state, int pulseMs, int pauseMs);

// What a row the user filled in gets in the file that the user might not expect.
enum class TRowProblem {
    NoName,      // a command without a name: the row is dropped
    NoCommand,   // a name without a command (none typed, or none left after cleaning): dropped
    SameCommand, // the command of an earlier sample: the detector answers that one first
    SameName,    // the name of an earlier sample: the log cannot tell the two apart
};

struct TRowFinding {
    int Row = 0; // grid row, 1 to 10
    TRowProblem Problem = TRowProblem::NoName;
    int Earlier = 0; // for the duplicates: the grid row that has it first

    friend bool operator==(const TRowFinding &, const TRowFinding &) = default;
};

// The rows in grid order, each with its first problem; rows left empty say nothing. Names and
// commands are compared as preparation leaves them (trimmed, cleaned, cut to 64 characters).
QList<TRowFinding> FindRowProblems(const TGridRows &rows);

// "строка 2: нет названия — образец не будет записан".
QString RowFindingText(const TRowFinding &finding);

// FindRowProblems as texts.
QStringList CheckRows(const TGridRows &rows);

// Every sample of the prepared script whose name or command the 64-character limits cut, in
// grid order, the name before the command: which grid row, how long the text was and what the
// file keeps. `rows` are the texts the state was prepared from.
QStringList CheckCuts(const TGridRows &rows, const TScriptState &state);
