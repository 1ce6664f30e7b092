// SPDX-License-Identifier: MIT
#pragma once

// Texts every command-line program of the project shows alike: the standard options, usage
// errors and where to read more. Readable source, printed as UTF-8.

#include <QString>
#include <QStringList>

namespace Msg {

// --- standard options ------------------------------------------------------------------------

inline QString HelpOption()
{
    return QStringLiteral("Показать эту справку.");
}

inline QString VersionOption()
{
    return QStringLiteral("Показать версию.");
}

// Help, version and results that did not arrive: a closed or full output is no success.
inline QString StandardOutputNotWritten()
{
    return QStringLiteral("Невозможно произвести запись в стандартный вывод");
}

// --- usage errors ----------------------------------------------------------------------------

inline QString WholeNumberExpected(const QString &option, int min, int max, const QString &given)
{
    return QStringLiteral("--%1: ожидается целое число от %2 до %3, получено \"%4\"")
        .arg(option)
        .arg(min)
        .arg(max)
        .arg(given);
}

inline QString ExtraArguments(const QStringList &extra)
{
    return QStringLiteral("лишние аргументы: %1").arg(extra.join(u' '));
}

inline QString StandardInputTwice()
{
    return QStringLiteral("стандартный ввод (\"-\") можно прочитать только один раз");
}

// An option that names a file was given an empty name.
inline QString EmptyFileName(const QString &option)
{
    return QStringLiteral("--%1: пустое имя файла").arg(option);
}

inline QString SeeHelp(const QString &program)
{
    return QStringLiteral("Подробнее: %1 --help").arg(program);
}

} // namespace Msg
