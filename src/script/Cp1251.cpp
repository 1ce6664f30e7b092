/*
 * Converts between Windows-1251 bytes and Unicode text through two lookup tables that are built
 * once, on first use, from the platform's converter. One table has an entry per byte and the other
 * an entry per UTF-16 code unit. When that converter is missing, or does not give exactly one
 * character per byte, only the ASCII half is mapped and every upper byte decodes to U+FFFD.
 * Encoding drops any character that has no byte, so its output can be shorter than its input.
 */
#include "Cp1251.h"

#include <QStringDecoder>

#include <array>

namespace {

constexpr char CodecName[] = "windows-1251";
constexpr std::int16_t NoCode = -1;

struct Cp1251Tables {
    std::array<char16_t, 256> toUnicode{};
    // Indexed directly by a UTF-16 code unit, so every QChar has an entry; NoCode marks a
    // character that has no byte.
    std::array<std::int16_t, 0x10000> fromUnicode{};

    Cp1251Tables()
    {
        fromUnicode.fill(NoCode);
        QByteArray all(256, '\0');
        for (int b = 0; b < 256; ++b)
            all[b] = static_cast<char>(b);
        QStringDecoder decoder(CodecName, QStringDecoder::Flag::Stateless);
        const QString decoded = decoder.isValid() ? decoder.decode(all) : QString();
        // Without a converter of the platform only ASCII could be trusted.
        const int known = decoded.size() == 256 ? 256 : 128;
        for (int b = 0; b < known; ++b) {
            const char16_t u = known == 256 ? decoded.at(b).unicode() : char16_t(b);
            toUnicode[b] = u;
            // A byte that decodes to the replacement character is kept out of the reverse table,
            // so U+FFFD itself never encodes back to a byte.
            if (u != 0xFFFD)
                fromUnicode[u] = static_cast<std::int16_t>(b);
        }
        for (int b = known; b < 256; ++b)
            toUnicode[b] = 0xFFFD;
    }
};

const Cp1251Tables &tables()
{
    // Function-local static: the tables are built on the first call only, and C++ guarantees that
    // initialisation runs once even with concurrent callers.
    static const Cp1251Tables instance;
    return instance;
}

} // namespace

QByteArray ToCp1251(QStringView text)
{
    const Cp1251Tables &t = tables();
    QByteArray out(text.size(), Qt::Uninitialized);
    char *dst = out.data();
    for (QChar c : text) {
        const std::int16_t code = t.fromUnicode[c.unicode()];
        if (code != NoCode)
            *dst++ = static_cast<char>(code);
    }
    // The buffer was sized for one byte per character; it is cut back to the bytes actually
    // written, which are fewer when characters were dropped.
    out.truncate(dst - out.constData());
    return out;
}

QString FromCp1251(QByteArrayView bytes)
{
    const Cp1251Tables &t = tables();
    QString out(bytes.size(), Qt::Uninitialized);
    QChar *dst = out.data();
    for (char b : bytes)
        *dst++ = QChar(t.toUnicode[static_cast<unsigned char>(b)]);
    return out;
}

QByteArray Utf8ToCp1251(QByteArrayView utf8)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(utf8);
    return ToCp1251(text);
}
