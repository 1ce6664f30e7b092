// SPDX-License-Identifier: MIT
#include "DsfscanCli.h"

#include "CliMessages.h"
#include "CommandLine.h"
#include "Cp1251.h"
#include "CueOutput.h"
#include "CuePlan.h"
#include "Detector.h"
#include "DsfgenFiles.h"
#include "DsfgenMessages.h"
#include "DsfscanListen.h"
#include "DsfscanMessages.h"
#include "EventActions.h"
#include "FileNames.h"
#include "Messages.h"
#include "RecordingActions.h"
#include "RecordingScan.h"
#include "RecordingStart.h"
#include "SafeFile.h"
#include "ScanConsole.h"
#include "ScanMessages.h"
#include "ScanOutput.h"
#include "ScanTrace.h"
#include "ScriptReader.h"
#include "TimelinePicture.h"
#include "Version.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonObject>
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

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int MaxJobs = 1024;

struct TScanSettings {
    QString Script;
    QStringList Recordings;
    bool Json = false;
    bool All = false;
    double Threshold = DetectorDefaultThresholdDbfs;
    int Jobs = 1;
    bool Progress = false;
    QString Plot;         // empty: no picture
    QString Expect;       // the plan of expected cues; empty: none
    QList<double> Starts; // each recording's start on the wall clock, with a plan
    QString Report;       // the day's sheet; empty: none
    bool Steps = false;
    std::optional<TSilenceWatch> Silence; // --silence: as each recording's watch begins
};

// --silence SEC[@DBFS]: the time and, if given, the level. Returns the reason when it is not
// acceptable.
QString readSilence(const QCommandLineParser &parser, std::optional<TSilenceWatch> &silence)
{
    const QString option = QStringLiteral("silence");
    if (!parser.isSet(option))
        return {};
    const QString given = parser.value(option);
    const QStringList parts = given.split(u'@');
    const std::optional<double> seconds = decimalValue(parts.value(0).trimmed());
    const std::optional<double> level = parts.size() == 2
                                            ? decimalValue(parts[1].trimmed())
                                            : std::optional<double>(SilenceDefaultLevelDbfs);
    if (parts.size() > 2 || !seconds || !level || *seconds <= 0.0 || *seconds > 86400.0 ||
        *level < -120.0 || *level > 0.0)
        return Msg::SilenceExpected(given);
    silence.emplace(*seconds, *level);
    return {};
}

// The plan --expect names, for the script's samples; returns the exit status when it cannot be
// read (1) or is wrong (2), after saying why.
int readPlan(const TScanSettings &settings, const TDetectorSetup &setup, TConsole &console,
             std::optional<TCuePlan> &plan)
{
    if (settings.Expect.isEmpty())
        return ScanExitScanned;
    QStringList samples;
    for (const TDetectorSample &sample : setup.Samples)
        samples.append(FromCp1251(sample.Name));
    TPlanReadResult read = ReadPlanFile(settings.Expect, samples);
    if (!read.Plan) {
        console.Err(programLine(DsfscanProgram, read.Error));
        return read.Unreadable ? ScanExitUnreadable : ScanExitUsage;
    }
    plan = std::move(read.Plan);
    return ScanExitScanned;
}

// The SHA-256 of a regular file in hex, for the log's start line; empty for standard input, a
// FIFO or what cannot be read again.
QByteArray regularFileSha256(const QString &fileName)
{
    if (fileName == QStringLiteral("-"))
        return {};
    const int fd = ::open(FileNameBytes(fileName).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat status {
    };
    if (fd < 0)
        return {};
    QFile file;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return {};
    return hash.result().toHex();
}

// The script and the plan of a listening read again, for SIGHUP: the same files, threshold and
// checks as at the start, the reason in one line when they fail.
TListenReload reloadScriptAndPlan(const TScanSettings &settings)
{
    TListenReload reload;
    if (settings.Script == QStringLiteral("-")) {
        reload.Error = Msg::ReloadFromStandardInput();
        return reload;
    }
    const QString shown = ShownFileName(settings.Script);
    const TScriptReadResult read = ReadScriptFile(settings.Script);
    if (!read.Script) {
        reload.Error = Msg::ScriptNotRead(shown, ScriptReadErrorText(read));
        return reload;
    }
    TDetectorSetupResult made = MakeDetectorSetup(*read.Script, settings.Threshold);
    if (!made.Setup) {
        reload.Error = Msg::ScriptNotRead(shown, made.Error);
        return reload;
    }
    if (!settings.Expect.isEmpty()) {
        QStringList samples;
        for (const TDetectorSample &sample : made.Setup->Samples)
            samples.append(FromCp1251(sample.Name));
        TPlanReadResult plan = ReadPlanFile(settings.Expect, samples);
        if (!plan.Plan) {
            reload.Error = plan.Error;
            return reload;
        }
        reload.Plan = std::move(plan.Plan);
    }
    reload.Setup = std::move(made.Setup);
    reload.ScriptSha256 = regularFileSha256(settings.Script);
    return reload;
}

// --expect and what goes with it: the plan, each recording's start, the report.
QString readExpectSettings(const QCommandLineParser &parser, TScanSettings &settings,
                           bool listening)
{
    const QString start = QStringLiteral("start");
    const QString startFromName = QStringLiteral("start-from-name");
    const QString report = QStringLiteral("report");
    for (const QString &option : {QStringLiteral("expect"), report}) {
        if (parser.isSet(option) && parser.value(option).isEmpty())
            return Msg::EmptyFileName(option);
    }
    settings.Expect = parser.value(QStringLiteral("expect"));
    settings.Report = parser.value(report);
    if (settings.Expect.isEmpty()) {
        for (const QString &option : {start, startFromName, report}) {
            if (parser.isSet(option))
                return Msg::ExpectOnly(QStringLiteral("--") + option);
        }
        return {};
    }
    if (listening) {
        for (const QString &option : {start, startFromName, report}) {
            if (parser.isSet(option))
                return Msg::RecordingsOnly(QStringLiteral("--") + option);
        }
        return {};
    }
    if (parser.isSet(start) && parser.isSet(startFromName))
        return Msg::StartBothWays();
    if (parser.isSet(start)) {
        if (settings.Recordings.size() != 1)
            return Msg::StartNeedsOneRecording(int(settings.Recordings.size()));
        const std::optional<double> moment = ParseStartTime(parser.value(start));
        if (!moment)
            return Msg::StartExpected(parser.value(start));
        settings.Starts = {*moment};
        return {};
    }
    if (!parser.isSet(startFromName))
        return Msg::ExpectNeedsStart();
    const QString format = parser.value(startFromName);
    if (const std::optional<QString> field = StartFormatError(format))
        return Msg::StartFormatBad(*field);
    for (const QString &recording : settings.Recordings) {
        const std::optional<double> moment = StartFromName(format, recording);
        if (!moment)
            return Msg::StartNotInName(ShownFileName(recording), format);
        settings.Starts.append(*moment);
    }
    return {};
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
    settings.Script = positional.first();
    settings.Recordings = positional.mid(1);
    if (positional.count(QStringLiteral("-")) > 1)
        return Msg::StandardInputTwice();

    settings.Plot = parser.value(QStringLiteral("plot"));
    if (parser.isSet(QStringLiteral("plot")) && settings.Plot.isEmpty())
        return Msg::EmptyFileName(QStringLiteral("plot"));
    if (!settings.Plot.isEmpty() && settings.Recordings.size() != 1)
        return Msg::PlotNeedsOneRecording(int(settings.Recordings.size()));

    const QString expectUsage = readExpectSettings(parser, settings, listening);
    if (!expectUsage.isEmpty())
        return expectUsage;
    const QString silenceUsage = readSilence(parser, settings.Silence);
    if (!silenceUsage.isEmpty())
        return silenceUsage;

    settings.Json = parser.isSet(QStringLiteral("json"));
    settings.All = parser.isSet(QStringLiteral("all"));

    const QString thresholdGiven = parser.value(QStringLiteral("threshold"));
    const std::optional<double> threshold = decimalValue(thresholdGiven);
    if (!threshold || *threshold < DetectorMinThresholdDbfs ||
        *threshold > DetectorMaxThresholdDbfs)
        return Msg::ThresholdExpected(levelText(DetectorMinThresholdDbfs),
                                      levelText(DetectorMaxThresholdDbfs), thresholdGiven);
    settings.Threshold = *threshold;

    const QString jobsText = parser.value(QStringLiteral("jobs"));
    bool jobsOk = false;
    const int jobs = jobsText.toInt(&jobsOk, 10);
    if (!jobsOk || jobs < 1 || jobs > MaxJobs)
        return Msg::WholeNumberExpected(QStringLiteral("jobs"), 1, MaxJobs, jobsText);
    settings.Jobs = jobs;
    settings.Steps = parser.isSet(QStringLiteral("steps"));
    // A trace is read file by file; one file's lines would wait in memory for another's.
    if (settings.Steps)
        settings.Jobs = 1;

    const bool progress = parser.isSet(QStringLiteral("progress"));
    const bool noProgress = parser.isSet(QStringLiteral("no-progress"));
    if (progress && noProgress)
        return Msg::ProgressBothWays();
    settings.Progress = progress || (!noProgress && IsTerminal(err));
    return {};
}

// An output that is an input too, found before anything is read or written: the picture or the
// log would destroy a recording or the script. Links are followed and files compared, not
// names. The picture cannot go to the standard output either, which the results take.
QString outputClash(const TScanSettings &settings, const QString &log, std::FILE *in,
                    std::FILE *out)
{
    if (settings.Plot == QStringLiteral("-") ||
        (!settings.Plot.isEmpty() && AreOneOutput(settings.Plot, QStringLiteral("-"), out)))
        return Msg::PlotToResults();
    QStringList inputs = QStringList{settings.Script} + settings.Recordings;
    if (!settings.Expect.isEmpty())
        inputs.append(settings.Expect);
    const auto shown = [](const QString &name) {
        return name == QStringLiteral("-") ? Msg::StandardInput() : ShownFileName(name);
    };
    for (const auto &[option, output] :
         {std::pair{QStringLiteral("plot"), settings.Plot}, std::pair{QStringLiteral("log"), log},
          std::pair{QStringLiteral("report"), settings.Report}}) {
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
    // Standard input as the script is read to its end, with the system's reason when it fails.
    const TScriptReadResult read = settings.Script == QStringLiteral("-")
                                       ? ReadScriptDescriptor(::fileno(in))
                                       : ReadScriptFile(settings.Script);
    if (!read.Script) {
        console.Err(programLine(DsfscanProgram, Msg::ScriptNotRead(ShownFileName(settings.Script),
                                                                   ScriptReadErrorText(read))));
        return std::nullopt;
    }
    const TDetectorSetupResult made = MakeDetectorSetup(*read.Script, settings.Threshold);
    for (const QString &note : made.Notes)
        console.Err(programLine(DsfscanProgram,
                                ShownFileName(settings.Script) + QStringLiteral(": ") + note));
    if (!made.Setup) {
        console.Err(programLine(DsfscanProgram,
                                Msg::ScriptNotRead(ShownFileName(settings.Script), made.Error)));
        return std::nullopt;
    }
    return made.Setup;
}

// The script's detector and the plan --expect names, as the scan and the listening start from
// them. Returns ScanExitScanned, or the exit status after saying why on `console`.
int readScriptAndPlan(const TScanSettings &settings, std::FILE *in, TConsole &console,
                      std::optional<TDetectorSetup> &setup, std::optional<TCuePlan> &plan)
{
    setup = readSetup(settings, in, console);
    if (!setup)
        return ScanExitUnreadable;
    return readPlan(settings, *setup, console, plan);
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

// The events of the plan's reconciliation with what the recordings heard, after their
// detections, with their programs, and the report; the events go to `events` as well. Returns
// whether the report could be written.
bool reconcile(const TCuePlan &plan, const TDetectorSetup &setup, const TScanSettings &settings,
               const QList<TRecordingCues> &heard, TConsole &console, TRecordingActions *actions,
               QList<TPlacedCueEvent> &events)
{
    events = ReconcileRecordings(plan, heard);
    for (const TPlacedCueEvent &placed : events) {
        TCuePlace place;
        place.Source = placed.Recording >= 0 ? settings.Recordings[placed.Recording] : plan.File;
        if (placed.Recording >= 0)
            place.Position = placed.Position;
        const QJsonObject object = CueEventObject(plan, setup, placed.Event, place);
        console.Out(settings.Json ? JsonLine(object)
                                  : CueEventLine(plan, setup, placed.Event, place, false));
        const QString name = CueStatusName(placed.Event.Status);
        // An extra that a repeated detection made runs nothing, as the detection did not.
        const bool runs = actions && (name == QStringLiteral("missing") ||
                                      (name == QStringLiteral("extra") &&
                                       !actions->WasRepeat(placed.Recording, placed.Position)));
        if (runs && console.OutError().isEmpty())
            actions->Run({name, object,
                          FromCp1251(setup.Samples.value(placed.Event.SampleIndex).Name),
                          place.Source});
    }
    if (settings.Report.isEmpty())
        return true;
    const TWriteResult written =
        WriteFileSafely(CueReport(plan, setup, events, settings.Recordings), settings.Report);
    if (written.Outcome == TWriteOutcome::Written)
        return true;
    console.Err(programLine(
        DsfscanProgram, Msg::ReportNotWritten(ShownFileName(settings.Report), written.ErrorText)));
    return false;
}

// A detection of a sample with the programs --on-detection names: a repeat within --lockout is
// marked and runs nothing. The JSON line names its event, as the watchdog's lines do, and when
// the recording's start is known it has the detection's wall-clock time too (DSF_TIME).
void writeWithActions(TOrderedOutput &output, int file, const TDetectorSetup &setup,
                      const TScanSettings &settings, const TDetection &detection,
                      TRecordingActions &actions)
{
    const QString &name = settings.Recordings[file];
    const double position = StepSeconds(detection.StartStep);
    const std::optional<double> start =
        file < settings.Starts.size() ? std::optional<double>(settings.Starts[file]) : std::nullopt;
    const QString sample = FromCp1251(setup.Samples[detection.Sample].Name);
    const bool repeat = actions.IsRepeat(file, position, start, sample);
    QJsonObject object = ScanJsonObject(name, setup, detection);
    object.insert(QStringLiteral("event"), QStringLiteral("detection"));
    if (start)
        object.insert(QStringLiteral("time"), WallClockIsoText(*start + position));
    if (repeat)
        object.insert(QStringLiteral("repeat"), true);
    output.Write(file, settings.Json ? JsonLine(object)
                                     : ScanTableLine(name, setup, detection,
                                                     repeat ? Msg::ActionRepeat() : QString()));
    if (!repeat)
        actions.Run({QStringLiteral("detection"), object, sample, name});
}

// What the workers of one scan share: the setup and the settings, where the results go in the
// recordings' order, what each recording heard of the plan and how long it was (each worker
// fills only its own recordings' entries), whether every recording was read whole, and the
// recorder of the picture.
struct TScanJob {
    TScanJob(const TDetectorSetup &setup, const TScanSettings &settings, int standardInput,
             TConsole &console, const TCuePlan *plan, TRecordingActions *actions)
        : Setup(setup), Settings(settings), StandardInput(standardInput), Console(console),
          Plan(plan), Actions(actions), Output(console),
          Heard(plan ? int(settings.Recordings.size()) : 0)
    {
        for (qsizetype i = 0; i < Heard.size(); ++i)
            Heard[i].Start = settings.Starts.value(i);
        // One recording at most, so the one recorder serves the one worker.
        if (!settings.Plot.isEmpty())
            Timeline.emplace(setup.Signals, setup.ThresholdDbfs);
    }

    const TDetectorSetup &Setup;
    const TScanSettings &Settings;
    const int StandardInput;
    TConsole &Console;
    const TCuePlan *const Plan;
    TRecordingActions *const Actions;
    TOrderedOutput Output;
    QList<TRecordingCues> Heard;
    std::atomic<int> Next{0};
    std::atomic<bool> AllRead{true};
    std::atomic<bool> AllComplete{true};
    std::optional<TTimelineRecorder> Timeline;
};

// A detection in recording `file`: what the plan heard, its line (with its programs, or its steps
// with --steps).
void writeDetection(TScanJob &job, int file, const TDetection &detection)
{
    const TScanSettings &settings = job.Settings;
    const QString &name = settings.Recordings[file];
    if (job.Plan && detection.Sample >= 0)
        job.Heard[file].Heard.append({detection.Sample, StepSeconds(detection.StartStep)});
    if (detection.Sample < 0 && !settings.All)
        return;
    if (job.Actions && detection.Sample >= 0)
        writeWithActions(job.Output, file, job.Setup, settings, detection, *job.Actions);
    else if (settings.Json && settings.Steps)
        job.Output.Write(file, JsonLine(WithDetectionSteps(
                                   ScanJsonObject(name, job.Setup, detection), detection)));
    else if (settings.Json)
        job.Output.Write(file, ScanJsonLine(name, job.Setup, detection));
    else
        job.Output.Write(file, ScanTableLine(name, job.Setup, detection));
    // JSON lines stay JSON lines: there the steps are in the detection's object.
    if (settings.Steps && !settings.Json)
        job.Output.Write(file, DetectionStepsLine(detection));
}

// --steps: the trace of every step of recording `file`, after a header in the table.
void traceSteps(TScanJob &job, int file, TScanCallbacks &callbacks)
{
    const QString &name = job.Settings.Recordings[file];
    // JSON lines stay JSON lines: the steps come as objects of their own.
    if (!job.Settings.Json)
        job.Output.Write(file, Msg::StepsHeader(name).toUtf8() + '\n');
    callbacks.StepTrace = [&job, file, &name](std::int64_t step, int signal,
                                              const TFrameReading &reading,
                                              const TTrackerVerdict &verdict) {
        job.Output.Write(file,
                         job.Settings.Json
                             ? StepTraceJsonLine(name, job.Setup, step, signal, reading, verdict)
                             : StepTraceLine(job.Setup, step, signal, reading, verdict));
    };
}

// --silence: the dead air of recording `file`, told by `silence`, which lives as long as the
// scan of the recording, with the --on-silence programs.
void watchRecordingSilence(TScanJob &job, int file, TScanCallbacks &callbacks,
                           TSilenceWatch &silence)
{
    const QString &name = job.Settings.Recordings[file];
    TEventClock clock;
    if (file < job.Settings.Starts.size())
        clock.RecordingStart = job.Settings.Starts[file];
    callbacks.BlockPeaks = [&job, file, &name, &silence, clock](double start, double end,
                                                                const QList<double> &peaks) {
        for (const TSilenceEvent &event : silence.Feed(start, end, peaks)) {
            const QJsonObject object = SilenceEventObject(event, silence, name, clock);
            job.Output.Write(file, job.Settings.Json
                                       ? JsonLine(object)
                                       : SilenceEventLine(event, silence, name, clock, false));
            if (job.Actions && event.Edge == TSilenceEdge::Began)
                job.Actions->Run({QStringLiteral("silence"), object, QString(), name});
        }
    };
}

// Scans recording `file` to its end, or as far as it goes, saying why on the way.
void scanOneRecording(TScanJob &job, int file, TProgressLine &progress)
{
    const QString &name = job.Settings.Recordings[file];
    TScanCallbacks callbacks;
    // With nowhere to put the results, scanning on is wasted time.
    callbacks.Stop = [&] {
        return !job.Console.OutError().isEmpty() || (job.Actions && job.Actions->StopSignal());
    };
    callbacks.Found = [&](const TDetection &detection) { writeDetection(job, file, detection); };
    if (job.Settings.Steps)
        traceSteps(job, file, callbacks);
    std::optional<TSilenceWatch> silence = job.Settings.Silence;
    if (silence)
        watchRecordingSilence(job, file, callbacks, *silence);
    callbacks.Progress = [&](const TScanPosition &position) {
        if (job.Actions)
            job.Actions->Poll();
        if (job.Plan && position.SampleRate > 0)
            job.Heard[file].Seconds = double(position.Frames) / position.SampleRate;
        progress.Update(file, position);
    };
    // A file cut short is scanned as far as it goes, and said to be so.
    callbacks.Incomplete = [&](const TScanPosition &read, std::int64_t promised) {
        const double rate = read.SampleRate;
        job.Output.WriteError(
            file, programLine(DsfscanProgram, Msg::RecordingIncomplete(
                                                  ShownFileName(name), double(read.Frames) / rate,
                                                  double(promised) / rate, read.Frames, promised)));
        job.AllComplete = false;
    };
    if (job.Timeline)
        job.Timeline->Attach(job.Setup, callbacks);
    std::optional<QString> error;
    try {
        error = ScanRecording(job.Setup, name, callbacks, job.StandardInput);
    } catch (const std::bad_alloc &) {
        // The scan's memory is free again once it unwound: the next file may fit.
        error = QString::fromUtf8(Msg::OutOfMemoryUtf8);
    }
    if (error) {
        job.Output.WriteError(
            file, programLine(DsfscanProgram, Msg::RecordingNotRead(ShownFileName(name), *error)));
        job.AllRead = false;
    }
    job.Output.Done(file);
    progress.Done(file);
}

// Every recording, `settings.Jobs` at a time: each worker takes the next one not taken.
void scanInWorkers(TScanJob &job)
{
    const int files = static_cast<int>(job.Settings.Recordings.size());
    TProgressLine progress(job.Console, files, job.Settings.Progress);
    const auto work = [&] {
        for (int file; (file = job.Next.fetch_add(1)) < files;)
            scanOneRecording(job, file, progress);
    };
    std::vector<std::thread> workers;
    try {
        // More at once than files may be open would fail the rest with EMFILE.
        const int workerCount = workersForOpenFiles(std::min(job.Settings.Jobs, files));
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

// The picture --plot asks for, with the plan's marks; returns whether it could be saved, after
// saying why not.
bool savePicture(const TScanJob &job, const QList<TPlacedCueEvent> &events)
{
    const TScanSettings &settings = job.Settings;
    TTimeline picture = job.Timeline->Result();
    picture.Title = TimelineTitle(settings.Recordings.value(0), settings.Script);
    if (job.Plan) {
        QStringList samples;
        for (const TDetectorSample &sample : job.Setup.Samples)
            samples.append(FromCp1251(sample.Name));
        picture.Planned = true;
        picture.Plan = TimelinePlanMarks(events, samples, 0, settings.Starts.value(0));
    }
    const std::optional<QString> error = SaveTimelinePicture(picture, settings.Plot);
    if (error)
        job.Console.Err(
            programLine(DsfscanProgram,
                        Msg::WithReason(Msg::NotCreated(ShownFileName(settings.Plot)), *error)));
    return !error;
}

// Scans every recording, `settings.Jobs` at a time, a recording "-" from the descriptor
// `standardInput`, draws the picture that --plot asks for and reconciles the plan. Returns the
// exit status: whether all of them could be read, completely, and the picture and the report
// written; whether their results could be written is the console's to tell.
int scanAll(const TDetectorSetup &setup, const TScanSettings &settings, int standardInput,
            TConsole &console, const TCuePlan *plan = nullptr, TRecordingActions *actions = nullptr)
{
    TScanJob job(setup, settings, standardInput, console, plan, actions);
    scanInWorkers(job);
    // Stopped by a signal: what was not heard to the end is not reconciled.
    if (actions && actions->StopSignal())
        actions->StopByTheSignal();
    bool allRead = job.AllRead;
    QList<TPlacedCueEvent> events;
    if (plan && !reconcile(*plan, setup, settings, job.Heard, console, actions, events))
        allRead = false;
    if (actions)
        actions->Finish();
    if (job.Timeline && allRead && !savePicture(job, events))
        return ScanExitUnreadable;
    return !allRead ? ScanExitUnreadable : job.AllComplete ? ScanExitScanned : ScanExitIncomplete;
}

// The events that can run programs.
const QStringList ActionEvents{QStringLiteral("detection"), QStringLiteral("missing"),
                               QStringLiteral("extra"), QStringLiteral("silence")};

// Takes each "--on-EVENT PROGRAM [ARG...] ;" out of the arguments, as find -exec reads its
// command: the words up to a lone ";" are the program's, whatever they look like.
QString takeActions(QStringList &arguments, QHash<QString, QList<QStringList>> &actions)
{
    for (qsizetype i = 1; i < arguments.size() && arguments[i] != QStringLiteral("--");) {
        const QString option = arguments[i];
        if (!option.startsWith(QStringLiteral("--on-")) || !ActionEvents.contains(option.mid(5))) {
            ++i;
            continue;
        }
        const qsizetype end = arguments.indexOf(QStringLiteral(";"), i + 1);
        if (end < 0)
            return Msg::ActionListUnended(option);
        if (end == i + 1)
            return Msg::ActionProgramMissing(option);
        actions[option.mid(5)].append(arguments.mid(i + 1, end - i - 1));
        arguments.remove(i, end - i + 1);
    }
    return {};
}

// --max-actions, --action-timeout and --lockout.
QString readActionSettings(const QCommandLineParser &parser, TActionSettings &settings)
{
    const QString maxText = parser.value(QStringLiteral("max-actions"));
    bool ok = false;
    settings.MaxRunning = maxText.toInt(&ok, 10);
    if (!ok || settings.MaxRunning < 1 || settings.MaxRunning > MaxJobs)
        return Msg::WholeNumberExpected(QStringLiteral("max-actions"), 1, MaxJobs, maxText);
    const auto seconds = [&](const QString &option, double &value) {
        const std::optional<double> given = decimalValue(parser.value(option));
        if (!given || *given <= 0.0 || *given > 86400.0)
            return false;
        value = *given;
        return true;
    };
    if (!seconds(QStringLiteral("action-timeout"), settings.TimeoutSeconds))
        return Msg::SecondsExpected(QStringLiteral("--action-timeout"),
                                    parser.value(QStringLiteral("action-timeout")));
    if (parser.isSet(QStringLiteral("lockout")) &&
        !seconds(QStringLiteral("lockout"), settings.LockoutSeconds))
        return Msg::SecondsExpected(QStringLiteral("--lockout"),
                                    parser.value(QStringLiteral("lockout")));
    return {};
}

// --test-fire SAMPLE: the --on-detection programs once, as if SAMPLE were heard now. Returns the
// first status that is not 0 among them, or 0.
int testFire(const QString &sample, const TDetectorSetup &setup,
             const QHash<QString, QList<QStringList>> &actions, const TActionSettings &settings,
             bool json, TConsole &console)
{
    TDetection detection;
    for (int i = 0; i < setup.Samples.size(); ++i) {
        if (FromCp1251(setup.Samples[i].Name) == sample)
            detection.Sample = i;
    }
    const double now = WallClockSeconds();
    detection.Symbols = setup.Samples[detection.Sample].Symbols;
    const QString source = QStringLiteral("--test-fire");
    const TActionEvent event{QStringLiteral("detection"),
                             ListenDetectionObject(source, setup, detection, now, 0.0), sample,
                             source};
    console.Out(json ? JsonLine(event.Fields)
                     : ListenDetectionLine(source, setup, detection, false, now, 0.0));
    TActionRunner runner(settings);
    for (const QStringList &command : actions.value(event.Name))
        runner.Start(ActionRequest(command, event));
    int status = 0;
    for (const TActionOutcome &outcome : runner.WaitAll()) {
        console.ErrLine(
            ActionEventLine(outcome, json, WallClockSeconds(), WallClockSeconds() - now));
        if (status == 0)
            status = outcome.ShellStatus();
    }
    return status;
}

// --listen takes its source after "=", as an option with an optional value does: a bare
// "--listen" listens to the default source and leaves the next argument to be the script.
// `following` gets the index of the argument right after a bare "--listen", or 0.
QStringList withListenValue(QStringList arguments, qsizetype &following)
{
    following = 0;
    for (qsizetype i = 1; i < arguments.size() && arguments[i] != QStringLiteral("--"); ++i) {
        if (arguments[i] == QStringLiteral("--listen")) {
            arguments[i] = QStringLiteral("--listen=");
            if (i + 1 < arguments.size() && !arguments[i + 1].startsWith(u'-'))
                following = i + 1;
        }
    }
    return arguments;
}

// "--listen SOURCE SCRIPT", as the help's "--listen <SOURCE>" reads: two arguments where only
// the script belongs, the first right after a bare --listen, are the source and the script.
// The arguments with the source joined to its option, or nothing when that is not the case.
std::optional<QStringList> withSourceJoined(const QStringList &given, qsizetype following,
                                            const QCommandLineParser &parser)
{
    if (following == 0 || !parser.value(QStringLiteral("listen")).isEmpty() ||
        parser.positionalArguments().size() != 2 ||
        parser.positionalArguments().first() != given[following])
        return std::nullopt;
    QStringList joined = given;
    joined[following - 1] = QStringLiteral("--listen=") + given[following];
    joined.removeAt(following);
    return joined;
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
              TConsole &console, const QHash<QString, QList<QStringList>> &actions, QString &usage)
{
    TListenSettings listen;
    listen.Actions = actions;
    usage = readListenSettings(parser, listen);
    if (usage.isEmpty() && !listen.ListSources)
        usage = readActionSettings(parser, listen.ActionSettings);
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
    if (actions.contains(QStringLiteral("silence")) && !settings.Silence) {
        usage = Msg::SilenceOnly(QStringLiteral("--on-silence"));
        return ScanExitUsage;
    }
    listen.Silence = settings.Silence;
    listen.Json = settings.Json;
    listen.All = settings.All;
    listen.Status = settings.Progress;
    std::optional<TDetectorSetup> setup;
    std::optional<TCuePlan> plan;
    if (const int status = readScriptAndPlan(settings, in, console, setup, plan);
        status != ScanExitScanned)
        return status;
    listen.Plan = plan ? &*plan : nullptr;
    listen.ScriptFile = settings.Script;
    listen.PlanFile = settings.Expect;
    listen.ScriptSha256 = regularFileSha256(settings.Script);
    listen.Reload = [settings] { return reloadScriptAndPlan(settings); };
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
        console.Err(programLine(DsfscanProgram, Msg::ResultsNotWritten(outError)));
        return ScanExitUnreadable;
    }
    return status;
}

// --test-fire SAMPLE with its script and --on-detection programs.
template <typename TUsageError>
int runTestFire(const QCommandLineParser &parser, std::FILE *in, std::FILE *err, TConsole &console,
                const QHash<QString, QList<QStringList>> &actions, const TUsageError &usageError)
{
    TActionSettings actionSettings;
    QString usage = readActionSettings(parser, actionSettings);
    if (!usage.isEmpty())
        return usageError(usage);
    if (parser.positionalArguments().size() > 1)
        return usageError(Msg::TestFireScriptOnly());
    if (actions.value(QStringLiteral("detection")).isEmpty())
        return usageError(Msg::TestFireNeedsAction());
    TScanSettings settings;
    usage = readSettings(parser, err, settings, true);
    if (!usage.isEmpty())
        return usageError(usage);
    const std::optional<TDetectorSetup> setup = readSetup(settings, in, console);
    if (!setup)
        return ScanExitUnreadable;
    const QString sample = parser.value(QStringLiteral("test-fire"));
    if (!std::any_of(
            setup->Samples.begin(), setup->Samples.end(),
            [&](const TDetectorSample &known) { return FromCp1251(known.Name) == sample; })) {
        console.Err(programLine(DsfscanProgram, Msg::TestFireUnknownSample(sample)));
        return ScanExitUsage;
    }
    const int status = testFire(sample, *setup, actions, actionSettings, settings.Json, console);
    return finished(console, status);
}

// Every option of dsfscan, in the order the help lists them.
void addScanOptions(QCommandLineParser &parser)
{
    parser.setApplicationDescription(Msg::DsfscanDescription());
    parser.addOption({{QStringLiteral("h"), QStringLiteral("help")}, Msg::HelpOption()});
    parser.addOption({QStringLiteral("version"), Msg::VersionOption()});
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
    parser.addOption({QStringLiteral("expect"), Msg::ExpectOption(), QStringLiteral("PLAN")});
    parser.addOption({QStringLiteral("start"), Msg::StartOption(), QStringLiteral("TIME")});
    parser.addOption(
        {QStringLiteral("start-from-name"), Msg::StartFromNameOption(), QStringLiteral("FORMAT")});
    parser.addOption({QStringLiteral("report"), Msg::ReportOption(), QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("silence"),
                      Msg::SilenceOption(levelText(SilenceDefaultLevelDbfs)),
                      QStringLiteral("SEC[@DBFS]")});
    // Shown in the help; the parser never sees them, takeActions() took them out before.
    for (const QString &event : ActionEvents)
        parser.addOption(
            {QStringLiteral("on-") + event, Msg::OnEventOption(event), QStringLiteral("PROGRAM")});
    parser.addOption({QStringLiteral("max-actions"), Msg::MaxActionsOption(ActionDefaultMaxRunning),
                      QStringLiteral("N"), QString::number(ActionDefaultMaxRunning)});
    parser.addOption({QStringLiteral("action-timeout"),
                      Msg::ActionTimeoutOption(int(ActionDefaultTimeoutSeconds)),
                      QStringLiteral("SEC"), QString::number(ActionDefaultTimeoutSeconds)});
    parser.addOption({QStringLiteral("lockout"), Msg::LockoutOption(), QStringLiteral("SEC")});
    parser.addOption(
        {QStringLiteral("test-fire"), Msg::TestFireOption(), QStringLiteral("SAMPLE")});
    parser.addOption({QStringLiteral("steps"), Msg::StepsOption()});
    parser.addOption({QStringLiteral("listen"), Msg::ListenOption(), QStringLiteral("SOURCE")});
    parser.addOption({QStringLiteral("list-sources"), Msg::ListSourcesOption()});
    parser.addOption({QStringLiteral("log"), Msg::LogOption(), QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("rate"), Msg::RateOption(ScanMinRate, ListenMaxRate),
                      QStringLiteral("HZ")});
    parser.addPositionalArgument(QStringLiteral("SCRIPT"), Msg::ScriptArgument());
    parser.addPositionalArgument(QStringLiteral("RECORDING"), Msg::RecordingsArgument(),
                                 QStringLiteral("RECORDING..."));
}

// Takes the programs of the events out of `arguments` and parses the rest, a bare --listen's
// source included. Returns the one-line reason why they are not acceptable, or nothing.
QString parseArguments(QCommandLineParser &parser, const QStringList &arguments,
                       QHash<QString, QList<QStringList>> &actions)
{
    QStringList withoutActions = arguments;
    if (const QString reason = takeActions(withoutActions, actions); !reason.isEmpty())
        return reason;
    qsizetype following = 0;
    QStringList given = withListenValue(withoutActions, following);
    if (!parser.parse(given))
        return UsageErrorText(parser, given);
    if (const std::optional<QStringList> joined = withSourceJoined(given, following, parser)) {
        given = *joined;
        if (!parser.parse(given))
            return UsageErrorText(parser, given);
    }
    return {};
}

// The scan of recordings, with the plan, the report and the programs of the events.
template <typename TUsageError>
int runScan(const QCommandLineParser &parser, std::FILE *in, std::FILE *out, std::FILE *err,
            TConsole &console, const QHash<QString, QList<QStringList>> &actions,
            const TUsageError &usageError)
{
    for (const QString &option :
         QStringList{QStringLiteral("max-actions"), QStringLiteral("action-timeout"),
                     QStringLiteral("lockout")}) {
        if (actions.isEmpty() && parser.isSet(option))
            return usageError(Msg::ActionOptionNeedsActions(QStringLiteral("--") + option));
    }
    TActionSettings actionSettings;
    QString reason = readActionSettings(parser, actionSettings);
    TScanSettings settings;
    if (reason.isEmpty())
        reason = readSettings(parser, err, settings);
    if (reason.isEmpty() && actions.contains(QStringLiteral("silence")) && !settings.Silence)
        reason = Msg::SilenceOnly(QStringLiteral("--on-silence"));
    if (reason.isEmpty())
        reason = outputClash(settings, QString(), in, out);
    if (!reason.isEmpty())
        return usageError(reason);
    // The programs run in the order of the events, and --lockout compares them in that order:
    // one recording at a time keeps it.
    if (!actions.isEmpty())
        settings.Jobs = 1;

    std::optional<TDetectorSetup> setup;
    std::optional<TCuePlan> plan;
    if (const int status = readScriptAndPlan(settings, in, console, setup, plan);
        status != ScanExitScanned)
        return status;
    std::optional<TRecordingActions> recordingActions;
    if (!actions.isEmpty())
        recordingActions.emplace(actions, actionSettings, settings.Json, console);
    const int status = scanAll(*setup, settings, ::fileno(in), console, plan ? &*plan : nullptr,
                               recordingActions ? &*recordingActions : nullptr);
    if (recordingActions && recordingActions->StopSignal())
        recordingActions->StopByTheSignal();
    return finished(console, status);
}

int runDsfscan(const QStringList &arguments, std::FILE *in, std::FILE *out, std::FILE *err)
{
    QCommandLineParser parser;
    addScanOptions(parser);
    TConsole console(out, err);
    // The reason in one line and where to read more, as dsfgen gives them.
    const auto usageError = [&](const QString &reason) {
        console.Err(programLine(DsfscanProgram, reason));
        console.Err(Msg::SeeHelp(QLatin1String(DsfscanProgram)));
        return ScanExitUsage;
    };
    QHash<QString, QList<QStringList>> actions;
    if (const QString reason = parseArguments(parser, arguments, actions); !reason.isEmpty())
        return usageError(reason);
    if (parser.isSet(QStringLiteral("help"))) {
        console.Out(parser.helpText().trimmed().toUtf8() + '\n');
        return finished(console, ScanExitScanned);
    }
    if (parser.isSet(QStringLiteral("version"))) {
        console.Out(QByteArray(DsfscanProgram) + ' ' + DsfVersion + '\n');
        return finished(console, ScanExitScanned);
    }
    const bool listenOption =
        std::any_of(ListenOptions.begin(), ListenOptions.end(),
                    [&](const char *name) { return parser.isSet(QString::fromLatin1(name)); });
    if (listenOption && parser.isSet(QStringLiteral("test-fire")))
        return usageError(Msg::TestFireNotWhileListening());
    // A trace of every step of a feed that runs for days is no explanation of anything.
    if (parser.isSet(QStringLiteral("listen")) && parser.isSet(QStringLiteral("steps")))
        return usageError(Msg::StepsNotWhileListening());
    if (listenOption) {
        QString usage;
        const int status = runListen(parser, in, out, err, console, actions, usage);
        return usage.isEmpty() ? finished(console, status) : usageError(usage);
    }
    if (parser.isSet(QStringLiteral("test-fire")))
        return runTestFire(parser, in, err, console, actions, usageError);
    return runScan(parser, in, out, err, console, actions, usageError);
}

} // namespace

int RunDsfscan(const QStringList &arguments, std::FILE *in, std::FILE *out, std::FILE *err)
{
    try {
        return runDsfscan(arguments, in, out, err);
    } catch (const std::bad_alloc &) {
        ReportOutOfMemory(err, DsfscanProgram);
        return ScanExitUnreadable;
    }
}
