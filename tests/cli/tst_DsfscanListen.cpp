// SPDX-License-Identifier: MIT
#include "FileFixtures.h"
#include "ProcessRun.h"
#include "SoundServer.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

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
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

// No server: listing says so and fails; listening waits for it, says so once, and when ended
// by any of the three signals logs the time that was not heard as a gap, start to end.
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
    QCOMPARE(readFile(log), out);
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
    QCOMPARE(readFile(log), "{\"torn\":\n" + readFile(out));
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
    for (qsizetype i = 0; i < Names.size(); ++i)
        QCOMPARE(found[1 + i].section(u'\t', 2, 2), Names[i]);
    QCOMPARE(readFile(log), readFile(out));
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
    QVERIFY2(waitUntil([&] { return lines(readFile(log)).size() >= 2 * Names.size(); }),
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
    for (const QString &line : lines(bytes)) {
        const QJsonObject detection = jsonObject(line);
        QVERIFY2(!detection.isEmpty(), qPrintable(line));
        ++seen[detection.value(QStringLiteral("sample")).toString()];
    }
    for (const QString &name : Names)
        QCOMPARE(seen.value(name), 2);
    QCOMPARE(seen.size(), Names.size());
}

QTEST_GUILESS_MAIN(tst_DsfscanListen)
#include "tst_DsfscanListen.moc"
