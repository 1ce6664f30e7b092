// SPDX-License-Identifier: MIT
#include "ToneKeys.h"

namespace {

// Each row holds one key's script symbol and its two frequencies.
struct TKeyRow {
    char Code;
    std::uint16_t Low;
    std::uint16_t High;
};

// Keypad rows 1 2 3 A / 4 5 6 B / 7 8 9 C / * 0 # D; '*' and '#' travel as "Z" and "N".
constexpr std::array<TKeyRow, KeyCount> KeyTable{{
    {'1', 697, 1209},
    {'2', 697, 1336},
    {'3', 697, 1477},
    {'A', 697, 1633},
    {'4', 770, 1209},
    {'5', 770, 1336},
    {'6', 770, 1477},
    {'B', 770, 1633},
    {'7', 852, 1209},
    {'8', 852, 1336},
    {'9', 852, 1477},
    {'C', 852, 1633},
    {'Z', 941, 1209},
    {'0', 941, 1336},
    {'N', 941, 1477},
    {'D', 941, 1633},
}};

} // namespace

void FillToneKeyTable(TToneKeys &keys)
{
    for (int i = 0; i < KeyCount; ++i) {
        // The code is stored as a one-byte string, which is the only length FindToneKey matches.
        keys[i].Code = QByteArray(1, KeyTable[i].Code);
        keys[i].LowFreq = KeyTable[i].Low;
        keys[i].HighFreq = KeyTable[i].High;
    }
}

const TToneKeys &DtmfKeys()
{
    // The table is built once, on the first call. C++ makes this function-local static
    // initialisation thread-safe.
    static const TToneKeys keys = [] {
        TToneKeys table;
        FillToneKeyTable(table);
        return table;
    }();
    return keys;
}

int FindToneKey(const TToneKeys &keys, char code)
{
    for (int i = 0; i < KeyCount; ++i) {
        // A Code of any other length never matches. An empty code and a multi-byte code are both
        // skipped.
        if (keys[i].Code.size() == 1 && keys[i].Code.bytes().at(0) == code)
            return i;
    }
    return -1;
}
