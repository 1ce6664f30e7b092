// SPDX-License-Identifier: MIT
#include "DsfscanCli.h"

#include "Cp1251.h"
#include "Detector.h"
#include "ListenFront.h"
#include "Messages.h"
#include "RecordingScan.h"
#include "ScriptReader.h"
#include "Version.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int MaxJobs = 1024;
constexpr auto ProgressInterval = std::chrono::milliseconds(250);

struct TScanSettings {
    QString script;
    QStringList recordings;
    bool json = false;
    bool all = false;
    double threshold = DetectorDefaultThresholdDbfs;
    int jobs = 1;
    bool progress = false;
};

bool isTerminal(std::FILE *stream)
{
    return ::isatty(::fileno(stream)) == 1;
}

// Standard output and standard error shared by all scans: whole lines only, and the progress
// line on the terminal kept out of the way of everything else.
class TConsole
{
public:
    TConsole(std::FILE *out, std::FILE *err)
        : m_out(out), m_err(err), m_outIsTerminal(isTerminal(out))
    {
    }

    void Out(const QByteArray &line)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_outIsTerminal)
            clearProgress();
        if (!m_outError.isEmpty())
            return;
        errno = 0;
        if (!write(m_out, line))
            m_outError = QString::fromLocal8Bit(std::strerror(errno ? errno : EIO));
    }

    // Why the results could not be written, once that happened (a closed pipe, a full disk).
    QString OutError()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_outError;
    }

    void Err(const QString &line)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        clearProgress();
        write(m_err, line.toUtf8() + '\n');
    }

    void Progress(const QString &text)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        write(m_err, "\r" + text.toUtf8() + "\x1b[K");
        m_progressShown = true;
    }

    void ClearProgress()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        clearProgress();
    }

private:
    static bool write(std::FILE *stream, const QByteArray &bytes)
    {
        const std::size_t size = static_cast<std::size_t>(bytes.size());
        const bool written = std::fwrite(bytes.constData(), 1, size, stream) == size;
        return std::fflush(stream) == 0 && written;
    }

    void clearProgress()
    {
        if (m_progressShown)
            write(m_err, "\r\x1b[K");
        m_progressShown = false;
    }

    std::mutex m_mutex;
    std::FILE *m_out;
    std::FILE *m_err;
    bool m_outIsTerminal;
    bool m_progressShown = false;
    QString m_outError;
};

// Detections in the order of the recordings on the command line, however the scans finish:
// the first unfinished recording writes at once, the later ones wait their turn.
class TOrderedOutput
{
public:
    explicit TOrderedOutput(TConsole &console) : m_console(console) {}

    void Write(int file, const QByteArray &line)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (file == m_head)
            m_console.Out(line);
        else
            m_waiting[file].append(line);
    }

    void Done(int file)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_done.insert(file);
        while (m_done.count(m_head) > 0) {
            m_waiting.erase(m_head);
            ++m_head;
            const auto waiting = m_waiting.find(m_head);
            if (waiting != m_waiting.end()) {
                for (const QByteArray &line : std::as_const(waiting->second))
                    m_console.Out(line);
                waiting->second.clear();
            }
        }
    }

private:
    TConsole &m_console;
    std::mutex m_mutex;
    int m_head = 0;
    std::map<int, QList<QByteArray>> m_waiting;
    std::set<int> m_done;
};

QString clockText(std::int64_t seconds)
{
    return QString::asprintf("%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                             static_cast<long long>(seconds / 60 % 60),
                             static_cast<long long>(seconds % 60));
}

// A line on standard error, redrawn a few times a second while the scans run.
class TProgressLine
{
public:
    TProgressLine(TConsole &console, int files, bool enabled)
        : m_console(console), m_positions(static_cast<std::size_t>(files)),
          m_done(static_cast<std::size_t>(files), false)
    {
        if (enabled)
            m_thread = std::thread([this] { run(); });
    }

    ~TProgressLine()
    {
        if (m_thread.joinable()) {
            {
                const std::lock_guard<std::mutex> lock(m_mutex);
                m_stop = true;
            }
            m_wake.notify_all();
            m_thread.join();
            m_console.ClearProgress();
        }
    }

    TProgressLine(const TProgressLine &) = delete;
    TProgressLine &operator=(const TProgressLine &) = delete;

    void Update(int file, const TScanPosition &position)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_positions[static_cast<std::size_t>(file)] = position;
    }

    void Done(int file)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_done[static_cast<std::size_t>(file)] = true;
    }

private:
    QString text() const
    {
        double finished = 0.0;
        double heard = 0.0;
        int filesDone = 0;
        for (std::size_t i = 0; i < m_positions.size(); ++i) {
            const TScanPosition &position = m_positions[i];
            if (position.SampleRate > 0)
                heard += double(position.Frames) / position.SampleRate;
            if (m_done[i]) {
                ++filesDone;
                finished += 1.0;
            } else if (position.Total && *position.Total > 0) {
                finished += std::min(1.0, double(position.Frames) / double(*position.Total));
            }
        }
        const int percent = static_cast<int>(100.0 * finished / double(m_positions.size()));
        return QStringLiteral("dsfscan: ") +
               Msg::ScanProgress(percent, filesDone, static_cast<int>(m_positions.size()),
                                 clockText(static_cast<std::int64_t>(heard)));
    }

    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        QString shown;
        do {
            const QString now = text();
            if (now == shown)
                continue;
            shown = now;
            lock.unlock();
            m_console.Progress(now);
            lock.lock();
        } while (!m_wake.wait_for(lock, ProgressInterval, [this] { return m_stop; }));
    }

    TConsole &m_console;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<TScanPosition> m_positions;
    std::vector<bool> m_done;
    bool m_stop = false;
    std::thread m_thread;
};

// Tabs and line breaks would break the table's one line per detection.
QString oneLine(QString text)
{
    for (QChar &c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = u' ';
    }
    return text;
}

QString methodsText(const TDetection &detection)
{
    QStringList names;
    for (const TSignalKind kind : detection.Signals)
        names.append(SignalName(kind));
    return names.join(u',');
}

QString sampleText(const TDetectorSetup &setup, const TDetection &detection)
{
    if (detection.Sample >= 0)
        return FromCp1251(setup.Samples[detection.Sample].Name);
    return QStringLiteral("[") + FromCp1251(detection.Symbols.join(',')) + QStringLiteral("]");
}

// "0:01:02.345", the step's start to the millisecond.
QString timeText(std::int64_t step)
{
    const std::int64_t ms = step * DetectorStepMs;
    return clockText(ms / 1000) + QString::asprintf(".%03lld", static_cast<long long>(ms % 1000));
}

double tenths(double value)
{
    return std::round(value * 10.0) / 10.0;
}

QByteArray tableLine(const QString &file, const TDetectorSetup &setup, const TDetection &detection)
{
    const QStringList columns{oneLine(file), timeText(detection.StartStep),
                              oneLine(sampleText(setup, detection)), methodsText(detection)};
    return columns.join(u'\t').toUtf8() + '\n';
}

QByteArray jsonLine(const QString &file, const TDetectorSetup &setup, const TDetection &detection)
{
    QJsonObject object;
    object.insert(QStringLiteral("file"), file);
    object.insert(QStringLiteral("time_s"), double(detection.StartStep * DetectorStepMs) / 1000.0);
    object.insert(QStringLiteral("sample"),
                  detection.Sample >= 0
                      ? QJsonValue(FromCp1251(setup.Samples[detection.Sample].Name))
                      : QJsonValue(QJsonValue::Null));
    object.insert(QStringLiteral("symbols"), FromCp1251(detection.Symbols.join(',')));
    QJsonArray methods;
    QJsonObject levels;
    for (qsizetype i = 0; i < detection.Signals.size(); ++i) {
        const QString name = SignalName(detection.Signals[i]);
        methods.append(name);
        levels.insert(name,
                      QJsonObject{{QStringLiteral("low"), tenths(detection.Levels[i].LowDbfs)},
                                  {QStringLiteral("high"), tenths(detection.Levels[i].HighDbfs)}});
    }
    object.insert(QStringLiteral("methods"), methods);
    object.insert(QStringLiteral("levels"), levels);
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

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

    const bool progress = parser.isSet(QStringLiteral("progress"));
    const bool noProgress = parser.isSet(QStringLiteral("no-progress"));
    if (progress && noProgress)
        return Msg::ProgressBothWays();
    settings.progress = progress || (!noProgress && isTerminal(err));
    return {};
}

std::optional<QByteArray> readStandardInput()
{
    QByteArray data;
    char buffer[65536];
    for (;;) {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, stdin);
        data.append(buffer, static_cast<qsizetype>(n));
        if (n < sizeof buffer)
            return std::ferror(stdin) ? std::nullopt : std::optional<QByteArray>(data);
    }
}

// The detector the script describes, or nothing after saying why on `console`.
std::optional<TDetectorSetup> readSetup(const TScanSettings &settings, TConsole &console)
{
    const QString prefix = QStringLiteral("dsfscan: ");
    TScriptReadResult read;
    if (settings.script == QStringLiteral("-")) {
        const std::optional<QByteArray> bytes = readStandardInput();
        if (!bytes) {
            console.Err(prefix + Msg::NotRead(settings.script));
            return std::nullopt;
        }
        read = ParseScript(*bytes);
    } else {
        read = ReadScriptFile(settings.script);
    }
    if (!read.Script) {
        console.Err(prefix + Msg::ScriptNotRead(settings.script, ScriptReadErrorText(read)));
        return std::nullopt;
    }
    const TDetectorSetupResult made = MakeDetectorSetup(*read.Script, settings.threshold);
    for (const QString &note : made.Notes)
        console.Err(prefix + settings.script + QStringLiteral(": ") + note);
    if (!made.Setup) {
        console.Err(prefix + Msg::ScriptNotRead(settings.script, made.Error));
        return std::nullopt;
    }
    return made.Setup;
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

// The listener's lines through the same console as the scans'.
TListenConsole listenConsole(TConsole &console, const TDetectorSetup *setup, bool json)
{
    TListenConsole listen;
    listen.Out = [&console](const QByteArray &line) { console.Out(line); };
    listen.OutError = [&console] { return console.OutError(); };
    listen.Err = [&console](const QString &line) { console.Err(line); };
    listen.Status = [&console](const QString &text) {
        if (text.isEmpty())
            console.ClearProgress();
        else
            console.Progress(text);
    };
    listen.RecordingLine = [setup, json](const QString &name, const TDetection &detection) {
        return json ? jsonLine(name, *setup, detection) : tableLine(name, *setup, detection);
    };
    return listen;
}

// --list-sources, or --listen with the script's detector.
template <typename TUsageError>
int runListen(const QCommandLineParser &parser, std::FILE *err, TConsole &console,
              TListenRunner listen, const TUsageError &usageError)
{
    TListenSettings listenSettings;
    QString reason = readListenSettings(parser, listenSettings);
    if (!reason.isEmpty())
        return usageError(reason);
    if (listenSettings.ListSources)
        return listen(listenSettings, nullptr, listenConsole(console, nullptr, false));
    TScanSettings settings;
    reason = readSettings(parser, err, settings, true);
    if (!reason.isEmpty())
        return usageError(reason);
    listenSettings.Json = settings.json;
    listenSettings.All = settings.all;
    listenSettings.Status = settings.progress;
    const std::optional<TDetectorSetup> setup = readSetup(settings, console);
    if (!setup)
        return ScanExitUnreadable;
    return listen(listenSettings, &*setup, listenConsole(console, &*setup, settings.json));
}

// Scans every recording, `settings.jobs` at a time. Returns whether all of them could be read
// and their results written.
bool scanAll(const TDetectorSetup &setup, const TScanSettings &settings, TConsole &console)
{
    const int files = static_cast<int>(settings.recordings.size());
    TOrderedOutput output(console);
    std::atomic<int> next{0};
    std::atomic<bool> allRead{true};
    {
        TProgressLine progress(console, files, settings.progress);
        const auto work = [&] {
            for (int file; (file = next.fetch_add(1)) < files;) {
                const QString &name = settings.recordings[file];
                TScanCallbacks callbacks;
                // With nowhere to put the results, scanning on is wasted time.
                callbacks.Stop = [&] { return !console.OutError().isEmpty(); };
                callbacks.Found = [&](const TDetection &detection) {
                    if (detection.Sample >= 0 || settings.all)
                        output.Write(file, settings.json ? jsonLine(name, setup, detection)
                                                         : tableLine(name, setup, detection));
                };
                callbacks.Progress = [&](const TScanPosition &position) {
                    progress.Update(file, position);
                };
                const std::optional<QString> error = ScanRecording(setup, name, callbacks);
                if (error) {
                    console.Err(QStringLiteral("dsfscan: ") + Msg::RecordingNotRead(name, *error));
                    allRead = false;
                }
                output.Done(file);
                progress.Done(file);
            }
        };
        std::vector<std::thread> workers;
        for (int i = 1; i < std::min(settings.jobs, files); ++i)
            workers.emplace_back(work);
        work();
        for (std::thread &worker : workers)
            worker.join();
    }
    const QString outError = console.OutError();
    if (!outError.isEmpty()) {
        console.Err(QStringLiteral("dsfscan: ") + Msg::ResultsNotWritten(outError));
        return false;
    }
    return allRead;
}

} // namespace

int RunDsfscan(const QStringList &arguments, std::FILE *out, std::FILE *err, TListenRunner listen)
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
    parser.addOption({QStringLiteral("progress"), Msg::ProgressOption()});
    parser.addOption({QStringLiteral("no-progress"), Msg::NoProgressOption()});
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
    if (!parser.parse(withListenValue(arguments)))
        return usageError(parser.errorText());
    if (parser.isSet(help)) {
        console.Out(parser.helpText().trimmed().toUtf8() + '\n');
        return ScanExitScanned;
    }
    if (parser.isSet(version)) {
        console.Out(QByteArray("dsfscan ") + DsfVersion + '\n');
        return ScanExitScanned;
    }
    TScanSettings settings;
    const bool listenOption =
        std::any_of(ListenOptions.begin(), ListenOptions.end(),
                    [&](const char *name) { return parser.isSet(QString::fromLatin1(name)); });
    if (listen && listenOption)
        return runListen(parser, err, console, listen, usageError);
    const QString reason = readSettings(parser, err, settings);
    if (!reason.isEmpty())
        return usageError(reason);

    const std::optional<TDetectorSetup> setup = readSetup(settings, console);
    if (!setup)
        return ScanExitUnreadable;
    return scanAll(*setup, settings, console) ? ScanExitScanned : ScanExitUnreadable;
}
