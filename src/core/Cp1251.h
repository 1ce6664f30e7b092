// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// The one place where the script's Windows-1251 bytes meet Unicode text of the window and the
// command line. Every one of the 256 codes has a character, so bytes survive the round trip
// through a QString unchanged; the one code Windows leaves undefined (0x98) stands for U+0098,
// as web browsers read it.

// Characters that have no Windows-1251 code (and surrogates) are dropped, the way the
// editors drop any character they refuse.
QByteArray ToCp1251(QStringView text);

QString FromCp1251(QByteArrayView bytes);

// The character of one code.
char16_t Cp1251Character(unsigned char code);

// UTF-8 input to Windows-1251; bytes that are not UTF-8 and a byte order mark are dropped.
QByteArray Utf8ToCp1251(QByteArrayView utf8);
