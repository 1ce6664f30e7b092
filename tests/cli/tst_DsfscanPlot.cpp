// SPDX-License-Identifier: MIT
// dsfscan --plot: the picture of one checked recording, drawn by the window's code, without a
// display.

#include "FileFixtures.h"
#include "ProcessRun.h"
#include "RecordingScan.h"
#include "ScriptReader.h"
#include "TimelinePicture.h"

#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

class tst_DsfscanPlot : public QObject
{
    Q_OBJECT

private:
    // Holds the script, the recording and the link to it, plus every picture and temporary folder
    // the tests write; it is removed with the test object.
    QTemporaryDir m_folder;
    QString m_script;
    QString m_signal;

    QString PathIn(const QString &name) const { return m_folder.filePath(name); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        m_script = PathIn(QStringLiteral("t.dsf"));
        m_signal = PathIn(QStringLiteral("t.wav"));
        // Generates the script and its recording from two event lines, which is why two detections
        // are expected below. A failure here leaves every later test without inputs.
        const ProcessRun made =
            runDsfgen({QStringLiteral("-o"), m_script, QStringLiteral("--wav"), m_signal},
                      QStringLiteral("Старт\t12*\nStop\t#D0\n").toUtf8());
        QCOMPARE(made.exitCode, 0);
        // A symbolic link to the recording, used by the row that names the recording through
        // another path.
        QVERIFY(QFile::link(m_signal, PathIn(QStringLiteral("link.wav"))));
    }

    // The same picture as the check dialog's, with no display and no platform chosen.
    void writesThePicture_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("png") << QStringLiteral("plot.png");
        QTest::newRow("svg") << QStringLiteral("plot.svg");
    }

    void writesThePicture()
    {
        QFETCH(QString, name);
        const QString picture = PathIn(name);
        // No session either, as under cron or a service: nothing is said about it, and the
        // folder the toolkit gets instead goes with the run.
        const QString temporary = PathIn(QStringLiteral("tmp-") + name);
        // Each data row gets its own temporary folder, so the emptiness check below is not
        // disturbed by the other format's run.
        QVERIFY(QDir().mkpath(temporary));
        ProcessOptions options;
        // Removing these variables leaves the program with no display, platform or session folder.
        // The test then requires that it still draws and prints nothing to standard error about
        // it.
        options.unsetEnvironment = {QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY"),
                                    QStringLiteral("QT_QPA_PLATFORM"),
                                    QStringLiteral("XDG_RUNTIME_DIR")};
        // Pointing TMPDIR at a known folder lets the test see whatever the run leaves behind; it
        // must leave nothing.
        options.setEnvironment = {QStringLiteral("TMPDIR=") + temporary};
        const ProcessRun run =
            runDsfscan({QStringLiteral("--plot"), picture, m_script, m_signal}, {}, options);
        QCOMPARE(run.err, QByteArray());
        QCOMPARE(run.exitCode, 0);
        QVERIFY(QDir(temporary).isEmpty());
        // Two events give two detection lines on standard output, the same as a run without the
        // option.
        QCOMPARE(run.out.count('\n'), 2); // the detections are listed as without --plot

        const TScriptReadResult read = ReadScriptFile(m_script);
        QVERIFY(read.Script);
        const TDetectorSetupResult made =
            MakeDetectorSetup(*read.Script, DetectorDefaultThresholdDbfs);
        QVERIFY(made.Setup);
        // Repeats the check in this process with the default threshold, to build the expected
        // picture from the same timeline dsfscan drew.
        TRecordingCheck check = CheckRecording(*made.Setup, m_signal);
        QCOMPARE(check.Detections.size(), 2);
        // The written picture carries this title, as the SVG branch confirms, so the expected
        // image needs it too or the pixels would differ.
        check.Timeline.Title = TimelineTitle(m_signal, m_script);
        const QByteArray bytes = readFile(picture);
        if (PictureFormatFor(picture) == TPictureFormat::Png) {
            // Converting the decoded PNG to RGB32 makes the comparison one of pixels rather than
            // of the format the file was stored in.
            QCOMPARE(QImage::fromData(bytes).convertToFormat(QImage::Format_RGB32),
                     TimelineImage(check.Timeline));
        } else {
            QVERIFY(bytes.startsWith("<?xml"));
            QVERIFY(bytes.contains(QStringLiteral("Старт").toUtf8()));
            QVERIFY(bytes.contains("Stop"));
            QVERIFY(
                bytes.contains(QStringLiteral("<title>t.wav · сценарий t.dsf · порог ").toUtf8()));
        }
    }

    void refuses_data()
    {
        // The placeholders are swapped for absolute paths in refuses(). Rows that use bare names
        // rely on the working directory being the test folder.
        QTest::addColumn<QStringList>("arguments"); // %S the script, %R the recording
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("two recordings")
            << QStringLiteral("--plot p.png %S %R %R").split(u' ') << 2
            << QStringLiteral("dsfscan: --plot рисует одну запись, а дано записей: 2\n");
        QTest::newRow("empty name") << QStringLiteral("--plot= %S %R").split(u' ') << 2
                                    << QStringLiteral("dsfscan: --plot: пустое имя файла\n");
        // The expected message stops at the colon because the system's reason follows it. Exit
        // code 1 marks a failed write, not a refused command line.
        QTest::newRow("missing folder")
            << QStringLiteral("--plot missing/p.png %S %R").split(u' ') << 1
            << QStringLiteral("dsfscan: Невозможно произвести запись в файл missing/p.png: ");
        // An input is never replaced by the picture, whatever name leads to it.
        QTest::newRow("the recording")
            << QStringLiteral("--plot t.wav t.dsf t.wav").split(u' ') << 2
            << QStringLiteral("dsfscan: --plot t.wav - тот же файл, что и входной t.wav\n");
        QTest::newRow("the recording through a link")
            << QStringLiteral("--plot link.wav t.dsf t.wav").split(u' ') << 2
            << QStringLiteral("dsfscan: --plot link.wav - тот же файл, что и входной t.wav\n");
        QTest::newRow("the script by another name")
            << QStringLiteral("--plot ./t.dsf t.dsf t.wav").split(u' ') << 2
            << QStringLiteral("dsfscan: --plot ./t.dsf - тот же файл, что и входной t.dsf\n");
        // The results take the standard output: the picture is not mixed into them.
        QTest::newRow("dash") << QStringLiteral("--plot - t.dsf t.wav").split(u' ') << 2
                              << QStringLiteral("dsfscan: --plot не может писать в стандартный "
                                                "вывод: туда идут результаты\n");
        QTest::newRow("standard output")
            << QStringLiteral("--plot /dev/stdout t.dsf t.wav").split(u' ') << 2
            << QStringLiteral("dsfscan: --plot не может писать в стандартный вывод: туда идут "
                              "результаты\n");
        // The escape and newline must come out as the escaped text \x1b and \n, so the file name
        // cannot move the cursor or split the message.
        QTest::newRow("control characters in the name")
            << QStringList{QStringLiteral("--plot"), QStringLiteral("missing/a\x1b[2Jb\nc.png"),
                           QStringLiteral("t.dsf"), QStringLiteral("t.wav")}
            << 1
            << QStringLiteral("dsfscan: Невозможно произвести запись в файл "
                              "missing/a\\x1b[2Jb\\nc.png: ");
    }

    void refuses()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        arguments.replaceInStrings(QStringLiteral("%S"), m_script);
        arguments.replaceInStrings(QStringLiteral("%R"), m_signal);
        ProcessOptions options;
        // Bare names such as t.wav, p.png and - resolve inside the test folder, which is where the
        // existence checks below look.
        options.workingDirectory = m_folder.path();
        // These snapshots of the inputs are compared after the run, to prove no row overwrote
        // either one.
        const QByteArray script = readFile(m_script);
        const QByteArray recording = readFile(m_signal);
        const ProcessRun run = runDsfscan(arguments, {}, options);
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(QString::fromUtf8(run.err).contains(message), run.err.constData());
        QVERIFY(!QFileInfo::exists(PathIn(QStringLiteral("p.png"))));
        QVERIFY(!QFileInfo::exists(PathIn(QStringLiteral("-"))));
        QCOMPARE(readFile(m_script), script);
        QCOMPARE(readFile(m_signal), recording);
        // Exit code 2 rows are refused before scanning, so no detection line may have been
        // printed.
        if (exitCode == 2) // found before anything was scanned
            QCOMPARE(run.out, QByteArray());
    }
};

QTEST_MAIN(tst_DsfscanPlot)
#include "tst_DsfscanPlot.moc"
