// SPDX-License-Identifier: MIT
#include "Cp1251.h"

#include <QStringDecoder>

#include <array>
#include <cstdint>

namespace {

// Codes 0x80 to 0xFF; the lower half is ASCII. This table is the code page itself and never
// changes.
constexpr char16_t UpperHalf[] = u"ЂЃ‚ѓ„…†‡€‰Љ‹ЊЌЋЏ"
                                 u"ђ‘’“”•–—\u0098™љ›њќћџ"
                                 u"\u00A0ЎўЈ¤Ґ¦§Ё©Є«¬\u00AD®Ї"
                                 u"°±Ііґµ¶·ё№є»јЅѕї"
                                 u"АБВГДЕЖЗИЙКЛМНОП"
                                 u"РСТУФХЦЧШЩЪЫЬЭЮЯ"
                                 u"абвгдежзийклмноп"
                                 u"рстуфхцчшщъыьэюя";
// The literal holds 128 characters plus its terminating null, so each upper code 0x80 to 0xFF
// indexes exactly one entry as code - 0x80.
static_assert(std::size(UpperHalf) == 128 + 1, "one character for each upper code");

// A 16-bit entry holds every code 0 to 255 and this mark for a character without one.
constexpr std::int16_t NoCode = -1;

// Unicode to code, made once from the table above.
const std::array<std::int16_t, 0x10000> &codeOfCharacter()
{
    // Built once, on the first call, as a function-local static; later calls share the same table.
    static const auto table = [] {
        std::array<std::int16_t, 0x10000> codes;
        codes.fill(NoCode);
        // Each code's character points back to it, so FromCp1251 followed by ToCp1251 gives back
        // the same bytes; every other slot keeps NoCode.
        for (int b = 0; b < 256; ++b)
            codes[Cp1251Character(static_cast<unsigned char>(b))] = static_cast<std::int16_t>(b);
        return codes;
    }();
    return table;
}

} // namespace

char16_t Cp1251Character(unsigned char code)
{
    return code < 0x80 ? char16_t(code) : UpperHalf[code - 0x80];
}

QByteArray ToCp1251(QStringView text)
{
    const auto &codes = codeOfCharacter();
    // Sized for one byte per UTF-16 unit, the most possible; dropped characters leave the tail
    // unused, which the truncate below cuts off.
    QByteArray out(text.size(), Qt::Uninitialized);
    char *dst = out.data();
    for (QChar c : text) {
        const std::int16_t code = codes[c.unicode()];
        if (code != NoCode)
            *dst++ = static_cast<char>(code);
    }
    out.truncate(dst - out.constData());
    return out;
}

QString FromCp1251(QByteArrayView bytes)
{
    // Each byte yields exactly one UTF-16 unit, so the size is exact and needs no truncation.
    QString out(bytes.size(), Qt::Uninitialized);
    QChar *dst = out.data();
    for (char b : bytes)
        *dst++ = QChar(Cp1251Character(static_cast<unsigned char>(b)));
    return out;
}

QByteArray Utf8ToCp1251(QByteArrayView utf8)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    // Invalid UTF-8 decodes to U+FFFD, which the table has no code for, so ToCp1251 drops it.
    const QString text = decoder.decode(utf8);
    return ToCp1251(text);
}
