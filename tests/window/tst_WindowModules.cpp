// SPDX-License-Identifier: MIT
// The window's audio parts load when first used: the program links none of the audio
// libraries, the program idling offscreen has none of them mapped, and a check of a recording
// loads the scan's (libsndfile, FFTW) and nothing of the sound output's. A window whose modules
// cannot be found says so in an error box and goes on. This test links the window alone, so that
// its own process shows what the window loads.

#include "WindowFixture.h"
#include "WindowMessages.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString S(const char *text)
{
    return QString::fromUtf8(text);
}

// The files that process `pid` has mapped.
QByteArray mappedFiles(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
}

bool isChild()
{
    return qEnvironmentVariableIsSet("DSF_MODULES_CHILD");
}

} // namespace

class tst_WindowModules : public QObject, private TWindowFixture
{
    Q_OBJECT

private:
    QByteArray m_needed;      // what the program links
    QByteArray m_idleProgram; // what the program idling offscreen has mapped
    QByteArray m_ownBefore;   // this process before its window checked a recording
    QByteArray m_ownAfter;    // and after

    // The real program, started offscreen with a home of its own, until its window is up and
    // it waits for the user.
    void MapsOfIdleProgram()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(S("QT_QPA_PLATFORM"), S("offscreen"));
        environment.insert(S("HOME"), home.path());
        environment.insert(S("XDG_STATE_HOME"), home.filePath(S("state")));
        environment.insert(S("XDG_CONFIG_HOME"), home.filePath(S("config")));
        program.setProcessEnvironment(environment);
        program.start(S(DSF_GENERATOR_PATH), {});
        QVERIFY(program.waitForStarted());
        // The platform plugin loads as the window is made; whatever the start loads after it
        // has come well within a second.
        QTRY_VERIFY_WITH_TIMEOUT(mappedFiles(program.processId()).contains("libqoffscreen"), 20000);
        QTest::qWait(1000);
        QCOMPARE(program.state(), QProcess::Running);
        m_idleProgram = mappedFiles(program.processId());
        program.kill();
        program.waitForFinished();
        QVERIFY(m_idleProgram.contains("libQt6Widgets"));
    }

    // A check of the window's own test signal, with the result dialog it leads to.
    void CheckTestSignal()
    {
        OpenWindow();
        TypeRow(1, S("Старт"), S("12*"));
        const QString wav = PathIn(S("signal.wav"));
        prompts->FileAnswers = {wav};
        form->findChild<QAction *>(S("SaveSignalAction"))->trigger();
        QVERIFY(QFile::exists(wav));
        prompts->Messages.clear(); // that it was written
        int detections = -1;
        prompts->OnDialog = [&detections](QDialog &dialog) {
            if (dialog.objectName() == S("ScanProgress"))
                return dialog.exec();
            if (const auto *table = dialog.findChild<QTableWidget *>(S("Detections")))
                detections = table->rowCount();
            return int(QDialog::Rejected);
        };
        m_ownBefore = mappedFiles(QCoreApplication::applicationPid());
        prompts->FileAnswers = {wav};
        form->findChild<QAction *>(S("CheckRecordingAction"))->trigger();
        m_ownAfter = mappedFiles(QCoreApplication::applicationPid());
        QVERIFY2(prompts->Messages.isEmpty(), qPrintable(prompts->Messages.value(0).Text));
        QCOMPARE(detections, 1);
        CloseWindow();
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (isChild())
            return;
        QProcess readelf;
        readelf.start(S("readelf"), {S("--dynamic"), S(DSF_GENERATOR_PATH)});
        QVERIFY(readelf.waitForFinished(30000) && readelf.exitCode() == 0);
        m_needed = readelf.readAllStandardOutput();
        QVERIFY(m_needed.contains("libQt6Widgets"));
        MapsOfIdleProgram();
        CheckTestSignal();
    }

    // Neither linked nor loaded by a window that waits for the user; a check loads the scan's.
    void audioLibrariesLoadWhenFirstUsed_data()
    {
        QTest::addColumn<QByteArray>("library");
        QTest::addColumn<bool>("loadedByCheck");
        QTest::newRow("libsndfile") << QByteArray("libsndfile") << true;
        QTest::newRow("FFTW") << QByteArray("libfftw3f") << true;
        QTest::newRow("libpulse") << QByteArray("libpulse") << false;
        QTest::newRow("Qt Multimedia") << QByteArray("libQt6Multimedia") << false;
    }

    void audioLibrariesLoadWhenFirstUsed()
    {
        if (isChild())
            QSKIP("the child checks the missing modules alone");
        QFETCH(QByteArray, library);
        QFETCH(bool, loadedByCheck);
        QVERIFY2(!m_needed.contains(library), "linked by the program");
        QVERIFY2(!m_idleProgram.contains(library), "loaded by the idle program");
        QVERIFY2(!m_ownBefore.contains(library), "loaded by the window before a check");
        QCOMPARE(m_ownAfter.contains(library), loadedByCheck);
    }

    // A program whose modules are not where it looks (here: this test, copied to a folder of
    // its own) tells why it cannot check or play, names the module, and goes on.
    void missingModulesAreTold()
    {
        if (!isChild()) {
            QTemporaryDir elsewhere;
            QVERIFY(elsewhere.isValid());
            const QString copy = elsewhere.filePath(S("tst_WindowModules"));
            QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
            QProcess child;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(S("DSF_MODULES_CHILD"), S("1"));
            child.setProcessEnvironment(environment);
            child.setProcessChannelMode(QProcess::MergedChannels);
            child.start(copy, {S("missingModulesAreTold")});
            QVERIFY(child.waitForFinished(60000));
            QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                     child.readAll().constData());
            return;
        }
        OpenWindow();
        TypeRow(1, S("Старт"), S("12*"));
        prompts->FileAnswers = {PathIn(S("any.wav"))};
        form->findChild<QAction *>(S("CheckRecordingAction"))->trigger();
        form->findChild<QAction *>(S("PlayAction"))->trigger();
        QCOMPARE(prompts->Dialogs, QStringList());
        QCOMPARE(prompts->Messages.size(), 2);
        const QList<std::pair<QString, QString>> told{
            {Msg::CheckUnavailable({}), S("dsf-generator-scan.so")},
            {Msg::SoundOutputFailed({}), S("dsf-generator-sound.so")}};
        for (int i = 0; i < 2; ++i) {
            const QString text = prompts->Messages[i].Text;
            QCOMPARE(prompts->Messages[i].Kind, TMessageKind::Error);
            QVERIFY2(text.startsWith(told[i].first) && text.contains(told[i].second),
                     qPrintable(text));
        }
        // The window goes on: the next command works.
        ClickCell(0, 2);
        QCOMPARE(form->CurRow(), 2);
        CloseWindow();
    }
};

QTEST_MAIN(tst_WindowModules)
#include "tst_WindowModules.moc"
