// SPDX-License-Identifier: MIT
#pragma once

// What dsfscan itself tells its user: its help, its argument errors, its progress line and
// the results it cannot write. Readable source, Unicode until printed as UTF-8.

#include <QString>

namespace Msg {

// --- help ------------------------------------------------------------------------------------

inline QString DsfscanDescription()
{
    // The help's description for the whole program: three lines joined by "\n", the last giving
    // the --listen form of the command. It has no placeholders, so the literal is returned as it
    // stands, built at compile time.
    return QStringLiteral("Сканирует записи так, как их слушал бы детектор по сценарию DSF, и "
                          "выводит каждый узнанный образец с его временем.\n"
                          "Строка вывода: файл, время начала первого символа (ч:мм:сс.ммм), "
                          "образец, сигналы, в которых он найден.\n"
                          "Живой звук: dsfscan --listen[=SOURCE] [параметры] SCRIPT.");
}

inline QString ScriptArgument()
{
    return QStringLiteral("Файл сценария (DSF); \"-\" - стандартный ввод.");
}

inline QString RecordingsArgument()
{
    // The "-" for standard input follows the same convention as the script argument above. The
    // exit code 3 for a WAV shorter than its header is only stated here as help text.
    return QStringLiteral("Записи: WAV, FLAC, Ogg (Vorbis, Opus), MP3 и всё, что читает "
                          "libsndfile; \"-\" - стандартный ввод. Файл WAV короче, чем обещает "
                          "его заголовок, сканируется до конца с предупреждением, код выхода 3.");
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

// All three values arrive as text the caller has already formatted. The multi-argument arg() fills
// %1, %2 and %3 in a single pass, so a value that itself contains "%2" is not substituted again.
// Example: min "-60", max "0", default "-30" gives "... -60..0 (по умолчанию -30)."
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

inline QString PlotOption()
{
    return QStringLiteral("Записать картинку проверки записи: уровень тонов каждого сигнала во "
                          "времени и отметки распознанных образцов; FILE.svg - SVG, иначе PNG. "
                          "Только с одной записью.");
}

inline QString StepsOption()
{
    return QStringLiteral("Объяснить каждый шаг детектора (23 мс) каждого сигнала: самую сильную "
                          "пару тонов, их частоты и уровни и правило, по которому шаг не засчитан; "
                          "у каждой найденной пачки - шаги её символов.");
}

// The trace of --steps: its header once per recording, its lines tab-separated.
inline QString StepsHeader(const QString &fileName)
{
    // Produces two lines, each starting with "# ". The file name fills %1 on the first line. The
    // second line names twelve tab-separated columns, in the order the trace lines are read
    // against.
    return QStringLiteral("# %1\n# время\tшаг\tсигнал\tклавиша\tнизкий, Гц\tдБFS\tвысокий, Гц\t"
                          "дБFS\tзаполнение\tдоля пары\tправило шага\tсерия")
        .arg(fileName);
}

inline QString StepsSymbol(const QString &symbol, qint64 first, qint64 last)
{
    // Chained arg() calls each replace the lowest placeholder still left: the symbol goes to %1,
    // then first to %2, then last to %3. Example: symbol "5", first 40, last 47 gives "символ 5:
    // шаги 40-47".
    return QStringLiteral("символ %1: шаги %2-%3").arg(symbol).arg(first).arg(last);
}

inline QString StepsRunRefused(const QString &symbol, qint64 first, qint64 last,
                               const QString &rule)
{
    // Four chained arg() calls fill %1..%4 in order: symbol, first step, last step, then the
    // rule's text. Example: "серия 5 (шаги 40-41) не символ: RULE".
    return QStringLiteral("серия %1 (шаги %2-%3) не символ: %4")
        .arg(symbol)
        .arg(first)
        .arg(last)
        .arg(rule);
}

inline QString StepsDetection(const QString &spans)
{
    // The spans arrive as one already-joined string, and only the "# шаги символов: " prefix is
    // added. The leading "#" matches the header lines of StepsHeader.
    return QStringLiteral("# шаги символов: %1").arg(spans);
}

inline QString PlotNeedsOneRecording(int recordings)
{
    // The count is appended with QString::number instead of arg(). For 2 recordings the result
    // ends "...а дано записей: 2".
    return QStringLiteral("--plot рисует одну запись, а дано записей: ") +
           QString::number(recordings);
}

// --- warnings --------------------------------------------------------------------------------

// A recording that ended before its header said: "FILE: запись неполная: ...".
inline QString RecordingIncomplete(const QString &fileName, double readSeconds,
                                   double promisedSeconds, qint64 readFrames, qint64 promisedFrames)
{
    // Seconds are printed with exactly three decimals, frames as plain integers. Example: 12.5 s
    // read of a promised 60 s gives "прочитано 12.500 с из 60.000 с по заголовку".
    return QStringLiteral("%1: запись неполная: прочитано %2 с из %3 с по заголовку (кадров: %4 "
                          "из %5)")
        .arg(fileName, QString::number(readSeconds, 'f', 3),
             QString::number(promisedSeconds, 'f', 3), QString::number(readFrames),
             QString::number(promisedFrames));
}

// --- argument errors -------------------------------------------------------------------------

inline QString OutputIsScanInput(const QString &option, const QString &output, const QString &input)
{
    // The option is passed without its dashes, since the literal adds "--" before %1. Example:
    // option "plot", output "a.wav", input "a.wav" gives "--plot a.wav - тот же файл, что и
    // входной a.wav".
    return QStringLiteral("--%1 %2 - тот же файл, что и входной %3").arg(option, output, input);
}

inline QString PlotToResults()
{
    return QStringLiteral("--plot не может писать в стандартный вывод: туда идут результаты");
}

inline QString ScanArgumentsMissing()
{
    return QStringLiteral("нужны сценарий и хотя бы одна запись");
}

inline QString ThresholdExpected(const QString &min, const QString &max, const QString &given)
{
    // The given text is shown inside quotes, so an empty or blank argument still shows up as "".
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
    // Chained arg() fills percent, files done, files and heard time in that order. Numbers are
    // printed without padding, so the line's width changes as the percent grows.
    return QStringLiteral("%1 %, файлов %2 из %3, прослушано %4")
        .arg(percent)
        .arg(filesDone)
        .arg(files)
        .arg(heard);
}

// --- expected cues ---------------------------------------------------------------------------

inline QString ExpectOption()
{
    // The help states the cue rule in words only: a cue within its tolerance is found, beyond it
    // but within double is early or late, and one still unheard after double is missing. With the
    // default ±30, a cue heard 45 s late counts as late. If it is still unheard 60 s after its
    // time, it counts as missing.
    return QStringLiteral("Сверять срабатывания с планом ожидаемых меток PLAN (UTF-8, строка на "
                          "метку: образец, время ЧЧ:ММ:СС каждый день или ГГГГ-ММ-ДД ЧЧ:ММ:СС, "
                          "допуск ±СЕК, по умолчанию ±30, и слово optional; # - комментарий). "
                          "Каждая метка кончается одним событием: found (в допуске), early/late "
                          "(вне допуска, но в пределах двойного), missing (не услышана до конца "
                          "двойного допуска), skipped (необязательная не услышана); срабатывание "
                          "вне плана - extra. Событие - строка вывода: файл или источник, время, "
                          "образец, событие, подробности.");
}

inline QString StartOption()
{
    // The offset in brackets is optional. Without it the help says the time is read as local time.
    return QStringLiteral("С --expect: время первого отсчёта записи по часам, 'ГГГГ-ММ-ДД "
                          "ЧЧ:ММ:СС[±ЧЧ:ММ]' (без смещения - местное время). Только с одной "
                          "записью.");
}

inline QString StartFromNameOption()
{
    // No arg() is called on this text, so %Y, %m, %%, and the rest reach the user exactly as
    // written.
    return QStringLiteral("С --expect: время начала каждой записи из имени её файла по FORMAT: "
                          "%Y, %y, %m, %d, %H, %M, %S, %z, %% как у strftime; например "
                          "%Y-%m-%d_%H-%M-%S для 2026-12-17_08-00-00.mp3.");
}

inline QString ReportOption()
{
    return QStringLiteral("С --expect: записать сводку в FILE (CSV): строка плана, ожидаемое и "
                          "услышанное время, отклонение, статус, образец, файл и позиция в нём, "
                          "по времени.");
}

inline QString ExpectOnly(const QString &option)
{
    return QStringLiteral("%1 действует только с --expect").arg(option);
}

inline QString RecordingsOnly(const QString &option)
{
    return QStringLiteral("%1 действует только для записей, не с --listen").arg(option);
}

inline QString ExpectNeedsStart()
{
    return QStringLiteral("--expect для записей: нужно их время, --start или --start-from-name");
}

inline QString StartBothWays()
{
    return QStringLiteral("--start и --start-from-name исключают друг друга");
}

inline QString StartNeedsOneRecording(int recordings)
{
    // Only %1 is a placeholder here: it takes the count of recordings. The rest of the message
    // points to --start-from-name for several recordings.
    return QStringLiteral("--start задаёт начало одной записи, а дано записей: %1; для нескольких "
                          "- --start-from-name")
        .arg(recordings);
}

inline QString StartExpected(const QString &given)
{
    return QStringLiteral("--start: ожидается 'ГГГГ-ММ-ДД ЧЧ:ММ:СС[±ЧЧ:ММ]', получено \"%1\"")
        .arg(given);
}

inline QString StartFormatBad(const QString &field)
{
    // arg() treats only % followed by digits as a placeholder. The field's name therefore fills
    // %1, while %Y, %y, %m, %d, %H, %M, %S, %z and %% in the same text stay untouched.
    return QStringLiteral("--start-from-name: %1 - такого поля нет или его не хватает (нужны "
                          "%Y или %y, %m, %d, %H, %M; можно %S, %z, %%)")
        .arg(field);
}

inline QString StartNotInName(const QString &fileName, const QString &format)
{
    // The file name and the format fill %1 and %2 in one pass. A "%" sequence inside the format
    // text is therefore not taken for a placeholder.
    return QStringLiteral("%1: имя не подходит к формату %2, время начала неизвестно")
        .arg(fileName, format);
}

// The detail column of an expected cue's event.
inline QString CueExpected(int planLine, const QString &time, const QString &tolerance)
{
    return QStringLiteral("строка плана %1: ожидался %2 ±%3 с").arg(planLine).arg(time, tolerance);
}

inline QString CueOffset(const QString &offset)
{
    // The offset comes as ready text, so its sign and decimals are whatever the caller formatted.
    return QStringLiteral("отклонение %1 с").arg(offset);
}

inline QString CueNotHeard()
{
    return QStringLiteral("не услышан");
}

inline QString CueOptionalNotHeard()
{
    return QStringLiteral("необязательный, не услышан");
}

inline QString SilenceOption(const QString &level)
{
    // Only the default level is substituted. The "10@-45" inside the text is a fixed example of
    // the SEC@DBFS form that SilenceExpected also names.
    return QStringLiteral(
               "Следить за тишиной в эфире: событие silence, когда все анализируемые "
               "сигналы SEC секунд ниже уровня (по умолчанию %1 дБFS; --silence 10@-45), "
               "и silence-end, когда звук вернулся; в записях и при прослушивании.")
        .arg(level);
}

inline QString SilenceExpected(const QString &given)
{
    // The allowed ranges appear here only as words, seconds above 0 and a level from -120 to 0.
    // The user's text is echoed in quotes.
    return QStringLiteral("--silence: ожидается СЕК[@ДБFS], например 10 или 10@-45 (секунд больше "
                          "0, уровень от -120 до 0), получено \"%1\"")
        .arg(given);
}

inline QString SilenceOnly(const QString &option)
{
    return QStringLiteral("%1 действует только с --silence").arg(option);
}

// The detail of a silence's line: "тишина с 2026-12-17 08:00:02.000 +01:00: 10 с ниже -50 дБFS".
inline QString SilenceBegan(const QString &start, const QString &seconds, const QString &level)
{
    return QStringLiteral("тишина с %1: %2 с ниже %3 дБFS").arg(start, seconds, level);
}

inline QString SilenceEnded(const QString &start, const QString &seconds)
{
    // Both the start and the length come as text. The length is put inside the brackets after "с".
    return QStringLiteral("звук вернулся после тишины с %1 (%2 с)").arg(start, seconds);
}

inline QString CueNotPlanned()
{
    return QStringLiteral("нет в плане");
}

inline QString CuePosition(const QString &position)
{
    return QStringLiteral("позиция %1").arg(position);
}

// The first line of the report.
inline QString CueReportHeader()
{
    // The report's header has nine comma-separated columns, and none of their names contains a
    // comma. This keeps the CSV header at nine fields.
    return QStringLiteral("строка плана,план,ожидалось,услышано,отклонение (с),статус,образец,"
                          "источник,позиция");
}

inline QString ReportNotWritten(const QString &fileName, const QString &reason)
{
    return QStringLiteral("сводка %1 не записана: %2").arg(fileName, reason);
}

// --- actions ---------------------------------------------------------------------------------

inline QString OnEventOption(const QString &event)
{
    // %1 appears twice, and arg() replaces every occurrence of the lowest placeholder. So for
    // event "missing" both spots read "missing", e.g. "--on-missing PROGRAM [ARG...] ;". The C++
    // "\\;" leaves a single backslash before the semicolon in the printed help.
    return QStringLiteral("Запускать программу на каждое событие %1: --on-%1 PROGRAM [ARG...] ; "
                          "(без оболочки; ; - отдельным словом, в оболочке - \\;). Поля события "
                          "- в переменных окружения DSF_EVENT, DSF_SAMPLE, DSF_SYMBOLS, DSF_TIME, "
                          "DSF_SOURCE, DSF_POSITION, DSF_METHODS, DSF_EXPECTED ..., его строка "
                          "JSON - на стандартном вводе. При прослушивании и в записях (записи "
                          "тогда читаются по одной, программы - после строки события).")
        .arg(event);
}

inline QString MaxActionsOption(int byDefault)
{
    // The default count is the only substitution. The text promises that listening never waits for
    // a queued program.
    return QStringLiteral("Сколько программ --on-... может работать одновременно (по умолчанию "
                          "%1); остальные ждут очереди, прослушивание не ждёт никогда.")
        .arg(byDefault);
}

inline QString ActionTimeoutOption(int byDefault)
{
    // Only the default timeout is filled in. The SIGTERM, then SIGKILL after 5 s, is fixed wording
    // in the help.
    return QStringLiteral("Через сколько секунд программу --on-... завершить (SIGTERM, через 5 с "
                          "SIGKILL; по умолчанию %1).")
        .arg(byDefault);
}

inline QString LockoutOption()
{
    return QStringLiteral("Не запускать программы на повтор того же образца в течение SEC секунд "
                          "(повтор выводится и пишется в журнал с пометкой).");
}

inline QString TestFireOption()
{
    return QStringLiteral("Запустить программы --on-detection один раз так, будто образец SAMPLE "
                          "услышан сейчас, и выйти с кодом программы: проверка без тонов.");
}

inline QString ActionListUnended(const QString &option)
{
    return QStringLiteral("%1: после программы и её аргументов нужна отдельная ;").arg(option);
}

inline QString ActionProgramMissing(const QString &option)
{
    return QStringLiteral("%1: не указана программа").arg(option);
}

inline QString ActionOptionNeedsActions(const QString &option)
{
    return QStringLiteral(
               "%1 действует только с --on-detection, --on-missing, --on-extra или --on-silence")
        .arg(option);
}

inline QString TestFireNeedsAction()
{
    return QStringLiteral("--test-fire: нечего запускать, нужна --on-detection PROGRAM ... ;");
}

inline QString TestFireNotWhileListening()
{
    return QStringLiteral("--test-fire и --listen исключают друг друга");
}

inline QString TestFireScriptOnly()
{
    return QStringLiteral("с --test-fire нужен только сценарий, без записей");
}

inline QString TestFireUnknownSample(const QString &sample)
{
    return QStringLiteral("--test-fire: образца \"%1\" в сценарии нет").arg(sample);
}

inline QString SecondsExpected(const QString &option, const QString &given)
{
    return QStringLiteral("%1: ожидается число секунд больше 0, получено \"%2\"")
        .arg(option, given);
}

// The detail of an action's line: "--on-detection notify: код 0".
inline QString ActionExited(const QString &action, int status)
{
    // action fills %1 first, then the exit status fills %2. The header comment above shows the
    // result for status 0.
    return QStringLiteral("%1: код %2").arg(action).arg(status);
}

inline QString ActionSignalled(const QString &action, int signal)
{
    // Same order as ActionExited: the action's name, then the signal's number as an integer.
    return QStringLiteral("%1: завершена сигналом %2").arg(action).arg(signal);
}

inline QString ActionTimedOut()
{
    return QStringLiteral("время вышло");
}

inline QString ActionNotStarted(const QString &action, const QString &reason)
{
    return QStringLiteral("%1: не запущена: %2").arg(action, reason);
}

inline QString ActionRepeat()
{
    return QStringLiteral("повтор");
}

// --- listening to a sound server ------------------------------------------------------------

inline QString ListenOption()
{
    // The help describes the output columns when listening: source, wall-clock time with date,
    // milliseconds and UTC offset, sample, then signals.
    return QStringLiteral("Слушать звуковой сервер (PulseAudio, PipeWire): --listen=SOURCE - "
                          "имя источника, как его называет сервер; просто --listen - источник "
                          "сервера по умолчанию. Строка вывода: источник, время по часам (дата, "
                          "миллисекунды, смещение от UTC), образец, сигналы.");
}

inline QString ListSourcesOption()
{
    return QStringLiteral("Вывести источники звукового сервера (имя и описание через табуляцию) "
                          "и выйти.");
}

inline QString LogOption()
{
    return QStringLiteral("С --listen: дописывать каждое срабатывание и каждый пропуск звука в "
                          "FILE (журнал эфира) отдельной строкой, сразу на диск.");
}

inline QString RateOption(int min, int max)
{
    // The lower and upper rates are chained into %1 and %2 in that order, as plain integers in
    // hertz.
    return QStringLiteral("С --listen: какую частоту дискретизации просить у сервера, %1..%2 Гц "
                          "(по умолчанию - ту, что даёт источник).")
        .arg(min)
        .arg(max);
}

inline QString ListenScriptMissing()
{
    return QStringLiteral("нужен сценарий");
}

inline QString ListenScriptOnly()
{
    return QStringLiteral("с --listen нужен только сценарий, без записей; источник задаётся "
                          "так: --listen=SOURCE");
}

inline QString ListenOnly(const QString &option)
{
    return QStringLiteral("%1 действует только с --listen").arg(option);
}

inline QString ListenOrListSources()
{
    return QStringLiteral("--listen и --list-sources исключают друг друга");
}

inline QString DefaultSource()
{
    return QStringLiteral("по умолчанию");
}

inline QString ServerUnavailable(const QString &reason)
{
    return QStringLiteral("звуковой сервер недоступен: %1").arg(reason);
}

inline QString SourceUnavailable(const QString &source, const QString &reason)
{
    return QStringLiteral("источник %1 недоступен: %2").arg(source, reason);
}

inline QString SourceUnknown(const QString &source, const QString &known)
{
    return QStringLiteral("источника %1 на звуковом сервере нет; есть: %2").arg(source, known);
}

// The details of the log's start and stop lines.
inline QString ListenStarted(const QString &script, const QString &sha256, const QString &plan)
{
    // The detail grows piece by piece, and each optional part is added only when non-empty.
    // Example: script "a.dsf", sha256 "ab12", plan "" gives "сценарий a.dsf, SHA-256 ab12". An
    // empty SHA-256, as for a script read from standard input, leaves that part out.
    QString text = QStringLiteral("сценарий %1").arg(script);
    if (!sha256.isEmpty())
        text += QStringLiteral(", SHA-256 %1").arg(sha256);
    if (!plan.isEmpty())
        text += QStringLiteral(", план %1").arg(plan);
    return text;
}

inline QString ReloadFailed(const QString &reason)
{
    // The reason comes as whole text after the colon. The message also tells the user that the
    // previous script and plan stay in force.
    return QStringLiteral("сценарий и план не перечитаны, действуют прежние: %1").arg(reason);
}

inline QString ReloadFromStandardInput()
{
    // One reason that can fill ReloadFailed: a script taken from standard input cannot be read a
    // second time.
    return QStringLiteral("сценарий читался со стандартного ввода, перечитать его нельзя");
}

inline QString StoppedBySignal(const QString &signal)
{
    // The signal is given as text, so the name or number shown is whatever the caller passes.
    return QStringLiteral("остановлен сигналом %1").arg(signal);
}

inline QString StoppedByFailure()
{
    return QStringLiteral("остановлен ошибкой");
}

inline QString SourceBack(const QString &source)
{
    return QStringLiteral("источник %1 снова доступен").arg(source);
}

inline QString SourceRateUnsupported(const QString &source, const QString &reason)
{
    return QStringLiteral("источник %1: %2").arg(source, reason);
}

inline QString AudioLost(const QString &source, const QString &reason)
{
    // The reason is placed after the second colon. LossServerOverrun and LossBehind below are
    // texts of that kind.
    return QStringLiteral("источник %1: часть звука потеряна: %2").arg(source, reason);
}

inline QString LossServerOverrun()
{
    return QStringLiteral("буфер сервера переполнился, программа не успела прочитать звук");
}

inline QString LossBehind()
{
    return QStringLiteral("анализ не успевал за звуком");
}

inline QString NoAudioArriving(int seconds)
{
    // Only the whole number of seconds without audio is shown, with "с" after it.
    return QStringLiteral("звук не поступает уже %1 с").arg(seconds);
}

// The sample column of a gap's line in the table.
inline QString GapBegun()
{
    // This fixed text is the table's sample column for a gap still open, the same text the header
    // quotes for ListenGapOpenLine.
    return QStringLiteral("[пропуск начался]");
}

inline QString GapUntil(const QString &end)
{
    // Once the gap has ended, its end time, given as text, goes inside the brackets in place of
    // "начался".
    return QStringLiteral("[пропуск до %1]").arg(end);
}

inline QString DefaultSourceMoved(const QString &source)
{
    return QStringLiteral("источник по умолчанию сменился: теперь %1").arg(source);
}

inline QString LogReopened(const QString &fileName)
{
    // The log's file name fills %1. The message tells the user that new lines now go to the file
    // reopened under the same name.
    return QStringLiteral("%1: журнал переименован или удалён; он открыт по имени заново, новые "
                          "строки идут в него")
        .arg(fileName);
}

inline QString LogTornLineEnded(const QString &fileName)
{
    // Shown when the log's last line had no ending. The message says that line was completed and
    // new lines follow below it.
    return QStringLiteral("%1: последняя строка журнала была оборвана; она закончена, новые строки "
                          "идут ниже")
        .arg(fileName);
}

// The status line while listening: "alsa_input.pci: 0:12:05, пик Left -12.3 Add -11.6 дБ".
inline QString ListenStatus(const QString &source, const QString &heard, const QString &levels)
{
    // The levels come as one joined string of signal names and peaks, as in the example above. The
    // message only adds "пик" and "дБ" around them.
    return QStringLiteral("%1: %2, пик %3 дБ").arg(source, heard, levels);
}

inline QString ListenStatusAway(const QString &source, const QString &heard)
{
    // The variant for a source that is unavailable keeps the source and the time heard. It
    // replaces the peak levels with "источник недоступен".
    return QStringLiteral("%1: %2, источник недоступен").arg(source, heard);
}

} // namespace Msg
