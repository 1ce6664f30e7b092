// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

// File names are bytes to the system, mostly UTF-8 but not always. Inside the program a name is
// a QString in which every byte that is no part of valid UTF-8 stands as a lone surrogate,
// U+DC80..U+DCFF, so that it turns back into the very bytes it came from: a name that is not
// UTF-8 still opens its own file, never another one whose name reads the same. (Qt's own
// conversion makes every such byte U+FFFD, which cannot be turned back.)

// The name for bytes from the system: the command line, a folder listing.
QString FileNameFromBytes(QByteArrayView bytes);

// The bytes for the system, to open the file by.
QByteArray FileNameBytes(const QString &name);

// The program's arguments, each kept as FileNameFromBytes keeps a name.
QStringList ArgumentsFromBytes(int argc, const char *const *argv);

// A name as messages show it: always one line, and nothing in it that a terminal would take
// for a command. Control characters are escaped as C writes them ("\n", "\t", "\x1b"), and so
// are the bytes that are not UTF-8 ("\x80"); everything else reads as it is.
QString ShownFileName(const QString &name);
