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
                          "образец, сигналы, в которых он найден.\n"
                          "Живой звук: dsfscan --listen[=SOURCE] [параметры] SCRIPT.");
}

inline QString ScriptArgument()
{
    return QStringLiteral("Файл сценария (DSF); \"-\" - стандартный ввод.");
}

inline QString RecordingsArgument()
{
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
    return QStringLiteral("# %1\n# время\tшаг\tсигнал\tклавиша\tнизкий, Гц\tдБFS\tвысокий, Гц\t"
                          "дБFS\tзаполнение\tдоля пары\tправило шага\tсерия")
        .arg(fileName);
}

inline QString StepsSymbol(const QString &symbol, qint64 first, qint64 last)
{
    return QStringLiteral("символ %1: шаги %2-%3").arg(symbol).arg(first).arg(last);
}

inline QString StepsRunRefused(const QString &symbol, qint64 first, qint64 last,
                               const QString &rule)
{
    return QStringLiteral("серия %1 (шаги %2-%3) не символ: %4")
        .arg(symbol)
        .arg(first)
        .arg(last)
        .arg(rule);
}

inline QString StepsDetection(const QString &spans)
{
    return QStringLiteral("# шаги символов: %1").arg(spans);
}

inline QString PlotNeedsOneRecording(int recordings)
{
    return QStringLiteral("--plot рисует одну запись, а дано записей: ") +
           QString::number(recordings);
}

// --- warnings --------------------------------------------------------------------------------

// A recording that ended before its header said: "FILE: запись неполная: ...".
inline QString RecordingIncomplete(const QString &fileName, double readSeconds,
                                   double promisedSeconds, qint64 readFrames, qint64 promisedFrames)
{
    return QStringLiteral("%1: запись неполная: прочитано %2 с из %3 с по заголовку (кадров: %4 "
                          "из %5)")
        .arg(fileName, QString::number(readSeconds, 'f', 3),
             QString::number(promisedSeconds, 'f', 3), QString::number(readFrames),
             QString::number(promisedFrames));
}

// --- argument errors -------------------------------------------------------------------------

inline QString OutputIsScanInput(const QString &option, const QString &output, const QString &input)
{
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

// --- listening to a sound server ------------------------------------------------------------

inline QString ListenOption()
{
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
    return QStringLiteral("с --listen нужен только сценарий, без записей");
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
    return QStringLiteral("звук не поступает уже %1 с").arg(seconds);
}

// The sample column of a gap's line in the table.
inline QString GapUntil(const QString &end)
{
    return QStringLiteral("[пропуск до %1]").arg(end);
}

inline QString DefaultSourceMoved(const QString &source)
{
    return QStringLiteral("источник по умолчанию сменился: теперь %1").arg(source);
}

inline QString LogReopened(const QString &fileName)
{
    return QStringLiteral("%1: журнал переименован или удалён; он открыт по имени заново, новые "
                          "строки идут в него")
        .arg(fileName);
}

inline QString LogTornLineEnded(const QString &fileName)
{
    return QStringLiteral("%1: последняя строка журнала была оборвана; она закончена, новые строки "
                          "идут ниже")
        .arg(fileName);
}

// The status line while listening: "alsa_input.pci: 0:12:05, пик Left -12.3 Add -11.6 дБ".
inline QString ListenStatus(const QString &source, const QString &heard, const QString &levels)
{
    return QStringLiteral("%1: %2, пик %3 дБ").arg(source, heard, levels);
}

inline QString ListenStatusAway(const QString &source, const QString &heard)
{
    return QStringLiteral("%1: %2, источник недоступен").arg(source, heard);
}

} // namespace Msg
