/*
 * Turns table rows into a script file and, if asked, a WAV test signal. RunDsfgen parses the
 * options with readSettings, reads the rows from a file or the given input stream, splits them
 * with ReadGridRows and fills a TScriptState with PrepareScript. It can then print the findings of
 * CheckScript before it writes the script and then the WAV. The three streams stand for standard
 * input, output and error, so standard output can carry the script or the WAV but not both. Usage
 * errors return ExitUsage with the help text, failures return ExitFailed, and findings return
 * ExitFindings.
 */
#include "DsfgenCli.h"

#include "Cp1251.h"
#include "Preparation.h"
#include "RowReader.h"
#include "ScriptCheck.h"
#include "ScriptWriter.h"
#include "TestSignal.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFile>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>

namespace {

// "Невозможно прочитать файл "
const char NotReadMessage[] = "\xCD\xE5\xE2\xEE\xE7\xEC\xEE\xE6\xED\xEE \xEF\xF0\xEE\xF7\xE8"
                              "\xF2\xE0\xF2\xFC \xF4\xE0\xE9\xEB ";

// The text is sent as UTF-8 with a newline and flushed at once, so lines on err and data on out
// come out in the order they were written.
void printLine(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, bytes.size(), stream);
    std::fflush(stream);
}

// These defaults match the option defaults in RunDsfgen. "-" for rows or output means the input or
// output stream.
struct Settings {
    int phase = PhaseInPhase;
    int spread = 30;
    int pulse = SpinDefaultValue;
    int pause = SpinDefaultValue;
    QString output = QStringLiteral("-");
    QString rows = QStringLiteral("-");
    QString wav; // empty: no test signal
    int rate = TestSignalDefaultRate;
    double level = TestSignalDefaultLevel;
    bool check = false;
};

// Only base 10 is read. Text such as "1.5", "0x10", an empty string or a number outside int gives
// nullopt.
std::optional<int> wholeNumber(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// Fills `settings`, or returns the one-line reason why the options are not acceptable.
QString readSettings(const QCommandLineParser &parser, Settings &settings)
{
    const QString phase = parser.value(QStringLiteral("phase"));
    if (phase == QStringLiteral("in"))
        settings.phase = PhaseInPhase;
    else if (phase == QStringLiteral("anti"))
        settings.phase = PhaseAntiPhase;
    else
        return QStringLiteral("--phase: ожидается in или anti, получено \"%1\"").arg(phase);

    const QString spreadText = parser.value(QStringLiteral("spread"));
    const std::optional<int> spread = wholeNumber(spreadText);
    // A value must lie between the spreads of the two track ends and be a multiple of 5. For
    // example, 33 fails the % 5 test.
    if (!spread || *spread < DeltaForTrackPosition(DeltaTrackMin) ||
        *spread > DeltaForTrackPosition(DeltaTrackMax) || *spread % 5 != 0)
        return QStringLiteral("--spread: ожидается одно из 20 25 30 35 40 45 50, получено \"%1\"")
            .arg(spreadText);
    settings.spread = *spread;

    // The table lets pulse and pause share one check and one message. Each name is both the option
    // name and the message prefix.
    const struct {
        const char *name;
        int *target;
    } lengths[] = {{"pulse", &settings.pulse}, {"pause", &settings.pause}};
    for (const auto &length : lengths) {
        const QString name = QString::fromLatin1(length.name);
        const QString text = parser.value(name);
        const std::optional<int> value = wholeNumber(text);
        if (!value || *value < SpinMinValue || *value > SpinMaxValue)
            return QStringLiteral("--%1: ожидается целое число от 20 до 200, получено \"%2\"")
                .arg(name, text);
        *length.target = *value;
    }

    settings.output = parser.value(QStringLiteral("output"));
    if (settings.output.isEmpty())
        return QStringLiteral("--output: пустое имя файла");

    // The WAV is made only when the option is given. An empty settings.wav later means no test
    // signal.
    if (parser.isSet(QStringLiteral("wav"))) {
        settings.wav = parser.value(QStringLiteral("wav"));
        if (settings.wav.isEmpty())
            return QStringLiteral("--wav: пустое имя файла");
        // Both on standard output would put the script bytes and the WAV into one stream.
        if (settings.wav == QStringLiteral("-") && settings.output == QStringLiteral("-"))
            return QStringLiteral("--wav: стандартный вывод уже занят сценарием, задайте --output");
    }
    const QString rateText = parser.value(QStringLiteral("rate"));
    const std::optional<int> rate = wholeNumber(rateText);
    if (!rate || *rate < TestSignalMinRate || *rate > TestSignalMaxRate)
        return QStringLiteral("--rate: ожидается целое число от %1 до %2, получено \"%3\"")
            .arg(TestSignalMinRate)
            .arg(TestSignalMaxRate)
            .arg(rateText);
    settings.rate = *rate;
    // A decimal comma is as good as a point: Russian users write levels like "-6,5".
    const QString levelText = parser.value(QStringLiteral("level"));
    bool levelOk = false;
    const double level = QString(levelText).replace(u',', u'.').toDouble(&levelOk);
    if (!levelOk || !std::isfinite(level) || level < TestSignalMinLevel ||
        level > TestSignalMaxLevel)
        return QStringLiteral("--level: ожидается число от -100 до -6.1 (дБ полной шкалы), "
                              "получено \"%1\"")
            .arg(levelText);
    settings.level = level;
    settings.check = parser.isSet(QStringLiteral("check"));
    // At most one positional argument is allowed. With none, rows stays "-", which means the input
    // stream.
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1)
        return QStringLiteral("лишние аргументы: %1").arg(positional.mid(1).join(u' '));
    if (!positional.isEmpty())
        settings.rows = positional.first();
    return {};
}

// The stream is read in 64 KiB chunks. A short read means end of file or an error, and ferror
// tells the two apart. On an error, whatever was read so far is dropped.
std::optional<QByteArray> readAll(std::FILE *stream)
{
    QByteArray data;
    char buffer[65536];
    for (;;) {
        const size_t n = std::fread(buffer, 1, sizeof buffer, stream);
        data.append(buffer, static_cast<qsizetype>(n));
        // If a full chunk ends exactly at end of file, the loop runs once more and gets 0 bytes,
        // which counts as a short read.
        if (n < sizeof buffer) {
            if (std::ferror(stream))
                return std::nullopt;
            return data;
        }
    }
}

std::optional<QByteArray> readRowsInput(const QString &rows, std::FILE *in)
{
    if (rows == QStringLiteral("-"))
        return readAll(in);
    QFile file(rows);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray data = file.readAll();
    // readAll returns what it got even on failure, so the error check is what tells a failed read
    // from an empty file.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return data;
}

bool writeToStream(const QByteArray &bytes, std::FILE *out, QString &errorText)
{
    // errno is cleared so that a stale value is not reported. If the failed calls leave it at
    // zero, the text for EIO is used.
    errno = 0;
    const size_t written = std::fwrite(bytes.constData(), 1, bytes.size(), out);
    // A short write and a failed flush both count as failure.
    if (written != static_cast<size_t>(bytes.size()) || std::fflush(out) != 0) {
        errorText = QString::fromLocal8Bit(std::strerror(errno ? errno : EIO));
        return false;
    }
    return true;
}

bool writeScript(const TScriptState &state, const Settings &settings, std::FILE *out,
                 std::FILE *err)
{
    if (settings.output == QStringLiteral("-")) {
        QString errorText;
        if (!writeToStream(ScriptFileBytes(state, settings.phase), out, errorText)) {
            printLine(err, errorText);
            return false;
        }
        return true;
    }
    // The switch handles all three outcomes. The return after it covers values outside the
    // enumeration.
    const TWriteResult result = WriteScriptFile(state, settings.phase, settings.output);
    switch (result.Outcome) {
    case TWriteOutcome::Written:
        return true;
    case TWriteOutcome::NotCreated:
        printLine(err, FromCp1251(NotCreatedMessage) + settings.output);
        return false;
    case TWriteOutcome::WriteFailed:
        printLine(err, result.ErrorText);
        return false;
    }
    return false;
}

// The test signal is extra to the script, so its failures always name the WAV file: the user
// must not take them for a failed script.
bool writeTestSignal(const TScriptState &state, const Settings &settings, std::FILE *out,
                     std::FILE *err)
{
    TTestSignalSettings signal;
    signal.PhaseIndex = settings.phase;
    signal.PulseMs = settings.pulse;
    signal.PauseMs = settings.pause;
    signal.SampleRate = settings.rate;
    signal.LevelDbfs = settings.level;

    QString errorText;
    // For standard output the whole WAV is built in memory, while WriteTestSignalFile streams it.
    if (settings.wav == QStringLiteral("-")) {
        if (writeToStream(TestSignalWavBytes(state, signal), out, errorText))
            return true;
    } else {
        const TWriteResult result = WriteTestSignalFile(state, signal, settings.wav);
        if (result.Outcome == TWriteOutcome::Written)
            return true;
        // The file writer supplies its own error text. When that text is empty, the message below
        // is only the prefix and the file name.
        errorText = result.ErrorText;
    }
    // The message names the WAV file, then adds ": " and the error text when there is one.
    QString message = FromCp1251(NotCreatedMessage) + settings.wav;
    if (!errorText.isEmpty())
        message += QStringLiteral(": ") + errorText;
    printLine(err, message);
    return false;
}

} // namespace

int RunDsfgen(const QStringList &arguments, std::FILE *in, std::FILE *out, std::FILE *err)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Пишет файл Detector Script File (DSF) из строк таблицы образцов.\n"
                       "Строка ввода (UTF-8): НАЗВАНИЕ, табуляция, КОМАНДА; строка n заполняет "
                       "строку n таблицы."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Показать эту справку."));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Показать версию."));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption({{QStringLiteral("o"), QStringLiteral("output")},
                      QStringLiteral("Файл сценария; \"-\" - стандартный вывод (по умолчанию)."),
                      QStringLiteral("FILE"),
                      QStringLiteral("-")});
    parser.addOption({QStringLiteral("phase"),
                      QStringLiteral("in - синфазный (по умолчанию), anti - противофазный."),
                      QStringLiteral("in|anti"), QStringLiteral("in")});
    parser.addOption({QStringLiteral("spread"),
                      QStringLiteral("Разброс частот, Гц: 20 25 30 35 40 45 50 (по умолчанию 30)."),
                      QStringLiteral("HZ"), QStringLiteral("30")});
    parser.addOption({QStringLiteral("pulse"),
                      QStringLiteral("Длина импульса, мс: 20..200 (по умолчанию 40)."),
                      QStringLiteral("MS"), QStringLiteral("40")});
    parser.addOption({QStringLiteral("pause"),
                      QStringLiteral("Интервал/тишина, мс: 20..200 (по умолчанию 40)."),
                      QStringLiteral("MS"), QStringLiteral("40")});
    parser.addOption(
        {QStringLiteral("wav"),
         QStringLiteral("Записать также тестовый сигнал образцов (WAV, 16 бит, стерео); \"-\" - "
                        "стандартный вывод, если сценарий пишется в файл."),
         QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("rate"),
                      QStringLiteral("Частота дискретизации WAV, Гц: 8000..192000 (по умолчанию "
                                     "44100)."),
                      QStringLiteral("HZ"), QStringLiteral("44100")});
    parser.addOption({QStringLiteral("level"),
                      QStringLiteral("Пиковый уровень каждого тона WAV, дБ полной шкалы: "
                                     "-100..-6.1 (по умолчанию -10)."),
                      QStringLiteral("DBFS"), QStringLiteral("-10")});
    parser.addOption({QStringLiteral("check"),
                      QStringLiteral("Проверить сценарий: замечания - в стандартный поток "
                                     "ошибок, по строке на замечание; при замечаниях код "
                                     "выхода 3 (сценарий всё равно пишется).")});
    parser.addPositionalArgument(
        QStringLiteral("ROWS"),
        QStringLiteral("Файл строк таблицы; \"-\" или ничего - стандартный ввод."),
        QStringLiteral("[ROWS]"));

    // The reason is printed after "dsfgen: ", the help follows on err, and the result is
    // ExitUsage.
    const auto usageError = [&](const QString &reason) {
        printLine(err, QStringLiteral("dsfgen: ") + reason);
        printLine(err, parser.helpText().trimmed());
        return ExitUsage;
    };

    // Parser errors, such as an unknown option or a missing value, go through usageError like the
    // checks in readSettings.
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    // Help and version are handled before readSettings, so they succeed even when other options
    // have bad values.
    if (parser.isSet(help)) {
        printLine(out, parser.helpText().trimmed());
        return ExitWritten;
    }
    if (parser.isSet(version)) {
        printLine(out, QStringLiteral("dsfgen ") + QStringLiteral(DSF_VERSION));
        return ExitWritten;
    }
    Settings settings;
    const QString reason = readSettings(parser, settings);
    if (!reason.isEmpty())
        return usageError(reason);

    // The message names the rows source, which is "-" when reading from the input stream.
    const std::optional<QByteArray> input = readRowsInput(settings.rows, in);
    if (!input) {
        printLine(err, FromCp1251(NotReadMessage) + settings.rows);
        return ExitFailed;
    }
    const TRowReadResult rows = ReadGridRows(*input);
    // Extra rows are a usage error, and nothing is written.
    if (rows.TooManyRows)
        return usageError(QStringLiteral("строк больше, чем в таблице (%1)").arg(SlotCount));

    TScriptState state;
    // The state gets the full key table and the spread before PrepareScript receives the rows.
    FillToneKeyTable(state.Keys);
    state.Delta = settings.spread;
    // When PrepareScript fails, no file is written.
    if (!PrepareScript(rows.Rows, settings.pulse, settings.pause, state)) {
        printLine(err, FromCp1251(NoSamplesMessage));
        return ExitFailed;
    }

    // Findings come first, so that the user sees them even when a file cannot be written.
    bool anyFinding = false;
    if (settings.check) {
        // Each finding is converted from the single-byte encoding and printed on its own line.
        for (const QByteArray &finding : CheckScript(state, settings.pulse, settings.pause)) {
            printLine(err, FromCp1251(finding));
            anyFinding = true;
        }
    }

    // The script is written before the WAV. A failed WAV therefore leaves the script written while
    // the exit is still ExitFailed.
    if (!writeScript(state, settings, out, err))
        return ExitFailed;
    if (!settings.wav.isEmpty() && !writeTestSignal(state, settings, out, err))
        return ExitFailed;
    // Findings change the exit code only when both writes have succeeded.
    return anyFinding ? ExitFindings : ExitWritten;
}
