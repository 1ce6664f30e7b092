// SPDX-License-Identifier: MIT
#pragma once

// What dsfscan itself tells its user: its help, its argument errors, its progress line and
// the results it cannot write. Readable source, Unicode until printed as UTF-8.

#include <QString>

namespace Msg {

// --- help ------------------------------------------------------------------------------------

inline QString DsfscanDescription()
{
    return QStringLiteral("Сканирует записи так, как их слушал бы детектор по сценарию DSF, и "
                          "выводит каждый узнанный образец с его временем.\n"
                          "Строка вывода: файл, время начала первого символа (ч:мм:сс.ммм), "
                          "образец, сигналы, в которых он найден.");
}

inline QString ScriptArgument()
{
    return QStringLiteral("Файл сценария (DSF); \"-\" - стандартный ввод.");
}

inline QString RecordingsArgument()
{
    return QStringLiteral("Записи: WAV, FLAC, Ogg (Vorbis, Opus), MP3 и всё, что читает "
                          "libsndfile; \"-\" - стандартный ввод.");
}

inline QString JsonOption()
{
    return QStringLiteral("Выводить по объекту JSON на строку (file, time_s, sample, symbols, "
                          "methods, levels) вместо таблицы.");
}

inline QString AllOption()
{
    return QStringLiteral("Выводить и пачки тонов, не совпавшие ни с одним образцом (их символы "
                          "в квадратных скобках): так видны ложные срабатывания на речь и музыку.");
}

inline QString ThresholdOption(const QString &min, const QString &max, const QString &byDefault)
{
    return QStringLiteral("Наименьший уровень, при котором тон учитывается: пик каждого тона, дБ "
                          "полной шкалы, %1..%2 (по умолчанию %3).")
        .arg(min, max, byDefault);
}

inline QString JobsOption()
{
    return QStringLiteral("Сколько файлов сканировать одновременно (по умолчанию - по числу "
                          "ядер).");
}

inline QString ProgressOption()
{
    return QStringLiteral("Показывать ход работы строкой в стандартном потоке ошибок (по "
                          "умолчанию - только если это терминал).");
}

inline QString NoProgressOption()
{
    return QStringLiteral("Не показывать ход работы.");
}

// --- argument errors -------------------------------------------------------------------------

inline QString ScanArgumentsMissing()
{
    return QStringLiteral("нужны сценарий и хотя бы одна запись");
}

inline QString ThresholdExpected(const QString &min, const QString &max, const QString &given)
{
    return QStringLiteral("--threshold: ожидается число от %1 до %2 (дБ полной шкалы), получено "
                          "\"%3\"")
        .arg(min, max, given);
}

inline QString ProgressBothWays()
{
    return QStringLiteral("--progress и --no-progress исключают друг друга");
}

// --- reports ---------------------------------------------------------------------------------

inline QString ResultsNotWritten(const QString &reason)
{
    return QStringLiteral("Невозможно записать результаты: %1").arg(reason);
}

// The progress line: "37 %, файлов 1 из 3, прослушано 0:12:05".
inline QString ScanProgress(int percent, int filesDone, int files, const QString &heard)
{
    return QStringLiteral("%1 %, файлов %2 из %3, прослушано %4")
        .arg(percent)
        .arg(filesDone)
        .arg(files)
        .arg(heard);
}

} // namespace Msg
