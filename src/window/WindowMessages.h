// SPDX-License-Identifier: MIT
#pragma once

// The window's own texts: its captions, message boxes, the names screen readers announce, and
// the window program's command line. Readable source; Unicode until they reach the person.

#include <QString>
#include <QStringList>

namespace Msg {

// --- captions and message boxes --------------------------------------------------------------

// The application title: the taskbar text and the caption of the general error report.
inline QString ApplicationTitle()
{
    return QStringLiteral("Генератор образцов для Cantoria");
}

inline QString NameHeader()
{
    return QStringLiteral("Название образца распознавания");
}

inline QString CommandHeader()
{
    return QStringLiteral("Последовательность команд (кодов)");
}

inline QString Written()
{
    return QStringLiteral("Файл успешно создан");
}

// The message box captions are the toolkit's own and stay in English.
inline QString ErrorCaption()
{
    return QStringLiteral("Error");
}

inline QString InformationCaption()
{
    return QStringLiteral("Information");
}

// The one button of every message box, whatever the toolkit's translation calls it.
inline QString OkButton()
{
    return QStringLiteral("OK");
}

// --- screen readers --------------------------------------------------------------------------

// The track bar's accessible name, with its value as the label beside it shows it ("30 Hz").
inline QString SpreadAccessibleName(const QString &spread)
{
    return QStringLiteral("Разброс частот, ") + spread;
}

// What a grid cell or the editor over it holds, by column (0 the name, 1 the command) and grid
// row (1 to 10): "Название образца, строка 3".
inline QString CellAccessibleName(int col, int row)
{
    const QString column =
        col == 0 ? QStringLiteral("Название образца") : QStringLiteral("Последовательность команд");
    return column + QStringLiteral(", строка ") + QString::number(row);
}

// --- opening a script ------------------------------------------------------------------------

inline QString ScriptNotShown(const QString &fileName, const QStringList &reasons)
{
    return QStringLiteral("Сценарий %1 не открыть: окно не запишет его так же.\n%2")
        .arg(fileName, reasons.join(u'\n'));
}

// --- the window program on the command line --------------------------------------------------

inline QString WindowDescription()
{
    return QStringLiteral("Окно для создания файлов Detector Script File (DSF): таблица образцов "
                          "с названиями и командами, фазность, разброс частот, длина импульса "
                          "и интервала.");
}

inline QString WindowFileArgument()
{
    return QStringLiteral("Сценарий (.dsf), который открыть в окне.");
}

inline QString NoDisplay()
{
    return QStringLiteral("нет дисплея для окна (DISPLAY и WAYLAND_DISPLAY не заданы); без окна "
                          "файлы DSF пишет dsfgen (dsfgen --help)");
}
// The display the environment names ("DISPLAY=:99") could not be opened.
inline QString DisplayNotOpened(const QString &given)
{
    return QStringLiteral("не удаётся открыть дисплей для окна (%1); без окна файлы DSF пишет "
                          "dsfgen (dsfgen --help)")
        .arg(given);
}

} // namespace Msg
