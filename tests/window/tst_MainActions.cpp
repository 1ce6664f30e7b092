// SPDX-License-Identifier: MIT
// The window's actions beyond the generate command: the warning before saving, the question
// before unsaved rows are lost, the row commands, opening, the test signal and the context
// menu. Offscreen; every box and dialog is answered by a recording stand-in.

#include "DsfgenCli.h"
#include "FileFixtures.h"
#include "WindowFixture.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>

#include <cstdio>

namespace {

// Values queued in prompts->Answers for the save-time warning box, in the order of its two buttons
// as the test expects them: save anyway, then cancel.
enum { SaveAnywayButton, CancelButton };
// The same for the close-time question and its three buttons: save, don't save, cancel.
enum { SaveButton, DontSaveButton, CancelCloseButton };

// Turns UTF-8 literals, the Cyrillic texts included, into QString.
QString S(const char *text)
{
    return QString::fromUtf8(text);
}

// Grid rows as "NAME|COMMAND", joined by '/'.
QStringList rowList(const char *rows)
{
    // "A|1/B|2" becomes {"A|1", "B|2"}, the shape Rows returns, so an expected grid compares
    // directly with it.
    return S(rows).split(u'/');
}

// Looks an action up by object name among the form's children. A missing action aborts the whole
// run through qFatal instead of handing back a null pointer to trigger.
QAction *action(const QWidget &form, const char *name)
{
    auto *found = form.findChild<QAction *>(QLatin1String(name));
    if (!found)
        qFatal("the window has no action %s", name);
    return found;
}

} // namespace

// Uses form, ui(), prompts, TypeRow, ClickCell, PathIn, OpenWindow and CloseWindow from the
// privately inherited TWindowFixture.
class tst_MainActions : public QObject, private TWindowFixture
{
    Q_OBJECT

private:
    // Reads grid rows 1 to count as "NAME|COMMAND", column 0 then column 1. These are the same
    // 1-based rows that TypeRow and ClickCell take.
    QStringList Rows(int count) const
    {
        QStringList rows;
        for (int row = 1; row <= count; ++row)
            rows << ui().SGCmd->Cell(0, row) + u'|' + ui().SGCmd->Cell(1, row);
        return rows;
    }

    // The script dsfgen writes for these rows and options.
    QByteArray Dsfgen(const QByteArray &rows, const QStringList &options, const QString &name)
    {
        // Writes the rows to rows.txt in the test folder and runs the dsfgen entry point
        // in-process with "-o name rowsFile" after the options. If the rows file cannot be
        // written, the result is an empty array, which callers test with isEmpty.
        const QString rowsFile = PathIn(QStringLiteral("rows.txt"));
        if (!writeFile(rowsFile, rows))
            return {};
        QStringList arguments{QStringLiteral("dsfgen")};
        arguments << options << QStringLiteral("-o") << PathIn(name) << rowsFile;
        // dsfgen's output and error streams both go to one anonymous temporary file, so nothing
        // reaches the test log. A std::tmpfile file is removed when it is closed.
        std::FILE *sink = std::tmpfile();
        const int status = RunDsfgen(arguments, stdin, sink, sink);
        std::fclose(sink);
        // Only a status of 0 or 3 reads back the written script. Any other status gives an empty
        // array, whatever file may already lie at that path.
        return status == 0 || status == 3 ? readFile(PathIn(name)) : QByteArray();
    }

private Q_SLOTS:
    // QtTest calls init and cleanup around each test function and each data row, so every case
    // starts from a freshly opened window.
    void init() { OpenWindow(); }

    void cleanup() { CloseWindow(); }

    // Each case sets the spread position, the pulse and one grid row. It also gives the text the
    // warning must contain (empty when no box is expected) and the button that answers it.
    void warnsBeforeSaving_data()
    {
        QTest::addColumn<int>("spreadPosition");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("pulse");
        QTest::addColumn<QString>("finding"); // empty: no warning
        QTest::addColumn<int>("answer");

        // An answer of -1 leaves prompts->Answers alone, because no box is expected to consume it.
        QTest::newRow("clean") << 2 << S("Test") << S("14") << S("40") << QString() << -1;
        // 697 + 50 Hz reaches 770 - 50 Hz: the windows of 1 and 4 overlap.
        QTest::newRow("overlapping spread, saved anyway")
            << 6 << S("Test") << S("14") << S("40") << S("697") << int(SaveAnywayButton);
        QTest::newRow("overlapping spread, cancelled")
            << 6 << S("Test") << S("14") << S("40") << S("697") << int(CancelButton);
        // A 70-character name must raise a warning containing "64"; cancelling it means no file
        // may appear.
        QTest::newRow("name cut") << 2 << QString(70, u'N') << S("1") << S("40") << S("64")
                                  << int(CancelButton);
        // A pulse of 20 must be named in the warning; answering save anyway lets the file be
        // written.
        QTest::newRow("short pulse")
            << 2 << S("Test") << S("1") << S("20") << S("20") << int(SaveAnywayButton);
    }

    void warnsBeforeSaving()
    {
        QFETCH(int, spreadPosition);
        QFETCH(QString, name);
        QFETCH(QString, command);
        QFETCH(QString, pulse);
        QFETCH(QString, finding);
        QFETCH(int, answer);

        // The spread, the pulse and the row are all in place before the generate button is
        // clicked.
        ui().TBDelta->setValue(spreadPosition);
        ui().RxImp->SetValue(pulse.toInt());
        TypeRow(1, name, command);
        const QString file = PathIn(QStringLiteral("out.dsf"));
        prompts->Answer = file;
        if (answer >= 0)
            prompts->Answers = {answer};
        QTest::mouseClick(ui().SBGen, Qt::LeftButton);

        // With no finding, expect no box and one save dialog. With a finding, expect exactly one
        // warning with the two buttons in this order, and a save only on SaveAnywayButton. For
        // "overlapping spread, cancelled": warned is true and answer is 1, so saved is false,
        // DialogRuns is 0 and no file exists.
        const bool warned = !finding.isEmpty();
        QCOMPARE(prompts->Questions.size(), warned ? 1 : 0);
        if (warned) {
            const TAskedQuestion &box = prompts->Questions[0];
            QCOMPARE(box.Kind, TMessageKind::Warning);
            QCOMPARE(box.Buttons, QStringList({QStringLiteral("Сохранить всё равно"),
                                               QStringLiteral("Отмена")}));
            QVERIFY2(box.Text.contains(finding), qPrintable(box.Text));
        }
        const bool saved = !warned || answer == SaveAnywayButton;
        QCOMPARE(prompts->DialogRuns, saved ? 1 : 0);
        QCOMPARE(QFileInfo::exists(file), saved);
    }

    // "before" chooses what happens before close(). Empty: nothing. "undo": row 2 is typed and
    // then emptied through the editors. "type": row 2 is left typed. "phase": only the phase
    // option is switched. "write": the rows are generated to the file. "open": a dsfgen script is
    // opened over the typed row.
    void asksBeforeLosingRows_data()
    {
        QTest::addColumn<QString>("before"); // what happens before closing
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("written");

        const QList<int> none;
        // asked says whether the save question appears, closed is what close() returns, and
        // written is whether rows.dsf exists at the end.
        QTest::newRow("nothing typed") << S("") << none << false << true << false;
        QTest::newRow("typed and deleted again") << S("undo") << none << false << true << false;
        QTest::newRow("typed, cancelled")
            << S("type") << QList<int>{CancelCloseButton} << true << false << false;
        QTest::newRow("typed, not saved")
            << S("type") << QList<int>{DontSaveButton} << true << true << false;
        QTest::newRow("typed, saved")
            << S("type") << QList<int>{SaveButton} << true << true << true;
        QTest::newRow("phase changed")
            << S("phase") << QList<int>{CancelCloseButton} << true << false << false;
        // After a successful generate or open, the rows count as saved, so closing asks nothing.
        QTest::newRow("typed and written") << S("write") << none << false << true << true;
        QTest::newRow("typed, then opened") << S("open") << none << false << true << true;
    }

    void asksBeforeLosingRows()
    {
        QFETCH(QString, before);
        QFETCH(QList<int>, answers);
        QFETCH(bool, asked);
        QFETCH(bool, closed);
        QFETCH(bool, written);

        const QString file = PathIn(QStringLiteral("rows.dsf"));
        prompts->Answer = file;
        // Every case except "" and "phase" starts by typing Stop/99 into row 2.
        if (!before.isEmpty() && before != QStringLiteral("phase"))
            TypeRow(2, QStringLiteral("Stop"), QStringLiteral("99"));
        if (before == QStringLiteral("undo")) {
            // The command editor is cleared, then row 2's name cell is clicked and the name
            // cleared. The row ends empty again, and the test expects no question, so an edit
            // undone by hand does not count as unsaved.
            ui().ECmd->clear();
            ClickCell(0, 2);
            ui().EName->clear();
        } else if (before == QStringLiteral("phase")) {
            // Only the phase option changes here, with no row typed, yet the question is still
            // expected.
            ui().RGPhazeItem1->click();
        } else if (before == QStringLiteral("write")) {
            // Generating writes rows.dsf through prompts->Answer, with no warning expected for
            // this row.
            QTest::mouseClick(ui().SBGen, Qt::LeftButton);
        } else if (before == QStringLiteral("open")) {
            // dsfgen writes the script to the same path, which is why written is true in this
            // case. Opening over the typed row is answered DontSaveButton, and "Test" in row 1
            // shows the script loaded. The recorded questions are then cleared, so only the
            // close-time question is counted.
            QVERIFY(!Dsfgen("Test\t12*\n", {}, QStringLiteral("rows.dsf")).isEmpty());
            prompts->Answers = {DontSaveButton};
            prompts->FileAnswers = {file};
            action(*form, "OpenAction")->trigger();
            QCOMPARE(ui().SGCmd->Cell(0, 1), QStringLiteral("Test"));
            prompts->Questions.clear();
        }
        // Set last, replacing whatever the "open" branch queued.
        prompts->Answers = answers;

        // close() returns false when the question is cancelled; the window's visibility is checked
        // afterwards as a second sign.
        QCOMPARE(form->close(), closed);
        QCOMPARE(prompts->Questions.size(), asked ? 1 : 0);
        if (asked) {
            QCOMPARE(prompts->Questions[0].Text, QStringLiteral("Сохранить изменения?"));
            QCOMPARE(prompts->Questions[0].Buttons,
                     QStringList({QStringLiteral("Сохранить"), QStringLiteral("Не сохранять"),
                                  QStringLiteral("Отмена")}));
        }
        QCOMPARE(QFileInfo::exists(file), written);
        QCOMPARE(form->isVisible(), !closed);
    }

    // Delete clears the row where the grid has the focus; Ctrl+Up and Ctrl+Down carry a row
    // past its neighbours, the editors and the focus along with it.
    void rowCommands()
    {
        // Rows are moved with Ctrl+Up and Ctrl+Down sent to the focused editor. Trace: with row 1
        // current, two Ctrl+Down carry One past Two and then Three, giving Two/Three/One with
        // CurRow 3 and the name editor still showing One.
        TypeRow(1, QStringLiteral("One"), QStringLiteral("1"));
        TypeRow(2, QStringLiteral("Two"), QStringLiteral("2"));
        TypeRow(3, QStringLiteral("Three"), QStringLiteral("3"));
        const QStringList typed = rowList("One|1/Two|2/Three|3");
        QCOMPARE(Rows(3), typed);

        ClickCell(0, 1);
        QTest::keyClick(ui().EName, Qt::Key_Down, Qt::ControlModifier);
        QTest::keyClick(ui().EName, Qt::Key_Down, Qt::ControlModifier);
        QCOMPARE(Rows(3), rowList("Two|2/Three|3/One|1"));
        QCOMPARE(form->CurRow(), 3);
        QVERIFY(ui().EName->hasFocus());
        QCOMPARE(ui().EName->text(), QStringLiteral("One"));
        // The last row goes no further down, nor the first further up.
        ClickCell(0, 10);
        QTest::keyClick(ui().EName, Qt::Key_Down, Qt::ControlModifier);
        QCOMPARE(form->CurRow(), 10);
        QCOMPARE(Rows(3), rowList("Two|2/Three|3/One|1"));
        // Ctrl+Up on row 1 changes nothing. The following Ctrl+Down swaps Two and Three, and the
        // command editor keeps the focus with Two's command "2".
        ClickCell(1, 1);
        QTest::keyClick(ui().ECmd, Qt::Key_Up, Qt::ControlModifier);
        QCOMPARE(Rows(3), rowList("Two|2/Three|3/One|1"));
        QTest::keyClick(ui().ECmd, Qt::Key_Down, Qt::ControlModifier);
        QCOMPARE(Rows(3), rowList("Three|3/Two|2/One|1"));
        QVERIFY(ui().ECmd->hasFocus());
        QCOMPARE(ui().ECmd->text(), QStringLiteral("2"));

        // Delete in an editor edits the text; on the grid it clears the row.
        QTest::keyClick(ui().ECmd, Qt::Key_Home);
        // Home then Delete removes the "2" inside the editor, and the grid already shows row 2
        // with an empty command, so editor edits reach the grid at once.
        QTest::keyClick(ui().ECmd, Qt::Key_Delete);
        QCOMPARE(Rows(3), rowList("Three|3/Two|/One|1"));
        ui().SGCmd->setFocus();
        // With the grid focused, Delete clears the whole current row 2, empties the name editor
        // and leaves CurRow at 2.
        QTest::keyClick(ui().SGCmd, Qt::Key_Delete);
        QCOMPARE(Rows(3), rowList("Three|3/|/One|1"));
        QCOMPARE(ui().EName->text(), QString());
        QCOMPARE(form->CurRow(), 2);
    }

    // Ctrl+D puts a copy of the editors' row below it, moving the rows down to the first empty
    // one; the editors follow the copy. With no room below, or nothing to copy, nothing
    // happens and nothing is said.
    void duplicatesRow_data()
    {
        // before and after describe rows 1 to 10. row and col name the clicked cell, and rowAfter
        // is the current row expected after Ctrl+D.
        QTest::addColumn<QString>("before"); // rows 1 to 10 as "NAME|COMMAND", '/' between
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("col");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("rowAfter");

        const QString full = S("A|1/B|2/C|3/D|4/E|5/F|6/G|7/H|8/I|9/J|0");
        // B in row 2 is copied into the empty row 3, and the editors move to row 3.
        QTest::newRow("into the empty row below")
            << S("A|1/B|2/|/|/|/|/|/|/|/|") << 2 << 1 << S("A|1/B|2/B|2/|/|/|/|/|/|/|") << 3;
        // A is copied below row 1; B and C shift down into rows 3 and 4, row 4 having been the
        // first gap, and D in row 5 stays put. The editors end at row 2.
        QTest::newRow("rows shift down to the first gap")
            << S("A|1/B|2/C|3/|/D|4/|/|/|/|/|") << 1 << 0 << S("A|1/A|1/B|2/C|3/D|4/|/|/|/|/|")
            << 2;
        QTest::newRow("a name alone")
            << S("Stop|/|/|/|/|/|/|/|/|/|") << 1 << 0 << S("Stop|/Stop|/|/|/|/|/|/|/|/|") << 2;
        // Copying row 9 fills row 10, the last.
        QTest::newRow("into the last row") << S("A|1/B|2/C|3/D|4/E|5/F|6/G|7/H|8/I|9/|") << 9 << 1
                                           << S("A|1/B|2/C|3/D|4/E|5/F|6/G|7/H|8/I|9/I|9") << 10;
        // No empty row below, or the click is on the last row: after equals before, so the action
        // must be disabled and Ctrl+D must change nothing.
        QTest::newRow("ten rows in use") << full << 4 << 1 << full << 4;
        QTest::newRow("the last row") << full << 10 << 0 << full << 10;
        // An empty row above the clicked one does not count as room.
        QTest::newRow("room above only") << S("|/B|2/C|3/D|4/E|5/F|6/G|7/H|8/I|9/J|0") << 5 << 0
                                         << S("|/B|2/C|3/D|4/E|5/F|6/G|7/H|8/I|9/J|0") << 5;
        // Row 2 is empty, so there is nothing to copy, even though the rows below are free.
        QTest::newRow("an empty row")
            << S("A|1/|/B|2/|/|/|/|/|/|/|") << 2 << 1 << S("A|1/|/B|2/|/|/|/|/|/|/|") << 2;
    }

    void duplicatesRow()
    {
        QFETCH(QString, before);
        QFETCH(int, row);
        QFETCH(int, col);
        QFETCH(QString, after);
        QFETCH(int, rowAfter);

        // Fills rows 1 to SlotCount from the pattern, skipping "" and "|" entries, and then checks
        // that the grid matches the pattern before acting.
        const QStringList rows = before.split(u'/');
        for (int r = 1; r <= SlotCount; ++r) {
            const QStringList texts = rows[r - 1].split(u'|');
            if (!rows[r - 1].isEmpty() && rows[r - 1] != QStringLiteral("|"))
                TypeRow(r, texts[0], texts[1]);
        }
        QCOMPARE(Rows(SlotCount), rows);
        ClickCell(col, row);
        QLineEdit *editor = col == 0 ? ui().EName : ui().ECmd;
        QVERIFY(editor->hasFocus());
        // The action must be enabled exactly when the case expects a change, so every unchanged
        // case also checks the disabled state.
        const bool room = after != before;
        QCOMPARE(action(*form, "DuplicateRowAction")->isEnabled(), room);

        QTest::keyClick(editor, Qt::Key_D, Qt::ControlModifier);
        QCOMPARE(Rows(SlotCount), after.split(u'/'));
        QCOMPARE(form->CurRow(), rowAfter);
        QVERIFY(editor->hasFocus());
        // The editors must show the row at rowAfter, which is the copy.
        QCOMPARE(ui().EName->text(), ui().SGCmd->Cell(0, rowAfter));
        QCOMPARE(ui().ECmd->text(), ui().SGCmd->Cell(1, rowAfter));
        // No message box appears in any case, including the refused ones.
        QCOMPARE(prompts->Messages.size(), 0);
        // The copy makes the row below its own: its room is asked again.
        QCOMPARE(action(*form, "DuplicateRowAction")->isEnabled(),
                 room && ui().SGCmd->EmptyRowBelow(rowAfter) > 0);
    }

    // Opening is tried once with a chosen file and once with the dialog cancelled, in which case
    // FileAnswers stays unset.
    void opens_data()
    {
        QTest::addColumn<bool>("chosen");
        QTest::newRow("chosen") << true;
        QTest::newRow("cancelled") << false;
    }

    void opens()
    {
        QFETCH(bool, chosen);
        // dsfgen writes a one-row script with spread 50. After opening it, the spread label reads
        // "50 Hz". When the dialog is cancelled, row 1 stays empty and the label keeps "30 Hz",
        // the value the window shows before anything is opened.
        const QString script = PathIn(QStringLiteral("open.dsf"));
        QVERIFY(!Dsfgen("Сигнал\t#D0\n", {S("--spread"), S("50")}, QStringLiteral("open.dsf"))
                     .isEmpty());
        if (chosen)
            prompts->FileAnswers = {script};
        QTest::keyClick(form.get(), Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(prompts->FileDialogs, QStringList{QStringLiteral("OpenDialog")});
        QCOMPARE(Rows(1), QStringList{chosen ? QStringLiteral("Сигнал|#D0") : QStringLiteral("|")});
        QCOMPARE(ui().LabDelta->text(), chosen ? QStringLiteral("50 Hz") : QStringLiteral("30 Hz"));
        QCOMPARE(prompts->Messages.size(), 0);
    }

    // The same bytes as dsfgen --wav, through the same writer and the same boxes.
    void savesTheTestSignal_data()
    {
        // The second case points into a folder that does not exist, so the write fails. The
        // failure box's %1 is filled with the full path.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("written") << S("signal.wav") << S("Файл успешно создан");
        QTest::newRow("missing folder")
            << S("missing/signal.wav") << S("Невозможно произвести запись в файл %1");
    }

    void savesTheTestSignal()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        // Rows 1 and 3 are typed and row 2 left empty, matching the blank line in the rows handed
        // to dsfgen below. The phase, pulse 60 and pause 25 are set to match the options passed to
        // it.
        TypeRow(1, QStringLiteral("Test"), QStringLiteral("12*"));
        TypeRow(3, QStringLiteral("Стоп"), QStringLiteral("#D"));
        ui().RGPhazeItem1->click();
        ui().RxImp->SetValue(60);
        ui().RxWait->SetValue(25);
        const QString file = PathIn(name);
        prompts->FileAnswers = {file};
        action(*form, "SaveSignalAction")->trigger();

        QCOMPARE(prompts->FileDialogs, QStringList{QStringLiteral("SignalDialog")});
        QCOMPARE(prompts->Messages.size(), 1);
        // Exactly one message box appears either way; only the text with %1 gets the path filled
        // in.
        QCOMPARE(prompts->Messages[0].Text, message.contains(u"%1") ? message.arg(file) : message);
        // After a failed write there is nothing left to compare.
        if (!QFileInfo::exists(file))
            return;
        QVERIFY(!Dsfgen("Test\t12*\n\nСтоп\t#D\n",
                        S("--phase anti --pulse 60 --pause 25 --wav").split(u' ')
                            << QStringList{PathIn(QStringLiteral("dsfgen.wav"))},
                        QStringLiteral("dsfgen.dsf"))
                     .isEmpty());
        // The window's file must be byte for byte the WAV that dsfgen writes from the same rows
        // and options.
        QCOMPARE(readFile(file), readFile(PathIn(QStringLiteral("dsfgen.wav"))));
    }

    // The menu of the grid and of each editor: the editor's own edit actions first, then the
    // window's, shortcuts shown; a right click on a row makes it the editors' row.
    void contextMenus_data()
    {
        // owner picks which widget receives the context-menu event: the grid's viewport, the name
        // editor or the command editor.
        QTest::addColumn<QString>("owner");
        QTest::newRow("grid") << S("grid");
        QTest::newRow("name editor") << S("name");
        QTest::newRow("command editor") << S("command");
    }

    void contextMenus()
    {
        QFETCH(QString, owner);
        // The editors are put on row 2 first. For the grid, the event aims at the centre of model
        // index (5, 1), so the right click must make row 5 current, while an editor's menu leaves
        // the current row at 2.
        ClickCell(0, 2);
        QWidget *target = owner == QStringLiteral("grid")   ? ui().SGCmd->viewport()
                          : owner == QStringLiteral("name") ? static_cast<QWidget *>(ui().EName)
                                                            : ui().ECmd;
        const QPoint at = owner == QStringLiteral("grid")
                              ? ui().SGCmd->visualRect(ui().SGCmd->model()->index(5, 1)).center()
                              : target->rect().center();
        // A mouse-reason event is sent at the chosen point, with its global position mapped from
        // the target. QTRY_VERIFY polls until a QMenu is the active popup.
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
        QApplication::sendEvent(target, &event);
        QMenu *menu = nullptr;
        QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())));

        QStringList texts;
        // Separators are skipped. Each entry becomes "text\tshortcut", and an entry without a
        // shortcut gives "text\t".
        for (const QAction *entry : menu->actions()) {
            if (!entry->isSeparator())
                texts << entry->text() + u'\t' + entry->shortcut().toString();
        }
        // The window's own entries, which must end every menu; the test-signal entry has no
        // shortcut.
        const QStringList ours = S("Открыть сценарий…\tCtrl+O/Сохранить тестовый сигнал…\t/"
                                   "Проверить запись…\tCtrl+R/Прослушать образец\tCtrl+P/"
                                   "Очистить строку\tDel/Переместить строку вверх\tCtrl+Up/"
                                   "Переместить строку вниз\tCtrl+Down")
                                     .split(u'/');
        // Only the tail is compared. An editor's menu must carry more entries in front of these,
        // while the grid's menu must hold exactly these.
        QCOMPARE(texts.mid(texts.size() - ours.size()), ours);
        const bool editor = owner != QStringLiteral("grid");
        QCOMPARE(texts.size() > ours.size(), editor);
        QCOMPARE(form->CurRow(), editor ? 2 : 5);
        // Closed here so that no popup outlives the test function.
        menu->close();
    }

    // Nothing of the new actions shows at rest, and a menu opened and closed leaves no trace.
    void restingWindowUnchanged()
    {
        // Takes a snapshot of the form's pixels and of its visible child widgets before a menu is
        // opened.
        const QImage rest = form->grab().toImage();
        QWidgetList shown;
        for (QWidget *child : form->findChildren<QWidget *>()) {
            if (child->isVisible())
                shown << child;
        }
        // A keyboard-reason event on the grid viewport opens the menu and Escape closes it. Both
        // snapshots must then match exactly.
        QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5),
                                ui().SGCmd->viewport()->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(ui().SGCmd->viewport(), &event);
        QTRY_VERIFY(QApplication::activePopupWidget());
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!QApplication::activePopupWidget());
        QCOMPARE(form->grab().toImage(), rest);
        QWidgetList after;
        for (QWidget *child : form->findChildren<QWidget *>()) {
            if (child->isVisible())
                after << child;
        }
        QCOMPARE(after, shown);
    }
};

QTEST_MAIN(tst_MainActions)
#include "tst_MainActions.moc"
