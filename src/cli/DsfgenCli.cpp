#include "DsfgenCli.h"

#include "Messages.h"
#include "Preparation.h"
#include "RowReader.h"
#include "ScriptCheck.h"
#include "ScriptFormat.h"
#include "TestSignal.h"
#include "Version.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFile>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>

namespace {

void printLine(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, bytes.size(), stream);
    std::fflush(stream);
}

struct Settings {
    TPhase phase = TPhase::InPhase;
    int spread = SpreadDefaultHz;
    int pulse = LengthDefaultMs;
    int pause = LengthDefaultMs;
    QString output = QStringLiteral("-");
    QString rows = QStringLiteral("-");
    QString wav; // empty: no test signal
    int rate = TestSignalDefaultRate;
    double level = TestSignalDefaultLevel;
    bool check = false;
};

// "20 25 30 35 40 45 50": the spreads the window's track bar offers.
QString spreadSteps()
{
    QStringList steps;
    for (int position = SpreadPositionMin; position <= SpreadPositionMax; ++position)
        steps.append(QString::number(DeltaForTrackPosition(position)));
    return steps.join(u' ');
}

QString levelText(double dbfs)
{
    return QString::number(dbfs);
}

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
        settings.phase = TPhase::InPhase;
    else if (phase == QStringLiteral("anti"))
        settings.phase = TPhase::AntiPhase;
    else
        return Msg::PhaseExpected(phase);

    const QString spreadText = parser.value(QStringLiteral("spread"));
    const std::optional<int> spread = wholeNumber(spreadText);
    if (!spread || !IsSpreadStep(*spread))
        return Msg::SpreadExpected(spreadSteps(), spreadText);
    settings.spread = *spread;

    const struct {
        const char *name;
        int *target;
    } lengths[] = {{"pulse", &settings.pulse}, {"pause", &settings.pause}};
    for (const auto &length : lengths) {
        const QString name = QString::fromLatin1(length.name);
        const QString text = parser.value(name);
        const std::optional<int> value = wholeNumber(text);
        if (!value || *value < LengthMinMs || *value > LengthMaxMs)
            return Msg::WholeNumberExpected(name, LengthMinMs, LengthMaxMs, text);
        *length.target = *value;
    }

    settings.output = parser.value(QStringLiteral("output"));
    if (settings.output.isEmpty())
        return Msg::EmptyFileName(QStringLiteral("output"));

    if (parser.isSet(QStringLiteral("wav"))) {
        settings.wav = parser.value(QStringLiteral("wav"));
        if (settings.wav.isEmpty())
            return Msg::EmptyFileName(QStringLiteral("wav"));
        if (settings.wav == QStringLiteral("-") && settings.output == QStringLiteral("-"))
            return Msg::WavNeedsOutput();
    }
    const QString rateText = parser.value(QStringLiteral("rate"));
    const std::optional<int> rate = wholeNumber(rateText);
    if (!rate || *rate < TestSignalMinRate || *rate > TestSignalMaxRate)
        return Msg::WholeNumberExpected(QStringLiteral("rate"), TestSignalMinRate,
                                        TestSignalMaxRate, rateText);
    settings.rate = *rate;
    // A decimal comma is as good as a point: Russian users write levels like "-6,5".
    const QString levelGiven = parser.value(QStringLiteral("level"));
    bool levelOk = false;
    const double level = QString(levelGiven).replace(u',', u'.').toDouble(&levelOk);
    if (!levelOk || !std::isfinite(level) || level < TestSignalMinLevel ||
        level > TestSignalMaxLevel)
        return Msg::LevelExpected(levelText(TestSignalMinLevel), levelText(TestSignalMaxLevel),
                                  levelGiven);
    settings.level = level;
    settings.check = parser.isSet(QStringLiteral("check"));
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1)
        return Msg::ExtraArguments(positional.mid(1));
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
    const TWriteResult result = WriteScriptFile(state, settings.phase, settings.output);
    switch (result.Outcome) {
    case TWriteOutcome::Written:
        return true;
    case TWriteOutcome::NotCreated:
        printLine(err, Msg::NotCreated(settings.output));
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
    signal.Phase = settings.phase;
    signal.PulseMs = settings.pulse;
    signal.PauseMs = settings.pause;
    signal.SampleRate = settings.rate;
    signal.LevelDbfs = settings.level;

    QString errorText;
    if (settings.wav == QStringLiteral("-")) {
        if (writeToStream(TestSignalWavBytes(state, signal), out, errorText))
            return true;
    } else {
        const TWriteResult result = WriteTestSignalFile(state, signal, settings.wav);
        if (result.Outcome == TWriteOutcome::Written)
            return true;
        errorText = result.ErrorText;
    }
    QString message = Msg::NotCreated(settings.wav);
    if (!errorText.isEmpty())
        message += QStringLiteral(": ") + errorText;
    printLine(err, message);
    return false;
}

} // namespace

int RunDsfgen(const QStringList &arguments, std::FILE *in, std::FILE *out, std::FILE *err)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(Msg::DsfgenDescription());
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, Msg::HelpOption());
    const QCommandLineOption version(QStringLiteral("version"), Msg::VersionOption());
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption({{QStringLiteral("o"), QStringLiteral("output")},
                      Msg::OutputOption(),
                      QStringLiteral("FILE"),
                      QStringLiteral("-")});
    parser.addOption({QStringLiteral("phase"), Msg::PhaseOption(), QStringLiteral("in|anti"),
                      QStringLiteral("in")});
    parser.addOption({QStringLiteral("spread"), Msg::SpreadOption(spreadSteps(), SpreadDefaultHz),
                      QStringLiteral("HZ"), QString::number(SpreadDefaultHz)});
    parser.addOption({QStringLiteral("pulse"),
                      Msg::PulseOption(LengthMinMs, LengthMaxMs, LengthDefaultMs),
                      QStringLiteral("MS"), QString::number(LengthDefaultMs)});
    parser.addOption({QStringLiteral("pause"),
                      Msg::PauseOption(LengthMinMs, LengthMaxMs, LengthDefaultMs),
                      QStringLiteral("MS"), QString::number(LengthDefaultMs)});
    parser.addOption({QStringLiteral("wav"), Msg::WavOption(), QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("rate"),
                      Msg::RateOption(TestSignalMinRate, TestSignalMaxRate, TestSignalDefaultRate),
                      QStringLiteral("HZ"), QString::number(TestSignalDefaultRate)});
    parser.addOption({QStringLiteral("level"),
                      Msg::LevelOption(levelText(TestSignalMinLevel), levelText(TestSignalMaxLevel),
                                       levelText(TestSignalDefaultLevel)),
                      QStringLiteral("DBFS"), levelText(TestSignalDefaultLevel)});
    parser.addOption({QStringLiteral("check"), Msg::CheckOption()});
    parser.addPositionalArgument(QStringLiteral("ROWS"), Msg::RowsArgument(),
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
        printLine(out, QStringLiteral("dsfgen ") + QLatin1String(DsfVersion));
        return ExitWritten;
    }
    Settings settings;
    const QString reason = readSettings(parser, settings);
    if (!reason.isEmpty())
        return usageError(reason);

    const std::optional<QByteArray> input = readRowsInput(settings.rows, in);
    if (!input) {
        printLine(err, Msg::NotRead(settings.rows));
        return ExitFailed;
    }
    const TRowReadResult rows = ReadGridRows(*input);
    if (rows.TooManyRows)
        return usageError(Msg::TooManyRows(SlotCount));

    TScriptState state;
    FillToneKeyTable(state.Keys);
    state.Delta = settings.spread;
    if (!PrepareScript(rows.Rows, settings.pulse, settings.pause, state)) {
        printLine(err, Msg::NoSamples());
        return ExitFailed;
    }

    // Findings come first, so that the user sees them even when a file cannot be written.
    bool anyFinding = false;
    if (settings.check) {
        for (const QString &finding : CheckScript(state, settings.pulse, settings.pause)) {
            printLine(err, finding);
            anyFinding = true;
        }
    }

    if (!writeScript(state, settings, out, err))
        return ExitFailed;
    if (!settings.wav.isEmpty() && !writeTestSignal(state, settings, out, err))
        return ExitFailed;
    return anyFinding ? ExitFindings : ExitWritten;
}
