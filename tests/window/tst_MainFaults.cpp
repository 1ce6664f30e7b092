// SPDX-License-Identifier: MIT
// The window under failures and hostile input: the generate command's write failing after
// every possible byte count, places where no file can be, and a mebibyte pasted into each
// editor. Message boxes and the save dialog are answered by a recording stand-in.

#include "FileFixtures.h"
#include "ProcessLimits.h"
#include "ProcessRun.h"
#include "ScriptFormat.h"
#include "UnusableTargets.h"
#include "WindowFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/stat.h>

namespace {

const QString WrittenText = QStringLiteral("Файл успешно создан");

} // namespace

class tst_MainFaults : public QObject, private TWindowFixture
{
    Q_OBJECT

private:
    // The message boxes shown so far, one a line: kind, caption and text, tab-separated, as a
    // child process reports them back.
    QByteArray ShownMessages() const
    {
        QByteArray report;
        for (const TShownMessage &shown : prompts->Messages)
            report += QByteArray::number(int(shown.Kind)) + '\t' + shown.Caption.toUtf8() + '\t' +
                      shown.Text.toUtf8() + '\n';
        return report;
    }

    // Pastes `text` into the editor of `col` in grid row 1 the way a user does: select the
    // cell, then the paste key.
    void PasteIntoRow1(int col, const QString &text)
    {
        ClickCell(col, 1);
        QLineEdit *editor = col == 0 ? ui().EName : ui().ECmd;
        editor->selectAll();
        QApplication::clipboard()->setText(text);
        QTest::keySequence(editor, QKeySequence::Paste);
    }

private Q_SLOTS:
    void init() { OpenWindow(); }

    void cleanup() { CloseWindow(); }

    void failureAfterEveryByteCount()
    {
        ui().SGCmd->SetCell(0, 1, QStringLiteral("Сигнал"));
        ui().SGCmd->SetCell(1, 1, QStringLiteral("#D0*"));
        ui().SGCmd->SetCell(0, 4, QStringLiteral("Stop"));
        ui().SGCmd->SetCell(1, 4, QStringLiteral("9 9"));
        QVERIFY(form->PrepareFile());
        const QByteArray expected = ScriptFileBytes(form->State());
        const QString target = folder->filePath(QStringLiteral("detector.dsf"));
        QVERIFY(writeFile(target, QByteArray("earlier script\r\n").repeated(30)));
        const QMap<QString, QByteArray> before = folderSnapshot(folder->path());
        const QString report = GeneralErrorText(QString::fromLocal8Bit(std::strerror(EFBIG)));

        for (qsizetype k = 0; k < expected.size(); ++k) {
            prompts->Messages.clear();
            {
                const TFileSizeLimit limit{rlim_t(k)};
                QVERIFY(limit.IsActive());
                form->FileGen(target);
            }
            const QByteArray at = "failing after " + QByteArray::number(k) + " bytes";
            // The general error report and nothing else: never the success box.
            QVERIFY2(prompts->Messages.size() == 1, at);
            const TShownMessage &shown = prompts->Messages.first();
            QVERIFY2(shown.Kind == TMessageKind::Error, at);
            QVERIFY2(shown.Caption == QStringLiteral("Генератор образцов для Cantoria"), at);
            QVERIFY2(shown.Text == report, at + ": " + shown.Text.toUtf8());
            QVERIFY2(folderSnapshot(folder->path()) == before, at);
        }

        prompts->Messages.clear();
        {
            const TFileSizeLimit limit{rlim_t(expected.size())};
            form->FileGen(target);
        }
        QCOMPARE(prompts->Messages.size(), 1);
        QCOMPARE(prompts->Messages.first().Text, WrittenText);
        QCOMPARE(readFile(target), expected);
        QCOMPARE(folderSnapshot(folder->path()).keys(),
                 QStringList{QStringLiteral("detector.dsf")});
    }

    void placesWhereNoFileCanBe_data() { AddUnusableTargetRows(); }

    void placesWhereNoFileCanBe()
    {
        QFETCH(QString, target);
        QFETCH(bool, unprivileged);
        QVERIFY(PrepareUnusableTargets(folder->path()));
        target = UnusableTargetPath(target, folder->path());
        const QMap<QString, QByteArray> before = folderSnapshot(folder->path());
        ui().SGCmd->SetCell(0, 1, QStringLiteral("Test"));
        ui().SGCmd->SetCell(1, 1, QStringLiteral("12*"));
        prompts->Answer = target;

        // In a child process of its own, which can give up root where the case needs that.
        const ChildReport child = reportFromChild(
            RLIM_INFINITY,
            [&] {
                form->SBGenClick();
                return ShownMessages();
            },
            unprivileged);
        QVERIFY(child.exitedCleanly);
        QCOMPARE(QString::fromUtf8(child.report),
                 QStringLiteral("%1\tError\tНевозможно произвести запись в файл %2\n")
                     .arg(int(TMessageKind::Error))
                     .arg(target));
        QCOMPARE(folderSnapshot(folder->path()), before);
    }

    void pasteMegabyte_data()
    {
        QTest::addColumn<int>("col");
        QTest::newRow("name editor") << 0;
        QTest::newRow("command editor") << 1;
    }

    void pasteMegabyte()
    {
        // Cyrillic, spaces and a tab in the name; symbols, separators and letters to drop in
        // the command, with one last symbol after everything else.
        QFETCH(int, col);
        const auto hugeText = [col](qsizetype size) {
            if (col == 0)
                return QStringLiteral("  ") + QStringLiteral("Сигнал \t").repeated(size / 8);
            return QStringLiteral("1*2# x,e;").repeated(size / 9) + QStringLiteral("D");
        };
        ui().SGCmd->SetCell(0, 1, QStringLiteral("N"));
        ui().SGCmd->SetCell(1, 1, QStringLiteral("0"));

        PasteIntoRow1(col, hugeText(1 << 20));
        const QString cell = ui().SGCmd->Cell(col, 1);
        QVERIFY(cell.size() >= (col == 0 ? 7 : 6) * (1 << 20) / 9);
        QCOMPARE((col == 0 ? ui().EName : ui().ECmd)->text(), cell);

        const QString target = folder->filePath(QStringLiteral("huge.dsf"));
        prompts->Answer = target;
        form->SBGenClick();
        QCOMPARE(prompts->Messages.size(), 1);
        QCOMPARE(prompts->Messages.first().Text, WrittenText);
        // Cut to 64 characters at preparation; the "D" far beyond the cut still marks its key.
        const TSampleSlot &slot = form->State().Samples[0];
        if (col == 0) {
            QCOMPARE(slot.Name.bytes(),
                     QByteArray("\xD1\xE8\xE3\xED\xE0\xEB ").repeated(10).left(64));
        } else {
            QCOMPARE(slot.Command.bytes(), QByteArray("1,Z,2,N,").repeated(8));
            for (char code : {'1', '2', 'Z', 'N', 'D'})
                QVERIFY(form->State().Keys[FindToneKey(form->State().Keys, code)].Used);
        }
        QCOMPARE(readFile(target), ScriptFileBytes(form->State()));
    }

    void outOfMemoryInTheGenerateCommand()
    {
        // The generate command runs out of memory preparing a name of forty million
        // characters: the general error report, as for a failed write, and nothing touched.
        if (!AddressSpaceLimitsHold)
            QSKIP("AddressSanitizer cannot run under an address space limit");
        ui().SGCmd->SetCell(0, 1, QString(40 << 20, u'N'));
        ui().SGCmd->SetCell(1, 1, QStringLiteral("1"));
        const QString target = folder->filePath(QStringLiteral("detector.dsf"));
        QVERIFY(writeFile(target, "earlier"));
        prompts->Answer = target;
        const QMap<QString, QByteArray> before = folderSnapshot(folder->path());

        // In a child whose address space ends a little beyond what it has mapped already.
        const ChildReport child = reportFromChild(RLIM_INFINITY, [&] {
            if (!LimitAddressSpace(MappedKiB() + 2048))
                return QByteArray("no limit");
            form->SBGenClick();
            return ShownMessages();
        });
        QVERIFY(child.exitedCleanly);
        QCOMPARE(QString::fromUtf8(child.report),
                 QStringLiteral("%1\tГенератор образцов для Cantoria\t%2.\n")
                     .arg(int(TMessageKind::Error))
                     .arg(QString::fromLocal8Bit(std::strerror(ENOMEM))));
        QCOMPARE(folderSnapshot(folder->path()), before);
    }

    void nothingLeftInTheTemporaryFolder_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("limited"); // under `ulimit -v 200000`, where Qt must still start
        QTest::addColumn<bool>("runtimeFolder"); // XDG_RUNTIME_DIR given, as a session gives it
        QTest::newRow("SIGTERM") << int(SIGTERM) << false << true;
        QTest::newRow("SIGINT") << int(SIGINT) << false << true;
        QTest::newRow("SIGHUP") << int(SIGHUP) << false << true;
        if (AddressSpaceLimitsHold)
            QTest::newRow("SIGTERM under ulimit -v 200000") << int(SIGTERM) << true << true;
        // Qt itself would make "runtime-<user>" in the temporary folder then.
        QTest::newRow("SIGTERM without a runtime folder") << int(SIGTERM) << false << false;
    }

    void nothingLeftInTheTemporaryFolder()
    {
        // The window program started and waiting for input, then ended by a signal: nothing of
        // it is left in its temporary folder, with a runtime folder or without one.
        QFETCH(int, signal);
        QFETCH(bool, limited);
        QFETCH(bool, runtimeFolder);
        QTemporaryDir temporary;
        QTemporaryDir runtime;
        QVERIFY(temporary.isValid() && runtime.isValid());
        QCOMPARE(::chmod(QFile::encodeName(runtime.path()).constData(), 0700), 0);
        const QStringList environment{QStringLiteral("TMPDIR=") + temporary.path(),
                                      runtimeFolder
                                          ? QStringLiteral("XDG_RUNTIME_DIR=") + runtime.path()
                                          : QStringLiteral("XDG_RUNTIME_DIR"),
                                      QStringLiteral("QT_QPA_PLATFORM=offscreen")};
        const QString errors = runtime.filePath(QStringLiteral("errors"));
        TBackgroundProgram window;
        if (limited) {
            QVERIFY(window.Start(QStringLiteral("/bin/sh"),
                                 {QStringLiteral("-c"),
                                  QStringLiteral("ulimit -v 200000 && exec \"$0\""),
                                  QStringLiteral(DSF_GENERATOR_PATH)},
                                 environment, QStringLiteral("/dev/null"), errors));
        } else {
            QVERIFY(window.Start(QStringLiteral(DSF_GENERATOR_PATH), {}, environment,
                                 QStringLiteral("/dev/null"), errors));
        }
        QVERIFY2(window.WaitUntilIdle(30000), readFile(errors).constData());
        QCOMPARE(::kill(window.Pid(), signal), 0);
        const TProgramEnd end = window.Wait();
        QVERIFY2(!end.exited, readFile(errors).constData());
        QCOMPARE(end.signal, signal);
        QCOMPARE(
            QDir(temporary.path())
                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
            QStringList());
    }
};

QTEST_MAIN(tst_MainFaults)
#include "tst_MainFaults.moc"
