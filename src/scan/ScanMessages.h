// SPDX-License-Identifier: MIT
#pragma once

// The texts the scan library itself produces: what a script means to the detector and why a
// recording cannot be scanned. Readable source, Unicode until they reach a person.

#include "CuePlan.h"
#include "Messages.h"

#include <QString>

#include <cmath>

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

// --- reasons from the audio libraries --------------------------------------------------------

// The libraries give their reasons in English; the Russian reason comes first, the library's
// own words follow in parentheses, for a search or a bug report.
inline QString LibraryReason(const QString &reason, QString libraryText)
{
    libraryText = libraryText.trimmed();
    if (libraryText.endsWith(u'.'))
        libraryText.chop(1);
    return libraryText.isEmpty() ? reason : reason + QStringLiteral(" (") + libraryText + u')';
}

// The audio file library's reasons, by its error codes.
inline QString SoundFormatNotRecognised()
{
    return QStringLiteral("формат не распознан");
}

inline QString SoundSystemError()
{
    return QStringLiteral("ошибка системы");
}

inline QString SoundFileMalformed()
{
    return QStringLiteral("файл повреждён");
}

inline QString SoundEncodingUnsupported()
{
    return QStringLiteral("кодирование звука не поддерживается");
}

inline QString SoundLibraryError()
{
    return QStringLiteral("ошибка библиотеки чтения звука");
}

// The sound server library's reasons, by its error codes.
inline QString ServerAccessDenied()
{
    return QStringLiteral("доступ запрещён");
}

inline QString ServerUnknownCommand()
{
    return QStringLiteral("неизвестная команда");
}

inline QString ServerInvalidArgument()
{
    return QStringLiteral("неверный аргумент");
}

inline QString ServerEntityExists()
{
    return QStringLiteral("объект уже существует");
}

inline QString ServerNoSuchEntity()
{
    return QStringLiteral("нет такого объекта");
}

inline QString ServerConnectionRefused()
{
    return QStringLiteral("в соединении отказано");
}

inline QString ServerProtocolError()
{
    return QStringLiteral("ошибка протокола");
}

inline QString ServerTimeout()
{
    return QStringLiteral("время ожидания истекло");
}

inline QString ServerNoAuthKey()
{
    return QStringLiteral("нет ключа доступа");
}

inline QString ServerInternalError()
{
    return QStringLiteral("внутренняя ошибка");
}

inline QString ServerConnectionTerminated()
{
    return QStringLiteral("соединение прервано");
}

inline QString ServerEntityKilled()
{
    return QStringLiteral("объект уничтожен");
}

inline QString ServerInvalid()
{
    return QStringLiteral("неверный сервер");
}

inline QString ServerModuleFailed()
{
    return QStringLiteral("модуль не запустился");
}

inline QString ServerBadState()
{
    return QStringLiteral("неверное состояние");
}

inline QString ServerNoData()
{
    return QStringLiteral("нет данных");
}

inline QString ServerVersion()
{
    return QStringLiteral("несовместимая версия протокола");
}

inline QString ServerTooLarge()
{
    return QStringLiteral("слишком много данных");
}

inline QString ServerNotSupported()
{
    return QStringLiteral("не поддерживается");
}

inline QString ServerIoError()
{
    return QStringLiteral("ошибка ввода-вывода");
}

inline QString ServerBusy()
{
    return QStringLiteral("устройство или ресурс занят");
}

inline QString ServerUnknownError()
{
    return QStringLiteral("ошибка звукового сервера");
}

// --- the plan's reconciliation, as the check's result and its picture show it --------------

inline QString CueStatusText(TCueStatus status)
{
    switch (status) {
    case TCueStatus::Found:
        return QStringLiteral("в срок");
    case TCueStatus::Early:
        return QStringLiteral("раньше");
    case TCueStatus::Late:
        return QStringLiteral("позже");
    case TCueStatus::Missing:
        return QStringLiteral("не прозвучал");
    case TCueStatus::Skipped:
        return QStringLiteral("необязательный, не прозвучал");
    case TCueStatus::Extra:
        return QStringLiteral("вне плана");
    }
    return {};
}

// "+2 с", "−45,5 с": a heard cue's offset from the plan, to a tenth of a second.
inline QString CueOffsetText(double seconds)
{
    const double tenths = std::round(seconds * 10.0) / 10.0;
    QString number = QString::number(std::abs(tenths), 'f', tenths == std::round(tenths) ? 0 : 1);
    number.replace(u'.', u',');
    return (tenths < 0 ? QStringLiteral("\u2212") : QStringLiteral("+")) + number +
           QStringLiteral(" с");
}

} // namespace Msg
