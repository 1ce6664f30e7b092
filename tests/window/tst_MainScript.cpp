// SPDX-License-Identifier: MIT
// Opening a script in the window: from a file name as the command line gives it, or dropped onto
// the window. Offscreen; message boxes and the save dialog are answered by a recording stand-in.

#include "DsfgenCli.h"
#include "FileFixtures.h"
#include "FileNames.h"
#include "Main.h"
#include "ProcessRun.h"
#include "WindowFixture.h"
#include "WorkedExamples.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>

#include <cstdio>

namespace {

struct TDropResult {
    bool EnterAccepted = false;
    bool DropAccepted = false;
};

// What a file manager sends when one drags files over a control and lets go: their names'
// bytes, percent-encoded, whether UTF-8 or not.
TDropResult dropFiles(QWidget *target, const QStringList &files)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString &file : files)
        urls.append(QUrl::fromEncoded("file://" + FileNameBytes(file).toPercentEncoding("/")));
    data.setUrls(urls);
    data.setText(files.join(u'\n'));
    const QPoint centre = target->rect().center();
    QDragEnterEvent enter(centre, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data,
                          Qt::LeftButton, Qt::NoModifier);
    enter.ignore();
    QApplication::sendEvent(target, &enter);
    TDropResult result;
    result.EnterAccepted = enter.isAccepted();
    if (!result.EnterAccepted)
        return result;
    QDropEvent drop(QPointF(centre), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data,
                    Qt::LeftButton, Qt::NoModifier);
    drop.ignore();
    QApplication::sendEvent(target, &drop);
    result.DropAccepted = drop.isAccepted();
    return result;
}

} // namespace

class tst_MainScript : public QObject, private TWindowFixture
{
    Q_OBJECT

private:
    // A script as dsfgen writes it for these rows and options.
    QString WriteScript(const QString &name, const QByteArray &rows, const QStringList &options)
    {
        const QString rowsFile = PathIn(QStringLiteral("rows.txt"));
        const QString script = PathIn(name);
        if (!writeFile(rowsFile, rows))
            return {};
        QStringList arguments{QStringLiteral("dsfgen")};
        arguments << options << QStringLiteral("-o") << script << rowsFile;
        return RunDsfgen(arguments, stdin, stdout, stderr) == 0 ? script : QString();
    }

    QStringList GridTexts() const
    {
        QStringList texts;
        for (int row = 1; row <= 10; ++row)
            texts << controls->SGCmd->Cell(0, row) + u'|' + controls->SGCmd->Cell(1, row);
        return texts;
    }

    // The controls as the user sees them.
    QString ControlsText() const
    {
        return QStringLiteral("phase %1, track %2 (%3), pulse %4, pause %5, delta %6; %7")
            .arg(controls->RGPhaze->ItemIndex())
            .arg(controls->TBDelta->value())
            .arg(controls->LabDelta->text(), controls->RxImp->Text(), controls->RxWait->Text())
            .arg(form->State().Delta)
            .arg(GridTexts().join(u'/'));
    }

private Q_SLOTS:
    void init() { OpenWindow(); }

    void cleanup() { CloseWindow(); }

    void opensAndWritesTheSameFile_data()
    {
        QTest::addColumn<QByteArray>("rows");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("controls");

        const QString empty = QStringLiteral("|");
        QTest::newRow("default example")
            << QByteArray("Test\t12*\n") << QStringList()
            << QStringLiteral("phase 0, track 2 (30 Hz), pulse 40, pause 40, delta 30; Test|12*") +
                   QStringLiteral("/|").repeated(9);
        QTest::newRow("anti-phase example")
            << QByteArray("Сигнал\t#D0\n\nСтоп\t99\n")
            << QString::fromLatin1("--phase anti --spread 50 --pulse 60 --pause 20").split(u' ')
            << QStringLiteral("phase 1, track 6 (50 Hz), pulse 60, pause 20, delta 50; "
                              "Сигнал|#D0/Стоп|99") +
                   QStringLiteral("/|").repeated(8);
        // A key that only a row without a name marked, and a command cut at 64 characters.
        QTest::newRow("keys no sample shows")
            << QByteArray("\tD\nLong\t" + QByteArray(32, '5') + "C\n")
            << QString::fromLatin1("--spread 20 --pulse 200 --pause 20").split(u' ')
            << QStringLiteral("phase 0, track 0 (20 Hz), pulse 200, pause 40, delta 20; Long|") +
                   QString(32, u'5') + QStringLiteral("CD/") + empty +
                   QStringLiteral("/|").repeated(8);
    }

    void opensAndWritesTheSameFile()
    {
        QFETCH(QByteArray, rows);
        QFETCH(QStringList, options);
        QFETCH(QString, controls);
        const QString script = WriteScript(QStringLiteral("old.dsf"), rows, options);
        QVERIFY(!script.isEmpty());
        const QByteArray original = readFile(script);

        QVERIFY(form->LoadScriptFile(script));
        QCOMPARE(prompts->Messages.size(), 0);
        QCOMPARE(ControlsText(), controls);

        // One click and Enter: the dialog offers the file itself, and the bytes stay the same.
        QVERIFY(writeFile(script, "to be replaced"));
        prompts->Answer = script;
        QTest::mouseClick(ui().SBGen, Qt::LeftButton);
        QCOMPARE(prompts->OfferedNames, QStringList{script});
        QCOMPARE(prompts->Messages.size(), 1);
        QCOMPARE(prompts->Messages[0].Text, QStringLiteral("Файл успешно создан"));
        QCOMPARE(readFile(script), original);
    }

    void offersTheFullPath()
    {
        QVERIFY(writeFile(PathIn(QStringLiteral("a.dsf")), defaultExampleFile()));
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(folder->path()));
        const bool opened = form->LoadScriptFile(QStringLiteral("a.dsf"));
        QVERIFY(QDir::setCurrent(before));
        QVERIFY(opened);
        prompts->Answer.reset();
        QTest::mouseClick(ui().SBGen, Qt::LeftButton);
        QCOMPARE(prompts->OfferedNames,
                 QStringList{QFileInfo(PathIn(QStringLiteral("a.dsf"))).absoluteFilePath()});
    }

    void refusesWhatItCannotShow_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("reason"); // %1: the name as the message shows it
        QTest::addColumn<QString>("name");   // of the file, in the test's folder
        QTest::addColumn<QString>("shown");  // the name as the message shows it
        QTest::addColumn<bool>("fifo");      // a FIFO that nobody writes to, not a file
        const QString bad = QStringLiteral("bad.dsf");

        QList<QByteArray> lines = defaultExampleFile().split('\n');
        lines[11] = "2= 667-727 + 1306-\r";
        QTest::newRow("window without its upper bound")
            << lines.join('\n')
            << QStringLiteral("Невозможно прочитать файл %1: строка 12: окно без верхней границы")
            << bad << bad << false;
        QTest::newRow("not text")
            << QByteArray("[Detector Script]\r\n\0", 20)
            << QStringLiteral("Невозможно прочитать файл %1: строка 2: байт 0x00 - не текст: "
                              "сценарий - текст в Windows-1251")
            << bad << bad << false;
        QTest::newRow("what the window would write otherwise")
            << QByteArray(defaultExampleFile())
                   .replace("Wait=5", "Wait=40")
                   .replace("Method=Add", "Method=Mono")
            << QStringLiteral("Сценарий %1 не открыть: окно не запишет его так же.\n"
                              "строка 3: методы \"Left, Right, Mono\": программа пишет Left, "
                              "Right и Add или Dec\n"
                              "строка 7: Relax=2 и Wait=40 не получить из длин импульса и "
                              "паузы 20..200 мс")
            << bad << bad << false;
        QTest::newRow("missing file") << QByteArray() << QString() << bad << bad << false;
        // Opening it used to wait for a writer for good, and the window never came.
        QTest::newRow("FIFO without a writer")
            << QByteArray() << QStringLiteral("Невозможно прочитать файл %1: not a regular file")
            << QStringLiteral("fifo.dsf") << QStringLiteral("fifo.dsf") << true;
        QTest::newRow("control characters in the name")
            << QByteArray("[Detector Script]\r\n\0", 20)
            << QStringLiteral("Невозможно прочитать файл %1: строка 2: байт 0x00 - не текст: "
                              "сценарий - текст в Windows-1251")
            << QStringLiteral("a\nb\x1b[2J.dsf") << QStringLiteral("a\\nb\\x1b[2J.dsf") << false;
    }

    void refusesWhatItCannotShow()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, reason);
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QFETCH(bool, fifo);
        const QString file = PathIn(name);
        if (fifo)
            QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        else if (!reason.isEmpty())
            QVERIFY(writeFile(file, script));
        const QString shownFile = PathIn(shown);

        // Entries of the user's own, which must stay.
        ClickCell(0, 3);
        QTest::keyClicks(ui().EName, QStringLiteral("Keep"));
        ClickCell(1, 3);
        QTest::keyClicks(ui().ECmd, QStringLiteral("1"));
        ui().RGPhazeItem1->click();
        ui().TBDelta->setValue(5);
        ui().RxImp->SetValue(77);
        const QString before = ControlsText();

        QVERIFY(!form->LoadScriptFile(file));
        QCOMPARE(prompts->Messages.size(), 1);
        QCOMPARE(prompts->Messages[0].Kind, TMessageKind::Error);
        QCOMPARE(prompts->Messages[0].Caption, QStringLiteral("Error"));
        if (reason.isEmpty())
            QVERIFY(prompts->Messages[0].Text.startsWith(
                QStringLiteral("Невозможно прочитать файл %1: ").arg(file)));
        else
            QCOMPARE(prompts->Messages[0].Text, reason.arg(shownFile));
        QCOMPARE(ControlsText(), before);
        QCOMPARE(ui().EName->text(), QStringLiteral("Keep"));

        // Nor does the save dialog offer the file that was refused.
        prompts->Answer.reset();
        QTest::mouseClick(ui().SBGen, Qt::LeftButton);
        QCOMPARE(prompts->DialogRuns, 1);
        QVERIFY(prompts->OfferedNames.value(0) != file);
    }

    // Windows tuned by hand open at the nearest spread, with a warning, and count as a change.
    void opensHandTunedWindows()
    {
        const QString file = PathIn(QStringLiteral("tuned.dsf"));
        QVERIFY(writeFile(file, QByteArray(defaultExampleFile())
                                    .replace("2= 667-727 + 1306-1366", "2= 667-727 + 1309-1366")));
        QVERIFY(form->LoadScriptFile(file));
        QCOMPARE(prompts->Messages.size(), 1);
        QCOMPARE(prompts->Messages[0].Kind, TMessageKind::Warning);
        QCOMPARE(prompts->Messages[0].Text,
                 QStringLiteral("Окна кодов в сценарии %1 подобраны вручную: окно запишет их с "
                                "ближайшим разбросом 30 Гц.\n"
                                "строка 12: окна кода 2 не те, что программа пишет при разбросе "
                                "30 Гц")
                     .arg(file));
        QCOMPARE(ControlsText(), QStringLiteral("phase 0, track 2 (30 Hz), pulse 40, pause 40, "
                                                "delta 30; Test|12*") +
                                     QStringLiteral("/|").repeated(9));

        prompts->Answer = file;
        QTest::mouseClick(ui().SBGen, Qt::LeftButton);
        QCOMPARE(readFile(file), defaultExampleFile());
    }

    // Editors standing over a row show the row's new texts and keep serving that row.
    void editorsShowTheOpenedRow()
    {
        ClickCell(1, 2);
        QTest::keyClicks(ui().ECmd, QStringLiteral("777"));
        QVERIFY(form->LoadScriptFile(
            WriteScript(QStringLiteral("two.dsf"), "One\t1\nTwo\t22\n", QStringList())));
        QCOMPARE(form->CurRow(), 2);
        QCOMPARE(ui().EName->text(), QStringLiteral("Two"));
        QCOMPARE(ui().ECmd->text(), QStringLiteral("22"));
        QVERIFY(ui().ECmd->hasFocus());
        QTest::keyClick(ui().ECmd, Qt::Key_End);
        QTest::keyClicks(ui().ECmd, QStringLiteral("#"));
        QCOMPARE(ui().SGCmd->Cell(1, 2), QStringLiteral("22#"));
    }

    void dropOpensScript()
    {
        const QString script = WriteScript(QStringLiteral("Dropped.DSF"), "Dropped\t5\n",
                                           {QStringLiteral("--spread"), QStringLiteral("45")});
        QVERIFY(!script.isEmpty());
        const TDropResult onWindow = dropFiles(form.get(), {script});
        QVERIFY(onWindow.EnterAccepted);
        QVERIFY(onWindow.DropAccepted);
        // The file opens once the drop has finished.
        QCOMPARE(ui().SGCmd->Cell(0, 1), QString());
        QTRY_COMPARE(ui().SGCmd->Cell(0, 1), QStringLiteral("Dropped"));
        QCOMPARE(ui().TBDelta->value(), 5);

        // Onto an editor: the script opens, and its path does not become the name.
        ClickCell(0, 2);
        const QString other = WriteScript(QStringLiteral("other.dsf"), "Other\t6\n", QStringList());
        const TDropResult onEditor = dropFiles(ui().EName, {other});
        QVERIFY(onEditor.DropAccepted);
        QTRY_COMPARE(ui().SGCmd->Cell(0, 1), QStringLiteral("Other"));
        QCOMPARE(ui().EName->text(), QString());
        QCOMPARE(prompts->Messages.size(), 0);
        prompts->Answer.reset();
        QTest::mouseClick(ui().SBGen, Qt::LeftButton);
        QCOMPARE(prompts->OfferedNames, QStringList{other});

        // A name that is not UTF-8 opens its own file.
        const QString notUtf8 = WriteScript(FileNameFromBytes("v\x80.dsf"), "Bytes\t7\n", {});
        QVERIFY(!notUtf8.isEmpty());
        QVERIFY(dropFiles(form.get(), {notUtf8}).DropAccepted);
        QTRY_COMPARE(ui().SGCmd->Cell(0, 1), QStringLiteral("Bytes"));
        QCOMPARE(prompts->Messages.size(), 0);

        // Anything else is not taken.
        QVERIFY(writeFile(PathIn(QStringLiteral("notes.txt")), "Test\t1\n"));
        QVERIFY(!dropFiles(form.get(), {PathIn(QStringLiteral("notes.txt"))}).EnterAccepted);
        QVERIFY(!dropFiles(form.get(), {script, other}).EnterAccepted);
        QApplication::processEvents();
        QCOMPARE(ui().SGCmd->Cell(0, 1), QStringLiteral("Bytes"));
    }

    // The program itself: one optional file, shown in its help; more is refused.
    void programTakesOneFile()
    {
        const QString program = QStringLiteral(DSF_GENERATOR_PATH);
        const ProcessRun help = runProgram(program, {QStringLiteral("--help")});
        QCOMPARE(help.exitCode, 0);
        QVERIFY2(help.out.contains("[FILE.dsf]"), help.out.constData());

        const ProcessRun two =
            runProgram(program, {QStringLiteral("a.dsf"), QStringLiteral("b.dsf")});
        QCOMPARE(two.exitCode, 2);
        QVERIFY2(two.err.contains("dsf-generator: лишние аргументы: b.dsf"), two.err.constData());

        // With a script it starts and keeps running, its window open, until it is closed.
        QVERIFY(writeFile(PathIn(QStringLiteral("a.dsf")), defaultExampleFile()));
        QProcess window;
        window.start(program, {PathIn(QStringLiteral("a.dsf"))});
        QVERIFY(window.waitForStarted());
        QVERIFY(!window.waitForFinished(1500));
        window.terminate();
        QVERIFY(window.waitForFinished());
        QCOMPARE(window.exitStatus(), QProcess::CrashExit); // ended by the signal
    }

    // Help and version answer on a console, where no window could open.
    void helpAndVersionNeedNoDisplay()
    {
        ProcessOptions console;
        console.unsetEnvironment = {QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY"),
                                    QStringLiteral("QT_QPA_PLATFORM")};
        const QString program = QStringLiteral(DSF_GENERATOR_PATH);
        const ProcessRun help = runProgram(program, {QStringLiteral("--help")}, {}, console);
        QCOMPARE(help.exitCode, 0);
        QVERIFY2(help.out.contains("--version") && help.out.contains("[FILE.dsf]"),
                 help.out.constData());
        QCOMPARE(help.err, QByteArray());
        const ProcessRun version = runProgram(program, {QStringLiteral("--version")}, {}, console);
        QCOMPARE(version.exitCode, 0);
        QVERIFY2(QRegularExpression(QStringLiteral("^dsf-generator \\d+\\.\\d+\\.\\d+\n$"))
                     .match(QString::fromUtf8(version.out))
                     .hasMatch(),
                 version.out.constData());
    }

    void unknownOptionNamedAsTyped_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QByteArray>("named");
        QTest::newRow("long") << QStringLiteral("--loud") << QByteArray("--loud");
        QTest::newRow("long with a value") << QStringLiteral("--loud=3") << QByteArray("--loud");
        QTest::newRow("short") << QStringLiteral("-x") << QByteArray("-x");
    }

    // As the command-line programs do: the option as the user typed it, dashes included.
    void unknownOptionNamedAsTyped()
    {
        QFETCH(QString, argument);
        QFETCH(QByteArray, named);
        const ProcessRun window = runProgram(QStringLiteral(DSF_GENERATOR_PATH), {argument});
        QCOMPARE(window.exitCode, 2);
        // The toolkit may warn first (about its runtime folder); the reason is the program's line.
        const qsizetype at = window.err.indexOf("dsf-generator: ");
        QVERIFY2(at >= 0, window.err.constData());
        const QByteArray reason = window.err.mid(at, window.err.indexOf('\n', at) - at);
        QVERIFY2(reason.contains(named) && !reason.contains("=3"), window.err.constData());
        QCOMPARE(window.out, QByteArray());
    }

    void withoutAUsableDisplay_data()
    {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QByteArray>("named");
        QTest::newRow("none given") << QStringList() << QByteArray("DISPLAY");
        QTest::newRow("no server there")
            << QStringList{QStringLiteral("DISPLAY=:99")} << QByteArray("DISPLAY=:99");
    }

    // The window needs a display; without one it says so in one line and fails, rather than
    // letting the toolkit abort with its own lines.
    void withoutAUsableDisplay()
    {
        QFETCH(QStringList, environment);
        QFETCH(QByteArray, named);
        if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X99")))
            QSKIP("an X server listens on display :99 here");
        ProcessOptions console;
        console.unsetEnvironment = {QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY"),
                                    QStringLiteral("QT_QPA_PLATFORM")};
        console.setEnvironment = environment;
        const ProcessRun window = runProgram(QStringLiteral(DSF_GENERATOR_PATH), {}, {}, console);
        QVERIFY2(!window.crashed, window.err.constData());
        QCOMPARE(window.exitCode, 1);
        QCOMPARE(window.err.count('\n'), 1);
        QVERIFY2(window.err.startsWith("dsf-generator: ") && window.err.contains(named) &&
                     window.err.contains("dsfgen"),
                 window.err.constData());
        QCOMPARE(window.out, QByteArray());
    }
};

QTEST_MAIN(tst_MainScript)
#include "tst_MainScript.moc"
