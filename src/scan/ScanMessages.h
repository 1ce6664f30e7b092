// SPDX-License-Identifier: MIT
#pragma once

// The texts the scan library itself produces: what a script means to the detector and why a
// recording cannot be scanned. Readable source, Unicode until they reach a person.

#include "Messages.h"

#include <QString>

namespace Msg {

// --- the script as a detector reads it -------------------------------------------------------

inline QString ScanUnknownMethod(const QString &method)
{
    return QStringLiteral("Method=%1: такого сигнала нет (есть Left, Right, Add и Dec), строка "
                          "пропущена")
        .arg(method);
}

inline QString ScanUnknownMethods(const QString &first, qsizetype count)
{
    return QStringLiteral("Method=%1 и другие неизвестные Method (всего %2): таких сигналов нет "
                          "(есть Left, Right, Add и Dec), строки пропущены")
        .arg(first)
        .arg(count);
}

inline QString ScanNoSignals()
{
    return QStringLiteral("в сценарии нет ни одного сигнала для анализа (Method=Left, Right, Add "
                          "или Dec)");
}

inline QString ScanSymbolWithoutKey(const QString &sample, const QString &symbol)
{
    return QStringLiteral("образец \"%1\": для символа %2 нет строки ключа, образец не может "
                          "сработать")
        .arg(sample, symbol);
}

// --- recordings ------------------------------------------------------------------------------

inline QString ScanRateUnsupported(qint64 rate, int min, int max)
{
    return QStringLiteral("частота дискретизации %1 Гц не поддерживается (нужно от %2 до %3 Гц)")
        .arg(rate)
        .arg(min)
        .arg(max);
}

// A recording that could not be read, and why: the same words as for a script.
inline QString RecordingNotRead(const QString &fileName, const QString &reason)
{
    return ScriptNotRead(fileName, reason);
}

// --- the plan of expected cues ---------------------------------------------------------------

// "plan.txt:3: ..." - where in the plan, and what is wrong there.
inline QString PlanLineError(const QString &fileName, int line, const QString &what)
{
    return QStringLiteral("%1:%2: %3").arg(fileName).arg(line).arg(what);
}

inline QString PlanUnknownSample(const QString &sample)
{
    return QStringLiteral("образца \"%1\" в сценарии нет").arg(sample);
}

inline QString PlanSampleMissing()
{
    return QStringLiteral("нет имени образца перед временем");
}

inline QString PlanTimeExpected(const QString &given)
{
    return QStringLiteral("время не разобрано: \"%1\" (нужно ЧЧ:ММ:СС или ГГГГ-ММ-ДД ЧЧ:ММ:СС)")
        .arg(given);
}

inline QString PlanToleranceExpected(const QString &given, int maxSeconds)
{
    return QStringLiteral("допуск не разобран: \"%1\" (нужно ±СЕК, больше 0 и не больше %2 с)")
        .arg(given)
        .arg(maxSeconds);
}

inline QString PlanExtraText(const QString &given)
{
    return QStringLiteral("лишнее в строке: \"%1\" (после допуска может стоять только optional)")
        .arg(given);
}

inline QString PlanDuplicate(int firstLine)
{
    return QStringLiteral("тот же образец на то же время уже есть в строке %1").arg(firstLine);
}

inline QString PlanNotUtf8()
{
    return QStringLiteral("строка не в UTF-8");
}

} // namespace Msg
