// SPDX-License-Identifier: MIT
#pragma once

// Every text the programs show a person, in one place and in readable source. They stay
// Unicode (QString) until they reach the person: the window shows them as they are, the
// command line prints them as UTF-8. Only the script file itself is Windows-1251.

#include <QString>
#include <QStringList>

namespace Msg {

// --- the window ----------------------------------------------------------------------------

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

inline QString NoDisplay()
{
    return QStringLiteral("нет дисплея для окна (DISPLAY и WAYLAND_DISPLAY не заданы); без окна "
                          "файлы DSF пишет dsfgen (dsfgen --help)");
}

// --- the window: screen readers and the toolkit's buttons --------------------------------------

// The one button of every message box, whatever the toolkit's translation calls it.
inline QString OkButton()
{
    return QStringLiteral("OK");
}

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

// --- both programs -------------------------------------------------------------------------

inline QString NoSamples()
{
    return QStringLiteral("Нет названий образцов или нет используемых команд");
}

// Followed at once by the file name, without quotes or a full stop.
inline QString NotCreated(const QString &fileName)
{
    return QStringLiteral("Невозможно произвести запись в файл ") + fileName;
}

inline QString NotRead(const QString &fileName)
{
    return QStringLiteral("Невозможно прочитать файл ") + fileName;
}

// The system's reason follows a message after a colon, last, as command-line tools give it.
inline QString WithReason(const QString &message, const QString &reason)
{
    return message + QStringLiteral(": ") + reason;
}

// --- dsfgen: help ----------------------------------------------------------------------------

inline QString DsfgenDescription()
{
    return QStringLiteral("Пишет файл Detector Script File (DSF) из строк таблицы образцов.\n"
                          "Строка ввода (UTF-8): НАЗВАНИЕ, табуляция, КОМАНДА; строка n "
                          "заполняет строку n таблицы.");
}

inline QString HelpOption()
{
    return QStringLiteral("Показать эту справку.");
}

inline QString VersionOption()
{
    return QStringLiteral("Показать версию.");
}

inline QString OutputOption()
{
    return QStringLiteral("Файл сценария; \"-\" - стандартный вывод (по умолчанию).");
}

inline QString PhaseOption()
{
    return QStringLiteral("in - синфазный (по умолчанию), anti - противофазный.");
}

inline QString SpreadOption(const QString &spreads, int byDefault)
{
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
    return QStringLiteral("Пиковый уровень каждого тона WAV, дБ полной шкалы: %1..%2 (по "
                          "умолчанию %3).")
        .arg(min, max, byDefault);
}

inline QString CheckOption()
{
    return QStringLiteral("Проверить сценарий: замечания - в стандартный поток ошибок, по строке "
                          "на замечание; при замечаниях код выхода 3 (сценарий всё равно "
                          "пишется).");
}

inline QString RowsArgument(int maxMiB)
{
    return QStringLiteral("Файл строк таблицы (не больше %1 МиБ); \"-\" или ничего - "
                          "стандартный ввод.")
        .arg(maxMiB);
}

// --- dsfgen: usage errors --------------------------------------------------------------------

inline QString PhaseExpected(const QString &given)
{
    return QStringLiteral("--phase: ожидается in или anti, получено \"%1\"").arg(given);
}

inline QString SpreadExpected(const QString &spreads, const QString &given)
{
    return QStringLiteral("--spread: ожидается одно из %1, получено \"%2\"").arg(spreads, given);
}

inline QString WholeNumberExpected(const QString &option, int min, int max, const QString &given)
{
    return QStringLiteral("--%1: ожидается целое число от %2 до %3, получено \"%4\"")
        .arg(option)
        .arg(min)
        .arg(max)
        .arg(given);
}

inline QString LevelExpected(const QString &min, const QString &max, const QString &given)
{
    return QStringLiteral("--level: ожидается число от %1 до %2 (дБ полной шкалы), получено "
                          "\"%3\"")
        .arg(min, max, given);
}

inline QString EmptyFileName(const QString &option)
{
    return QStringLiteral("--%1: пустое имя файла").arg(option);
}

inline QString WavNeedsOutput()
{
    return QStringLiteral("--wav: стандартный вывод уже занят сценарием, задайте --output");
}

inline QString ExtraArguments(const QStringList &extra)
{
    return QStringLiteral("лишние аргументы: %1").arg(extra.join(u' '));
}

inline QString TooManyRows(int rows)
{
    return QStringLiteral("строк больше, чем в таблице (%1)").arg(rows);
}

// --- dsfgen --check findings ------------------------------------------------------------------

inline QString NarrowWindow(int freq, const QString &window, const QString &tolerance)
{
    return QStringLiteral("Тон %1 Гц: окно %2 Гц уже допуска ±1,5% (±%3 Гц)")
        .arg(freq)
        .arg(window, tolerance);
}

inline QString OverlappingWindows(int lower, int upper, const QString &lowerWindow,
                                  const QString &upperWindow)
{
    return QStringLiteral("Тоны %1 Гц и %2 Гц: окна %3 Гц и %4 Гц перекрываются")
        .arg(lower)
        .arg(upper)
        .arg(lowerWindow, upperWindow);
}

inline QString ShortPulse(int ms, int limit)
{
    return QStringLiteral("Импульс %1 мс короче %2 мс: приёмник может не заметить тон")
        .arg(ms)
        .arg(limit);
}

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
    return line > 0 ? QStringLiteral("строка %1: %2").arg(line).arg(reason) : reason;
}

inline QString ScriptTooLarge()
{
    return QStringLiteral("файл больше 1 МиБ: это не сценарий");
}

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

inline QString UnknownSection(const QString &name)
{
    return QStringLiteral("неизвестный раздел [%1]").arg(name);
}

inline QString SectionOutOfPlace(const QString &name, const QString &expected)
{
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

inline QString WholeNumberNeeded(const QString &name, const QString &given)
{
    return QStringLiteral("%1: ожидается целое число, получено \"%2\"").arg(name, given);
}

inline QString NumberTooLarge(const QString &name, const QString &given, int limit)
{
    return QStringLiteral("%1: %2 больше %3").arg(name, given).arg(limit);
}

inline QString GivenTwice(const QString &what, int firstLine)
{
    return QStringLiteral("%1 уже задан в строке %2").arg(what).arg(firstLine);
}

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
    return QStringLiteral("нет окна второго тона (\" + НИЗ-ВЕРХ\")");
}

inline QString TextAfterWindows(const QString &text)
{
    return QStringLiteral("лишний текст после окон: \"%1\"").arg(text);
}

inline QString InvertedWindow(int min, int max)
{
    return QStringLiteral("окно %1-%2: нижняя граница больше верхней").arg(min).arg(max);
}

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

inline QString ScriptNotRead(const QString &fileName, const QString &reason)
{
    return WithReason(NotRead(fileName), reason);
}

// --- dsfgen --check: texts cut to fit the script -----------------------------------------------

// Each finding is filled in one pass, so that a "%1" inside a name stays as it is.
inline QString NameCut(int row, int length, int kept, const QString &keptName)
{
    return QStringLiteral("Строка %1: название из %2 символов длиннее %3, в файл вошли первые %3: "
                          "\"%4\"")
        .arg(QString::number(row), QString::number(length), QString::number(kept), keptName);
}

inline QString CommandCut(int row, const QString &name, int symbols, int kept,
                          const QString &keptCommand)
{
    return QStringLiteral("Строка %1 (\"%2\"): команда из %3 кодов длиннее %4, в файл вошли "
                          "первые %4: \"%5\"")
        .arg(QString::number(row), name, QString::number(symbols), QString::number(kept),
             keptCommand);
}

// --- a script read back as grid rows and settings ------------------------------------------

inline QString MethodsNotWritten(const QString &methods)
{
    return QStringLiteral("методы \"%1\": программа пишет Left, Right и Add или Dec").arg(methods);
}

inline QString TimingNotWritten(int relax, int wait, int min, int max)
{
    return QStringLiteral("Relax=%1 и Wait=%2 не получить из длин импульса и паузы %3..%4 мс")
        .arg(relax)
        .arg(wait)
        .arg(min)
        .arg(max);
}

inline QString SpreadNotWritten(int spread, const QString &spreads)
{
    return QStringLiteral("разброс %1 Гц: программа пишет один из %2").arg(spread).arg(spreads);
}

inline QString SpreadUnknown()
{
    return QStringLiteral("нет строки \"; Delta=\", а окна кодов не складываются в один "
                          "разброс");
}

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

inline QString CommandTooLong(int max)
{
    return QStringLiteral("команда длиннее %1 знаков").arg(max);
}

inline QString CommandEndsWithComma(int max)
{
    return QStringLiteral("команда кончается запятой, а программа ставит её в конце только при "
                          "обрезке до %1 знаков")
        .arg(max);
}

inline QString CommentedSample()
{
    return QStringLiteral("строка начинается с \";\": это комментарий, а не образец");
}

// --- dsfgen: starting from a script --------------------------------------------------------

inline QString FromOption()
{
    return QStringLiteral("Начать со сценария: его строки таблицы, фазность, разброс, импульс и "
                          "интервал (ROWS и заданные параметры заменяют их).");
}

inline QString PrintRowsOption()
{
    return QStringLiteral("Вывести строки таблицы (UTF-8, НАЗВАНИЕ, табуляция, КОМАНДА с * и #) "
                          "и выйти.");
}

// One line a problem: "old.dsf: строка 7: ...".
inline QString InFile(const QString &fileName, const QString &text)
{
    return fileName + QStringLiteral(": ") + text;
}

inline QString GiveInstead()
{
    return QStringLiteral("dsfgen: по этому сценарию тот же файл не записать; задайте эти "
                          "значения сами (ROWS, --phase, --spread, --pulse и --pause)");
}

// --- the window: opening a script ----------------------------------------------------------

inline QString ScriptNotShown(const QString &fileName, const QStringList &reasons)
{
    return QStringLiteral("Сценарий %1 не открыть: окно не запишет его так же.\n%2")
        .arg(fileName, reasons.join(u'\n'));
}

inline QString WindowFileArgument()
{
    return QStringLiteral("Сценарий (.dsf), который открыть в окне.");
}

inline QString WindowDescription()
{
    return QStringLiteral("Окно для создания файлов Detector Script File (DSF): таблица образцов "
                          "с названиями и командами, фазность, разброс частот, длина импульса "
                          "и интервала.");
}

inline QString SeeHelp(const QString &program)
{
    return QStringLiteral("Подробнее: %1 --help").arg(program);
}

// --- dsfgen: failures with their reasons ---------------------------------------------------

inline QString StandardInputNotRead()
{
    return QStringLiteral("Невозможно прочитать стандартный ввод");
}

inline QString StandardOutputNotWritten()
{
    return QStringLiteral("Невозможно произвести запись в стандартный вывод");
}

inline QString StandardInput()
{
    return QStringLiteral("стандартный ввод");
}

inline QString StandardOutput()
{
    return QStringLiteral("стандартный вывод");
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

// Printed when memory has run out, so it must not need any: plain UTF-8 bytes.
inline constexpr char OutOfMemoryUtf8[] = "Недостаточно памяти";

// --- dsfscan: the script as a detector reads it ----------------------------------------------

inline QString ScanUnknownMethod(const QString &method)
{
    return QStringLiteral("Method=%1: такого сигнала нет (есть Left, Right, Add и Dec), строка "
                          "пропущена")
        .arg(method);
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

inline QString ScanRateUnsupported(int rate, int min, int max)
{
    return QStringLiteral("частота дискретизации %1 Гц не поддерживается (нужно от %2 до %3 Гц)")
        .arg(rate)
        .arg(min)
        .arg(max);
}

// --- dsfscan: help and usage -----------------------------------------------------------------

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

inline QString StandardInputTwice()
{
    return QStringLiteral("стандартный ввод (\"-\") можно прочитать только один раз");
}

inline QString ProgressBothWays()
{
    return QStringLiteral("--progress и --no-progress исключают друг друга");
}

// --- dsfscan: reports ------------------------------------------------------------------------

// A recording that could not be read, and why: the same words as for a script.
inline QString RecordingNotRead(const QString &fileName, const QString &reason)
{
    return ScriptNotRead(fileName, reason);
}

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
