// SPDX-License-Identifier: MIT
// Hearing a sample: "Прослушать образец" plays into a PulseAudio server of the test's own, whose
// null sink's monitor is recorded and scanned with the detector model. A server that is killed
// and started again is reached again; without any sound output the window says so in an error
// box and goes on.

#include "Cp1251.h"
#include "Detector.h"
#include "ScriptFormat.h"
#include "ScriptReader.h"
#include "WindowFixture.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <vector>

namespace {

const QString Sink = QStringLiteral("dsftest");
constexpr int Rate = 44100;
constexpr int FrameBytes = 4; // s16le stereo

QString S(const char *text)
{
    return QString::fromUtf8(text);
}

// The shared objects this process has mapped.
QByteArray loadedLibraries()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
}

// What the detector of the window's script finds in 16-bit stereo sound: "NAME SIGNALS" each.
QStringList detect(const TScriptState &state, const QByteArray &pcm)
{
    const TScriptReadResult read = ParseScript(ScriptFileBytes(state));
    if (!read.Script)
        return {S("no script")};
    const TDetectorSetupResult made = MakeDetectorSetup(*read.Script, DetectorDefaultThresholdDbfs);
    if (!made.Setup)
        return {S("no setup")};
    const auto *samples = reinterpret_cast<const qint16 *>(pcm.constData());
    std::vector<float> interleaved(static_cast<std::size_t>(pcm.size() / 2));
    for (std::size_t i = 0; i < interleaved.size(); ++i)
        interleaved[i] = samples[i] / 32768.0f;
    TDetector detector(*made.Setup, Rate);
    detector.Feed(interleaved.data(), static_cast<std::int64_t>(interleaved.size() / 2), 2);
    detector.Finish();
    QStringList found;
    for (const TDetection &detection : detector.TakeDetections()) {
        QStringList signalNames;
        for (const TSignalKind kind : detection.Signals)
            signalNames << SignalName(kind);
        found << (detection.Sample >= 0 ? FromCp1251(made.Setup->Samples[detection.Sample].Name)
                                        : S("?")) +
                     u' ' + signalNames.join(u',');
    }
    return found;
}

} // namespace

class tst_MainSound : public QObject, private TWindowFixture
{
    Q_OBJECT

private:
    QTemporaryDir m_runtime;
    QProcess m_server;

    void Play() { form->findChild<QAction *>(S("PlayAction"))->trigger(); }

    // Records the null sink's monitor from now on, raw s16le stereo at the test's rate.
    void StartRecording(QProcess &recorder, QByteArray &pcm)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        SetClientEnvironment(environment, m_runtime.path());
        recorder.setProcessEnvironment(environment);
        recorder.start(S("parec"), {S("-d"), Sink + S(".monitor"), S("--raw"), S("--format=s16le"),
                                    S("--rate=44100"), S("--channels=2")});
        QVERIFY(recorder.waitForStarted());
        // Recording runs before the sample starts.
        QTRY_VERIFY_WITH_TIMEOUT((pcm += recorder.readAllStandardOutput(), pcm.size() > 0), 10000);
    }

    // Keeps recording until `seconds` more have arrived, then stops; whole frames only.
    static void FinishRecording(QProcess &recorder, QByteArray &pcm, int seconds)
    {
        const qsizetype enough = pcm.size() + seconds * Rate * FrameBytes;
        QTRY_VERIFY_WITH_TIMEOUT((pcm += recorder.readAllStandardOutput(), pcm.size() >= enough),
                                 20000);
        recorder.terminate();
        QVERIFY(recorder.waitForFinished());
        pcm += recorder.readAllStandardOutput();
        pcm.truncate(pcm.size() / FrameBytes * FrameBytes);
    }

    // The server with a null sink, its monitor to record; returns once it takes clients. Its
    // sink rewinds (the default), so that a sample stopped early is cut off on the monitor too.
    void StartServer()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        SetClientEnvironment(environment, m_runtime.path());
        m_server.setProcessEnvironment(environment);
        // Its complaints about running as root and without D-Bus are kept out of the log.
        m_server.setStandardErrorFile(m_runtime.filePath(S("server.log")), QIODevice::Append);
        m_server.start(S("pulseaudio"), {S("-n"), S("--daemonize=no"), S("--exit-idle-time=-1"),
                                         S("--use-pid-file=no"), S("-L"),
                                         S("module-native-protocol-unix auth-anonymous=1"), S("-L"),
                                         S("module-null-sink sink_name=") + Sink});
        QVERIFY2(m_server.waitForStarted(), "pulseaudio (Debian's pulseaudio) did not start");
        QProcess info;
        info.setProcessEnvironment(environment);
        QTRY_VERIFY_WITH_TIMEOUT(
            (info.start(S("pactl"), {S("info")}), info.waitForFinished() && info.exitCode() == 0),
            20000);
    }

    // Ends the server as a crash would, by its process id.
    void KillServer()
    {
        if (m_server.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(m_server.processId()), SIGKILL);
        m_server.waitForFinished(10000);
    }

    static bool IsChild() { return qEnvironmentVariableIsSet("DSF_SOUND_CHILD"); }

    // The environment of a client of the test's server, or of no server at all.
    static void SetClientEnvironment(QProcessEnvironment &environment, const QString &runtime)
    {
        environment.insert(S("XDG_RUNTIME_DIR"), runtime);
        environment.insert(S("HOME"), runtime);
        environment.insert(S("PULSE_CLIENTCONFIG"), runtime + S("/client.conf"));
        environment.remove(S("PULSE_SERVER"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_runtime.isValid());
        QFile config(m_runtime.filePath(S("client.conf")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write("autospawn = no\n");
        config.close();
        // The window's own sound output looks for the server here from its first use on.
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit());
        qputenv("HOME", m_runtime.path().toLocal8Bit());
        qputenv("PULSE_CLIENTCONFIG", config.fileName().toLocal8Bit());
        qunsetenv("PULSE_SERVER");
        if (IsChild())
            return;
        StartServer();
    }

    void cleanupTestCase() { KillServer(); }

    void init() { OpenWindow(); }

    void cleanup() { CloseWindow(); }

    // The sound output and the libraries under it load when a sample is first played, not with
    // the window: the program does not link them, and a window that is open has not loaded them.
    void soundLoadsWhenFirstPlayed()
    {
        if (IsChild())
            return;
        QProcess readelf;
        readelf.start(S("readelf"), {S("--dynamic"), S(DSF_GENERATOR_PATH)});
        QVERIFY(readelf.waitForFinished(30000) && readelf.exitCode() == 0);
        const QByteArray needed = readelf.readAllStandardOutput();
        QVERIFY(needed.contains("libQt6Widgets"));
        for (const char *library : {"libQt6Multimedia", "libpulse"})
            QVERIFY2(!needed.contains(library), library);

        QVERIFY(!loadedLibraries().contains("libQt6Multimedia"));
        TypeRow(1, S("Старт"), S("12*"));
        Play();
        QVERIFY2(prompts->Messages.isEmpty(), qPrintable(prompts->Messages.value(0).Text));
        QVERIFY(loadedLibraries().contains("libQt6Multimedia"));
    }

    // The row's own sample, in stereo: in phase every signal hears it, in anti-phase the half
    // sum is silent and the half difference carries it. Esc stops it before its end, so that no
    // detector would fire on it.
    void playsTheRowsSample_data()
    {
        QTest::addColumn<bool>("antiPhase");
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("escape");
        QTest::addColumn<QStringList>("heard");
        QTest::addColumn<bool>("nameless"); // the row's name erased before it is played
        QTest::newRow("in phase, row 2")
            << false << 2 << false << QStringList{S("Stop Left,Right,Add")} << false;
        QTest::newRow("anti-phase, row 3")
            << true << 3 << false << QStringList{S("Пауза Left,Right,Dec")} << false;
        QTest::newRow("stopped by Esc") << false << 2 << true << QStringList() << false;
        // Auditioned before it has a name: its tones are heard, as a burst of no sample.
        QTest::newRow("command without a name")
            << false << 2 << false << QStringList{S("? Left,Right,Add")} << true;
    }

    void playsTheRowsSample()
    {
        if (IsChild())
            QSKIP("the child plays without a server");
        QFETCH(bool, antiPhase);
        QFETCH(int, row);
        QFETCH(bool, escape);
        QFETCH(QStringList, heard);
        QFETCH(bool, nameless);
        TypeRow(1, S("Старт"), S("12*"));
        TypeRow(2, S("Stop"), S("#D0"));
        TypeRow(3, S("Пауза"), S("9A"));
        if (nameless) {
            ClickCell(0, row);
            ui().EName->clear();
        }
        if (antiPhase)
            ui().RGPhazeItem1->click();
        ClickCell(0, row);
        // Three pulses of 200 ms and two pauses of 200 ms: a second to stop it in.
        ui().RxImp->SetValue(200);
        ui().RxWait->SetValue(200);

        QProcess recorder;
        QByteArray pcm;
        StartRecording(recorder, pcm);
        Play();
        QCOMPARE(prompts->Messages.size(), 0);
        QCOMPARE(form->PlayingRow(), row); // shown until it ends or Esc stops it
        if (escape) {
            QTest::qWait(250);
            QTest::keyClick(ui().EName, Qt::Key_Escape);
        }
        FinishRecording(recorder, pcm, 3);
        QTRY_COMPARE(form->PlayingRow(), 0);

        const TScriptState state = form->State();
        QCOMPARE(detect(state, pcm), heard);
        QCOMPARE(prompts->Messages.size(), 0);
    }

    // The server killed and started again while the window runs: presses in between may fail
    // with a message, and never crash; once the toolkit has reconnected, the sample is heard
    // again without restarting the window.
    void playsAgainAfterTheServerRestarts()
    {
        if (IsChild())
            QSKIP("the child plays without a server");
        TypeRow(1, S("Старт"), S("12*"));
        TypeRow(2, S("Stop"), S("#D0"));
        ClickCell(0, 2);
        // A second of sound, so that the server goes away while it plays: that is said once.
        ui().RxImp->SetValue(200);
        ui().RxWait->SetValue(200);
        Play();
        QCOMPARE(prompts->Messages.size(), 0);
        QTest::qWait(200);

        KillServer();
        QTRY_COMPARE(prompts->Messages.size(), 1);
        QVERIFY2(prompts->Messages[0].Text.startsWith(S("Вывод звука не удался: ")),
                 qPrintable(prompts->Messages[0].Text));
        QTest::qWait(300);
        QCOMPARE(prompts->Messages.size(), 1);
        StartServer();
        if (QTest::currentTestFailed())
            return;
        // Short samples again, so that none of the presses below is still heard later.
        ui().RxImp->SetValue(40);
        ui().RxWait->SetValue(40);
        // As a user would: Ctrl+P again and again while the window finds the server gone.
        for (int press = 0; press < 3; ++press) {
            Play();
            QTest::qWait(200);
        }
        QTest::qWait(1000); // whatever those started has ended
        prompts->Messages.clear();

        QProcess recorder;
        QByteArray pcm;
        StartRecording(recorder, pcm);
        QTRY_VERIFY_WITH_TIMEOUT((prompts->Messages.clear(), Play(), prompts->Messages.isEmpty()),
                                 20000);
        FinishRecording(recorder, pcm, 2);
        QCOMPARE(detect(form->State(), pcm), QStringList{S("Stop Left,Right,Add")});
        QCOMPARE(prompts->Messages.size(), 0);
    }

    // Without a sound server, in a child of its own so that this process keeps its server.
    void noSoundOutput()
    {
        if (!IsChild()) {
            QTemporaryDir empty;
            QVERIFY(empty.isValid());
            QFile config(empty.filePath(S("client.conf")));
            QVERIFY(config.open(QIODevice::WriteOnly));
            config.write("autospawn = no\n");
            config.close();
            QProcess child;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            SetClientEnvironment(environment, empty.path());
            environment.insert(S("DSF_SOUND_CHILD"), S("1"));
            child.setProcessEnvironment(environment);
            child.setProcessChannelMode(QProcess::MergedChannels);
            child.start(QCoreApplication::applicationFilePath(), {S("noSoundOutput")});
            QVERIFY(child.waitForFinished(60000));
            QVERIFY2(child.exitCode() == 0, child.readAll().constData());
            return;
        }
        TypeRow(1, S("Старт"), S("12*"));
        Play();
        QCOMPARE(prompts->Messages.size(), 1);
        QCOMPARE(prompts->Messages[0].Kind, TMessageKind::Error);
        QCOMPARE(prompts->Messages[0].Text,
                 S("Нет устройства вывода звука: образец не прослушать"));
        // The window goes on: the next command works.
        ClickCell(0, 2);
        QCOMPARE(form->CurRow(), 2);
    }
};

QTEST_MAIN(tst_MainSound)
#include "tst_MainSound.moc"
