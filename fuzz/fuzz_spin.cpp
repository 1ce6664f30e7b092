// SPDX-License-Identifier: MIT
// The reading rule of the two spin edits on any text: always a value from 20 to 200.

#include "FuzzCheck.h"

#include "Preparation.h"

#include <QString>

#include <cstdint>
#include <cstring>
#include <limits>

namespace {

// A plain decimal number that fits easily, with optional leading spaces and sign.
bool plainDecimal(const QString &text, long long &value)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    const qsizetype sign = i;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    const qsizetype digits = i;
    for (; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return false;
    }
    if (i == digits || i - digits > 12)
        return false;
    value = text.mid(digits).toLongLong();
    if (text[sign] == u'-')
        value = -value;
    return true;
}

// No whole number in any accepted notation holds such a character.
bool hasForeignCharacter(const QString &text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        const bool allowed = u == ' ' || u == '+' || u == '-' || u == '$' || u == 'x' || u == 'X' ||
                             (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') ||
                             (u >= 'A' && u <= 'F');
        if (!allowed)
            return true;
    }
    return false;
}

void check(const QString &text)
{
    const int value = ReadSpinEditText(text);
    FUZZ_CHECK(value >= LengthMinMs && value <= LengthMaxMs);
    long long plain = 0;
    if (plainDecimal(text, plain)) {
        // Beyond the 32-bit range the conversion fails, and a failed text reads as the minimum.
        const bool fits = plain >= std::numeric_limits<std::int32_t>::min() &&
                          plain <= std::numeric_limits<std::int32_t>::max();
        const long long expected = !fits || plain < LengthMinMs ? LengthMinMs
                                   : plain > LengthMaxMs        ? LengthMaxMs
                                                                : plain;
        FUZZ_CHECK(value == expected);
    }
    // Anything after the number, a trailing space included, makes the text no number.
    if (hasForeignCharacter(text) || text.endsWith(u' '))
        FUZZ_CHECK(value == LengthMinMs);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const char *bytes = reinterpret_cast<const char *>(data);
    check(QString::fromUtf8(bytes, qsizetype(size)));
    check(QString::fromLatin1(bytes, qsizetype(size)));
    // Any UTF-16 code units, unpaired surrogates included.
    QString units(qsizetype(size / 2), Qt::Uninitialized);
    std::memcpy(units.data(), data, (size / 2) * 2);
    check(units);
    return 0;
}
