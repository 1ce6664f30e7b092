#pragma once

#include <QByteArray>

#include <array>
#include <cstdint>

// A string of single-byte (Windows-1251) characters that never holds more than MaxLength of
// them: assigning a longer text keeps its first MaxLength characters, silently.
template <int MaxLength> class TBoundedString
{
public:
    static constexpr int MaxLen = MaxLength;

    TBoundedString() = default;
    TBoundedString(const QByteArray &text) : m_text(text.left(MaxLength)) {}
    TBoundedString(const char *text) : TBoundedString(QByteArray(text)) {}
    TBoundedString &operator=(const QByteArray &text)
    {
        m_text = text.left(MaxLength);
        return *this;
    }
    TBoundedString &operator=(const char *text) { return *this = QByteArray(text); }

    const QByteArray &bytes() const { return m_text; }
    operator const QByteArray &() const { return m_text; }
    bool isEmpty() const { return m_text.isEmpty(); }
    qsizetype size() const { return m_text.size(); }
    void clear() { m_text.clear(); }

    friend bool operator==(const TBoundedString &a, const TBoundedString &b)
    {
        return a.m_text == b.m_text;
    }
    friend bool operator==(const TBoundedString &a, const QByteArray &b) { return a.m_text == b; }
    friend bool operator==(const TBoundedString &a, const char *b) { return a.m_text == b; }

private:
    QByteArray m_text;
};

using TCodeString = TBoundedString<4>;
using TSampleString = TBoundedString<64>;

struct TToneKey {
    bool Used = false;
    TCodeString Code;
    std::uint16_t LowFreq = 0;
    std::uint16_t HighFreq = 0;
};

struct TSampleSlot {
    TSampleString Name;    // empty: a free slot
    TSampleString Command; // script symbols joined by commas, e.g. "1,2,Z"
};

constexpr int KeyCount = 16;
constexpr int SlotCount = 10;

using TToneKeys = std::array<TToneKey, KeyCount>;
using TSampleSlots = std::array<TSampleSlot, SlotCount>;

// The in-memory model of one Detector Script File. Plain data, so preparation and writing
// run without a window; the main window owns one for the whole run.
struct TScriptState {
    std::int32_t CurRow = 0; // grid row served by the overlay editors (1..10; 0 before any)
    std::int32_t Delta = 0;  // frequency spread in Hz
    std::int32_t Relax = 0;  // pulse length in 23 ms steps
    std::int32_t Wait = 0;   // Relax plus the pulse-and-pause period, in 23 ms steps
    TToneKeys Keys{};
    TSampleSlots Samples{};
};

// Writes code and both frequencies of all sixteen DTMF keys (ITU-T Q.23) in the fixed index
// order 4 * keypad row + keypad column; the Used marks are left as they are.
void FillToneKeyTable(TToneKeys &keys);

// Index of the key whose code is exactly `code`, or -1. '*', '#' and lower case find nothing.
int FindToneKey(const TToneKeys &keys, char code);

constexpr int DeltaTrackMin = 0;
constexpr int DeltaTrackMax = 6;
constexpr int DeltaTrackInitial = 2;

// The spread for a position of the spread track bar: 20 + 5 * position.
std::int32_t DeltaForTrackPosition(int position);

// The text of the spread label, e.g. "30 Hz".
QByteArray DeltaCaption(std::int32_t delta);
