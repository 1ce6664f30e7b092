// SPDX-License-Identifier: MIT
#pragma once

#include "Preparation.h"
#include "ScriptReader.h"
#include "ScriptState.h"

#include <QList>
#include <QString>

#include <optional>

// A script read back as what a person enters: grid rows, phase, spread, pulse and pause. For
// every file the programs write, preparing these entries and writing them gives the file's
// bytes again.

// The settings a departure from what the programs write concerns; a caller that takes that
// setting from elsewhere (a command line option) is not bothered by it.
enum class TEntriesPart {
    Rows,
    Phase,
    Spread, // the spread and the key windows made with it
    Timing,
};

struct TEntriesProblem {
    TEntriesPart Part = TEntriesPart::Rows;
    int Line = 0; // 1-based line of the file; 0 when it concerns the whole file
    QString Reason;
};

struct TScriptEntries {
    // The grid's texts in Windows-1251, as typed: names, and commands with '*' and '#' and no
    // separators ("12*"). Samples fill the rows from the first on, in file order.
    TGridRows Rows{};
    TPhase Phase = TPhase::InPhase;
    std::int32_t Spread = SpreadDefaultHz;
    int PulseMs = LengthDefaultMs;
    int PauseMs = LengthDefaultMs;
    // What the file holds that these entries would write back with another meaning. Where a
    // value cannot be had, the entries hold the window's initial one instead.
    QList<TEntriesProblem> Problems;
    // What the entries leave out without changing what the detector reads.
    QList<TEntriesProblem> Notes;
    // Set when the key windows (or the spread) are none the programs write, as when tuned by
    // hand: the spread step whose windows lie nearest to them, which Spread then holds. Writing
    // moves the windows there; the Spread problems say which keys had others.
    std::optional<std::int32_t> NearestSpread;
};

TScriptEntries ScriptEntries(const TScriptFile &script);

struct TLengths {
    int PulseMs = 0;
    int PauseMs = 0;
};

// Pulse and pause lengths of 20 to 200 ms that preparation turns into these counts, or
// nothing. Many pairs give the same counts and the file keeps only the counts, so the pair a
// person most likely typed is taken: one the check accepts (both at least 40 ms) where there is
// one, then the roundest (tens, then fives), then the pulse nearest to relax x 23 ms and the
// pause nearest to that. Relax 2, Wait 5 reads back as 40/40.
std::optional<TLengths> LengthsForTiming(std::int32_t relax, std::int32_t wait);

// A command as the file holds it ("1,2,Z") as a person types it ("12*").
QByteArray TypedCommand(QByteArrayView command);
