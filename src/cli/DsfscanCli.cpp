// SPDX-License-Identifier: MIT
#include "DsfscanCli.h"

#include "CliMessages.h"
#include "CommandLine.h"
#include "Detector.h"
#include "DsfgenFiles.h"
#include "DsfgenMessages.h"
#include "DsfscanListen.h"
#include "DsfscanMessages.h"
#include "FileNames.h"
#include "Messages.h"
#include "RecordingScan.h"
#include "ScanConsole.h"
#include "ScanMessages.h"
#include "ScanOutput.h"
#include "ScanTrace.h"
#include "ScriptReader.h"
#include "TimelinePicture.h"
#include "Version.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>
#include <QThread>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <exception>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <sys/resource.h>

namespace {

constexpr int MaxJobs = 1024;

struct TScanSettings {
    QString script;
    QStringList recordings;
    bool json = false;
    bool all = false;
    double threshold = DetectorDefaultThresholdDbfs;
    int jobs = 1;
    bool progress = false;
    QString plot; // empty: no picture
    bool steps = false;
};

QString levelText(double dbfs)
{
    return QString::number(dbfs);
}

// Fills `settings`, or returns the one-line reason why the arguments are not acceptable.
QString readSettings(const QCommandLineParser &parser, std::FILE *err, TScanSettings &settings,
                     bool listening = false)
{
    const QStringList positional = parser.positionalArguments();
    if (listening && positional.size() != 1)
        return positional.isEmpty() ? Msg::ListenScriptMissing() : Msg::ListenScriptOnly();
    if (!listening && positional.size() < 2)
        return Msg::ScanArgumentsMissing();
    settings.script = positional.first();
    settings.recordings = positional.mid(1);
    if (positional.count(QStringLiteral("-")) > 1)
        return Msg::StandardInputTwice();

    settings.plot = parser.value(QStringLiteral("plot"));
    if (parser.isSet(QStringLiteral("plot")) && settings.plot.isEmpty())
        return Msg::EmptyFileName(QStringLiteral("plot"));
    if (!settings.plot.isEmpty() && settings.recordings.size() != 1)
        return Msg::PlotNeedsOneRecording(int(settings.recordings.size()));

    settings.json = parser.isSet(QStringLiteral("json"));
    settings.all = parser.isSet(QStringLiteral("all"));

    // A decimal comma is as good as a point, as in dsfgen's --level.
    const QString thresholdGiven = parser.value(QStringLiteral("threshold"));
    bool thresholdOk = false;
    const double threshold = QString(thresholdGiven).replace(u',', u'.').toDouble(&thresholdOk);
    if (!thresholdOk || !std::isfinite(threshold) || threshold < DetectorMinThresholdDbfs ||
        threshold > DetectorMaxThresholdDbfs)
        return Msg::ThresholdExpected(levelText(DetectorMinThresholdDbfs),
                                      levelText(DetectorMaxThresholdDbfs), thresholdGiven);
    settings.threshold = threshold;

    const QString jobsText = parser.value(QStringLiteral("jobs"));
    bool jobsOk = false;
    const int jobs = jobsText.toInt(&jobsOk, 10);
    if (!jobsOk || jobs < 1 || jobs > MaxJobs)
        return Msg::WholeNumberExpected(QStringLiteral("jobs"), 1, MaxJobs, jobsText);
    settings.jobs = jobs;
    settings.steps = parser.isSet(QStringLiteral("steps"));
    // A trace is read file by file; one file's lines would wait in memory for another's.
    if (settings.steps)
        settings.jobs = 1;

    const bool progress = parser.isSet(QStringLiteral("progress"));
    const bool noProgress = parser.isSet(QStringLiteral("no-progress"));
    if (progress && noProgress)
        return Msg::ProgressBothWays();
    settings.progress = progress || (!noProgress && IsTerminal(err));
    return {};
}

// An output that is an input too, found before anything is read or written: the picture or the
// log would destroy a recording or the script. Links are followed and files compared, not
// names. The picture cannot go to the standard output either, which the results take.
QString outputClash(const TScanSettings &settings, const QString &log, std::FILE *in,
                    std::FILE *out)
{
    if (settings.plot == QStringLiteral("-") ||
        (!settings.plot.isEmpty() && AreOneOutput(settings.plot, QStringLiteral("-"), out)))
        return Msg::PlotToResults();
    const QStringList inputs = QStringList{settings.script} + settings.recordings;
    const auto shown = [](const QString &name) {
        return name == QStringLiteral("-") ? Msg::StandardInput() : ShownFileName(name);
    };
    for (const auto &[option, output] : {std::pair{QStringLiteral("plot"), settings.plot},
                                         std::pair{QStringLiteral("log"), log}}) {
        if (output.isEmpty())
            continue;
        for (const QString &input : inputs) {
            if (OutputIsTheInput(output, out, input, in))
                return Msg::OutputIsScanInput(option, ShownFileName(output), shown(input));
        }
    }
    return {};
}

// The detector the script describes, or nothing after saying why on `console`.
std::optional<TDetectorSetup> readSetup(const TScanSettings &settings, std::FILE *in,
                                        TConsole &console)
{
    const QString prefix = QStringLiteral("dsfscan: ");
    // Standard input as the script is read to its end, with the system's reason when it fails.
    const TScriptReadResult read = settings.script == QStringLiteral("-")
                                       ? ReadScriptDescriptor(::fileno(in))
                                       : ReadScriptFile(settings.script);
    if (!read.Script) {
        console.Err(prefix +
                    Msg::ScriptNotRead(ShownFileName(settings.script), ScriptReadErrorText(read)));
        return std::nullopt;
    }
    const TDetectorSetupResult made = MakeDetectorSetup(*read.Script, settings.threshold);
    for (const QString &note : made.Notes)
        console.Err(prefix + ShownFileName(settings.script) + QStringLiteral(": ") + note);
    if (!made.Setup) {
        console.Err(prefix + Msg::ScriptNotRead(ShownFileName(settings.script), made.Error));
        return std::nullopt;
    }
    return made.Setup;
}

// How many recordings may be open at once within the limit of open files: each scan holds its
// file, and for a moment the duplicate that the audio library is handed. The descriptors open
// already (the standard streams, Qt's own) and a few for the picture are kept aside.
int workersForOpenFiles(int wanted)
{
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY)
        return wanted;
    const QDir open(QStringLiteral("/proc/self/fd"));
    const qsizetype used = open.exists() ? open.entryList(QDir::Files | QDir::System).size() : 16;
    constexpr qsizetype Reserve = 8;
    constexpr qsizetype PerScan = 2;
    const qsizetype room = (qsizetype(files.rlim_cur) - used - Reserve) / PerScan;
    return int(std::clamp<qsizetype>(room, 1, wanted));
}

// Scans every recording, `settings.jobs` at a time, a recording "-" from the descriptor
// `standardInput`, and draws the picture that --plot asks for. Returns the exit status: whether
// all of them could be read, completely, and the picture written; whether their results could
// be written is the console's to tell.
int scanAll(const TDetectorSetup &setup, const TScanSettings &settings, int standardInput,
            TConsole &console)
{
    const int files = static_cast<int>(settings.recordings.size());
    TOrderedOutput output(console);
    std::atomic<int> next{0};
    std::atomic<bool> allRead{true};
    std::atomic<bool> allComplete{true};
    // One recording at most, so the one recorder serves the one worker.
    std::optional<TTimelineRecorder> timeline;
    if (!settings.plot.isEmpty())
        timeline.emplace(setup.Signals, setup.ThresholdDbfs);
    {
        TProgressLine progress(console, files, settings.progress);
        const auto work = [&] {
            for (int file; (file = next.fetch_add(1)) < files;) {
                const QString &name = settings.recordings[file];
                TScanCallbacks callbacks;
                // With nowhere to put the results, scanning on is wasted time.
                callbacks.Stop = [&] { return !console.OutError().isEmpty(); };
                callbacks.Found = [&](const TDetection &detection) {
                    if (detection.Sample >= 0 || settings.all) {
                        output.Write(file, settings.json ? ScanJsonLine(name, setup, detection)
                                                         : ScanTableLine(name, setup, detection));
                        if (settings.steps)
                            output.Write(file, DetectionStepsLine(detection));
                    }
                };
                if (settings.steps) {
                    output.Write(file, Msg::StepsHeader(name).toUtf8() + '\n');
                    callbacks.StepTrace = [&](std::int64_t step, int signal,
                                              const TFrameReading &reading,
                                              const TTrackerVerdict &verdict) {
                        output.Write(file, StepTraceLine(setup, step, signal, reading, verdict));
                    };
                }
                callbacks.Progress = [&](const TScanPosition &position) {
                    progress.Update(file, position);
                };
                // A file cut short is scanned as far as it goes, and said to be so.
                callbacks.Incomplete = [&](const TScanPosition &read, std::int64_t promised) {
                    const double rate = read.SampleRate;
                    output.WriteError(file, QStringLiteral("dsfscan: ") +
                                                Msg::RecordingIncomplete(ShownFileName(name),
                                                                         double(read.Frames) / rate,
                                                                         double(promised) / rate,
                                                                         read.Frames, promised));
                    allComplete = false;
                };
                if (timeline)
                    timeline->Attach(setup, callbacks);
                std::optional<QString> error;
                try {
                    error = ScanRecording(setup, name, callbacks, standardInput);
                } catch (const std::bad_alloc &) {
                    // The scan's memory is free again once it unwound: the next file may fit.
                    error = QString::fromUtf8(Msg::OutOfMemoryUtf8);
                }
                if (error) {
                    output.WriteError(file, QStringLiteral("dsfscan: ") +
                                                Msg::RecordingNotRead(ShownFileName(name), *error));
                    allRead = false;
                }
                output.Done(file);
                progress.Done(file);
            }
        };
        std::vector<std::thread> workers;
        try {
            // More at once than files may be open would fail the rest with EMFILE.
            const int workerCount = workersForOpenFiles(std::min(settings.jobs, files));
            for (int i = 1; i < workerCount; ++i)
                workers.emplace_back(work);
        } catch (const std::exception &) {
            // Out of threads or of memory for them: the ones that started share the files, this
            // one included.
        }
        work();
        for (std::thread &worker : workers)
            worker.join();
    }
    if (timeline && allRead) {
        if (const std::optional<QString> error =
                SaveTimelinePicture(timeline->Result(), settings.plot)) {
            console.Err(QStringLiteral("dsfscan: ") +
                        Msg::WithReason(Msg::NotCreated(ShownFileName(settings.plot)), *error));
            return ScanExitUnreadable;
        }
    }
    return !allRead ? ScanExitUnreadable : allComplete ? ScanExitScanned : ScanExitIncomplete;
}

// --listen takes its source after "=" only, as an option with an optional value does: a bare
// "--listen" listens to the default source and leaves the next argument to be the script.
QStringList withListenValue(QStringList arguments)
{
    for (qsizetype i = 1; i < arguments.size() && arguments[i] != QStringLiteral("--"); ++i) {
        if (arguments[i] == QStringLiteral("--listen"))
            arguments[i] = QStringLiteral("--listen=");
    }
    return arguments;
}

// The options that only listening takes.
constexpr std::array<const char *, 4> ListenOptions{"listen", "list-sources", "log", "rate"};

// The sound server's rates the detector can use.
constexpr int ListenMaxRate = 384000;

// Fills `listen` for --listen or --list-sources, or returns the one-line reason why not.
QString readListenSettings(const QCommandLineParser &parser, TListenSettings &listen)
{
    listen.ListSources = parser.isSet(QStringLiteral("list-sources"));
    const bool listening = parser.isSet(QStringLiteral("listen"));
    if (listen.ListSources && listening)
        return Msg::ListenOrListSources();
    for (const QString &option : {QStringLiteral("log"), QStringLiteral("rate")}) {
        if (!listening && parser.isSet(option))
            return Msg::ListenOnly(QStringLiteral("--") + option);
    }
    if (listen.ListSources)
        return {};
    listen.Source = parser.value(QStringLiteral("listen"));
    listen.Log = parser.value(QStringLiteral("log"));
    if (parser.isSet(QStringLiteral("rate"))) {
        const QString rateText = parser.value(QStringLiteral("rate"));
        bool rateOk = false;
        listen.Rate = rateText.toInt(&rateOk, 10);
        if (!rateOk || listen.Rate < ScanMinRate || listen.Rate > ListenMaxRate)
            return Msg::WholeNumberExpected(QStringLiteral("rate"), ScanMinRate, ListenMaxRate,
                                            rateText);
    }
    return {};
}

// --list-sources, or --listen with the script's detector. Returns the exit status, or the
// reason why the arguments are not acceptable in `usage`.
int runListen(const QCommandLineParser &parser, std::FILE *in, std::FILE *out, std::FILE *err,
              TConsole &console, QString &usage)
{
    TListenSettings listen;
    usage = readListenSettings(parser, listen);
    if (!usage.isEmpty())
        return ScanExitUsage;
    if (listen.ListSources)
        return RunListen(listen, nullptr, console);
    TScanSettings settings;
    usage = readSettings(parser, err, settings, true);
    if (usage.isEmpty())
        usage = outputClash(settings, listen.Log, in, out);
    if (!usage.isEmpty())
        return ScanExitUsage;
    listen.Json = settings.json;
    listen.All = settings.all;
    listen.Status = settings.progress;
    const std::optional<TDetectorSetup> setup = readSetup(settings, in, console);
    if (!setup)
        return ScanExitUnreadable;
    return RunListen(listen, &*setup, console);
}

// The exit status once the output is done: a reader that went away ends the program quietly,
// any other failure to write is reported.
int finished(TConsole &console, int status)
{
    if (console.OutPipeClosed())
        return ScanExitPipeClosed;
    // Only the stop signals of listening are caught, so a write they cut is a stop, which the
    // status already tells: no failure to report.
    if (console.OutInterrupted())
        return status;
    const QString outError = console.OutError();
    if (!outError.isEmpty()) {
        console.Err(QStringLiteral("dsfscan: ") + Msg::ResultsNotWritten(outError));
        return ScanExitUnreadable;
    }
    return status;
}

int runDsfscan(const QStringList &arguments, std::FILE *in, std::FILE *out, std::FILE *err)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(Msg::DsfscanDescription());
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, Msg::HelpOption());
    const QCommandLineOption version(QStringLiteral("version"), Msg::VersionOption());
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption({QStringLiteral("json"), Msg::JsonOption()});
    parser.addOption({QStringLiteral("all"), Msg::AllOption()});
    parser.addOption({QStringLiteral("threshold"),
                      Msg::ThresholdOption(levelText(DetectorMinThresholdDbfs),
                                           levelText(DetectorMaxThresholdDbfs),
                                           levelText(DetectorDefaultThresholdDbfs)),
                      QStringLiteral("DBFS"), levelText(DetectorDefaultThresholdDbfs)});
    parser.addOption({{QStringLiteral("j"), QStringLiteral("jobs")},
                      Msg::JobsOption(),
                      QStringLiteral("N"),
                      QString::number(std::max(1, QThread::idealThreadCount()))});
    parser.addOption({QStringLiteral("plot"), Msg::PlotOption(), QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("progress"), Msg::ProgressOption()});
    parser.addOption({QStringLiteral("no-progress"), Msg::NoProgressOption()});
    parser.addOption({QStringLiteral("steps"), Msg::StepsOption()});
    parser.addOption({QStringLiteral("listen"), Msg::ListenOption(), QStringLiteral("SOURCE")});
    parser.addOption({QStringLiteral("list-sources"), Msg::ListSourcesOption()});
    parser.addOption({QStringLiteral("log"), Msg::LogOption(), QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("rate"), Msg::RateOption(ScanMinRate, ListenMaxRate),
                      QStringLiteral("HZ")});
    parser.addPositionalArgument(QStringLiteral("SCRIPT"), Msg::ScriptArgument());
    parser.addPositionalArgument(QStringLiteral("RECORDING"), Msg::RecordingsArgument(),
                                 QStringLiteral("RECORDING..."));

    TConsole console(out, err);
    // The reason in one line and where to read more, as dsfgen gives them.
    const auto usageError = [&](const QString &reason) {
        console.Err(QStringLiteral("dsfscan: ") + reason);
        console.Err(Msg::SeeHelp(QStringLiteral("dsfscan")));
        return ScanExitUsage;
    };
    const QStringList given = withListenValue(arguments);
    if (!parser.parse(given))
        return usageError(UsageErrorText(parser, given));
    if (parser.isSet(help)) {
        console.Out(parser.helpText().trimmed().toUtf8() + '\n');
        return finished(console, ScanExitScanned);
    }
    if (parser.isSet(version)) {
        console.Out(QByteArray("dsfscan ") + DsfVersion + '\n');
        return finished(console, ScanExitScanned);
    }
    if (std::any_of(ListenOptions.begin(), ListenOptions.end(),
                    [&](const char *name) { return parser.isSet(QString::fromLatin1(name)); })) {
        QString usage;
        const int status = runListen(parser, in, out, err, console, usage);
        return usage.isEmpty() ? finished(console, status) : usageError(usage);
    }
    TScanSettings settings;
    QString reason = readSettings(parser, err, settings);
    if (reason.isEmpty())
        reason = outputClash(settings, QString(), in, out);
    if (!reason.isEmpty())
        return usageError(reason);

    const std::optional<TDetectorSetup> setup = readSetup(settings, in, console);
    if (!setup)
        return ScanExitUnreadable;
    return finished(console, scanAll(*setup, settings, ::fileno(in), console));
}

} // namespace

int RunDsfscan(const QStringList &arguments, std::FILE *in, std::FILE *out, std::FILE *err)
{
    try {
        return runDsfscan(arguments, in, out, err);
    } catch (const std::bad_alloc &) {
        ReportOutOfMemory(err, "dsfscan");
        return ScanExitUnreadable;
    }
}
