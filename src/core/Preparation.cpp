// SPDX-License-Identifier: MIT
#include "Preparation.h"

#include "TextFilters.h"
#include "ToneKeys.h"

#include <cmath>
#include <limits>

namespace {

// '*' and '#' become the script's "Z" and "N"; the separators and the space only help the
// user read a command and are dropped.
QByteArray rewriteSymbols(const QByteArray &command)
{
    QByteArray result;
    result.reserve(command.size());
    for (char c : command) {
        switch (c) {
        case ',':
        case '.':
        case '-':
        case '=':
        case '+':
        case ';':
        case '/':
        case ' ':
            break;
        default:
            result.append(ScriptSymbol(c));
        }
    }
    return result;
}

} // namespace

namespace {

QByteArray cleanName(const TRowTexts &row)
{
    return CheckNameCMD(Trim(row.Name));
}

// The command as script symbols, one character each, before they are joined and cut.
QByteArray cleanSymbols(const TRowTexts &row)
{
    return rewriteSymbols(CheckImpulseCMD(Trim(row.Command)));
}

} // namespace

bool PrepareRow(const TRowTexts &row, TToneKeys &keys, TSampleSlot &slot)
{
    slot.Name = cleanName(row);
    const QByteArray symbols = cleanSymbols(row);

    // Every symbol marks its key, also those beyond the 64-character limit of the command.
    QByteArray joined;
    for (qsizetype i = 0; i < symbols.size(); ++i) {
        const char c = symbols[i];
        const int key = FindToneKey(keys, c);
        if (key >= 0)
            keys[key].Used = true;
        if (joined.size() < TSampleString::MaxLen) {
            joined.append(c);
            if (i + 1 < symbols.size())
                joined.append(',');
        }
    }
    slot.Command = joined;

    if (HoldsSample(slot))
        return true;
    slot.Name.clear();
    slot.Command.clear();
    return false;
}

bool PrepareSamples(const TGridRows &rows, TScriptState &state)
{
    for (TToneKey &key : state.Keys)
        key.Used = false;
    bool anyValid = false;
    for (int s = 0; s < SlotCount; ++s) {
        if (PrepareRow(rows[s], state.Keys, state.Samples[s]))
            anyValid = true;
    }
    return anyValid;
}

TTiming ConvertTiming(int pulseMs, int pauseMs)
{
    // The default floating-point rounding mode sends exact halves to the even neighbour.
    TTiming timing;
    timing.Relax = static_cast<std::int32_t>(std::nearbyint(double(pulseMs) / DetectorStepMs));
    timing.Wait = timing.Relax + static_cast<std::int32_t>(
                                     std::nearbyint((double(pulseMs) + pauseMs) / DetectorStepMs));
    return timing;
}

namespace {

int hexDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// A whole number as the platform's integer conversion accepts it, or false.
bool parseWholeNumber(QStringView text, qint64 &value)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    int base = 10;
    if (i < text.size() && text[i] == u'$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == u'0' &&
               (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    } else if (i < text.size() && (text[i] == u'x' || text[i] == u'X')) {
        base = 16;
        ++i;
    }
    if (i >= text.size())
        return false;
    constexpr qint64 Limit = qint64(std::numeric_limits<std::uint32_t>::max()) + 1;
    qint64 magnitude = 0;
    for (; i < text.size(); ++i) {
        const int digit = hexDigitValue(text[i]);
        if (digit < 0 || digit >= base)
            return false;
        magnitude = magnitude * base + digit;
        if (magnitude > Limit)
            return false;
    }
    value = negative ? -magnitude : magnitude;
    return true;
}

} // namespace

int ReadSpinEditText(QStringView text)
{
    qint64 value = 0;
    // Numbers beyond the 32-bit range do not convert; hexadecimal ones above $7FFFFFFF would
    // wrap to negative values. Either way the field reads as its minimum.
    if (!parseWholeNumber(text, value) || value > std::numeric_limits<std::int32_t>::max() ||
        value < std::numeric_limits<std::int32_t>::min())
        return LengthMinMs;
    if (value < LengthMinMs)
        return LengthMinMs;
    if (value > LengthMaxMs)
        return LengthMaxMs;
    return static_cast<int>(value);
}

bool PrepareScript(const TGridRows &rows, int pulseMs, int pauseMs, TScriptState &state)
{
    if (!PrepareSamples(rows, state))
        return false;
    const TTiming timing = ConvertTiming(pulseMs, pauseMs);
    state.Relax = timing.Relax;
    state.Wait = timing.Wait;
    return true;
}

TRowLengths CleanedRowLengths(const TRowTexts &row)
{
    return {cleanName(row).size(), cleanSymbols(row).size()};
}
