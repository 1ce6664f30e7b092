// SPDX-License-Identifier: MIT
#pragma once

// dsfgen's own texts: its help, its usage errors and the failures of its standard streams.
// Readable source, printed as UTF-8.

#include <QString>
#include <QStringList>

namespace Msg {

// --- help ------------------------------------------------------------------------------------

inline QString DsfgenDescription()
{
    // The help's description: a DSF file is written from sample-table rows; each UTF-8 input line
    // is a name, a tab and a command, and line n fills table row n.
    return QStringLiteral("Пишет файл Detector Script File (DSF) из строк таблицы образцов.\n"
                          "Строка ввода (UTF-8): НАЗВАНИЕ, табуляция, КОМАНДА; строка n "
                          "заполняет строку n таблицы.");
}

inline QString OutputOption()
{
    // Says "-" is the standard output and the default, matching the "-" default the output option
    // gets in addOptions.
    return QStringLiteral("Файл сценария; \"-\" - стандартный вывод (по умолчанию).");
}

inline QString PhaseOption()
{
    return QStringLiteral("in - синфазный (по умолчанию), anti - противофазный.");
}

inline QString SpreadOption(const QString &spreads, int byDefault)
{
    // %1 is the list of allowed spreads as one text, %2 the default in hertz.
    return QStringLiteral("Разброс частот, Гц: %1 (по умолчанию %2).").arg(spreads).arg(byDefault);
}

inline QString PulseOption(int min, int max, int byDefault)
{
    return QStringLiteral("Длина импульса, мс: %1..%2 (по умолчанию %3).")
        .arg(min)
        .arg(max)
        .arg(byDefault);
}

inline QString PauseOption(int min, int max, int byDefault)
{
    return QStringLiteral("Интервал/тишина, мс: %1..%2 (по умолчанию %3).")
        .arg(min)
        .arg(max)
        .arg(byDefault);
}

inline QString WavOption()
{
    // States the WAV is 16-bit stereo and that "-" is accepted only when the script goes to a
    // file, the case readSettings refuses with WavNeedsOutput.
    return QStringLiteral("Записать также тестовый сигнал образцов (WAV, 16 бит, стерео); \"-\" - "
                          "стандартный вывод, если сценарий пишется в файл.");
}

inline QString RateOption(int min, int max, int byDefault)
{
    return QStringLiteral("Частота дискретизации WAV, Гц: %1..%2 (по умолчанию %3).")
        .arg(min)
        .arg(max)
        .arg(byDefault);
}

inline QString LevelOption(const QString &min, const QString &max, const QString &byDefault)
{
    // The three-argument arg() fills %1, %2 and %3 in one pass, so a level text that itself holds
    // a marker is not substituted again.
    return QStringLiteral("Пиковый уровень каждого тона WAV, дБ полной шкалы: %1..%2 (по "
                          "умолчанию %3).")
        .arg(min, max, byDefault);
}

inline QString CheckOption()
{
    // Promises exit status 3 with the script still written, which runDsfgen returns as
    // ExitFindings only after writeOutputs succeeds.
    return QStringLiteral("Проверить сценарий: замечания - в стандартный поток ошибок, по строке "
                          "на замечание; при замечаниях код выхода 3 (сценарий всё равно "
                          "пишется).");
}

inline QString FromOption()
{
    // Rows and any option given on the command line replace what the script supplies, as
    // startFromScript keeps the given values.
    return QStringLiteral("Начать со сценария: его строки таблицы, фазность, разброс, импульс и "
                          "интервал (ROWS и заданные параметры заменяют их).");
}

inline QString PrintRowsOption()
{
    return QStringLiteral("Вывести строки таблицы (UTF-8, НАЗВАНИЕ, табуляция, КОМАНДА с * и #) "
                          "и выйти.");
}

inline QString PrintSettingsOption()
{
    return QStringLiteral("Вывести фазность, разброс, импульс и интервал, с которыми сценарий "
                          "был бы записан, по одному на строку, и выйти.");
}

inline QString RowsArgument(int maxMiB)
{
    // maxMiB is RowsInputMaxBytes shifted right by 20, the bound in whole mebibytes; "-" or no
    // argument means the standard input.
    return QStringLiteral("Файл строк таблицы (не больше %1 МиБ); \"-\" или ничего - "
                          "стандартный ввод.")
        .arg(maxMiB);
}

// --- usage errors ----------------------------------------------------------------------------

inline QString PhaseExpected(const QString &given)
{
    // The given text is shown in quotes so that an empty or blank value is still visible.
    return QStringLiteral("--phase: ожидается in или anti, получено \"%1\"").arg(given);
}

inline QString SpreadExpected(const QString &spreads, const QString &given)
{
    return QStringLiteral("--spread: ожидается одно из %1, получено \"%2\"").arg(spreads, given);
}

inline QString LevelExpected(const QString &min, const QString &max, const QString &given)
{
    return QStringLiteral("--level: ожидается число от %1 до %2 (дБ полной шкалы), получено "
                          "\"%3\"")
        .arg(min, max, given);
}

inline QString WavNeedsOutput()
{
    return QStringLiteral("--wav: стандартный вывод уже занят сценарием, задайте --output");
}

inline QString TooManyRows(int rows)
{
    return QStringLiteral("строк больше, чем в таблице (%1)").arg(rows);
}

inline QString InputTooLarge(int maxMiB)
{
    return QStringLiteral("ввод больше %1 МиБ: столько десяти строкам таблицы не нужно")
        .arg(maxMiB);
}

inline QString OutputsCollide(const QString &output, const QString &wav)
{
    return QStringLiteral("--output %1 и --wav %2 - один и тот же файл").arg(output, wav);
}

inline QString OutputIsInput(const QString &output, const QString &rows)
{
    return QStringLiteral("%1 - тот же файл, откуда читаются строки (%2)").arg(output, rows);
}

// The Windows-1251 bytes of a script would show as garbage on a UTF-8 terminal.
inline QString ScriptNotForTerminal()
{
    // Shown only when no --output was given and the standard output is a terminal; the text notes
    // that an explicit -o - still writes there, since scriptWouldGoToTerminal tests whether the
    // option is set.
    return QStringLiteral("сценарий в Windows-1251 на терминал не выводится: задайте -o ФАЙЛ или "
                          "перенаправьте вывод (> ФАЙЛ); -o - выводит и на терминал");
}

// "dsfgen: rows.txt: строка 2: ...": the one reason rows are refused, as iconv names it.
inline QString RowsNotUtf8(const QString &fileName, int line)
{
    // line is the first line that is not UTF-8, as ReadGridRows reports it; the text names the
    // iconv call that converts a Windows-1251 file.
    return QStringLiteral("%1: строка %2: текст не в кодировке UTF-8; файл в Windows-1251 "
                          "перекодирует iconv -f cp1251 -t utf-8")
        .arg(fileName)
        .arg(line);
}

// A rows line without a tab is a name alone: a command typed after spaces is part of the name.
inline QString RowWithoutTab(int row)
{
    // row is the finding's row number counted from one; the text says the sample will not be
    // written.
    return QStringLiteral("строка %1: нет табуляции между названием и командой — образец не "
                          "будет записан")
        .arg(row);
}

// --print-settings, one line each: "фазность: in", "разброс: 30 Гц", "импульс: 40 мс".
inline QString PhaseSetting(const QString &phase)
{
    return QStringLiteral("фазность: ") + phase;
}

inline QString SpreadSetting(int hz)
{
    return QStringLiteral("разброс: %1 Гц").arg(hz);
}

inline QString PulseSetting(int ms)
{
    return QStringLiteral("импульс: %1 мс").arg(ms);
}

inline QString PauseSetting(int ms)
{
    return QStringLiteral("интервал: %1 мс").arg(ms);
}

// --- starting from a script ------------------------------------------------------------------

// One line a problem: "old.dsf: строка 7: ...".
inline QString InFile(const QString &fileName, const QString &text)
{
    // Prefixes a problem with the file name and a colon, with no program name.
    return fileName + QStringLiteral(": ") + text;
}

inline QString GiveInstead()
{
    // Printed by startFromScript without programLine, so the program's name is part of the text;
    // it lists the values to give instead.
    return QStringLiteral("dsfgen: по этому сценарию тот же файл не записать; задайте эти "
                          "значения сами (ROWS, --phase, --spread, --pulse и --pause)");
}

// --- the standard streams --------------------------------------------------------------------

inline QString StandardInput()
{
    // Shown in place of "-" when it names the standard input, as in the collision and UTF-8
    // messages.
    return QStringLiteral("стандартный ввод");
}

inline QString StandardOutput()
{
    return QStringLiteral("стандартный вывод");
}

inline QString StandardInputNotRead()
{
    // Used when reading "-" fails; printFailure appends the system's reason.
    return QStringLiteral("Невозможно прочитать стандартный ввод");
}

} // namespace Msg
