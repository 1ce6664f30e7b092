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

// A failure, as command-line tools report one: the program's name first, the reason last.
void printFailure(std::FILE *err, const QString &message, int error = 0)
{
    const QString text = programLine(DsfgenProgram, message);
    printLine(err, error == 0
                       ? text
                       : Msg::WithReason(text, QString::fromLocal8Bit(std::strerror(error))));
}

void printFailure(std::FILE *err, const QString &message, const QString &reason)
{
    printLine(err, programLine(DsfgenProgram, Msg::WithReason(message, reason)));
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

struct TDsfgenSettings {
    TPhase Phase = TPhase::InPhase;
    int Spread = SpreadDefaultHz;
    int Pulse = LengthDefaultMs;
    int Pause = LengthDefaultMs;
    QString Output = QStringLiteral("-");
    QString Rows = QStringLiteral("-");
    QString Wav; // empty: no test signal
    int Rate = TestSignalDefaultRate;
    double Level = TestSignalDefaultLevel;
    bool Check = false;
    QString From; // empty: no script to start from
    bool PrintRows = false;
    bool PrintSettings = false;
};

std::optional<int> wholeNumber(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// Fills `settings`, or returns the one-line reason why the options are not acceptable.
QString readSettings(const QCommandLineParser &parser, TDsfgenSettings &settings)
{
    const QString phase = parser.value(QStringLiteral("phase"));
    if (phase == QStringLiteral("in"))
        settings.Phase = TPhase::InPhase;
    else if (phase == QStringLiteral("anti"))
        settings.Phase = TPhase::AntiPhase;
    else
        return Msg::PhaseExpected(phase);

    const QString spreadText = parser.value(QStringLiteral("spread"));
    const std::optional<int> spread = wholeNumber(spreadText);
    if (!spread || !IsSpreadStep(*spread))
        return Msg::SpreadExpected(spreadSteps(), spreadText);
    settings.Spread = *spread;

    const struct {
        const char *name;
        int *target;
    } lengths[] = {{"pulse", &settings.Pulse}, {"pause", &settings.Pause}};
    for (const auto &length : lengths) {
        const QString name = QString::fromLatin1(length.name);
        const QString text = parser.value(name);
        const std::optional<int> value = wholeNumber(text);
        if (!value || *value < LengthMinMs || *value > LengthMaxMs)
            return Msg::WholeNumberExpected(name, LengthMinMs, LengthMaxMs, text);
        *length.target = *value;
    }

    settings.Output = parser.value(QStringLiteral("output"));
    if (settings.Output.isEmpty())
        return Msg::EmptyFileName(QStringLiteral("output"));

    if (parser.isSet(QStringLiteral("wav"))) {
        settings.Wav = parser.value(QStringLiteral("wav"));
        if (settings.Wav.isEmpty())
            return Msg::EmptyFileName(QStringLiteral("wav"));
        if (settings.Wav == QStringLiteral("-") && settings.Output == QStringLiteral("-"))
            return Msg::WavNeedsOutput();
    }
    const QString rateText = parser.value(QStringLiteral("rate"));
    const std::optional<int> rate = wholeNumber(rateText);
    if (!rate || *rate < TestSignalMinRate || *rate > TestSignalMaxRate)
        return Msg::WholeNumberExpected(QStringLiteral("rate"), TestSignalMinRate,
                                        TestSignalMaxRate, rateText);
    settings.Rate = *rate;
    const QString levelGiven = parser.value(QStringLiteral("level"));
    const std::optional<double> level = decimalValue(levelGiven);
    if (!level || *level < TestSignalMinLevel || *level > TestSignalMaxLevel)
        return Msg::LevelExpected(levelText(TestSignalMinLevel), levelText(TestSignalMaxLevel),
                                  levelGiven);
    settings.Level = *level;
    settings.Check = parser.isSet(QStringLiteral("check"));
    if (parser.isSet(QStringLiteral("from"))) {
        settings.From = parser.value(QStringLiteral("from"));
        if (settings.From.isEmpty())
            return Msg::EmptyFileName(QStringLiteral("from"));
    }
    settings.PrintRows = parser.isSet(QStringLiteral("print-rows"));
    settings.PrintSettings = parser.isSet(QStringLiteral("print-settings"));
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1)
        return Msg::ExtraArguments(shownNames(positional.mid(1)));
    if (!positional.isEmpty())
        settings.Rows = positional.first();
    if (settings.From == QStringLiteral("-") && !positional.isEmpty() &&
        settings.Rows == QStringLiteral("-"))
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

TTestSignalSettings testSignalSettings(const TDsfgenSettings &settings)
{
    TTestSignalSettings signal;
    signal.PulseMs = settings.Pulse;
    signal.PauseMs = settings.Pause;
    signal.SampleRate = settings.Rate;
    signal.LevelDbfs = settings.Level;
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
int writeOutputs(const TScriptState &state, const TDsfgenSettings &settings, std::FILE *out,
                 std::FILE *err)
{
    TFileGroup files;
    QStringList inGroup; // the files' names in the order the group got them
    const QByteArray script = ScriptFileBytes(state);
    const auto scriptBytes = [&script](TByteSink &sink) { return sink.Write(script); };
    if (const int written = writeOutput(settings.Output, scriptBytes, files, out, err);
        written != ExitWritten)
        return written;
    if (settings.Output != QStringLiteral("-"))
        inGroup.append(settings.Output);
    if (!settings.Wav.isEmpty()) {
        const TTestSignalSettings signal = testSignalSettings(settings);
        const auto signalBytes = [&](TByteSink &sink) {
            return WriteTestSignal(state, signal, sink);
        };
        if (const int written = writeOutput(settings.Wav, signalBytes, files, out, err);
            written != ExitWritten)
            return written;
        if (settings.Wav != QStringLiteral("-"))
            inGroup.append(settings.Wav);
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
QByteArray settingsText(const TDsfgenSettings &settings)
{
    const QStringList lines{Msg::PhaseSetting(phaseName(settings.Phase)),
                            Msg::SpreadSetting(settings.Spread), Msg::PulseSetting(settings.Pulse),
                            Msg::PauseSetting(settings.Pause)};
    return (lines.join(u'\n') + u'\n').toUtf8();
}

// Whether the script would go to a terminal only because no output was named.
bool scriptWouldGoToTerminal(const QCommandLineParser &parser, const TDsfgenSettings &settings,
                             std::FILE *out)
{
    return !settings.PrintRows && !settings.PrintSettings &&
           !parser.isSet(QStringLiteral("output")) && ::isatty(::fileno(out)) == 1;
}

// Names that are one file, found before anything is written: the second output would replace
// the first, and an output would destroy the rows it is made from.
QString collision(const TDsfgenSettings &settings, std::FILE *in, std::FILE *out)
{
    if (!settings.Wav.isEmpty() && AreOneOutput(settings.Output, settings.Wav, out))
        return Msg::OutputsCollide(shownName(settings.Output, Msg::StandardOutput()),
                                   shownName(settings.Wav, Msg::StandardOutput()));
    for (const QString &output : {settings.Output, settings.Wav}) {
        if (!output.isEmpty() && OutputIsTheInput(output, out, settings.Rows, in))
            return Msg::OutputIsInput(shownName(output, Msg::StandardOutput()),
                                      shownName(settings.Rows, Msg::StandardInput()));
    }
    return {};
}

// The options, in the order the help lists them.
void addOptions(QCommandLineParser &parser)
{
    parser.setApplicationDescription(Msg::DsfgenDescription());
    parser.addOption({{QStringLiteral("h"), QStringLiteral("help")}, Msg::HelpOption()});
    parser.addOption({QStringLiteral("version"), Msg::VersionOption()});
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
}

// The reason in one line and where to read more; the whole usage would bury the reason.
int usageError(std::FILE *err, const QString &reason)
{
    printLine(err, programLine(DsfgenProgram, reason));
    printLine(err, Msg::SeeHelp(QLatin1String(DsfgenProgram)));
    return ExitUsage;
}

// What was asked for must arrive: help into a closed or full output is no success.
int answer(const QString &text, std::FILE *out, std::FILE *err)
{
    return printLine(out, text) ? int(ExitWritten) : standardOutputFailure(err, errno);
}

// The settings the command line gives, checked against each other and against the streams;
// the exit status when the run ends here.
std::optional<int> readCommandLine(const QCommandLineParser &parser, TDsfgenSettings &settings,
                                   std::FILE *in, std::FILE *out, std::FILE *err)
{
    if (const QString reason = readSettings(parser, settings); !reason.isEmpty())
        return usageError(err, reason);
    if (const QString collides = collision(settings, in, out); !collides.isEmpty())
        return usageError(err, collides);
    // Refused at once, like gzip does, before the user types rows into the same terminal.
    if (scriptWouldGoToTerminal(parser, settings, out)) {
        printLine(err, programLine(DsfgenProgram, Msg::ScriptNotForTerminal()));
        return ExitUsage;
    }
    return std::nullopt;
}

// A script to start from (--from) gives what the command line does not; what of it cannot be
// written again is told. The exit status when the run ends here.
std::optional<int> startFromScript(const QCommandLineParser &parser, const TGivenSettings &given,
                                   TDsfgenSettings &settings, std::optional<TScriptEntries> &script,
                                   std::FILE *in, std::FILE *err)
{
    if (settings.From.isEmpty())
        return std::nullopt;
    QString error;
    script =
        ReadScriptEntries(settings.From, in, shownName(settings.From, Msg::StandardInput()), error);
    if (!script) {
        printFailure(err, error);
        return ExitFailed;
    }
    settings.Phase = given.Phase ? settings.Phase : script->Phase;
    settings.Spread = given.Spread ? settings.Spread : script->Spread;
    settings.Pulse = parser.isSet(QStringLiteral("pulse")) ? settings.Pulse : script->PulseMs;
    settings.Pause = parser.isSet(QStringLiteral("pause")) ? settings.Pause : script->PauseMs;
    const TScriptReport report =
        ReportScript(*script, given, shownName(settings.From, Msg::StandardInput()));
    for (const QString &line : report.Lines)
        printLine(err, line);
    if (report.Blocking && !settings.PrintRows && !settings.PrintSettings) {
        printLine(err, Msg::GiveInstead());
        return ExitFailed;
    }
    return std::nullopt;
}

// The grid rows: the script's own unless rows are given, else read from the rows file or the
// standard input. The exit status when the run ends here.
std::optional<int> readRows(const TDsfgenSettings &settings,
                            const std::optional<TScriptEntries> &script, bool rowsGiven,
                            TRowReadResult &rows, std::FILE *in, std::FILE *err)
{
    if (script && !rowsGiven) {
        rows.Rows = script->Rows;
        return std::nullopt;
    }
    const TRowsInput input = ReadRowsInput(settings.Rows, in);
    if (!input.ErrorText.isEmpty()) {
        printFailure(err,
                     settings.Rows == QStringLiteral("-") ? Msg::StandardInputNotRead()
                                                          : Msg::NotRead(shownName(settings.Rows)),
                     input.ErrorText);
        return ExitFailed;
    }
    if (input.TooManyRows)
        return usageError(err, Msg::TooManyRows(SlotCount));
    if (input.TooLarge)
        return usageError(err, Msg::InputTooLarge(int(RowsInputMaxBytes >> 20)));
    rows = ReadGridRows(input.Bytes);
    if (rows.TooManyRows)
        return usageError(err, Msg::TooManyRows(SlotCount));
    if (rows.NotUtf8Line != 0) {
        printFailure(err, Msg::RowsNotUtf8(shownName(settings.Rows, Msg::StandardInput()),
                                           rows.NotUtf8Line));
        return ExitFailed;
    }
    return std::nullopt;
}

// The script state the rows and settings give; false when no row makes a sample.
bool prepareState(const TGridRows &rows, const TDsfgenSettings &settings, TScriptState &state)
{
    FillToneKeyTable(state.Keys);
    state.Delta = settings.Spread;
    state.Phase = settings.Phase;
    return PrepareScript(rows, settings.Pulse, settings.Pause, state);
}

// --check: what would make the script misbehave, said before any file is written, so that the
// user sees it even when a file cannot be written. Whether anything was found.
bool reportFindings(const TRowReadResult &rows, const TScriptState &state,
                    const TDsfgenSettings &settings, std::FILE *err)
{
    if (!settings.Check)
        return false;
    const QStringList findings = rowFindings(rows) + CheckCuts(rows.Rows, state) +
                                 CheckScript(state, settings.Pulse, settings.Pause);
    for (const QString &finding : findings)
        printLine(err, finding);
    return !findings.isEmpty();
}

int runDsfgen(const QStringList &arguments, std::FILE *in, std::FILE *out, std::FILE *err)
{
    QCommandLineParser parser;
    addOptions(parser);
    if (!parser.parse(arguments))
        return usageError(err, UsageErrorText(parser, arguments));
    if (parser.isSet(QStringLiteral("help")))
        return answer(parser.helpText().trimmed(), out, err);
    if (parser.isSet(QStringLiteral("version")))
        return answer(QLatin1String(DsfgenProgram) + u' ' + QLatin1String(DsfVersion), out, err);

    TDsfgenSettings settings;
    if (const std::optional<int> ended = readCommandLine(parser, settings, in, out, err))
        return *ended;
    const TGivenSettings given = GivenSettings(parser);
    std::optional<TScriptEntries> script;
    if (const std::optional<int> ended = startFromScript(parser, given, settings, script, in, err))
        return *ended;
    if (settings.PrintSettings)
        return writeToStandardOutput(settingsText(settings), out, err);
    TRowReadResult rows;
    if (const std::optional<int> ended = readRows(settings, script, given.Rows, rows, in, err))
        return *ended;
    if (settings.PrintRows)
        return writeToStandardOutput(GridRowsText(rows.Rows), out, err);

    TScriptState state;
    if (!prepareState(rows.Rows, settings, state)) {
        printFailure(err, Msg::NoSamples());
        return ExitFailed;
    }
    const bool anyFinding = reportFindings(rows, state, settings, err);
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
        ReportOutOfMemory(err, DsfgenProgram);
        return ExitFailed;
    }
}
