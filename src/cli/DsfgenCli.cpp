// SPDX-License-Identifier: MIT
#include "DsfgenCli.h"

#include "CliMessages.h"
#include "CommandLine.h"
#include "DsfgenFiles.h"
#include "DsfgenMessages.h"
#include "FileNames.h"
#include "Messages.h"
#include "Preparation.h"
#include "RowReader.h"
#include "ScriptCheck.h"
#include "ScriptFormat.h"
#include "ScriptRows.h"
#include "TestSignal.h"
#include "Version.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <unistd.h>

namespace {

// False with errno set when the line did not arrive.
bool printLine(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    errno = 0;
    const bool written =
        std::fwrite(bytes.constData(), 1, bytes.size(), stream) == size_t(bytes.size());
    if (std::fflush(stream) == 0 && written)
        return true;
    if (errno == 0)
        errno = EIO;
    return false;
}

// A failure, as command-line tools report one: the program's name first, the reason last.
void printFailure(std::FILE *err, const QString &message, int error = 0)
{
    const QString text = QStringLiteral("dsfgen: ") + message;
    printLine(err, error == 0
                       ? text
                       : Msg::WithReason(text, QString::fromLocal8Bit(std::strerror(error))));
}

void printFailure(std::FILE *err, const QString &message, const QString &reason)
{
    printLine(err, QStringLiteral("dsfgen: ") + Msg::WithReason(message, reason));
}

// A name as every message shows it: one line, escaped where it is no plain text (see
// ShownFileName); "-" is the standard stream it stands for, where one is given.
QString shownName(const QString &name, const QString &standardStream = QString())
{
    return name == QStringLiteral("-") && !standardStream.isEmpty() ? standardStream
                                                                    : ShownFileName(name);
}

QStringList shownNames(const QStringList &names)
{
    QStringList shown;
    for (const QString &name : names)
        shown.append(shownName(name));
    return shown;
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
    QString from; // empty: no script to start from
    bool printRows = false;
    bool printSettings = false;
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
    if (parser.isSet(QStringLiteral("from"))) {
        settings.from = parser.value(QStringLiteral("from"));
        if (settings.from.isEmpty())
            return Msg::EmptyFileName(QStringLiteral("from"));
    }
    settings.printRows = parser.isSet(QStringLiteral("print-rows"));
    settings.printSettings = parser.isSet(QStringLiteral("print-settings"));
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1)
        return Msg::ExtraArguments(shownNames(positional.mid(1)));
    if (!positional.isEmpty())
        settings.rows = positional.first();
    if (settings.from == QStringLiteral("-") && !positional.isEmpty() &&
        settings.rows == QStringLiteral("-"))
        return Msg::StandardInputTwice();
    return {};
}

// A failed write to the standard output: a reader that went away ends the program silently, as
// it ends any filter; a full disk or another fault is told.
int standardOutputFailure(std::FILE *err, int error)
{
    if (error == EPIPE)
        return ExitReaderGone;
    printFailure(err, Msg::StandardOutputNotWritten(), error);
    return ExitFailed;
}

int writeToStandardOutput(QByteArrayView bytes, std::FILE *out, std::FILE *err)
{
    TStreamSink sink(out);
    if (sink.Write(bytes) && sink.Finish())
        return ExitWritten;
    return standardOutputFailure(err, sink.Error());
}

TTestSignalSettings testSignalSettings(const Settings &settings)
{
    TTestSignalSettings signal;
    signal.PulseMs = settings.pulse;
    signal.PauseMs = settings.pause;
    signal.SampleRate = settings.rate;
    signal.LevelDbfs = settings.level;
    return signal;
}

// One output: to the standard output as it goes, or into the group of files to commit.
// Failures always name the file: a failed test signal must not pass for a failed script.
int writeOutput(const QString &name, const TByteProducer &produce, TFileGroup &files,
                std::FILE *out, std::FILE *err)
{
    if (name == QStringLiteral("-")) {
        TStreamSink sink(out);
        if (produce(sink) && sink.Finish())
            return ExitWritten;
        return standardOutputFailure(err, sink.Error());
    }
    const TWriteResult result = files.Write(name, produce);
    if (result.Outcome == TWriteOutcome::Written)
        return ExitWritten;
    printFailure(err, Msg::NotCreated(shownName(name)), result.ErrorText);
    return ExitFailed;
}

// The script and its test signal are a pair: neither file takes its name before both are
// complete, and the script takes its name last, so that a failure anywhere leaves the earlier
// pair as it was. The script is written first: a place where no script can be is told before
// the long signal is made.
int writeOutputs(const TScriptState &state, const Settings &settings, std::FILE *out,
                 std::FILE *err)
{
    TFileGroup files;
    QStringList inGroup; // the files' names in the order the group got them
    const QByteArray script = ScriptFileBytes(state);
    const auto scriptBytes = [&script](TByteSink &sink) { return sink.Write(script); };
    if (const int written = writeOutput(settings.output, scriptBytes, files, out, err);
        written != ExitWritten)
        return written;
    if (settings.output != QStringLiteral("-"))
        inGroup.append(settings.output);
    if (!settings.wav.isEmpty()) {
        const TTestSignalSettings signal = testSignalSettings(settings);
        const auto signalBytes = [&](TByteSink &sink) {
            return WriteTestSignal(state, signal, sink);
        };
        if (const int written = writeOutput(settings.wav, signalBytes, files, out, err);
            written != ExitWritten)
            return written;
        if (settings.wav != QStringLiteral("-"))
            inGroup.append(settings.wav);
    }
    int failed = -1;
    const TWriteResult committed = files.Commit(&failed);
    if (committed.Outcome == TWriteOutcome::Written)
        return ExitWritten;
    printFailure(err, Msg::NotCreated(shownName(inGroup.value(failed))), committed.ErrorText);
    return ExitFailed;
}

// The rows' findings; a name-only row read from a line without a tab but with blanks most
// likely lost its command to the blanks, and says so.
QStringList rowFindings(const TRowReadResult &rows)
{
    QStringList texts;
    for (const TRowFinding &finding : FindRowProblems(rows.Rows)) {
        const int r = finding.Row - 1;
        const bool blanksForTab = finding.Problem == TRowProblem::NoCommand && rows.WithoutTab[r] &&
                                  rows.Rows[r].Name.contains(' ');
        texts.append(blanksForTab ? Msg::RowWithoutTab(finding.Row) : RowFindingText(finding));
    }
    return texts;
}

QString phaseName(TPhase phase)
{
    return phase == TPhase::AntiPhase ? QStringLiteral("anti") : QStringLiteral("in");
}

// The settings a script would be written with, as --print-settings shows them.
QByteArray settingsText(const Settings &settings)
{
    const QStringList lines{Msg::PhaseSetting(phaseName(settings.phase)),
                            Msg::SpreadSetting(settings.spread), Msg::PulseSetting(settings.pulse),
                            Msg::PauseSetting(settings.pause)};
    return (lines.join(u'\n') + u'\n').toUtf8();
}

// Whether the script would go to a terminal only because no output was named.
bool scriptWouldGoToTerminal(const QCommandLineParser &parser, const Settings &settings,
                             std::FILE *out)
{
    return !settings.printRows && !settings.printSettings &&
           !parser.isSet(QStringLiteral("output")) && ::isatty(::fileno(out)) == 1;
}

// Names that are one file, found before anything is written: the second output would replace
// the first, and an output would destroy the rows it is made from.
QString collision(const Settings &settings, std::FILE *in, std::FILE *out)
{
    if (!settings.wav.isEmpty() && AreOneOutput(settings.output, settings.wav, out))
        return Msg::OutputsCollide(shownName(settings.output, Msg::StandardOutput()),
                                   shownName(settings.wav, Msg::StandardOutput()));
    for (const QString &output : {settings.output, settings.wav}) {
        if (!output.isEmpty() && OutputIsTheInput(output, out, settings.rows, in))
            return Msg::OutputIsInput(shownName(output, Msg::StandardOutput()),
                                      shownName(settings.rows, Msg::StandardInput()));
    }
    return {};
}

int runDsfgen(const QStringList &arguments, std::FILE *in, std::FILE *out, std::FILE *err)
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
    parser.addOption({QStringLiteral("from"), Msg::FromOption(), QStringLiteral("SCRIPT")});
    parser.addOption({QStringLiteral("print-rows"), Msg::PrintRowsOption()});
    parser.addOption({QStringLiteral("print-settings"), Msg::PrintSettingsOption()});
    parser.addPositionalArgument(QStringLiteral("ROWS"),
                                 Msg::RowsArgument(int(RowsInputMaxBytes >> 20)),
                                 QStringLiteral("[ROWS]"));

    // The reason in one line and where to read more; the whole usage would bury the reason.
    const auto usageError = [&](const QString &reason) {
        printLine(err, QStringLiteral("dsfgen: ") + reason);
        printLine(err, Msg::SeeHelp(QStringLiteral("dsfgen")));
        return ExitUsage;
    };

    if (!parser.parse(arguments))
        return usageError(UsageErrorText(parser, arguments));
    // What was asked for must arrive: help into a closed or full output is no success.
    const auto answer = [&](const QString &text) {
        return printLine(out, text) ? int(ExitWritten) : standardOutputFailure(err, errno);
    };
    if (parser.isSet(help))
        return answer(parser.helpText().trimmed());
    if (parser.isSet(version))
        return answer(QStringLiteral("dsfgen ") + QLatin1String(DsfVersion));
    Settings settings;
    const QString reason = readSettings(parser, settings);
    if (!reason.isEmpty())
        return usageError(reason);

    if (const QString collides = collision(settings, in, out); !collides.isEmpty())
        return usageError(collides);
    // Refused at once, like gzip does, before the user types rows into the same terminal.
    if (scriptWouldGoToTerminal(parser, settings, out)) {
        printLine(err, QStringLiteral("dsfgen: ") + Msg::ScriptNotForTerminal());
        return ExitUsage;
    }

    // A script to start from gives what the command line does not.
    std::optional<TScriptEntries> script;
    const TGivenSettings given = GivenSettings(parser);
    if (!settings.from.isEmpty()) {
        QString error;
        script = ReadScriptEntries(settings.from, in,
                                   shownName(settings.from, Msg::StandardInput()), error);
        if (!script) {
            printFailure(err, error);
            return ExitFailed;
        }
        settings.phase = given.Phase ? settings.phase : script->Phase;
        settings.spread = given.Spread ? settings.spread : script->Spread;
        settings.pulse = parser.isSet(QStringLiteral("pulse")) ? settings.pulse : script->PulseMs;
        settings.pause = parser.isSet(QStringLiteral("pause")) ? settings.pause : script->PauseMs;
        const TScriptReport report =
            ReportScript(*script, given, shownName(settings.from, Msg::StandardInput()));
        for (const QString &line : report.Lines)
            printLine(err, line);
        if (report.Blocking && !settings.printRows && !settings.printSettings) {
            printLine(err, Msg::GiveInstead());
            return ExitFailed;
        }
    }

    if (settings.printSettings)
        return writeToStandardOutput(settingsText(settings), out, err);

    TRowReadResult rows;
    if (script && !given.Rows) {
        rows.Rows = script->Rows;
    } else {
        const TRowsInput input = ReadRowsInput(settings.rows, in);
        if (!input.ErrorText.isEmpty()) {
            printFailure(err,
                         settings.rows == QStringLiteral("-")
                             ? Msg::StandardInputNotRead()
                             : Msg::NotRead(shownName(settings.rows)),
                         input.ErrorText);
            return ExitFailed;
        }
        if (input.TooManyRows)
            return usageError(Msg::TooManyRows(SlotCount));
        if (input.TooLarge)
            return usageError(Msg::InputTooLarge(int(RowsInputMaxBytes >> 20)));
        rows = ReadGridRows(input.Bytes);
        if (rows.TooManyRows)
            return usageError(Msg::TooManyRows(SlotCount));
        if (rows.NotUtf8Line != 0) {
            printFailure(err, Msg::RowsNotUtf8(shownName(settings.rows, Msg::StandardInput()),
                                               rows.NotUtf8Line));
            return ExitFailed;
        }
    }
    if (settings.printRows)
        return writeToStandardOutput(GridRowsText(rows.Rows), out, err);

    TScriptState state;
    FillToneKeyTable(state.Keys);
    state.Delta = settings.spread;
    state.Phase = settings.phase;
    if (!PrepareScript(rows.Rows, settings.pulse, settings.pause, state)) {
        printFailure(err, Msg::NoSamples());
        return ExitFailed;
    }

    // Findings come first, so that the user sees them even when a file cannot be written.
    bool anyFinding = false;
    if (settings.check) {
        const QStringList findings = rowFindings(rows) + CheckCuts(rows.Rows, state) +
                                     CheckScript(state, settings.pulse, settings.pause);
        for (const QString &finding : findings) {
            printLine(err, finding);
            anyFinding = true;
        }
    }

    if (const int written = writeOutputs(state, settings, out, err); written != ExitWritten)
        return written;
    return anyFinding ? ExitFindings : ExitWritten;
}

} // namespace

int RunDsfgen(const QStringList &arguments, std::FILE *in, std::FILE *out, std::FILE *err)
{
    try {
        return runDsfgen(arguments, in, out, err);
    } catch (const std::bad_alloc &) {
        // What was made on the way was freed while the stack unwound; a file being written
        // was removed again by its writer.
        ReportOutOfMemory(err, "dsfgen");
        return ExitFailed;
    }
}
