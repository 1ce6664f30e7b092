// SPDX-License-Identifier: MIT
#include "FileFixtures.h"
#include "ProcessRun.h"
#include "SoundServer.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>

namespace {

constexpr int SignalRate = 48000;
constexpr double Tolerance = 0.050; // seconds between when a sample is heard and its time
// How long a test waits for what the listeners write: far longer than they need, since on a busy
// machine another test's large writes may hold up the log's flush to disk for seconds.
constexpr int WaitMs = 90000;

// Three samples, pulse and pause 40 ms, in phase; each starts after 1 s of silence.
const QByteArray Rows = "Один\t12\nДва\t3#\nТри\t9D*\n";
const QStringList Names{QStringLiteral("Один"), QStringLiteral("Два"), QStringLiteral("Три")};

QStringList lines(const QByteArray &utf8)
{
    return QString::fromUtf8(utf8).split(u'\n', Qt::SkipEmptyParts);
}

// "2026-12-16 14:03:07.412 +03:00" or "2026-12-16T14:03:07.412+03:00" -> seconds since the
// epoch; NaN when it is neither.
double parseWallClock(QString text)
{
    if (text.size() == 30 && text[10] == u' ' && text[23] == u' ') {
        text[10] = u'T';
        text.remove(23, 1);
    }
    const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    return time.isValid() && text.size() == 29 ? double(time.toMSecsSinceEpoch()) / 1000.0
                                               : std::nan("");
}

QJsonObject jsonObject(const QString &line)
{
    return QJsonDocument::fromJson(line.toUtf8()).object();
}

// A log's own lines, JSON or table: start, stop, and a gap's opening.
bool isRecordLine(const QString &line)
{
    if (line.startsWith(u'{')) {
        const QJsonObject object = jsonObject(line);
        const QString event = object.value(QStringLiteral("event")).toString();
        return event == QStringLiteral("start") || event == QStringLiteral("stop") ||
               (event == QStringLiteral("gap") && object.value(QStringLiteral("end")).isNull());
    }
    const QString event = line.section(u'\t', 3, 3);
    return event == QStringLiteral("start") || event == QStringLiteral("stop") ||
           line.section(u'\t', 2, 2) == QStringLiteral("[пропуск начался]");
}

// The log without its start and stop lines: what the output has too.
QByteArray withoutRecord(const QByteArray &log)
{
    QByteArray rest;
    for (const QByteArray &line : log.split('\n')) {
        if (!line.isEmpty() && !isRecordLine(QString::fromUtf8(line)))
            rest += line + '\n';
    }
    return log.endsWith('\n') || log.isEmpty() ? rest : rest.chopped(1);
}

// The events of the log's start and stop lines, in order.
QStringList recordEvents(const QByteArray &log)
{
    QStringList events;
    for (const QString &line : QString::fromUtf8(log).split(u'\n', Qt::SkipEmptyParts)) {
        if (isRecordLine(line))
            events.append(line.startsWith(u'{')
                              ? jsonObject(line).value(QStringLiteral("event")).toString()
                              : (line.section(u'\t', 2, 2).startsWith(u'[')
                                     ? QStringLiteral("gap")
                                     : line.section(u'\t', 3, 3)));
    }
    return events;
}

bool waitUntil(const std::function<bool()> &condition, int timeoutMs = WaitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        if (condition())
            return true;
        QThread::msleep(50);
    }
    return condition();
}

// The frames of 16-bit stereo `frames` at which sound begins after at least half a second of
// silence, with the threshold the reference recorder uses.
QList<std::int64_t> soundOnsets(const QByteArray &frames16Stereo, int rate)
{
    const auto *samples = reinterpret_cast<const std::int16_t *>(frames16Stereo.constData());
    const std::int64_t frames = frames16Stereo.size() / 4;
    QList<std::int64_t> onsets;
    std::int64_t sinceSound = rate;
    for (std::int64_t f = 0; f < frames; ++f) {
        if (std::abs(samples[2 * f]) <= 327 && std::abs(samples[2 * f + 1]) <= 327) {
            ++sinceSound;
            continue;
        }
        if (sinceSound >= rate / 2)
            onsets.append(f);
        sinceSound = 0;
    }
    return onsets;
}

} // namespace

class tst_DsfscanListen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void usageErrors_data();
    void usageErrors();
    void sourceAfterASpace();
    void withoutServer_data();
    void withoutServer();
    void listSources();
    void findsEverySampleOnTime();
    void serverGoneGivesGapAndResumes();
    void killedListenersLeaveWholeLines();
    void anySourceShape_data();
    void anySourceShape();
    void stoppedServerHoldsUpNoStop();
    void stopWhileTheReaderStalls();
    void followsTheDefaultSource();
    void stopWhileAnotherHoldsTheLog();
    void watchdog();
    void unknownSourceIsAnError();
    void reloadsOnSighup();

private:
    QString path(const QString &name) const { return m_folder.filePath(name); }
    // The 16-bit stereo frames of the test signal.
    QByteArray signalFrames() const { return readFile(m_wav).mid(44); }
    bool startListener(TBackgroundProgram &listener, const TSoundServer &server,
                       const QStringList &options, const QString &name);

    QTemporaryDir m_folder;
    QString m_script;
    QString m_wav;
};

void tst_DsfscanListen::initTestCase()
{
    QVERIFY(m_folder.isValid());
    m_script = path(QStringLiteral("listen.dsf"));
    m_wav = path(QStringLiteral("listen.wav"));
    const ProcessRun made =
        runDsfgen({QStringLiteral("-o"), m_script, QStringLiteral("--wav"), m_wav,
                   QStringLiteral("--rate"), QString::number(SignalRate)},
                  Rows);
    QCOMPARE(made.exitCode, 0);
    QCOMPARE(readFile(m_wav).size() % 4, 0);
}

bool tst_DsfscanListen::startListener(TBackgroundProgram &listener, const TSoundServer &server,
                                      const QStringList &options, const QString &name)
{
    return listener.Start(QStringLiteral(DSFSCAN_PATH), options + QStringList{m_script},
                          server.Environment(), path(name + QStringLiteral(".out")),
                          path(name + QStringLiteral(".err")));
}

void tst_DsfscanListen::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("reason");
    const QString script = QStringLiteral("x.dsf");
    QTest::newRow("log without listen")
        << QStringList{QStringLiteral("--log"), QStringLiteral("l"), script, script}
        << QStringLiteral("--log действует только с --listen");
    QTest::newRow("rate without listen")
        << QStringList{QStringLiteral("--rate"), QStringLiteral("8000"), script, script}
        << QStringLiteral("--rate действует только с --listen");
    QTest::newRow("rate too low") << QStringList{QStringLiteral("--listen"),
                                                 QStringLiteral("--rate"), QStringLiteral("3999"),
                                                 script}
                                  << QStringLiteral("--rate: ожидается целое число от 4000 до "
                                                    "384000, получено \"3999\"");
    QTest::newRow("recordings too")
        << QStringList{QStringLiteral("--listen=a.monitor"), script, QStringLiteral("b.wav")}
        << QStringLiteral("с --listen нужен только сценарий, без "
                          "записей; источник задаётся так: --listen=SOURCE");
    QTest::newRow("source with a space, and recordings")
        << QStringList{QStringLiteral("--listen"), QStringLiteral("a.monitor"), script,
                       QStringLiteral("b.wav")}
        << QStringLiteral("с --listen нужен только сценарий, без "
                          "записей; источник задаётся так: --listen=SOURCE");
    QTest::newRow("no script") << QStringList{QStringLiteral("--listen")}
                               << QStringLiteral("нужен сценарий");
    // The log would be appended to the script it listens by.
    QTest::newRow("log is the script")
        << QStringList{QStringLiteral("--listen"), QStringLiteral("--log"), m_script, m_script}
        << QStringLiteral("--log %1 - тот же файл, что и входной %1").arg(m_script);
    QTest::newRow("both") << QStringList{QStringLiteral("--listen"),
                                         QStringLiteral("--list-sources")}
                          << QStringLiteral("--listen и --list-sources исключают друг друга");
}

// Usage errors come before any connection: one line and the pointer to the help, exit 2.
void tst_DsfscanListen::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, reason);
    const ProcessRun run = runDsfscan(arguments);
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(lines(run.err).value(0), QStringLiteral("dsfscan: ") + reason);
    QVERIFY(run.out.isEmpty());
}

// "--listen SOURCE SCRIPT", as the help shows the option, takes SOURCE as the source: what
// follows is about the script, which does not exist here, before any connection.
void tst_DsfscanListen::sourceAfterASpace()
{
    const QString missing = path(QStringLiteral("missing.dsf"));
    const ProcessRun run =
        runDsfscan({QStringLiteral("--listen"), QStringLiteral("a.monitor"), missing});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(lines(run.err).value(0).startsWith(
                 QStringLiteral("dsfscan: Невозможно прочитать файл %1: ").arg(missing)),
             run.err.constData());
}

void tst_DsfscanListen::withoutServer_data()
{
    QTest::addColumn<int>("stop");
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

// No server: listing says so and fails; listening waits for it, says so once, and when ended
// by either stop signal logs the time that was not heard as a gap, start to end.
void tst_DsfscanListen::withoutServer()
{
    QFETCH(int, stop);
    struct sigaction inherited {
    };
    ::sigaction(stop, nullptr, &inherited);
    if (inherited.sa_handler == SIG_IGN) // as under nohup: the listener keeps it ignored
        QSKIP("the signal is ignored here, and so in the listener");
    TSoundServer never(QStringLiteral("none")); // gives the private folder, never started
    const QStringList variables = never.Environment();
    TBackgroundProgram lister;
    QVERIFY(lister.Start(QStringLiteral(DSFSCAN_PATH), {QStringLiteral("--list-sources")},
                         variables, path(QStringLiteral("list.out")),
                         path(QStringLiteral("list.err"))));
    const TProgramEnd listed = lister.Wait();
    QCOMPARE(listed.exitCode, 1);
    QVERIFY2(readFile(path(QStringLiteral("list.err")))
                 .startsWith("dsfscan: звуковой сервер недоступен: "),
             readFile(path(QStringLiteral("list.err"))).constData());

    const QString name = QStringLiteral("none-") + QString::fromLatin1(QTest::currentDataTag());
    const QString log = path(name + QStringLiteral(".log"));
    TBackgroundProgram listener;
    const double started = WallClockNow();
    QVERIFY(startListener(listener, never,
                          {QStringLiteral("--listen"), QStringLiteral("--log"), log}, name));
    QVERIFY(
        waitUntil([&] { return readFile(path(name + QStringLiteral(".err"))).contains("\n"); }));
    QThread::msleep(1500); // retries, which must not repeat the message
    ::kill(listener.Pid(), stop);
    const TProgramEnd end = listener.Wait();
    const double ended = WallClockNow();
    QVERIFY(end.exited);
    QCOMPARE(end.exitCode, 0);
    const QStringList err = lines(readFile(path(name + QStringLiteral(".err"))));
    QCOMPARE(err.size(), 1);
    QVERIFY2(err[0].startsWith(QStringLiteral("dsfscan: источник по умолчанию недоступен: ")),
             qPrintable(err[0]));
    const QByteArray out = readFile(path(name + QStringLiteral(".out")));
    QCOMPARE(withoutRecord(readFile(log)), out);
    // The outage's start was on record before it ended.
    QCOMPARE(recordEvents(readFile(log)),
             (QStringList{QStringLiteral("start"), QStringLiteral("gap"), QStringLiteral("stop")}));
    const QStringList stopped = lines(readFile(log)).last().split(u'\t');
    QCOMPARE(stopped.value(4),
             QStringLiteral("остановлен сигналом ") + QString::fromLatin1(QTest::currentDataTag()));
    const QStringList gap = lines(out).value(0).split(u'\t');
    QCOMPARE(lines(out).size(), 1);
    QCOMPARE(gap.size(), 4);
    const double gapStart = parseWallClock(gap[1]);
    QVERIFY2(gapStart >= started - 0.5 && gapStart <= started + 2.0, qPrintable(gap[1]));
    QVERIFY(gap[2].startsWith(QStringLiteral("[пропуск до ")) && gap[2].endsWith(u']'));
    const double gapEnd = parseWallClock(gap[2].mid(12).chopped(1));
    QVERIFY2(gapEnd >= gapStart + 1.0 && gapEnd <= ended + 0.5, qPrintable(gap[2]));
}

void tst_DsfscanListen::listSources()
{
    TSoundServer server(QStringLiteral("dsflist"));
    QVERIFY(server.Start());
    TBackgroundProgram lister;
    QVERIFY(lister.Start(QStringLiteral(DSFSCAN_PATH), {QStringLiteral("--list-sources")},
                         server.Environment(), path(QStringLiteral("sources.out")),
                         path(QStringLiteral("sources.err"))));
    QCOMPARE(lister.Wait().exitCode, 0);
    const QStringList sources = lines(readFile(path(QStringLiteral("sources.out"))));
    QCOMPARE(sources.size(), 1);
    QCOMPARE(sources[0].section(u'\t', 0, 0), server.Monitor());
    QVERIFY(!sources[0].section(u'\t', 1).isEmpty()); // the server's description
}

// The signal played into the server: every sample found once, at the wall-clock time at which
// it began, as a recorder of the test's own hears it; the log holds the very lines of the
// output, after the torn line that an earlier crash left in it, which is ended first.
void tst_DsfscanListen::findsEverySampleOnTime()
{
    TSoundServer server(QStringLiteral("dsftest"), SignalRate);
    QVERIFY(server.Start());
    const QString log = path(QStringLiteral("ontime.log"));
    QVERIFY(writeFile(log, "{\"torn\":"));
    TBackgroundProgram listener;
    QVERIFY(startListener(listener, server,
                          {QStringLiteral("--listen=") + server.Monitor(), QStringLiteral("--json"),
                           QStringLiteral("--log"), log},
                          QStringLiteral("ontime")));
    const double listenStarted = WallClockNow();
    QVERIFY(server.WaitForRecording(WaitMs));
    TReferenceRecorder reference(server.Address(), server.Monitor(), SignalRate);
    QVERIFY(reference.Recording());
    QVERIFY(PlayIntoSink(server.Address(), server.Sink(), SignalRate, signalFrames()));
    const QString out = path(QStringLiteral("ontime.out"));
    QVERIFY(waitUntil([&] { return lines(readFile(out)).size() >= Names.size(); }));
    QThread::msleep(500); // nothing more may come
    reference.Stop();
    ::kill(listener.Pid(), SIGTERM);
    const TProgramEnd end = listener.Wait();
    QVERIFY(end.exited);
    QCOMPARE(end.exitCode, 0);

    const QStringList found = lines(readFile(out));
    QCOMPARE(found.size(), Names.size());
    const QList<double> onsets = reference.Onsets(0.5);
    QCOMPARE(onsets.size(), Names.size());
    for (qsizetype i = 0; i < found.size(); ++i) {
        const QJsonObject detection = jsonObject(found[i]);
        QCOMPARE(detection.value(QStringLiteral("event")).toString(), QStringLiteral("detection"));
        QCOMPARE(detection.value(QStringLiteral("source")).toString(), server.Monitor());
        QCOMPARE(detection.value(QStringLiteral("sample")).toString(), Names[i]);
        const double time = parseWallClock(detection.value(QStringLiteral("time")).toString());
        QVERIFY2(std::abs(time - onsets[i]) <= Tolerance,
                 qPrintable(QStringLiteral("%1: %2 s off").arg(found[i]).arg(time - onsets[i])));
        // time_s counts from the start of listening.
        const double sinceStart = detection.value(QStringLiteral("time_s")).toDouble();
        QVERIFY2(std::abs(time - sinceStart - listenStarted) < 1.0, qPrintable(found[i]));
    }
    QCOMPARE(withoutRecord(readFile(log)), "{\"torn\":\n" + readFile(out));
    // The start line names the script with its SHA-256; the stop line the reason.
    const QStringList logged = lines(readFile(log));
    const QJsonObject start = jsonObject(logged.value(1));
    QCOMPARE(start.value(QStringLiteral("event")).toString(), QStringLiteral("start"));
    QCOMPARE(start.value(QStringLiteral("script")).toString(), m_script);
    QCOMPARE(start.value(QStringLiteral("script_sha256")).toString().toLatin1(),
             QCryptographicHash::hash(readFile(m_script), QCryptographicHash::Sha256).toHex());
    QCOMPARE(jsonObject(logged.last()).value(QStringLiteral("reason")).toString(),
             QStringLiteral("остановлен сигналом SIGTERM"));
    QVERIFY(readFile(path(QStringLiteral("ontime.err"))).contains("последняя строка журнала"));
}

// The server killed while listening: said on standard error, logged as a gap that covers the
// outage, and once the server is back the listener records again and hears the signal.
void tst_DsfscanListen::serverGoneGivesGapAndResumes()
{
    TSoundServer server(QStringLiteral("dsfgone"), SignalRate);
    QVERIFY(server.Start());
    const QString log = path(QStringLiteral("gone.log"));
    const QString err = path(QStringLiteral("gone.err"));
    TBackgroundProgram listener;
    QVERIFY(startListener(
        listener, server,
        {QStringLiteral("--listen=") + server.Monitor(), QStringLiteral("--log"), log},
        QStringLiteral("gone")));
    QVERIFY(server.WaitForRecording(WaitMs));
    QThread::msleep(300);
    const double killed = WallClockNow();
    server.Stop();
    QVERIFY(waitUntil([&] { return readFile(err).contains("недоступен"); }));
    QThread::msleep(700);
    const double restarted = WallClockNow();
    QVERIFY(server.Start());
    QVERIFY(server.WaitForRecording(WaitMs));
    QVERIFY(PlayIntoSink(server.Address(), server.Sink(), SignalRate, signalFrames()));
    const QString out = path(QStringLiteral("gone.out"));
    QVERIFY(waitUntil([&] { return lines(readFile(out)).size() >= 1 + Names.size(); }));
    ::kill(listener.Pid(), SIGTERM);
    const TProgramEnd end = listener.Wait();
    QVERIFY(end.exited);
    QCOMPARE(end.exitCode, 0);

    const QStringList messages = lines(readFile(err));
    QCOMPARE(messages.size(), 2);
    QVERIFY2(messages[0].startsWith(QStringLiteral("dsfscan: источник ") + server.Monitor() +
                                    QStringLiteral(" недоступен: ")),
             qPrintable(messages[0]));
    QCOMPARE(messages[1], QStringLiteral("dsfscan: источник ") + server.Monitor() +
                              QStringLiteral(" снова доступен"));

    const QStringList found = lines(readFile(out));
    QCOMPARE(found.size(), 1 + Names.size());
    const QStringList gap = found[0].split(u'\t');
    QCOMPARE(gap.size(), 4);
    QCOMPARE(gap[0], server.Monitor());
    const double gapStart = parseWallClock(gap[1]);
    const double gapEnd = parseWallClock(gap[2].mid(12).chopped(1));
    // A monitor's audio is timed by when the sink plays it, a little after it was rendered.
    QVERIFY2(gapStart <= killed + 0.5 && gapStart >= killed - 1.0, qPrintable(found[0]));
    QVERIFY2(gapEnd >= restarted && gapEnd <= WallClockNow() + 0.5, qPrintable(found[0]));
    // The outage was on record from its start: the log opened the gap at the same moment.
    QCOMPARE(recordEvents(readFile(log)),
             (QStringList{QStringLiteral("start"), QStringLiteral("gap"), QStringLiteral("stop")}));
    const QStringList opened = lines(readFile(log)).filter(QStringLiteral("\t[пропуск начался]\t"));
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened[0].section(u'\t', 1, 1), gap[1]);
    for (qsizetype i = 0; i < Names.size(); ++i)
        QCOMPARE(found[1 + i].section(u'\t', 2, 2), Names[i]);
    QCOMPARE(withoutRecord(readFile(log)), readFile(out));
}

// Two listeners append to one log; one of them is killed outright, the other ended. The log
// holds whole lines only, each listener's own, every sample twice.
void tst_DsfscanListen::killedListenersLeaveWholeLines()
{
    TSoundServer server(QStringLiteral("dsftwo"), SignalRate);
    QVERIFY(server.Start());
    const QString log = path(QStringLiteral("two.log"));
    const QStringList options{QStringLiteral("--listen=") + server.Monitor(),
                              QStringLiteral("--json"), QStringLiteral("--log"), log};
    TBackgroundProgram first;
    TBackgroundProgram second;
    QVERIFY(startListener(first, server, options, QStringLiteral("first")));
    QVERIFY(startListener(second, server, options, QStringLiteral("second")));
    QVERIFY(waitUntil([&] { return server.RecordingStreams() == 2; }));
    QVERIFY(PlayIntoSink(server.Address(), server.Sink(), SignalRate, signalFrames()));
    QVERIFY2(
        waitUntil([&] { return lines(withoutRecord(readFile(log))).size() >= 2 * Names.size(); }),
        (readFile(log) + readFile(path(QStringLiteral("first.err"))) +
         readFile(path(QStringLiteral("second.err"))))
            .constData());
    ::kill(first.Pid(), SIGKILL);
    ::kill(second.Pid(), SIGTERM);
    QCOMPARE(first.Wait().signal, SIGKILL);
    QCOMPARE(second.Wait().exitCode, 0);

    const QByteArray bytes = readFile(log);
    QVERIFY(bytes.endsWith('\n'));
    QMap<QString, int> seen;
    // Both started, only the one that was ended stopped.
    QCOMPARE(recordEvents(bytes), (QStringList{QStringLiteral("start"), QStringLiteral("start"),
                                               QStringLiteral("stop")}));
    for (const QString &line : lines(withoutRecord(bytes))) {
        const QJsonObject detection = jsonObject(line);
        QVERIFY2(!detection.isEmpty(), qPrintable(line));
        ++seen[detection.value(QStringLiteral("sample")).toString()];
    }
    for (const QString &name : Names)
        QCOMPARE(seen.value(name), 2);
    QCOMPARE(seen.size(), Names.size());
}

void tst_DsfscanListen::anySourceShape_data()
{
    QTest::addColumn<QString>("kind"); // pipe, sink (its monitor) or sine
    QTest::addColumn<int>("channels");
    QTest::newRow("pipe, stereo") << QStringLiteral("pipe") << 2;
    QTest::newRow("pipe, mono") << QStringLiteral("pipe") << 1;
    // A pipe source cannot be given 6 channels: the server aborts on a read that ends inside a
    // frame. A sink of 6 channels has a monitor of 6.
    QTest::newRow("monitor, 6 channels") << QStringLiteral("sink") << 6;
    QTest::newRow("sine") << QStringLiteral("sine") << 1;
}

// Sources that have audio at once, before the listener's stream is ready, in any number of
// channels: the listener takes them as they are, never crashing. A pipe is fed from here in
// paced blocks, already flowing when the listener connects, so the time every frame reached the
// server is known: every sample found once, at that time.
void tst_DsfscanListen::anySourceShape()
{
    QFETCH(QString, kind);
    QFETCH(int, channels);
    TSoundServer server(QStringLiteral("dsfshape"), SignalRate);
    QVERIFY(server.Start());
    const QString fifo = server.FilePath(QStringLiteral("feed"));
    QString source = QStringLiteral("feed");
    if (kind == QStringLiteral("pipe")) {
        QVERIFY(server.LoadModule(
            QStringLiteral("module-pipe-source"),
            QStringLiteral("source_name=feed file=%1 format=s16le rate=%2 channels=%3")
                .arg(fifo)
                .arg(SignalRate)
                .arg(channels)));
    } else if (kind == QStringLiteral("sink")) {
        QVERIFY(server.LoadModule(
            QStringLiteral("module-null-sink"),
            QStringLiteral("sink_name=feed rate=%1 channels=%2 channel_map=%3 norewinds=1")
                .arg(SignalRate)
                .arg(channels)
                .arg(QString::fromLatin1(WaveChannelMap(channels)))));
        source = QStringLiteral("feed.monitor");
    } else {
        QVERIFY(server.LoadModule(
            QStringLiteral("module-sine-source"),
            QStringLiteral("source_name=feed rate=%1 frequency=440").arg(SignalRate)));
    }
    // A recorder of the test's own keeps the source running: a pipe source reads nothing while
    // idle, and would give the listener a backlog at once. It ends before the feeder does, as it
    // waits for audio.
    TPipeFeeder feeder(SignalRate, channels);
    TReferenceRecorder running(server.Address(), source, SignalRate);
    QVERIFY(running.Recording());
    if (kind == QStringLiteral("pipe")) {
        QVERIFY(feeder.Start(fifo));
        QThread::msleep(300);
    }

    // Three listeners at once, as the stream's first audio may or may not come before it is
    // ready.
    const QString tag =
        QStringLiteral("shape-%1-")
            .arg(QString::fromUtf8(QTest::currentDataTag()))
            .replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("-"));
    constexpr int Listeners = 3;
    std::array<TBackgroundProgram, Listeners> listeners;
    const auto named = [&](int listener, const char *extension) {
        return path(tag + QString::number(listener) + QString::fromLatin1(extension));
    };
    const auto errors = [&] {
        QByteArray all;
        for (int i = 0; i < Listeners; ++i)
            all += readFile(named(i, ".err"));
        return all;
    };
    for (int i = 0; i < Listeners; ++i)
        QVERIFY(startListener(listeners[i], server,
                              {QStringLiteral("--listen=") + source, QStringLiteral("--json")},
                              tag + QString::number(i)));
    // A listener that ended is a zombie until waited for.
    const auto oneEnded = [&] {
        return std::any_of(listeners.begin(), listeners.end(), [](const TBackgroundProgram &p) {
            return readFile(QStringLiteral("/proc/%1/stat").arg(p.Pid())).contains(") Z ");
        });
    };
    QVERIFY(waitUntil([&] { return server.RecordingStreams() == 1 + Listeners || oneEnded(); }));
    std::int64_t first = 0;
    const QByteArray frames = InChannels(signalFrames(), channels);
    if (kind == QStringLiteral("pipe") && !oneEnded())
        first = feeder.Play(frames);
    else if (kind == QStringLiteral("sink") && !oneEnded())
        QVERIFY(
            PlayIntoSink(server.Address(), QStringLiteral("feed"), SignalRate, frames, channels));
    const auto allFound = [&] {
        for (int i = 0; i < Listeners; ++i) {
            if (lines(readFile(named(i, ".out"))).size() < Names.size())
                return false;
        }
        return true;
    };
    if (kind != QStringLiteral("sine"))
        waitUntil([&] { return allFound() || oneEnded(); });
    QThread::msleep(500); // nothing more may come, and the listeners must still be there
    for (TBackgroundProgram &listener : listeners)
        ::kill(listener.Pid(), SIGTERM);
    for (TBackgroundProgram &listener : listeners) {
        const TProgramEnd end = listener.Wait();
        QVERIFY2(end.exited, qPrintable(QStringLiteral("signal %1").arg(end.signal)));
        QCOMPARE(end.exitCode, 0);
    }
    running.Stop();
    feeder.Stop();
    QCOMPARE(errors(), QByteArray());

    const QList<std::int64_t> onsets = soundOnsets(signalFrames(), SignalRate);
    QCOMPARE(onsets.size(), Names.size());
    for (int listener = 0; listener < Listeners; ++listener) {
        const QStringList found = lines(readFile(named(listener, ".out")));
        QCOMPARE(found.size(), kind == QStringLiteral("sine") ? 0 : Names.size());
        for (qsizetype i = 0; i < found.size(); ++i) {
            const QJsonObject detection = jsonObject(found[i]);
            QCOMPARE(detection.value(QStringLiteral("source")).toString(), source);
            QCOMPARE(detection.value(QStringLiteral("sample")).toString(), Names[i]);
            if (kind != QStringLiteral("pipe"))
                continue; // a monitor's times are checked against a recorder above
            const double time = parseWallClock(detection.value(QStringLiteral("time")).toString());
            const double fed = feeder.FrameTime(first + onsets[i]);
            QVERIFY2(std::abs(time - fed) <= Tolerance,
                     qPrintable(QStringLiteral("%1: %2 s off").arg(found[i]).arg(time - fed)));
        }
    }
}

// A server that answers nothing (stopped with SIGSTOP, as by a debugger or a frozen desktop)
// while the listener connects: a stop signal still ends listening at once and cleanly, while the
// server is still stopped, instead of after the client library's own timeout of half a minute.
void tst_DsfscanListen::stoppedServerHoldsUpNoStop()
{
    TSoundServer server(QStringLiteral("dsfstopped"), SignalRate);
    QVERIFY(server.Start());
    QCOMPARE(::kill(server.Pid(), SIGSTOP), 0);
    const auto continueServer = qScopeGuard([&] { ::kill(server.Pid(), SIGCONT); });
    TBackgroundProgram listener;
    QVERIFY(startListener(listener, server, {QStringLiteral("--listen=") + server.Monitor()},
                          QStringLiteral("stopped")));
    QThread::msleep(1500); // connecting, and waiting for the server's answer
    QCOMPARE(::kill(listener.Pid(), SIGTERM), 0);
    const QString stat = QStringLiteral("/proc/%1/stat").arg(listener.Pid());
    // Well short of the library's timeout; a listener that waits for it is still there.
    QVERIFY(waitUntil([&] { return readFile(stat).contains(") Z "); }, 10000));
    const TProgramEnd end = listener.Wait();
    QVERIFY(end.exited);
    QCOMPARE(end.exitCode, 0);
    QCOMPARE(readFile(path(QStringLiteral("stopped.err"))), QByteArray());
}

// The output's reader stops reading (a full pipe), so the listener waits in a write of its
// first line; SIGINT then ends listening as cleanly as ever: exit 0, no failure reported, and
// the log holds the line.
void tst_DsfscanListen::stopWhileTheReaderStalls()
{
    TSoundServer server(QStringLiteral("dsfstall"), SignalRate);
    QVERIFY(server.Start());
    const QString fifo = path(QStringLiteral("stall.fifo"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Held open for reading (and never read), with its buffer as small as it goes and full.
    const int pipe = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(pipe >= 0);
    const auto closePipe = qScopeGuard([&] { ::close(pipe); });
    ::fcntl(pipe, F_SETPIPE_SZ, 4096);
    const QByteArray filler(512, 'x');
    while (::write(pipe, filler.constData(), std::size_t(filler.size())) > 0) {
    }
    const QString log = path(QStringLiteral("stall.log"));
    const QString err = path(QStringLiteral("stall.err"));
    TBackgroundProgram listener;
    QVERIFY(listener.Start(
        QStringLiteral(DSFSCAN_PATH),
        {QStringLiteral("--listen=") + server.Monitor(), QStringLiteral("--log"), log, m_script},
        server.Environment(), fifo, err));
    QVERIFY(server.WaitForRecording(WaitMs));
    QVERIFY(PlayIntoSink(server.Address(), server.Sink(), SignalRate, signalFrames()));
    // The log is written first: once it has the line, the listener is in the write that waits.
    QVERIFY2(waitUntil([&] { return !lines(withoutRecord(readFile(log))).isEmpty(); }),
             readFile(err).constData());
    QThread::msleep(300);
    ::kill(listener.Pid(), SIGINT);
    const TProgramEnd end = listener.Wait();
    QVERIFY(end.exited);
    QCOMPARE(end.exitCode, 0);
    QCOMPARE(readFile(err), QByteArray());
    QCOMPARE(lines(withoutRecord(readFile(log))).value(0).section(u'\t', 2, 2), Names[0]);
}

// A bare --listen follows the server's default source: when another one becomes the default,
// the stream moves, and the samples heard there carry that source's name and the times at
// which they began there.
void tst_DsfscanListen::followsTheDefaultSource()
{
    TSoundServer server(QStringLiteral("dsffirst"), SignalRate);
    QVERIFY(server.Start());
    QVERIFY(server.LoadModule(
        QStringLiteral("module-null-sink"),
        QStringLiteral("sink_name=dsfsecond rate=%1 norewinds=1").arg(SignalRate)));
    const QString second = QStringLiteral("dsfsecond.monitor");
    QVERIFY(server.Pactl({QStringLiteral("set-default-source"), server.Monitor()}));
    TBackgroundProgram listener;
    QVERIFY(startListener(listener, server, {QStringLiteral("--listen"), QStringLiteral("--json")},
                          QStringLiteral("default")));
    const QString out = path(QStringLiteral("default.out"));
    const QString err = path(QStringLiteral("default.err"));
    QVERIFY(server.WaitForRecording(WaitMs));
    // The recorder first: a monitor's sink changes its latency when a recorder comes.
    TReferenceRecorder reference(server.Address(), second, SignalRate);
    QVERIFY(reference.Recording());
    QThread::msleep(500);
    QVERIFY(server.Pactl({QStringLiteral("set-default-source"), second}));
    QVERIFY2(waitUntil([&] { return readFile(err).contains(second.toUtf8()); }),
             readFile(err).constData());
    QVERIFY(
        PlayIntoSink(server.Address(), QStringLiteral("dsfsecond"), SignalRate, signalFrames()));
    QVERIFY(waitUntil([&] { return lines(readFile(out)).size() >= Names.size(); }));
    QThread::msleep(500);
    reference.Stop();
    ::kill(listener.Pid(), SIGTERM);
    const TProgramEnd end = listener.Wait();
    QVERIFY(end.exited);
    QCOMPARE(end.exitCode, 0);

    QCOMPARE(
        lines(readFile(err)),
        QStringList{QStringLiteral("dsfscan: источник по умолчанию сменился: теперь ") + second});
    const QStringList found = lines(readFile(out));
    const QList<double> onsets = reference.Onsets(0.5);
    QCOMPARE(found.size(), Names.size());
    QCOMPARE(onsets.size(), Names.size());
    for (qsizetype i = 0; i < found.size(); ++i) {
        const QJsonObject detection = jsonObject(found[i]);
        QCOMPARE(detection.value(QStringLiteral("source")).toString(), second);
        QCOMPARE(detection.value(QStringLiteral("sample")).toString(), Names[i]);
        const double time = parseWallClock(detection.value(QStringLiteral("time")).toString());
        QVERIFY2(std::abs(time - onsets[i]) <= Tolerance,
                 qPrintable(QStringLiteral("%1: %2 s off").arg(found[i]).arg(time - onsets[i])));
    }
}

// Another process holds the log's lock and does not let go (it was stopped, say): the listener
// waits for it, but a stop signal ends the wait at once, and the line it could not log is
// reported, not passed over.
void tst_DsfscanListen::stopWhileAnotherHoldsTheLog()
{
    TSoundServer never(QStringLiteral("none")); // the log is opened before any connection
    const QString log = path(QStringLiteral("held.log"));
    QVERIFY(writeFile(log, "earlier\n"));
    const int holder = ::open(QFile::encodeName(log).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(holder >= 0);
    const auto closeHolder = qScopeGuard([&] { ::close(holder); });
    QCOMPARE(::flock(holder, LOCK_EX), 0);
    TBackgroundProgram listener;
    QVERIFY(startListener(listener, never,
                          {QStringLiteral("--listen"), QStringLiteral("--log"), log},
                          QStringLiteral("held")));
    QThread::msleep(1000); // waiting for the lock
    QCOMPARE(::kill(listener.Pid(), SIGTERM), 0);
    const QString stat = QStringLiteral("/proc/%1/stat").arg(listener.Pid());
    // While the lock is still held: a listener that waits on is still there.
    QVERIFY(waitUntil([&] { return readFile(stat).contains(") Z "); }, 10000));
    const TProgramEnd end = listener.Wait();
    QVERIFY(end.exited);
    QCOMPARE(end.exitCode, 1);
    QCOMPARE(lines(readFile(path(QStringLiteral("held.err")))),
             QStringList{QStringLiteral("dsfscan: Невозможно произвести запись в файл %1: %2")
                             .arg(log, QString::fromLocal8Bit(std::strerror(EINTR)))});
    QCOMPARE(readFile(log), QByteArray("earlier\n"));
}

// A plan with a cue that is played and one that is not: the first is found and its action
// runs, with the event in its environment; the second is missing as soon as its window has
// closed, and runs its own action; the detections that no cue expected are extra.
void tst_DsfscanListen::watchdog()
{
    TSoundServer server(QStringLiteral("dsfwatch"), SignalRate);
    QVERIFY(server.Start());
    // Один starts 1 s into the signal, which is played at `playAt`.
    const double playAt = std::ceil(WallClockNow()) + 4.0;
    const auto planTime = [](double moment) {
        return QDateTime::fromMSecsSinceEpoch(qint64(moment * 1000.0))
            .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
            .toUtf8();
    };
    const double missingAt = playAt + 8.0;
    const QString plan = path(QStringLiteral("watch.plan"));
    QVERIFY(writeFile(plan, "Один " + planTime(playAt + 1.0) + " ±3\nДва " + planTime(missingAt) +
                                " ±1\n"));
    const QString detected = path(QStringLiteral("detected.action"));
    const QString missing = path(QStringLiteral("missing.action"));
    const QString recorder = QStringLiteral(ACTION_RECORDER_PATH);
    const QString log = path(QStringLiteral("watch.log"));
    TBackgroundProgram listener;
    QVERIFY(
        startListener(listener, server,
                      {QStringLiteral("--listen=") + server.Monitor(), QStringLiteral("--json"),
                       QStringLiteral("--log"), log, QStringLiteral("--expect"), plan,
                       QStringLiteral("--lockout"), QStringLiteral("60"),
                       QStringLiteral("--on-detection"), recorder, detected, QStringLiteral(";"),
                       QStringLiteral("--on-missing"), recorder, missing, QStringLiteral(";")},
                      QStringLiteral("watch")));
    QVERIFY(server.WaitForRecording(WaitMs));
    QVERIFY(waitUntil([&] { return WallClockNow() >= playAt; }));
    const QString out = path(QStringLiteral("watch.out"));
    // When the last detection's line (Три) arrives, on the clock the recorder stamps its start
    // by, for the report below: watched every half millisecond while the signal plays.
    double lineSeen = 0.0;
    std::thread watcher([&] {
        for (QElapsedTimer timer; !timer.isValid() || timer.elapsed() < WaitMs;) {
            if (!timer.isValid())
                timer.start();
            if (readFile(out).count("\"detection\"") == 3) {
                timespec now{};
                ::clock_gettime(CLOCK_MONOTONIC, &now);
                lineSeen = double(now.tv_sec) + double(now.tv_nsec) / 1e9;
                return;
            }
            QThread::usleep(500);
        }
    });
    const bool played = PlayIntoSink(server.Address(), server.Sink(), SignalRate, signalFrames());
    watcher.join();
    QVERIFY(played);
    const double windowClosed = missingAt + 2.0;
    QVERIFY(waitUntil([&] { return readFile(out).contains("\"missing\""); }));
    const double missingSeen = WallClockNow();
    QVERIFY(waitUntil([&] { return QFile::exists(missing); }));
    ::kill(listener.Pid(), SIGTERM);
    const TProgramEnd end = listener.Wait();
    QVERIFY(end.exited);
    QCOMPARE(end.exitCode, 0);
    qInfo("missing told %.3f s after its window closed (polled every 50 ms)",
          missingSeen - windowClosed);

    QStringList events;
    for (const QString &line : lines(readFile(out))) {
        const QJsonObject object = jsonObject(line);
        events.append(object.value(QStringLiteral("event")).toString() + u' ' +
                      object.value(QStringLiteral("sample")).toString());
    }
    QCOMPARE(events, (QStringList{QStringLiteral("detection Один"), QStringLiteral("found Один"),
                                  QStringLiteral("detection Два"), QStringLiteral("extra Два"),
                                  QStringLiteral("detection Три"), QStringLiteral("extra Три"),
                                  QStringLiteral("missing Два")}));
    const QString record = QString::fromUtf8(readFile(missing));
    QVERIFY2(record.contains(QStringLiteral("env DSF_EVENT=missing\n")), qPrintable(record));
    QVERIFY2(record.contains(QStringLiteral("env DSF_SAMPLE=Два\n")), qPrintable(record));
    QVERIFY2(record.contains(QStringLiteral("env DSF_EXPECTED=")), qPrintable(record));
    const QString lastDetection = QString::fromUtf8(readFile(detected));
    // Each sample's first detection runs the program; the last run recorded is Три's.
    QVERIFY2(lastDetection.contains(QStringLiteral("env DSF_SAMPLE=Три\n")),
             qPrintable(lastDetection));
    const double actionStarted =
        lastDetection.section(QStringLiteral("start "), 1).section(u'\n', 0, 0).toDouble();
    qInfo("the action started %.1f ms after its detection's line arrived (watched every 0.5 ms)",
          1000.0 * (actionStarted - lineSeen));
    QVERIFY2(lastDetection.contains(QStringLiteral("env DSF_EVENT=detection\n")),
             qPrintable(lastDetection));
    // Every line of the log carries its time as a detection does: on the wall clock and in
    // seconds since listening began, the two telling the same moment.
    const QStringList all = lines(readFile(log));
    const double listenStart =
        parseWallClock(jsonObject(all.value(0)).value(QStringLiteral("time")).toString());
    QVERIFY(std::isfinite(listenStart));
    for (const QString &line : all) {
        const QJsonObject object = jsonObject(line);
        const double time = parseWallClock(object.value(QStringLiteral("time")).toString());
        const QJsonValue since = object.value(QStringLiteral("time_s"));
        QVERIFY2(std::isfinite(time) && since.isDouble(), qPrintable(line));
        QVERIFY2(std::abs(listenStart + since.toDouble() - time) < 0.0015, qPrintable(line));
    }
    // The log has the output's lines and, besides, the actions' ends.
    const QStringList logged = lines(withoutRecord(readFile(log)));
    QCOMPARE(logged.filter(QStringLiteral("\"event\":\"action\"")).size(), 4);
    QCOMPARE(logged.size(), events.size() + 4);
}

// A source the running server does not have: one error naming those it has, exit 1, instead
// of waiting for it for ever.
void tst_DsfscanListen::unknownSourceIsAnError()
{
    TSoundServer server(QStringLiteral("dsfunknown"));
    QVERIFY(server.Start());
    TBackgroundProgram listener;
    QVERIFY(startListener(listener, server, {QStringLiteral("--listen=no.such.source")},
                          QStringLiteral("unknown")));
    const TProgramEnd end = listener.Wait();
    QVERIFY(end.exited);
    QCOMPARE(end.exitCode, 1);
    const QStringList err = lines(readFile(path(QStringLiteral("unknown.err"))));
    QCOMPARE(err.size(), 1);
    QVERIFY2(err[0].startsWith(QStringLiteral("dsfscan: источника no.such.source на звуковом "
                                              "сервере нет; есть: ")),
             qPrintable(err[0]));
    QVERIFY2(err[0].contains(server.Monitor()), qPrintable(err[0]));
}

// SIGHUP reads the script and the plan again while listening: one that cannot be read leaves
// the old in force and says why; a good one is in force at once, its SHA-256 on the reload line,
// and its samples are heard. The silence watch tells the quiet before the signal and its end
// when the signal begins.
void tst_DsfscanListen::reloadsOnSighup()
{
    TSoundServer server(QStringLiteral("dsfreload"), SignalRate);
    QVERIFY(server.Start());
    const QString script = path(QStringLiteral("reload.dsf"));
    const ProcessRun made = runDsfgen({QStringLiteral("-o"), script}, "Четыре\t7A\n");
    QCOMPARE(made.exitCode, 0);
    const QString log = path(QStringLiteral("reload.log"));
    const QString out = path(QStringLiteral("reload.out"));
    const QString err = path(QStringLiteral("reload.err"));
    TBackgroundProgram listener;
    QVERIFY(listener.Start(QStringLiteral(DSFSCAN_PATH),
                           {QStringLiteral("--listen=") + server.Monitor(),
                            QStringLiteral("--json"), QStringLiteral("--log"), log,
                            QStringLiteral("--silence"), QStringLiteral("1.5"), script},
                           server.Environment(), out, err));
    QVERIFY(server.WaitForRecording(WaitMs));
    QVERIFY(waitUntil([&] { return readFile(out).contains("\"silence\""); }));

    QVERIFY(writeFile(script, "not a script\n"));
    ::kill(listener.Pid(), SIGHUP);
    QVERIFY(waitUntil([&] { return readFile(out).contains("\"reload\""); }));
    QVERIFY(QFile::remove(script));
    QVERIFY(QFile::copy(m_script, script));
    ::kill(listener.Pid(), SIGHUP);
    QVERIFY(waitUntil(
        [&] { return lines(readFile(out)).filter(QStringLiteral("\"reload\"")).size() == 2; }));
    QVERIFY(PlayIntoSink(server.Address(), server.Sink(), SignalRate, signalFrames()));
    QVERIFY(waitUntil(
        [&] { return lines(readFile(out)).filter(QStringLiteral("\"detection\"")).size() == 3; }));
    ::kill(listener.Pid(), SIGTERM);
    const TProgramEnd end = listener.Wait();
    QVERIFY(end.exited);
    QCOMPARE(end.exitCode, 0);

    QStringList events;
    QList<QJsonObject> reloads;
    double firstDetection = 0.0;
    double silenceEnd = 0.0;
    for (const QString &line : lines(readFile(out))) {
        const QJsonObject object = jsonObject(line);
        const QString event = object.value(QStringLiteral("event")).toString();
        const double time = parseWallClock(object.value(QStringLiteral("time")).toString());
        if (event == QStringLiteral("reload"))
            reloads.append(object);
        if (event == QStringLiteral("detection") && firstDetection == 0.0)
            firstDetection = time;
        if (event == QStringLiteral("silence-end") && silenceEnd == 0.0)
            silenceEnd = time;
        // The quiet stretches between the samples are shorter than the watch's 1.5 s.
        if (event != QStringLiteral("silence") && event != QStringLiteral("silence-end"))
            events.append(event + u' ' + object.value(QStringLiteral("sample")).toString());
    }
    QCOMPARE(events, (QStringList{QStringLiteral("reload "), QStringLiteral("reload "),
                                  QStringLiteral("detection Один"), QStringLiteral("detection Два"),
                                  QStringLiteral("detection Три")}));
    QVERIFY2(reloads[0]
                 .value(QStringLiteral("error"))
                 .toString()
                 .startsWith(QStringLiteral("Невозможно прочитать файл %1").arg(script)),
             qPrintable(reloads[0].value(QStringLiteral("error")).toString()));
    QVERIFY(reloads[1].value(QStringLiteral("error")).isUndefined());
    QCOMPARE(reloads[1].value(QStringLiteral("script_sha256")).toString().toLatin1(),
             QCryptographicHash::hash(readFile(m_script), QCryptographicHash::Sha256).toHex());
    // The sound returns where the first sample begins.
    QVERIFY2(std::abs(silenceEnd - firstDetection) < 0.05,
             qPrintable(QStringLiteral("%1 s off").arg(silenceEnd - firstDetection)));
    // The failed reload is one line on standard error too; the log has what the output has.
    const QStringList errors = lines(readFile(err));
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors[0].startsWith(QStringLiteral("dsfscan: сценарий и план не перечитаны, "
                                                 "действуют прежние: ")),
             qPrintable(errors[0]));
    QCOMPARE(withoutRecord(readFile(log)), readFile(out));
}

QTEST_GUILESS_MAIN(tst_DsfscanListen)
#include "tst_DsfscanListen.moc"
