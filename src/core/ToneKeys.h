// SPDX-License-Identifier: MIT
#pragma once

#include "BoundedString.h"

#include <array>
#include <cstdint>

using TCodeString = TBoundedString<4>;

struct TToneKey {
    bool Used = false;
    TCodeString Code; // the key's script symbol: "Z" for '*', "N" for '#'
    std::uint16_t LowFreq = 0;
    std::uint16_t HighFreq = 0;
};

constexpr int KeyCount = 16;

using TToneKeys = std::array<TToneKey, KeyCount>;

// Writes code and both frequencies of all sixteen DTMF keys (ITU-T Q.23) in the fixed index
// order 4 * keypad row + keypad column; the Used marks are left as they are.
void FillToneKeyTable(TToneKeys &keys);

// The sixteen keys as FillToneKeyTable writes them, none marked used: for readers of scripts,
// which need the codes and frequencies but no state of their own.
const TToneKeys &DtmfKeys();

// Index of the key whose code is exactly `code`, or -1. '*', '#' and lower case find nothing.
// The codes are distinct, so a symbol belongs to one key at most.
int FindToneKey(const TToneKeys &keys, char code);

// The keypad's '*' and '#' travel in scripts as "Z" and "N", letters the file format takes;
// these two turn one into the other and leave every other character as it is.
constexpr char ScriptSymbol(char typed)
{
    return typed == '*' ? 'Z' : typed == '#' ? 'N' : typed;
}

constexpr char TypedSymbol(char script)
{
    return script == 'Z' ? '*' : script == 'N' ? '#' : script;
}
