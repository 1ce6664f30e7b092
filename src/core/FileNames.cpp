// SPDX-License-Identifier: MIT
#include "FileNames.h"

namespace {

// Converts between raw file-name bytes and QString so that any byte sequence survives the round
// trip. FileNameFromBytes decodes valid UTF-8 and turns each byte it cannot decode into one lone
// low surrogate. FileNameBytes re-encodes the code points and maps those surrogates back to their
// bytes. ArgumentsFromBytes applies the decoding to argv. ShownFileName builds a readable form in
// which escaped bytes and control characters appear as backslash escapes.
constexpr char16_t EscapedByteBase = 0xDC00; // a byte b >= 0x80 stands as U+DC00 + b

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The code point of the valid UTF-8 sequence at `at` and its length, or a length of 0: too
// short, overlong, a surrogate or beyond U+10FFFF.
char32_t decodeSequence(QByteArrayView bytes, qsizetype at, int &length)
{
    // Indices are relative to `at`, and only index 0 is known to be in range until the size check
    // below.
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(bytes[at + i]); };
    const unsigned char lead = byte(0);
    length = 0;
    int size = 0;
    char32_t code = 0;
    char32_t least = 0;
    // Leads 0xC0 and 0xC1 could only start overlong two-byte forms, and leads from 0xF5 up would
    // exceed U+10FFFF, so these leads are rejected here.
    if (lead >= 0xC2 && lead <= 0xDF) {
        size = 2;
        code = lead & 0x1F;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        size = 3;
        code = lead & 0x0F;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        size = 4;
        code = lead & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    if (at + size > bytes.size())
        return 0;
    for (int i = 1; i < size; ++i) {
        if (!isContinuation(byte(i)))
            return 0;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    // Catches what the lead ranges let through: for example, E0 80 80 decodes to 0, which is below
    // 0x800, and ED A0 80 decodes to surrogate U+D800.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    length = size;
    return code;
}

// Takes code points up to U+10FFFF; FileNameBytes routes surrogates elsewhere before calling it.
void appendUtf8(QByteArray &out, char32_t code)
{
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

bool isEscapedByte(char16_t c)
{
    // Only U+DC80..U+DCFF, because ASCII bytes are never escaped.
    return c >= EscapedByteBase + 0x80 && c <= EscapedByteBase + 0xFF;
}

QString hexEscape(unsigned byte)
{
    return QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'));
}

} // namespace

QString FileNameFromBytes(QByteArrayView bytes)
{
    QString name;
    name.reserve(bytes.size());
    for (qsizetype at = 0; at < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[at]);
        if (lead < 0x80) {
            name += QChar(char16_t(lead));
            ++at;
            continue;
        }
        int length = 0;
        const char32_t code = decodeSequence(bytes, at, length);
        // Only the lead byte is escaped and the following bytes are examined again, so C3 28
        // becomes U+DCC3 followed by '('.
        if (length == 0) {
            name += QChar(char16_t(EscapedByteBase + lead));
            ++at;
            continue;
        }
        // For a code above U+FFFF, fromUcs4 appends a surrogate pair.
        const char32_t codes[] = {code};
        name += QString::fromUcs4(codes, 1);
        at += length;
    }
    return name;
}

QByteArray FileNameBytes(const QString &name)
{
    QByteArray bytes;
    bytes.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        // A valid pair is checked first so that its halves are not treated as lone surrogates.
        if (QChar::isHighSurrogate(c) && i + 1 < name.size() &&
            QChar::isLowSurrogate(name[i + 1].unicode())) {
            appendUtf8(bytes, QChar::surrogateToUcs4(c, name[i + 1].unicode()));
            ++i;
        } else if (isEscapedByte(c)) {
            bytes += char(c - EscapedByteBase);
        } else if (QChar::isSurrogate(c)) {
            bytes += "\xEF\xBF\xBD"; // no name from the system holds it: U+FFFD as Qt would
        } else {
            appendUtf8(bytes, c);
        }
    }
    return bytes;
}

QStringList ArgumentsFromBytes(int argc, const char *const *argv)
{
    QStringList arguments;
    // QByteArrayView of a char pointer stops at the first NUL, so each argv entry must be
    // NUL-terminated.
    for (int i = 0; i < argc; ++i)
        arguments.append(FileNameFromBytes(QByteArrayView(argv[i])));
    return arguments;
}

QString ShownFileName(const QString &name)
{
    QString shown;
    shown.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        // An escaped byte becomes lowercase \xNN, so U+DCFF shows as \xff; a C1 control shows as
        // its UTF-8 bytes, so U+0085 becomes \xc2\x85.
        if (isEscapedByte(c))
            shown += hexEscape(c - EscapedByteBase);
        else if (c == u'\n')
            shown += QStringLiteral("\\n");
        else if (c == u'\t')
            shown += QStringLiteral("\\t");
        else if (c == u'\r')
            shown += QStringLiteral("\\r");
        else if (c < 0x20 || c == 0x7F)
            shown += hexEscape(c);
        else if (c >= 0x80 && c <= 0x9F) // the C1 controls, as their UTF-8 bytes
            shown += hexEscape(0xC0 | (c >> 6)) + hexEscape(0x80 | (c & 0x3F));
        else
            shown += QChar(c);
    }
    return shown;
}
