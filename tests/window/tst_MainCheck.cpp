// SPDX-License-Identifier: MIT
// Checking a recording from the window: the scan with the current entries behind a progress
// dialog, the result dialog with its table and picture, and the failures. Offscreen; the
// dialogs are run or answered by a recording stand-in.

#include "CheckDialog.h"
#include "FileFixtures.h"
#include "TestSignal.h"
#include "WindowFixture.h"
#include "WindowMessages.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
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

QString S(const char *text)
{
    return QString::fromUtf8(text);
}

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
        RunDialogs([&](QDialog &dialog) {
            shown = tableRows(dialog);
            const auto *picture = dialog.findChild<QLabel *>(S("Timeline"));
            pictured = picture && !picture->pixmap().isNull();
        });
        if (dropped) {
            dropFile(form.get(), wav);
            QTRY_COMPARE(prompts->Dialogs.size(), 2);
        } else {
            prompts->FileAnswers = {wav};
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
        QString heading;
        QString burstCount;
        QStringList hidden;
        QStringList shownWhenAsked;
        RunDialogs([&](QDialog &dialog) {
            heading = dialog.findChild<QLabel *>(S("Heading"))->text();
            burstCount = dialog.findChild<QLabel *>(S("Bursts"))->text();
            const auto *table = dialog.findChild<QTableWidget *>(S("Detections"));
            const QStringList rows = tableRows(dialog);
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
        QCOMPARE(heading, S("Распознано образцов: 2"));
        QCOMPARE(burstCount, S("и 1 пачка тонов без образца"));
        QCOMPARE(hidden, QStringList{S("(не образец: #,D,0)")});
        QCOMPARE(shownWhenAsked, QStringList({S("Старт"), S("(не образец: #,D,0)"), S("Пауза")}));
    }

    // The time axis zooms in and out, within bounds.
    void zoomsTheTimeAxis()
    {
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
        QCOMPARE(widths, QList<int>({1000, 2000, 4000, 2000, 1000, 1000}));
    }

    // "Проверить снова": the same recording, with the entries as they are by then.
    void checksAgain()
    {
        const QString wav = TypeSamplesAndSignal();
        QStringList headings;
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
        QCOMPARE(ProposedPictureName(S("/srv/air/эфир 12.flac")), S("/srv/air/эфир 12.png"));
        QCOMPARE(ProposedPictureName(S("/srv/air/take.1.wav")), S("/srv/air/take.1.png"));
        const QString wav = TypeSamplesAndSignal();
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
        const QByteArray bytes = readFile(file);
        QVERIFY(bytes.startsWith(start));
        if (start.isEmpty()) {
            QCOMPARE(prompts->Messages.size(), 1);
            QVERIFY(prompts->Messages[0].Text.startsWith(S("Невозможно произвести запись в файл ") +
                                                         file + S(": ")));
        } else if (name.endsWith(S(".svg"))) {
            QVERIFY(bytes.contains("Пауза"));
        } else {
            QVERIFY(!QImage::fromData(bytes).isNull());
        }
    }

    // A cancelled scan shows nothing more; an unreadable recording is named with the reason.
    void failuresAndCancel_data()
    {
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
        RunDialogs([](QDialog &) {});
        prompts->FileAnswers = {file};
        QTest::keyClick(form.get(), Qt::Key_R, Qt::ControlModifier);
        QCOMPARE(prompts->Dialogs, QStringList{S("ScanProgress")});
        QCOMPARE(prompts->Messages.size(), 1);
        QCOMPARE(prompts->Messages[0].Kind, TMessageKind::Error);
        QVERIFY2(prompts->Messages[0].Text.startsWith(message.arg(file)),
                 qPrintable(prompts->Messages[0].Text));
        QVERIFY(prompts->Messages[0].Text.size() > message.arg(file).size());
    }
};

QTEST_MAIN(tst_MainCheck)
#include "tst_MainCheck.moc"
