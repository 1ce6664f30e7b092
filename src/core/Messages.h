// SPDX-License-Identifier: MIT
#pragma once

// The texts the core itself produces for a person: preparing, writing, reading and checking
// scripts, and the failures of files. The other texts live beside their makers, by audience:
// src/scan/ScanMessages.h, src/window/WindowMessages.h, src/cli/CliMessages.h,
// src/cli/DsfgenMessages.h and src/cli/DsfscanMessages.h. They stay
// Unicode (QString) until they reach the person: the window shows them as they are, the
// command line prints them as UTF-8. Only the script file itself is Windows-1251.

#include <QString>
#include <QStringList>

namespace Msg {

// --- preparing and writing -------------------------------------------------------------------

inline QString NoSamples()
{
    // Used when preparation leaves no slot holding a sample, so no script can be written.
    return QStringLiteral("Нет названий образцов или нет используемых команд");
}

// Followed at once by the file name, without quotes or a full stop.
inline QString NotCreated(const QString &fileName)
{
    // The name is appended as given, so a caller that wants it shown escaped passes it through
    // ShownFileName first; WithReason can add the system's reason after it.
    return QStringLiteral("Невозможно произвести запись в файл ") + fileName;
}

inline QString NotRead(const QString &fileName)
{
    // ScriptNotRead builds on this text, so a change here changes the script-reading failure as
    // well.
    return QStringLiteral("Невозможно прочитать файл ") + fileName;
}

// The system's reason follows a message after a colon, last, as command-line tools give it.
inline QString WithReason(const QString &message, const QString &reason)
{
    // For example, WithReason("A", "No such file or directory") gives "A: No such file or
    // directory". Either part may be empty and is still joined by the colon and space.
    return message + QStringLiteral(": ") + reason;
}

// --- checking a script -----------------------------------------------------------------------

inline QString NarrowWindow(int freq, const QString &window, const QString &tolerance)
{
    // The chained arg calls fill the lowest remaining marker first: freq takes %1, then window and
    // tolerance fill %2 and %3 in one pass. The tolerance comes in as text, so the caller decides
    // how it is formatted.
    return QStringLiteral("Тон %1 Гц: окно %2 Гц уже допуска ±1,5% (±%3 Гц)")
        .arg(freq)
        .arg(window, tolerance);
}

// lower and upper are expected in rising order, as the wording names the lower tone first.
inline QString OverlappingWindows(int lower, int upper, const QString &lowerWindow,
                                  const QString &upperWindow)
{
    // After %1 is filled, the second arg call takes %2. The two window texts then fill %3 and %4
    // together, so a '%' inside a window text is not read as a marker.
    return QStringLiteral("Тоны %1 Гц и %2 Гц: окна %3 Гц и %4 Гц перекрываются")
        .arg(lower)
        .arg(upper)
        .arg(lowerWindow, upperWindow);
}

// ms goes to %1 and limit to %2, both in milliseconds.
inline QString ShortPulse(int ms, int limit)
{
    return QStringLiteral("Импульс %1 мс короче %2 мс: приёмник может не заметить тон")
        .arg(ms)
        .arg(limit);
}

// Same argument order as ShortPulse: the measured pause first, then the limit it falls short of.
inline QString ShortPause(int ms, int limit)
{
    return QStringLiteral("Пауза %1 мс короче %2 мс: приёмник может слить соседние символы в один")
        .arg(ms)
        .arg(limit);
}

// --- reading scripts back --------------------------------------------------------------------

// Where a reading error is: "строка 7: окно без верхней границы"; the whole file has no line.
inline QString AtLine(int line, const QString &reason)
{
    // Any line of 0 or less returns the reason alone. For example, AtLine(7, r) gives the "строка
    // 7: " prefix followed by r, and AtLine(0, r) gives just r. The line is filled first, so by
    // the time reason fills %2 no marker is left for it to disturb.
    return line > 0 ? QStringLiteral("строка %1: %2").arg(line).arg(reason) : reason;
}

inline QString ScriptTooLarge()
{
    // The size limit is only named in the text here; the reader that enforces it decides the
    // actual bound.
    return QStringLiteral("файл больше 1 МиБ: это не сценарий");
}

// code is shown in upper-case hexadecimal, padded on the left to two digits. For example, 5 gives
// "05" and 0x1b gives "1B". rightJustified does not cut, so a code above 255 would show all of its
// digits.
inline QString NotTextByte(int code)
{
    return QStringLiteral("байт 0x%1 - не текст: сценарий - текст в Windows-1251")
        .arg(QString::number(code, 16).toUpper().rightJustified(2, u'0'));
}

inline QString Utf8ByteOrderMark()
{
    return QStringLiteral("файл в UTF-8 (с меткой порядка байтов), а сценарий пишется в "
                          "Windows-1251");
}

inline QString HeaderExpected()
{
    return QStringLiteral("ожидается [Detector Script]: это не сценарий");
}

// name is the text between the brackets as read, inserted without quotes.
inline QString UnknownSection(const QString &name)
{
    return QStringLiteral("неизвестный раздел [%1]").arg(name);
}

inline QString SectionOutOfPlace(const QString &name, const QString &expected)
{
    // Both names are filled in one pass, so a '%' in the section name read from the file stays as
    // it is.
    return QStringLiteral("раздел [%1] не на своём месте: ожидается [%2]").arg(name, expected);
}

inline QString FileEndsBefore(const QString &section)
{
    return QStringLiteral("файл кончается без [%1]").arg(section);
}

inline QString TextAfterEnd()
{
    return QStringLiteral("текст после [End Of Script]");
}

inline QString LineNotExpected(const QString &section)
{
    return QStringLiteral("непонятная строка в разделе [%1]").arg(section);
}

inline QString SampleBeforeSamples()
{
    return QStringLiteral("образец до раздела [Samples]");
}

inline QString ParameterOutOfPlace(const QString &name)
{
    return QStringLiteral("%1 - параметр раздела [Methods]").arg(name);
}

inline QString AssignmentExpected()
{
    return QStringLiteral("ожидается ИМЯ=ЗНАЧЕНИЕ");
}

inline QString UnknownParameter(const QString &name)
{
    return QStringLiteral("неизвестный параметр \"%1\"").arg(name);
}

inline QString EmptyMethod()
{
    return QStringLiteral("метод без названия");
}

// name is the parameter's name and given is its raw text, both filled in one pass.
inline QString WholeNumberNeeded(const QString &name, const QString &given)
{
    return QStringLiteral("%1: ожидается целое число, получено \"%2\"").arg(name, given);
}

// name and given fill %1 and %2 first; limit then fills %3.
inline QString NumberTooLarge(const QString &name, const QString &given, int limit)
{
    return QStringLiteral("%1: %2 больше %3").arg(name, given).arg(limit);
}

// firstLine is the line where the earlier definition was met. what is the thing defined twice,
// given as text by the caller.
inline QString GivenTwice(const QString &what, int firstLine)
{
    return QStringLiteral("%1 уже задан в строке %2").arg(what).arg(firstLine);
}

// Kept apart from WholeNumberNeeded because the parameter name "Delta" is fixed in the text.
inline QString SpreadNeeded(const QString &given)
{
    return QStringLiteral("Delta: ожидается целое число Гц, получено \"%1\"").arg(given);
}

inline QString KeyLineExpected()
{
    return QStringLiteral("ожидается строка кода: КОД= НИЗ-ВЕРХ + НИЗ-ВЕРХ");
}

inline QString UnknownCode(const QString &code)
{
    return QStringLiteral("неизвестный код \"%1\"").arg(code);
}

inline QString WindowWithoutLower()
{
    return QStringLiteral("окно без нижней границы");
}

inline QString WindowWithoutUpper()
{
    return QStringLiteral("окно без верхней границы");
}

inline QString NegativeFrequency(const QString &given)
{
    return QStringLiteral("частота %1 меньше нуля").arg(given);
}

inline QString FractionalFrequency(const QString &given)
{
    return QStringLiteral("частота %1 не целая: границы окон - целые герцы").arg(given);
}

inline QString SecondWindowMissing()
{
    // The escaped quotes show the expected second window in the form " + НИЗ-ВЕРХ".
    return QStringLiteral("нет окна второго тона (\" + НИЗ-ВЕРХ\")");
}

inline QString TextAfterWindows(const QString &text)
{
    return QStringLiteral("лишний текст после окон: \"%1\"").arg(text);
}

// min and max are the window's two bounds in hertz, in the order the file gives them.
inline QString InvertedWindow(int min, int max)
{
    return QStringLiteral("окно %1-%2: нижняя граница больше верхней").arg(min).arg(max);
}

// given keeps the file's spelling of the frequency; limit is the highest frequency in hertz.
inline QString FrequencyTooHigh(const QString &given, int limit)
{
    return QStringLiteral("частота %1 больше %2 Гц").arg(given).arg(limit);
}

inline QString CodeTwice(const QString &code, int firstLine)
{
    return QStringLiteral("код %1 уже задан в строке %2").arg(code).arg(firstLine);
}

inline QString SampleLineExpected()
{
    return QStringLiteral("ожидается НАЗВАНИЕ=КОМАНДА");
}

inline QString SampleWithoutName()
{
    return QStringLiteral("образец без названия");
}

inline QString UnknownCodeInCommand(const QString &code)
{
    return QStringLiteral("неизвестный код \"%1\" в команде").arg(code);
}

inline QString EmptyCodeInCommand()
{
    return QStringLiteral("пустой код между запятыми в команде");
}

// Composed from NotRead and WithReason, so the result reads as the not-read message for fileName,
// a colon and then the reason.
inline QString ScriptNotRead(const QString &fileName, const QString &reason)
{
    return WithReason(NotRead(fileName), reason);
}

// --- checking: texts cut to fit the script ---------------------------------------------------

// Each finding is filled in one pass, so that a "%1" inside a name stays as it is.
inline QString NameCut(int row, int length, int kept, const QString &keptName)
{
    // All four values go in one arg call as strings, so both %3 markers receive kept and a "%1"
    // inside keptName is not substituted again. For example, NameCut(3, 70, 64, n) reports 70
    // characters, longer than 64, with the first 64 kept.
    return QStringLiteral("Строка %1: название из %2 символов длиннее %3, в файл вошли первые %3: "
                          "\"%4\"")
        .arg(QString::number(row), QString::number(length), QString::number(kept), keptName);
}

inline QString CommandCut(int row, const QString &name, int symbols, int kept,
                          const QString &keptCommand)
{
    // Same single pass as NameCut: %4 appears twice and both receive kept, while name and
    // keptCommand are inserted verbatim.
    return QStringLiteral("Строка %1 (\"%2\"): команда из %3 кодов длиннее %4, в файл вошли "
                          "первые %4: \"%5\"")
        .arg(QString::number(row), name, QString::number(symbols), QString::number(kept),
             keptCommand);
}

// --- checking: rows the file will not hold as typed -----------------------------------------

inline QString RowWithoutName(int row)
{
    // row is the grid row number as shown to the user.
    return QStringLiteral("строка %1: нет названия — образец не будет записан").arg(row);
}

inline QString RowWithoutCommand(int row)
{
    return QStringLiteral("строка %1: нет команды — образец не будет записан").arg(row);
}

// row is the later row and earlier the first row with that command, filled in that order.
inline QString SameCommandAs(int row, int earlier)
{
    return QStringLiteral("строка %1: та же команда, что в строке %2 — этот образец никогда не "
                          "сработает")
        .arg(row)
        .arg(earlier);
}

// Like SameCommandAs: the later row goes to %1 and the earlier one to %2.
inline QString SameNameAs(int row, int earlier)
{
    return QStringLiteral("строка %1: то же название, что в строке %2 — в журнале их не различить")
        .arg(row)
        .arg(earlier);
}

// --- a script read back as grid rows and settings ------------------------------------------

inline QString MethodsNotWritten(const QString &methods)
{
    // methods is the text read from the script, shown in quotes.
    return QStringLiteral("методы \"%1\": программа пишет Left, Right и Add или Dec").arg(methods);
}

// Four chained arg calls fill %1..%4 in order: relax, wait, then the bounds in milliseconds.
inline QString TimingNotWritten(int relax, int wait, int min, int max)
{
    return QStringLiteral("Relax=%1 и Wait=%2 не получить из длин импульса и паузы %3..%4 мс")
        .arg(relax)
        .arg(wait)
        .arg(min)
        .arg(max);
}

// spreads is one preformatted text listing the allowed values; the caller builds the list.
inline QString SpreadNotWritten(int spread, const QString &spreads)
{
    return QStringLiteral("разброс %1 Гц: программа пишет один из %2").arg(spread).arg(spreads);
}

inline QString SpreadUnknown()
{
    return QStringLiteral("нет строки \"; Delta=\", а окна кодов не складываются в один "
                          "разброс");
}

// spread is the spread in hertz the windows were compared against.
inline QString WindowsNotWritten(const QString &code, int spread)
{
    return QStringLiteral("окна кода %1 не те, что программа пишет при разбросе %2 Гц")
        .arg(code)
        .arg(spread);
}

inline QString CodeWithoutWindows(const QString &code)
{
    return QStringLiteral("у кода %1 нет окон в разделе [Command]").arg(code);
}

inline QString NoRowForCode(const QString &code)
{
    return QStringLiteral("код %1 не нужен ни одному образцу, а свободной строки таблицы для "
                          "него нет")
        .arg(code);
}

// rows is the number of table rows available.
inline QString TooManySamples(int rows)
{
    return QStringLiteral("образцов больше, чем строк в таблице (%1): отсюда они не войдут")
        .arg(rows);
}

inline QString NameTooLong(int max)
{
    return QStringLiteral("название длиннее %1 знаков").arg(max);
}

inline QString NameWithTab()
{
    return QStringLiteral("в названии табуляция: программа её не пишет");
}

inline QString SampleWithoutCommand()
{
    return QStringLiteral("образец без команды: программа таких не пишет");
}

// max is the length limit in characters.
inline QString CommandTooLong(int max)
{
    return QStringLiteral("команда длиннее %1 знаков").arg(max);
}

// max names the cut length after which a trailing comma is expected; any other trailing comma is
// reported with this text.
inline QString CommandEndsWithComma(int max)
{
    return QStringLiteral("команда кончается запятой, а программа ставит её в конце только при "
                          "обрезке до %1 знаков")
        .arg(max);
}

// For a sample line that begins with ';', which the script treats as a comment.
inline QString CommentedSample()
{
    return QStringLiteral("строка начинается с \";\": это комментарий, а не образец");
}

// --- running out of memory -------------------------------------------------------------------

// Printed when memory has run out, so it must not need any: plain UTF-8 bytes.
inline constexpr char OutOfMemoryUtf8[] = "Недостаточно памяти";

} // namespace Msg
