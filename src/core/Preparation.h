// SPDX-License-Identifier: MIT
#pragma once

#include "ScriptState.h"

#include <QByteArray>
#include <QStringView>

#include <array>
#include <cstdint>

// The raw texts of one grid data row, as Windows-1251 bytes.
struct TRowTexts {
    QByteArray Name;
    QByteArray Command;
};

using TGridRows = std::array<TRowTexts, SlotCount>;

// Cleans one grid row into `slot` and marks in `keys` every key that the command uses (also
// when the row is dropped). Returns whether the row holds both a name and a command.
bool PrepareRow(const TRowTexts &row, TToneKeys &keys, TSampleSlot &slot);

// Clears every key mark and rewrites all ten slots from the rows (row s fills slot s).
// Returns whether at least one slot was left holding a sample. Timing is not touched.
bool PrepareSamples(const TGridRows &rows, TScriptState &state);

struct TTiming {
    std::int32_t Relax = 0;
    std::int32_t Wait = 0;
};

// Pulse and pause lengths in milliseconds to counts of detector steps. The two quotients are
// rounded separately (to the nearest integer, halves to even): (57, 20) gives 2 and 2 + 3.
TTiming ConvertTiming(int pulseMs, int pauseMs);

// The pulse and pause fields: whole milliseconds within these bounds.
constexpr int LengthMinMs = 20;
constexpr int LengthMaxMs = 200;
constexpr int LengthDefaultMs = 40;

// The value a pulse or pause field reports for its text: a whole number (leading spaces,
// optional sign, decimal or hexadecimal with "$", "0x" or "x") clamped to 20..200; any other
// text reads as 20. An empty field never gets here: preparation puts 40 into it first.
int ReadSpinEditText(QStringView text);

// The preparation as a whole, for callers that already hold both readings in milliseconds:
// samples first; timing only when at least one sample is valid.
bool PrepareScript(const TGridRows &rows, int pulseMs, int pauseMs, TScriptState &state);

// How much of a row there is after cleaning, before the 64-character limits cut it: the name in
// characters, the command in script symbols.
struct TRowLengths {
    qsizetype NameCharacters = 0;
    qsizetype CommandSymbols = 0;
};

TRowLengths CleanedRowLengths(const TRowTexts &row);

// A command keeps this many symbols whole: each one and its comma take two of the 64
// characters, the last one needs no comma.
constexpr int CommandSymbolsKept = (TSampleString::MaxLen + 1) / 2;
