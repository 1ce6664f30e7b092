// SPDX-License-Identifier: MIT
#include "TextFilters.h"

#include <array>

namespace {

// These are the characters the command filter keeps. The loop in makeCommandSet stops at the
// terminating zero, so the zero itself is not in the set.
constexpr char CommandCharacters[] = "0123456789ABCD*#ZN,.-=+;/ ";

// The table is built at compile time with one flag per byte code, so each character test is a
// single array index rather than a search through the string.
constexpr std::array<bool, 256> makeCommandSet()
{
    std::array<bool, 256> set{};
    for (const char *p = CommandCharacters; *p; ++p)
        set[static_cast<unsigned char>(*p)] = true;
    return set;
}

constexpr std::array<bool, 256> CommandSet = makeCommandSet();

bool isBlankOrControl(char c)
{
    // This covers codes 0 to 32, the controls and the space. The comparison is unsigned, so bytes
    // 128 to 255 (Cyrillic) are never taken as controls.
    return static_cast<unsigned char>(c) <= 32;
}

template <typename Keep> QByteArray keepIf(QByteArrayView text, Keep keep)
{
    // Sized once and written through a pointer: pasted texts can be megabytes long.
    QByteArray result(text.size(), Qt::Uninitialized);
    char *out = result.data();
    for (char c : text) {
        if (keep(static_cast<unsigned char>(c)))
            *out++ = c;
    }
    // The result is cut to the bytes kept. For example, "a\x01b" is sized 3, keeps two bytes and
    // ends with length 2.
    result.truncate(out - result.constData());
    return result;
}

} // namespace

bool IsCommandCharacter(unsigned char c)
{
    return CommandSet[c];
}

QByteArray CheckNameCMD(QByteArrayView text)
{
    // The space (32) is kept here, although the trims treat it as blank.
    return keepIf(text, [](unsigned char c) { return c >= 32; });
}

QByteArray CheckImpulseCMD(QByteArrayView text)
{
    return keepIf(text, IsCommandCharacter);
}

QByteArray LeftTrim(QByteArrayView text)
{
    qsizetype first = 0;
    while (first < text.size() && isBlankOrControl(text[first]))
        ++first;
    return text.sliced(first).toByteArray();
}

QByteArray Trim(QByteArrayView text)
{
    qsizetype first = 0;
    qsizetype end = text.size();
    while (first < end && isBlankOrControl(text[first]))
        ++first;
    // The condition end > first stops at the first kept byte, so an all-blank or empty text gives
    // an empty slice.
    while (end > first && isBlankOrControl(text[end - 1]))
        --end;
    return text.sliced(first, end - first).toByteArray();
}

QByteArray UpperCase(QByteArrayView text)
{
    QByteArray result = text.toByteArray();
    for (char &c : result) {
        // Only ASCII letters change, and Cyrillic bytes stay as they are.
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    }
    return result;
}

QByteArray FilterNameEditorText(QByteArrayView text)
{
    return CheckNameCMD(LeftTrim(text));
}

QByteArray FilterCommandEditorText(QByteArrayView text)
{
    // Upper-casing comes first because the command filter matches exact codes: typed "abcd"
    // survives as "ABCD" instead of being dropped.
    return CheckImpulseCMD(UpperCase(text));
}
