// SPDX-License-Identifier: MIT
// Checking a recording from the window: the scan with the current entries behind a progress
// dialog, the result dialog with its table and picture, and the failures. Offscreen; the
// dialogs are run or answered by a recording stand-in.

#include "CheckDialog.h"
#include "FileFixtures.h"
#include "TestSignal.h"
#include "TimelinePicture.h"
#include "WindowFixture.h"
#include "WindowMessages.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDropEvent>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QUrl>

namespace {

// Turns UTF-8 literals, the Cyrillic texts included, into QString.
QString S(const char *text)
{
    return QString::fromUtf8(text);
}

// Simulates dropping a file: a drag-enter and then a drop, both at the widget's centre, carrying
// one local-file URL. sendEvent delivers both synchronously, so the stack QMimeData outlives their
// handling.
void dropFile(QWidget *target, const QString &file)
{
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(file)});
    const QPoint centre = target->rect().center();
    QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(centre), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

// The table of a result dialog, one "TIME|SAMPLE|SIGNALS" a row.
QStringList tableRows(const QDialog &dialog)
{
    // Looks up the table named "Detections". If the dialog has none, the loop never runs and the
    // list stays empty.
    const auto *table = dialog.findChild<QTableWidget *>(QStringLiteral("Detections"));
    QStringList rows;
    for (int row = 0; table && row < table->rowCount(); ++row) {
        QStringList cells;
        for (int col = 0; col < table->columnCount(); ++col)
            cells << table->item(row, col)->text();
        rows << cells.join(u'|');
    }
    return rows;
}

} // namespace

class tst_MainCheck : public QObject, private TWindowFixture
{
    Q_OBJECT

private:
    // Three samples, anti-phase, and their test signal as dsfgen --wav writes it.
    QString TypeSamplesAndSignal()
    {
        // Rows 1, 2 and 4 get samples, row 3 stays empty, and the anti-phase option is clicked.
        // SaveSignalAction writes signal.wav through the queued file answer. The message, file
        // dialog and proposed file that the save leaves in prompts are cleared, so each test
        // counts only its own.
        TypeRow(1, S("Старт"), S("12*"));
        TypeRow(2, S("Stop"), S("#D0"));
        TypeRow(4, S("Пауза"), S("9A"));
        ui().RGPhazeItem1->click();
        const QString wav = PathIn(S("signal.wav"));
        prompts->FileAnswers = {wav};
        form->findChild<QAction *>(S("SaveSignalAction"))->trigger();
        prompts->Messages.clear();
        prompts->FileDialogs.clear();
        prompts->ProposedFiles.clear();
        return wav;
    }

    // Runs the progress dialog until the scan ends and keeps what the result dialog shows.
    void RunDialogs(const std::function<void(QDialog &)> &result)
    {
        prompts->OnDialog = [result](QDialog &dialog) {
            if (dialog.objectName() == S("ScanProgress"))
                return dialog.exec();
            result(dialog);
            return int(QDialog::Rejected);
        };
    }

private Q_SLOTS:
    void init() { OpenWindow(); }

    void cleanup() { CloseWindow(); }

    // Chosen in the dialog or dropped on the window: every sample of the signal, in order.
    void listsEverySampleOfTheSignal_data()
    {
        QTest::addColumn<bool>("dropped");
        QTest::newRow("chosen") << false;
        QTest::newRow("dropped") << true;
    }

    void listsEverySampleOfTheSignal()
    {
        QFETCH(bool, dropped);
        const QString wav = TypeSamplesAndSignal();
        QStringList shown;
        bool pictured = false;
        // Keeps the table rows and whether the "Timeline" label holds a picture.
        RunDialogs([&](QDialog &dialog) {
            shown = tableRows(dialog);
            const auto *picture = dialog.findChild<QLabel *>(S("Timeline"));
            pictured = picture && !picture->pixmap().isNull();
        });
        if (dropped) {
            // Dropping on the form. QTRY_COMPARE waits until both dialogs have been recorded.
            dropFile(form.get(), wav);
            QTRY_COMPARE(prompts->Dialogs.size(), 2);
        } else {
            prompts->FileAnswers = {wav};
            // Ctrl+R asks for the recording through RecordingDialog, answered with wav.
            QTest::keyClick(form.get(), Qt::Key_R, Qt::ControlModifier);
            QCOMPARE(prompts->FileDialogs, QStringList{S("RecordingDialog")});
        }
        QCOMPARE(prompts->Dialogs, QStringList({S("ScanProgress"), S("CheckDialog")}));
        QCOMPARE(prompts->Messages.size(), 0);
        // One second of lead silence before each sample; anti-phase shows on Dec alone.
        QCOMPARE(shown.size(), 3);
        const QStringList names{S("Старт"), S("Stop"), S("Пауза")};
        for (int i = 0; i < 3; ++i) {
            const QStringList cells = shown[i].split(u'|');
            QCOMPARE(cells.value(1), names[i]);
            QVERIFY2(cells.value(2).contains(S("Dec")), qPrintable(shown[i]));
        }
        // The first sample follows about a second of silence, so its time may start at 0:00:00.9
        // or 0:00:01.0.
        QVERIFY(shown[0].startsWith(S("0:00:00.9")) || shown[0].startsWith(S("0:00:01.0")));
        QVERIFY(pictured);
    }

    // The heading counts samples; bursts that match no sample are counted apart and listed only
    // when asked for, their symbols as typed.
    void countsSamplesAndHidesBursts()
    {
        const QString wav = TypeSamplesAndSignal();
        ClickCell(0, 2);
        ui().EName->clear(); // "#D0" is no sample now, but its keys are still listed
        // The heading, the burst label and the table rows hidden before ShowBursts is ticked and
        // visible after it are all captured inside the result dialog.
        QString heading;
        QString burstCount;
        QStringList hidden;
        QStringList shownWhenAsked;
        RunDialogs([&](QDialog &dialog) {
            heading = dialog.findChild<QLabel *>(S("Heading"))->text();
            burstCount = dialog.findChild<QLabel *>(S("Bursts"))->text();
            const auto *table = dialog.findChild<QTableWidget *>(S("Detections"));
            const QStringList rows = tableRows(dialog);
            // Hidden rows are collected before the box is ticked. Ticking it must reveal the burst
            // row between Старт and Пауза, its sample cell listing the symbols with commas.
            for (int row = 0; row < rows.size(); ++row) {
                if (table->isRowHidden(row))
                    hidden << rows[row].section(u'|', 1, 1);
            }
            dialog.findChild<QCheckBox *>(S("ShowBursts"))->setChecked(true);
            for (int row = 0; row < rows.size(); ++row) {
                if (!table->isRowHidden(row))
                    shownWhenAsked << rows[row].section(u'|', 1, 1);
            }
        });
        prompts->FileAnswers = {wav};
        QTest::keyClick(form.get(), Qt::Key_R, Qt::ControlModifier);
        // Two of the three samples remain, so the heading counts 2 and one burst is counted apart.
        QCOMPARE(heading, S("Распознано образцов: 2"));
        QCOMPARE(burstCount, S("и 1 пачка тонов без образца"));
        QCOMPARE(hidden, QStringList{S("(не образец: #,D,0)")});
        QCOMPARE(shownWhenAsked, QStringList({S("Старт"), S("(не образец: #,D,0)"), S("Пауза")}));
    }

    // The time axis zooms in and out, within bounds.
    void zoomsTheTimeAxis()
    {
        // widths records PictureShownWidth at the start and after each click. Each time, the shown
        // pixmap's width must equal it.
        const QString wav = TypeSamplesAndSignal();
        QList<int> widths;
        RunDialogs([&](QDialog &dialog) {
            auto &check = static_cast<TCheckDialog &>(dialog);
            const auto *picture = dialog.findChild<QLabel *>(S("Timeline"));
            const auto click = [&](const char *button) {
                dialog.findChild<QPushButton *>(S(button))->click();
                widths << check.PictureShownWidth();
                QCOMPARE(picture->pixmap().width(), check.PictureShownWidth());
            };
            widths << check.PictureShownWidth();
            click("ZoomIn");
            click("ZoomIn");
            click("ZoomOut");
            click("ZoomOut");
            click("ZoomOut"); // no narrower than at first
        });
        prompts->FileAnswers = {wav};
        QTest::keyClick(form.get(), Qt::Key_R, Qt::ControlModifier);
        // Trace: 1000, ZoomIn to 2000, then 4000, ZoomOut to 2000, then 1000, and a third ZoomOut
        // stays at 1000, the lower bound.
        QCOMPARE(widths, QList<int>({1000, 2000, 4000, 2000, 1000, 1000}));
    }

    // "Проверить снова": the same recording, with the entries as they are by then.
    void checksAgain()
    {
        const QString wav = TypeSamplesAndSignal();
        QStringList headings;
        // In the first result dialog the entries are changed and CheckAgain clicked. A second
        // ScanProgress and CheckDialog follow without another RecordingDialog, and the second
        // heading counts 2 because Stop is no longer a sample.
        RunDialogs([&](QDialog &dialog) {
            headings << dialog.findChild<QLabel *>(S("Heading"))->text();
            if (headings.size() == 1) {
                TypeRow(5, S("Ещё"), S("5")); // not in the recording: the same three found
                ClickCell(0, 2);
                ui().EName->clear(); // "Stop" is no sample now
                dialog.findChild<QPushButton *>(S("CheckAgain"))->click();
            }
        });
        prompts->FileAnswers = {wav};
        QTest::keyClick(form.get(), Qt::Key_R, Qt::ControlModifier);
        QCOMPARE(prompts->Dialogs, QStringList({S("ScanProgress"), S("CheckDialog"),
                                                S("ScanProgress"), S("CheckDialog")}));
        QCOMPARE(prompts->FileDialogs, QStringList{S("RecordingDialog")});
        QCOMPARE(headings, QStringList({S("Распознано образцов: 3"), S("Распознано образцов: 2")}));
    }

    // "План…": the detections reconciled with a plan, reckoned from the recording's start by
    // its logger name or, failing that, its modification time minus its length; cues not heard
    // get rows of their own, each status its colour; the plan stays chosen for "Проверить
    // снова". A plan that cannot be used is said so and the table stays as it was.
    void reconcilesWithAPlan_data()
    {
        // recording is the name the signal file is renamed to, and plan is written to plan.txt. An
        // empty rows list means the table contents are not compared.
        QTest::addColumn<QString>("recording");
        QTest::addColumn<QByteArray>("plan");
        QTest::addColumn<QString>("source");   // where the start came from; empty: no plan
        QTest::addColumn<QStringList>("rows"); // "SAMPLE|PLAN" of the table's rows
        // Stop is planned with ±0.2 and Старт with ±2 around the start read from the recording.
        // Старт, heard about a second in, lands in time. Stop is heard seconds later, outside its
        // window, so its cue shows as not heard and its detection as unplanned, as does Пауза.
        const QByteArray plan = "Старт 08:00:01 ±2\nStop 08:00:00 ±0.2\n";
        const QStringList reconciled{S("Stop|не прозвучал, ожидался 08:00:00 ±0.2 с"),
                                     S("Старт|в срок, +0 с"), S("Stop|вне плана"),
                                     S("Пауза|вне плана")};
        QTest::newRow("named by a logger")
            << S("2026-12-17_08-00-00.wav") << plan << S("(по имени файла)") << reconciled;
        QTest::newRow("modified at its end")
            << S("эфир.wav") << QByteArray("Старт 08:00:01 ±2\n")
            << S("(время изменения файла минус длина записи)") << QStringList();
        // A plan naming something that is no sample cannot be used. It gives one error message, no
        // plan column and no start source.
        QTest::newRow("unknown sample")
            << S("2026-12-17_08-00-00.wav") << QByteArray("Реклама 08:00:01\n") << QString()
            << QStringList();
    }

    void reconcilesWithAPlan()
    {
        QFETCH(QString, recording);
        QFETCH(QByteArray, plan);
        QFETCH(QString, source);
        QFETCH(QStringList, rows);
        const QString wav = PathIn(recording);
        // TypeSamplesAndSignal returns the written path, which is renamed to the case's file name.
        QVERIFY(QFile::rename(TypeSamplesAndSignal(), wav));
        const QDateTime modified = QFileInfo(wav).lastModified();
        const QString planFile = PathIn(S("plan.txt"));
        QVERIFY(writeFile(planFile, plan));
        QList<int> columns;
        QStringList shown;
        QString shownSource;
        QDateTime start;
        bool coloured = true;
        RunDialogs([&](QDialog &dialog) {
            // The plan is chosen only in the first result dialog, while columns is still empty.
            // The second dialog, after CheckAgain, must still have the plan column.
            if (columns.isEmpty()) {
                prompts->FileAnswers = {planFile};
                dialog.findChild<QPushButton *>(S("ChoosePlan"))->click();
            }
            const auto *table = dialog.findChild<QTableWidget *>(S("Detections"));
            columns << table->columnCount();
            shown.clear();
            for (int row = 0; row < table->rowCount(); ++row) {
                // Column 3 holds the plan text. The status is inferred from the text's prefix, and
                // its foreground must equal CueStatusColour; rows with no plan item are skipped.
                const QTableWidgetItem *plan = table->item(row, 3);
                shown << table->item(row, 1)->text() + u'|' + (plan ? plan->text() : QString());
                const std::optional<TCueStatus> status =
                    !plan                                  ? std::nullopt
                    : plan->text().startsWith(S("в срок")) ? std::optional(TCueStatus::Found)
                    : plan->text().startsWith(S("вне"))    ? std::optional(TCueStatus::Extra)
                                                           : std::optional(TCueStatus::Missing);
                if (status)
                    coloured = coloured && plan->foreground().color() == CueStatusColour(*status);
            }
            const auto *label = dialog.findChild<QLabel *>(S("StartSource"));
            // The source counts only when its label is visible within the dialog; otherwise it is
            // empty.
            shownSource = label->isVisibleTo(&dialog) ? label->text() : QString();
            start = dialog.findChild<QDateTimeEdit *>(S("RecordingStart"))->dateTime();
            if (columns.size() == 1)
                dialog.findChild<QPushButton *>(S("CheckAgain"))->click();
        });
        prompts->FileAnswers = {wav};
        QTest::keyClick(form.get(), Qt::Key_R, Qt::ControlModifier);
        // Three columns without a usable plan, four with one.
        const int withPlan = source.isEmpty() ? 3 : 4;
        QCOMPARE(columns, QList<int>({withPlan, withPlan})); // remembered for the next check
        QCOMPARE(shownSource, source);
        QVERIFY(coloured);
        // The plan was asked for once, for the first check.
        QCOMPARE(prompts->FileDialogs, QStringList({S("RecordingDialog"), S("PlanDialog")}));
        if (source.isEmpty()) {
            QCOMPARE(prompts->Messages.size(), 1);
            QVERIFY2(prompts->Messages[0].Text.startsWith(S("План не прочитан: ")),
                     qPrintable(prompts->Messages[0].Text));
            return;
        }
        QCOMPARE(prompts->Messages.size(), 0);
        if (!rows.isEmpty())
            QCOMPARE(shown, rows);
        if (recording == S("эфир.wav")) {
            // Three samples, each after a second of silence, written just now: the start lies
            // the signal's length (about 5 s) before the file was last written.
            const qint64 back = start.secsTo(modified);
            QVERIFY2(back >= 4 && back <= 6, qPrintable(QString::number(back)));
        } else {
            // For a logger-style name, the start must equal the date and time spelled in the file
            // name.
            QCOMPARE(start, QDateTime(QDate(2026, 12, 17), QTime(8, 0)));
        }
    }

    // A start corrected by hand: the reconciliation follows it and says where it came from.
    void correctsTheStart()
    {
        // The plan expects Старт an hour after the start given by the file name, so it is first
        // out of plan. Setting the start by hand and emitting editingFinished updates the same
        // table in place: Старт becomes on time and the source says it was set manually.
        const QString wav = PathIn(S("2026-12-17_08-00-00.wav"));
        QVERIFY(QFile::rename(TypeSamplesAndSignal(), wav));
        const QString planFile = PathIn(S("plan.txt"));
        QVERIFY(writeFile(planFile, "Старт 09:00:01 ±2\n"));
        QStringList plans;
        QString source;
        RunDialogs([&](QDialog &dialog) {
            prompts->FileAnswers = {planFile};
            dialog.findChild<QPushButton *>(S("ChoosePlan"))->click();
            const auto *table = dialog.findChild<QTableWidget *>(S("Detections"));
            plans << table->item(0, 3)->text();
            auto *start = dialog.findChild<QDateTimeEdit *>(S("RecordingStart"));
            start->setDateTime(QDateTime(QDate(2026, 12, 17), QTime(9, 0)));
            Q_EMIT start->editingFinished();
            plans << table->item(0, 3)->text();
            source = dialog.findChild<QLabel *>(S("StartSource"))->text();
        });
        prompts->FileAnswers = {wav};
        QTest::keyClick(form.get(), Qt::Key_R, Qt::ControlModifier);
        QCOMPARE(plans, QStringList({S("вне плана"), S("в срок, +0 с")}));
        QCOMPARE(source, S("(задано вручную)"));
    }

    // The rows of the table: detections in time order, cues not heard among them at their
    // expected time, bursts marked as such.
    void rowsOfTheTable()
    {
        // Calls CheckRows directly, without the window, on two samples and three detections at
        // steps 100, 200 and 300. Sample -1 marks the middle detection as a burst.
        TDetectorSetup setup;
        setup.Samples = {{"A", {"1"}}, {"B", {"2"}}};
        const auto detection = [](std::int64_t step, int sample) {
            TDetection d;
            d.StartStep = step;
            d.Sample = sample;
            d.Symbols = {"9"};
            d.Signals = {TSignalKind::Left};
            return d;
        };
        const QList<TDetection> detections{detection(100, 0), detection(200, -1),
                                           detection(300, 1)};
        TPlacedCueEvent found;
        found.Event.Status = TCueStatus::Late;
        found.Event.SampleIndex = 0;
        // Expected 40 s before it was heard, so the Late row shows "+40 с". The heard time is 1000
        // + StepSeconds(100), and the expected time is that minus 40.
        found.Event.Expected.Time = 1000.0 + StepSeconds(100) - 40.0;
        found.Event.Expected.Tolerance = 30;
        found.Event.Heard = 1000.0 + StepSeconds(100);
        found.Recording = 0;
        found.Position = StepSeconds(100);
        // A cue for sample 1 that was never heard, expected 5 s after the recording's start at
        // epoch second 1005, with a tolerance of 1.
        TPlacedCueEvent missing;
        missing.Event.Status = TCueStatus::Missing;
        missing.Event.SampleIndex = 1;
        missing.Event.Expected.Time = 1005.0;
        missing.Event.Expected.Tolerance = 1;
        missing.Recording = 0;
        missing.Position = 5.0;
        QStringList texts;
        for (const TCheckRow &row : CheckRows(setup, detections, {found, missing}))
            texts << QStringList{row.Time, row.Sample, row.Signals, row.Plan,
                                 row.Burst ? S("burst") : QString()}
                         .join(u'|');
        // The expected text uses local HH:mm:ss of epoch second 1005.
        const QString expected = QDateTime::fromSecsSinceEpoch(1005).toString(S("HH:mm:ss"));
        // Rows come in time order, so the missing cue at 5.0 s falls between the burst at 4.6 s
        // and B at 6.9 s. Only the first row carries the late plan text, and a missing cue has no
        // signals.
        QCOMPARE(texts,
                 QStringList({S("0:00:02.300|A|Left|позже, +40 с|"),
                              S("0:00:04.600|(не образец: 9)|Left||burst"),
                              S("0:00:05.000|B||не прозвучал, ожидался ") + expected + S(" ±1 с|"),
                              S("0:00:06.900|B|Left||")}));
    }

    // The plural ending follows the count: 1 and 21 take one form, 3 another, and 5 and 12 a
    // third.
    void burstCounts_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("1") << 1 << S("и 1 пачка тонов без образца");
        QTest::newRow("3") << 3 << S("и 3 пачки тонов без образца");
        QTest::newRow("5") << 5 << S("и 5 пачек тонов без образца");
        QTest::newRow("12") << 12 << S("и 12 пачек тонов без образца");
        QTest::newRow("21") << 21 << S("и 21 пачка тонов без образца");
    }

    void burstCounts()
    {
        QFETCH(int, count);
        QFETCH(QString, text);
        QCOMPARE(Msg::BurstsFound(count), text);
    }

    void proposesThePictureBesideTheRecording()
    {
        // Only the last suffix is replaced, even with spaces or extra dots in the name.
        QCOMPARE(ProposedPictureName(S("/srv/air/эфир 12.flac")), S("/srv/air/эфир 12.png"));
        QCOMPARE(ProposedPictureName(S("/srv/air/take.1.wav")), S("/srv/air/take.1.png"));
        const QString wav = TypeSamplesAndSignal();
        // The second proposal recorded during the check must be signal.png beside the recording;
        // value returns an empty string if there is none.
        RunDialogs(
            [&](QDialog &dialog) { dialog.findChild<QPushButton *>(S("SavePicture"))->click(); });
        prompts->FileAnswers = {wav};
        QTest::keyClick(form.get(), Qt::Key_R, Qt::ControlModifier);
        QCOMPARE(prompts->ProposedFiles.value(1), PathIn(S("signal.png")));
    }

    void savesThePicture_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("start"); // of the file written; empty: no file
        // The expected first bytes of the file: the PNG signature, or the XML prolog for SVG.
        // Empty means no file is expected.
        QTest::newRow("png") << S("timeline.png") << QByteArray("\x89PNG");
        QTest::newRow("svg") << S("timeline.svg") << QByteArray("<?xml");
        QTest::newRow("missing folder") << S("missing/timeline.png") << QByteArray();
    }

    void savesThePicture()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, start);
        const QString wav = TypeSamplesAndSignal();
        const QString file = PathIn(name);
        RunDialogs([&](QDialog &dialog) {
            prompts->FileAnswers = {file};
            dialog.findChild<QPushButton *>(S("SavePicture"))->click();
        });
        prompts->FileAnswers = {wav};
        QTest::keyClick(form.get(), Qt::Key_R, Qt::ControlModifier);
        QCOMPARE(prompts->FileDialogs, QStringList({S("RecordingDialog"), S("PictureDialog")}));
        // For the missing folder, an empty start always matches. The failure must then produce one
        // message naming the file, followed by ": " and a reason.
        const QByteArray bytes = readFile(file);
        QVERIFY(bytes.startsWith(start));
        if (start.isEmpty()) {
            QCOMPARE(prompts->Messages.size(), 1);
            QVERIFY(prompts->Messages[0].Text.startsWith(S("Невозможно произвести запись в файл ") +
                                                         file + S(": ")));
        } else if (name.endsWith(S(".svg"))) {
            // The SVG keeps its text, so a sample name appears in it.
            QVERIFY(bytes.contains("Пауза"));
        } else {
            QVERIFY(!QImage::fromData(bytes).isNull());
        }
    }

    // A cancelled scan shows nothing more; an unreadable recording is named with the reason.
    void failuresAndCancel_data()
    {
        // "-" writes nothing at the path at all, while "RIFF....WAVEjunk" makes a file that cannot
        // be read as audio.
        QTest::addColumn<QByteArray>("recording"); // empty: the test signal
        QTest::addColumn<QString>("message");      // empty: none
        QTest::newRow("cancelled") << QByteArray() << QString();
        QTest::newRow("not audio")
            << QByteArray("RIFF....WAVEjunk") << S("Невозможно прочитать файл %1: ");
        QTest::newRow("missing") << QByteArray("-") << S("Невозможно прочитать файл %1: ");
    }

    void failuresAndCancel()
    {
        QFETCH(QByteArray, recording);
        QFETCH(QString, message);
        QString file = TypeSamplesAndSignal();
        if (!recording.isEmpty()) {
            file = PathIn(S("recording.wav"));
            if (recording != "-")
                QVERIFY(writeFile(file, recording));
        }
        // This hook cancels the progress dialog at once. In the cancelled case only ScanProgress
        // is recorded, with no message.
        prompts->OnDialog = [](QDialog &dialog) {
            if (auto *progress = qobject_cast<QProgressDialog *>(&dialog))
                progress->cancel();
            return int(QDialog::Rejected);
        };
        if (message.isEmpty()) {
            prompts->FileAnswers = {file};
            QTest::keyClick(form.get(), Qt::Key_R, Qt::ControlModifier);
            QCOMPARE(prompts->Dialogs, QStringList{S("ScanProgress")});
            QCOMPARE(prompts->Messages.size(), 0);
            return;
        }
        // In the failure cases the progress dialog runs to its end, and an error message comes
        // instead of a result dialog.
        RunDialogs([](QDialog &) {});
        prompts->FileAnswers = {file};
        QTest::keyClick(form.get(), Qt::Key_R, Qt::ControlModifier);
        QCOMPARE(prompts->Dialogs, QStringList{S("ScanProgress")});
        QCOMPARE(prompts->Messages.size(), 1);
        QCOMPARE(prompts->Messages[0].Kind, TMessageKind::Error);
        QVERIFY2(prompts->Messages[0].Text.startsWith(message.arg(file)),
                 qPrintable(prompts->Messages[0].Text));
        // The text must carry a reason after the prefix.
        QVERIFY(prompts->Messages[0].Text.size() > message.arg(file).size());
    }
};

QTEST_MAIN(tst_MainCheck)
#include "tst_MainCheck.moc"
