#include "DsfgenCli.h"

#include "Cp1251.h"
#include "Preparation.h"
#include "RowReader.h"
#include "ScriptWriter.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <optional>

namespace {

// "Невозможно произвести запись в файл "
const char NotCreatedMessage[] = "\xCD\xE5\xE2\xEE\xE7\xEC\xEE\xE6\xED\xEE \xEF\xF0\xEE\xE8\xE7"
                                 "\xE2\xE5\xF1\xF2\xE8 \xE7\xE0\xEF\xE8\xF1\xFC \xE2 \xF4\xE0"
                                 "\xE9\xEB ";
// "Невозможно прочитать файл "
const char NotReadMessage[] = "\xCD\xE5\xE2\xEE\xE7\xEC\xEE\xE6\xED\xEE \xEF\xF0\xEE\xF7\xE8"
                              "\xF2\xE0\xF2\xFC \xF4\xE0\xE9\xEB ";

void printLine(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, bytes.size(), stream);
    std::fflush(stream);
}

struct Settings {
    int phase = PhaseInPhase;
    int spread = 30;
    int pulse = SpinDefaultValue;
    int pause = SpinDefaultValue;
    QString output = QStringLiteral("-");
    QString rows = QStringLiteral("-");
};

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
    if (!spread || *spread < DeltaForTrackPosition(DeltaTrackMin) ||
        *spread > DeltaForTrackPosition(DeltaTrackMax) || *spread % 5 != 0)
        return QStringLiteral("--spread: ожидается одно из 20 25 30 35 40 45 50, получено \"%1\"")
            .arg(spreadText);
    settings.spread = *spread;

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
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1)
        return QStringLiteral("лишние аргументы: %1").arg(positional.mid(1).join(u' '));
    if (!positional.isEmpty())
        settings.rows = positional.first();
    return {};
}

std::optional<QByteArray> readAll(std::FILE *stream)
{
    QByteArray data;
    char buffer[65536];
    for (;;) {
        const size_t n = std::fread(buffer, 1, sizeof buffer, stream);
        data.append(buffer, static_cast<qsizetype>(n));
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
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return data;
}

bool writeToStream(const QByteArray &bytes, std::FILE *out, QString &errorText)
{
    errno = 0;
    const size_t written = std::fwrite(bytes.constData(), 1, bytes.size(), out);
    if (written != static_cast<size_t>(bytes.size()) || std::fflush(out) != 0) {
        errorText = QString::fromLocal8Bit(std::strerror(errno ? errno : EIO));
        return false;
    }
    return true;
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
    const QCommandLineOption version(QStringLiteral("version"),
                                     QStringLiteral("Показать версию."));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption({{QStringLiteral("o"), QStringLiteral("output")},
                      QStringLiteral("Файл сценария; \"-\" - стандартный вывод (по умолчанию)."),
                      QStringLiteral("FILE"), QStringLiteral("-")});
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
    parser.addPositionalArgument(
        QStringLiteral("ROWS"),
        QStringLiteral("Файл строк таблицы; \"-\" или ничего - стандартный ввод."),
        QStringLiteral("[ROWS]"));

    const auto usageError = [&](const QString &reason) {
        printLine(err, QStringLiteral("dsfgen: ") + reason);
        printLine(err, parser.helpText().trimmed());
        return ExitUsage;
    };

    if (!parser.parse(arguments))
        return usageError(parser.errorText());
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

    const std::optional<QByteArray> input = readRowsInput(settings.rows, in);
    if (!input) {
        printLine(err, FromCp1251(NotReadMessage) + settings.rows);
        return ExitFailed;
    }
    const TRowReadResult rows = ReadGridRows(*input);
    if (rows.TooManyRows)
        return usageError(QStringLiteral("строк больше, чем в таблице (%1)").arg(SlotCount));

    TScriptState state;
    FillToneKeyTable(state.Keys);
    state.Delta = settings.spread;
    if (!PrepareScript(rows.Rows, settings.pulse, settings.pause, state)) {
        printLine(err, FromCp1251(NoSamplesMessage));
        return ExitFailed;
    }

    if (settings.output == QStringLiteral("-")) {
        QString errorText;
        if (!writeToStream(ScriptFileBytes(state, settings.phase), out, errorText)) {
            printLine(err, errorText);
            return ExitFailed;
        }
        return ExitWritten;
    }
    const TWriteResult result = WriteScriptFile(state, settings.phase, settings.output);
    switch (result.Outcome) {
    case TWriteOutcome::Written:
        return ExitWritten;
    case TWriteOutcome::NotCreated:
        printLine(err, FromCp1251(NotCreatedMessage) + settings.output);
        return ExitFailed;
    case TWriteOutcome::WriteFailed:
        printLine(err, result.ErrorText);
        return ExitFailed;
    }
    return ExitFailed;
}
