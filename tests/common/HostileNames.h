// SPDX-License-Identifier: MIT
#pragma once

// File names a user can give that are not UTF-8 or hold control characters, for every program
// that opens files by name.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTest>

// Rows of three columns for each of `arguments` (how the program takes the file): "argument";
// "name", the bytes of the file's name; "shown", the name as a message shows it.
inline void AddHostileNameRows(const QStringList &arguments)
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("shown");
    const struct {
        const char *label;
        QByteArray name;
        QString shown;
    } names[] = {
        {"0x80", QByteArray("v\x80.x"), QStringLiteral("v\\x80.x")},
        {"0xff", QByteArray("v\xff.x"), QStringLiteral("v\\xff.x")},
        {"newline", QByteArray("a\nb.x"), QStringLiteral("a\\nb.x")},
        {"escape", QByteArray("\x1b[2J.x"), QStringLiteral("\\x1b[2J.x")},
    };
    for (const QString &argument : arguments) {
        for (const auto &name : names)
            QTest::newRow(qPrintable(argument + QStringLiteral(", ") + QLatin1String(name.label)))
                << argument << name.name << name.shown;
    }
}
