// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Pure operations on single-byte (Windows-1251) texts. Every test compares unsigned codes
// 0..255 exactly; nothing depends on a locale.

// The blanks a script line may have around its parts: the space and the tab.
constexpr bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Keeps every character of code 32 or above: control characters go, Cyrillic stays.
QByteArray CheckNameCMD(QByteArrayView text);

// Keeps only the 26 characters "0123456789ABCD*#ZN,.-=+;/ " (exact codes, no lower case).
QByteArray CheckImpulseCMD(QByteArrayView text);

// Removes the leading run of codes 0..32.
QByteArray LeftTrim(QByteArrayView text);

// Removes the leading and the trailing run of codes 0..32.
QByteArray Trim(QByteArrayView text);

// Maps a..z to A..Z and leaves every other code alone.
QByteArray UpperCase(QByteArrayView text);

// What the name editor does to its text on every change: left trim, then the name filter.
QByteArray FilterNameEditorText(QByteArrayView text);

// What the command editor does to its text on every change: upper-casing, then the filter.
QByteArray FilterCommandEditorText(QByteArrayView text);

bool IsCommandCharacter(unsigned char c);
