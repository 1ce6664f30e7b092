// SPDX-License-Identifier: MIT
// The main window, driven offscreen as a user would: clicks, keys and the clipboard. Only the
// message boxes and the save dialog are answered by a recording stand-in.

#include "DsfgenCli.h"
#include "FileFixtures.h"
#include "KVHeadLabel.h"
#include "Main.h"
#include "Preparation.h"
#include "ScriptFormat.h"
#include "ToolkitSettings.h"
#include "WindowFixture.h"
#include "WorkedExamples.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// QTest::keyClicks only knows Latin-1; this types any text, one character per key press.
void TypeText(QWidget *widget, const QString &text)
{
    // Each step sends one character, so a surrogate pair such as "\U0001F600" (two UTF-16 units)
    // goes out as a single key event and counts as one typed character.
    for (int i = 0; i < text.size(); ++i) {
        int length = 1;
        // A high surrogate at the very end has no partner to join, so it is sent alone rather than
        // read past the end of the text.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size())
            length = 2;
        const QString character = text.mid(i, length);
        // This skips the low surrogate that was just sent with its pair; the loop's own increment
        // then moves on to the next character.
        i += length - 1;
        // The key code is unknown on purpose: only the event's text reaches the widget, which is
        // what lets any Unicode character through.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, character);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, character);
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }
}

} // namespace

// Every test function runs on a freshly opened window, because init and cleanup open and close it
// around each function and each data row. The save dialog and message boxes go through the prompts
// recorder, which counts dialog runs, keeps the offered names and messages, and returns its Answer
// as the chosen file.
class tst_Main : public QObject, private TWindowFixture
{
    Q_OBJECT

private:
    // Selects a row through the grid and types both texts into the editors.
    void EnterRow(int row, const QString &name, const QString &command)
    {
        // A click on a cell shows the editors and focuses that column's editor, so each click must
        // come before the typing meant for it; the typing then reaches the grid through the
        // editor.
        ClickCell(0, row);
        TypeText(ui().EName, name);
        ClickCell(1, row);
        TypeText(ui().ECmd, command);
    }

    // Selecting all and deleting first means the field ends up holding exactly the given text, and
    // an empty text leaves it blank.
    void SetSpinText(TRxSpinEdit *spin, const QString &text)
    {
        spin->setFocus();
        spin->selectAll();
        QTest::keyClick(spin, Qt::Key_Delete);
        TypeText(spin, text);
    }

private Q_SLOTS:
    // Runs before each test function and before each of its data rows, so no state carries over
    // from one case to the next.
    void init() { OpenWindow(); }

    void cleanup() { CloseWindow(); }

    void startsAsCreated()
    {
        QCOMPARE(form->windowTitle(), QStringLiteral("Создание файла Detector Script File (DSF)"));
        // Minimum and maximum size are equal, so the window is fixed at this size and cannot be
        // resized.
        QCOMPARE(form->size(), QSize(565, 328));
        QCOMPARE(form->minimumSize(), form->maximumSize());
        QCOMPARE(form->font().pixelSize(), 11);
        QVERIFY(!form->windowIcon().isNull());
        QVERIFY(!ui().SBGen->icon().isNull());

        // 30 Hz is 20 + 5 × 2, the same rule spreadFollowsTrackBar checks, so the track bar starts
        // at position 2.
        QCOMPARE(form->State().Delta, 30);
        QCOMPARE(ui().LabDelta->text(), QStringLiteral("30 Hz"));
        QCOMPARE(form->State().Relax, 0);
        QCOMPARE(form->State().Wait, 0);
        QCOMPARE(form->CurRow(), 0);
        // Value-initialised, so any entry that FillToneKeyTable leaves unset compares as zero.
        // Every key must match the reference table and start unused.
        TToneKeys table{};
        FillToneKeyTable(table);
        for (int k = 0; k < KeyCount; ++k) {
            QCOMPARE(form->State().Keys[k].Code, table[k].Code);
            QCOMPARE(form->State().Keys[k].LowFreq, table[k].LowFreq);
            QCOMPARE(form->State().Keys[k].HighFreq, table[k].HighFreq);
            QVERIFY(!form->State().Keys[k].Used);
        }

        // Row 0 holds the column captions and serves as a header. Data rows start at 1, and no
        // editor is shown until one of them is selected.
        QCOMPARE(ui().SGCmd->Cell(0, 0), QStringLiteral("Название образца распознавания"));
        QCOMPARE(ui().SGCmd->Cell(1, 0), QStringLiteral("Последовательность команд (кодов)"));
        QVERIFY(ui().EName->isHidden());
        QVERIFY(ui().ECmd->isHidden());
        QCOMPARE(ui().RGPhaze->ItemIndex(), 0);
        QCOMPARE(ui().RxImp->Text(), QStringLiteral("40"));
        QCOMPARE(ui().RxWait->Text(), QStringLiteral("40"));
        // The first phase choice has the focus at start, and the tab order in tabOrder is checked
        // from here.
        QCOMPARE(QApplication::focusWidget(), ui().RGPhazeItem0);
        QCOMPARE(ui().SBGen->focusPolicy(), Qt::NoFocus);
        QVERIFY(ui().SBGen->autoRaise());
        // The button takes the same place on Panel2 as the gradient label, which
        // generateButtonStandsOnTheGradient checks from the label's side.
        QCOMPARE(ui().SBGen->geometry(), QRect(1, 1, 300, 30));
        QCOMPARE(ui().SBGen->parentWidget(), ui().Panel2);
        // Glyph and caption are centred together, 4 pixels apart.
        const QRect glyph = ui().SBGen->GlyphRect();
        const QRect caption = ui().SBGen->CaptionRect();
        QCOMPARE(glyph.size(), QSize(16, 16));
        // This counts the pixels strictly between the glyph and the caption. With the glyph's
        // right edge at 20 and the caption's left edge at 25, the gap is 25 - 20 - 1 = 4.
        QCOMPARE(caption.left() - glyph.right() - 1, 4);
        // The margin left of the glyph and the margin right of the caption may differ by one
        // pixel, which allows for an odd pixel left over when centring.
        QVERIFY(qAbs(glyph.left() - (ui().SBGen->width() - 1 - caption.right())) <= 1);
    }

    void generateButtonStandsOnTheGradient()
    {
        TKVHeadLabel *label = ui().KVHeadLabel1;
        QCOMPARE(label->parentWidget(), ui().Panel2);
        QCOMPARE(label->geometry(), QRect(1, 1, 300, 30));
        QCOMPARE(label->Align(), TKVHeadLabel::alClient);
        QVERIFY(!label->AutoBounds());
        QCOMPARE(label->Gradient()->Style(), TKVHeadLabel::gsBottom);
        QCOMPARE(label->Gradient()->EndColor(), clWhite);
        QCOMPARE(label->Gradient()->StartColor(), clGray);
        QVERIFY(label->Caption().isEmpty());
        // The button lies over the label and above it.
        QVERIFY(ui().Panel2->children().indexOf(ui().SBGen) >
                ui().Panel2->children().indexOf(label));

        // Through the idle, transparent button: white at the top to grey at the bottom, each
        // row one band across the whole width (left of the glyph and caption).
        QTest::mouseMove(form.get(), QPoint(5, 5));
        // The label sits at (1,1) inside Panel2, so each pixel read below is offset by one in both
        // directions.
        const QImage panel = ui().Panel2->grab().toImage();
        const struct {
            int row;
            int grey;
        } rows[] = {{0, 253}, {1, 249}, {8, 219}, {29, 131}};
        for (const auto &r : rows) {
            // Columns 0, 60 and 299 cover the left edge, the inside and the right edge of the
            // 300-pixel-wide label, so each row must be one even band.
            for (int x : {0, 60, 299})
                QCOMPARE(panel.pixelColor(1 + x, 1 + r.row), QColor(r.grey, r.grey, r.grey));
        }
    }

    // The button draws differently only while the pointer is over it. Once the pointer leaves, the
    // button must look exactly as it did before, pixel for pixel.
    void generateButtonRaisesOnlyUnderPointer()
    {
        TSpeedButton *button = ui().SBGen;
        QTest::mouseMove(form.get(), QPoint(5, 5));
        const QImage idle = button->grab().toImage();
        QTest::mouseMove(button, button->rect().center());
        // Enter and leave events arrive asynchronously, so QTRY_VERIFY waits for them instead of
        // checking at once.
        QTRY_VERIFY(button->underMouse());
        const QImage hovered = button->grab().toImage();
        QVERIFY(hovered != idle);
        QTest::mouseMove(form.get(), QPoint(5, 5));
        QTRY_VERIFY(!button->underMouse());
        QCOMPARE(button->grab().toImage(), idle);
    }

    // The track bar starts at position 2 (30 Hz). Home and End go to the ends, PageUp moves two
    // steps and Right moves one.
    void spreadFollowsTrackBar_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("caption");
        QTest::newRow("Home: lowest") << int(Qt::Key_Home) << 0 << QStringLiteral("20 Hz");
        QTest::newRow("End: highest") << int(Qt::Key_End) << 6 << QStringLiteral("50 Hz");
        QTest::newRow("PageUp: two steps") << int(Qt::Key_PageUp) << 4 << QStringLiteral("40 Hz");
        QTest::newRow("Right: one step") << int(Qt::Key_Right) << 3 << QStringLiteral("35 Hz");
    }

    void spreadFollowsTrackBar()
    {
        QFETCH(int, key);
        QFETCH(int, position);
        QFETCH(QString, caption);
        ui().TBDelta->setFocus();
        QTest::keyClick(ui().TBDelta, Qt::Key(key));
        QCOMPARE(ui().TBDelta->value(), position);
        // The spread is 20 + 5 × position, so position 4 gives 40 Hz and position 6 gives 50 Hz.
        QCOMPARE(form->State().Delta, 20 + 5 * position);
        QCOMPARE(ui().LabDelta->text(), caption);
    }

    // The rows cover the first data row, a middle row and row 10, the last one, in both columns.
    void selectingCellPlacesEditors_data()
    {
        QTest::addColumn<int>("col");
        QTest::addColumn<int>("row");
        QTest::newRow("first row, name") << 0 << 1;
        QTest::newRow("middle row, command") << 1 << 5;
        QTest::newRow("last row, command") << 1 << 10;
        QTest::newRow("last row, name") << 0 << 10;
    }

    void selectingCellPlacesEditors()
    {
        QFETCH(int, col);
        QFETCH(int, row);
        // The cells are filled before the click, so the editors must take their texts from the
        // grid when the row is selected.
        ui().SGCmd->SetCell(0, row, QStringLiteral("Имя"));
        ui().SGCmd->SetCell(1, row, QStringLiteral("12"));
        ClickCell(col, row);

        QCOMPARE(form->CurRow(), row);
        // The editors sit over the selected row: their top is 89 + 17 × row, so row 5 gives 174
        // and row 10 gives 259. The name editor spans x 9 to 250 and the command editor starts at
        // x 252.
        QCOMPARE(ui().EName->geometry(), QRect(9, 89 + 17 * row, 242, 17));
        QCOMPARE(ui().ECmd->geometry(), QRect(252, 89 + 17 * row, 299, 17));
        QVERIFY(ui().EName->isVisible());
        QVERIFY(ui().ECmd->isVisible());
        QCOMPARE(ui().EName->text(), QStringLiteral("Имя"));
        QCOMPARE(ui().ECmd->text(), QStringLiteral("12"));
        // The clicked column's editor takes the focus with all of its text selected, ready to be
        // typed over.
        QLineEdit *focused = col == 0 ? ui().EName : ui().ECmd;
        QCOMPARE(QApplication::focusWidget(), focused);
        QCOMPARE(focused->selectedText(), focused->text());
    }

    void headerRowIsNeverSelected()
    {
        // A click on the header selects nothing and shows no editor.
        ClickCell(1, 0);
        QCOMPARE(form->CurRow(), 0);
        QVERIFY(ui().EName->isHidden());

        ClickCell(0, 1);
        // The click on row 1 moved the focus into the editor, so the focus goes back to the grid
        // before the arrow keys are sent.
        ui().SGCmd->setFocus();
        // From row 1, both Up and PageUp would reach row 0; the selection must stay on row 1 and
        // leave the header texts as they are.
        QTest::keyClick(ui().SGCmd, Qt::Key_Up);
        QTest::keyClick(ui().SGCmd, Qt::Key_PageUp);
        QCOMPARE(form->CurRow(), 1);
        QCOMPARE(ui().SGCmd->Cell(0, 0), QStringLiteral("Название образца распознавания"));
        QCOMPARE(ui().SGCmd->Cell(1, 0), QStringLiteral("Последовательность команд (кодов)"));
    }

    void pressOnCurrentCellAndDragSelect()
    {
        ClickCell(1, 3);
        QCOMPARE(form->CurRow(), 3);
        // Back in the grid on the same, current cell: still a selection, the editor refocuses.
        ui().SGCmd->setFocus();
        // Clicking the current cell again still counts as a selection, so the command editor takes
        // the focus back from the grid.
        ClickCell(1, 3);
        QCOMPARE(QApplication::focusWidget(), ui().ECmd);

        TCmdGrid *grid = ui().SGCmd;
        const QPoint from = grid->visualRect(grid->model()->index(2, 0)).center();
        const QPoint to = grid->visualRect(grid->model()->index(6, 0)).center();
        // The press alone selects row 2, before any move or release.
        QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, from);
        QCOMPARE(form->CurRow(), 2);
        // The move event is built by hand so that it carries the held left button, which makes the
        // viewport treat it as a drag.
        QMouseEvent move(QEvent::MouseMove, to, grid->viewport()->mapToGlobal(to), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(grid->viewport(), &move);
        QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, to);
        QCOMPARE(form->CurRow(), 6);
        // The editors follow the drag to where it ends: 89 + 17 × 6 = 191.
        QCOMPARE(ui().EName->geometry().top(), 89 + 17 * 6);
    }

    void focusingGridRaisesNoSelectionButArrowsDo()
    {
        // Getting the focus by Tab must not select a row or show an editor.
        ui().SGCmd->setFocus(Qt::TabFocusReason);
        QCOMPARE(form->CurRow(), 0);
        QVERIFY(ui().EName->isHidden());

        ui().SGCmd->SetCell(0, 5, QStringLiteral("b"));
        QTest::keyClick(ui().SGCmd, Qt::Key_B); // no jump to a row by its text
        QCOMPARE(form->CurRow(), 0);
        QTest::keyClick(ui().SGCmd, Qt::Key_Down);
        // Down from the unselected grid lands on row 2, and the selection moves the focus into the
        // name editor.
        QCOMPARE(form->CurRow(), 2);
        QCOMPARE(QApplication::focusWidget(), ui().EName);
        // The focus is in the editor now: the arrows move its caret, not the grid.
        TypeText(ui().EName, QStringLiteral("AB"));
        // After "AB" the caret is at 2; Left moves it to 1 and must not move the grid's selection.
        QTest::keyClick(ui().EName, Qt::Key_Left);
        QCOMPARE(ui().EName->cursorPosition(), 1);
        QCOMPARE(form->CurRow(), 2);
    }

    void reselectingKeepsCellsAndEqualTextsRaiseNoChange()
    {
        // Moving to row 4 stores row 2's texts in the grid and loads row 4's empty cells into the
        // editors.
        EnterRow(2, QStringLiteral("Вызов"), QStringLiteral("12"));
        ClickCell(0, 4);
        QCOMPARE(ui().SGCmd->Cell(0, 2), QStringLiteral("Вызов"));
        QCOMPARE(ui().SGCmd->Cell(1, 2), QStringLiteral("12"));
        QCOMPARE(ui().EName->text(), QString());
        QCOMPARE(ui().ECmd->text(), QString());

        // Row 5 is empty like row 4, so selecting it must emit no textChanged on either editor.
        QSignalSpy nameChanges(ui().EName, &QLineEdit::textChanged);
        QSignalSpy commandChanges(ui().ECmd, &QLineEdit::textChanged);
        ClickCell(1, 5); // also empty: the editors already show these texts
        QCOMPARE(form->CurRow(), 5);
        QCOMPARE(nameChanges.count(), 0);
        QCOMPARE(commandChanges.count(), 0);

        // Going back to row 2 brings back its texts, and row 5 gets no stray write from the last
        // selection.
        ClickCell(1, 2);
        QCOMPARE(ui().EName->text(), QStringLiteral("Вызов"));
        QCOMPARE(ui().ECmd->text(), QStringLiteral("12"));
        QCOMPARE(ui().SGCmd->Cell(0, 5), QString());
    }

    // Each row starts from the cell text "before" in row 7 with the caret at "caret", types
    // "typed", and gives the text and caret expected afterwards.
    void typingFilters_data()
    {
        QTest::addColumn<int>("col");
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("caret");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("caretAfter");

        QTest::newRow("command upper-cases") << 1 << "" << 0 << "a"
                                             << "A" << 1;
        // A refused character leaves the text unchanged, yet the caret still moves on, from 1 to 2
        // here.
        QTest::newRow("command refuses Cyrillic, caret moves on") << 1 << "12" << 1 << "ж"
                                                                  << "12" << 2;
        QTest::newRow("command keeps keys and separators") << 1 << "" << 0 << "1*#d, 0-9"
                                                           << "1*#D, 0-9" << 9;
        // Unlike the Cyrillic letter above, a refused Latin letter past D leaves the caret where
        // it was.
        QTest::newRow("command refuses letters past D") << 1 << "1" << 1 << "x"
                                                        << "1" << 1;
        // A space at position 0 would start the name, so it is dropped, though the caret still
        // moves from 0 to 1.
        QTest::newRow("name refuses leading space, caret moves on") << 0 << "AB" << 0 << " "
                                                                    << "AB" << 1;
        QTest::newRow("name: space into empty") << 0 << "" << 0 << " "
                                                << "" << 0;
        // The typed text has 12 characters, so the caret ends at 12.
        QTest::newRow("name keeps inner and trailing spaces") << 0 << "" << 0 << "Стоп сигнал "
                                                              << "Стоп сигнал " << 12;
        QTest::newRow("name drops a character without a Windows-1251 code")
            << 0 << "AB" << 1 << "中"
            << "AB" << 2;
        // The emoji is two UTF-16 units, but TypeText sends it as one key, so the caret moves by
        // one (1 to 2), not by two.
        QTest::newRow("name drops one outside the BMP as one character")
            << 0 << "AB" << 1 << "\U0001F600"
            << "AB" << 2;
        // The euro sign has a Windows-1251 code, so it is kept and lands at the caret's position,
        // 2.
        QTest::newRow("name keeps the euro sign") << 0 << "AB" << 2 << "€"
                                                  << "AB€" << 3;
    }

    void typingFilters()
    {
        QFETCH(int, col);
        QFETCH(QString, before);
        QFETCH(int, caret);
        QFETCH(QString, typed);
        QFETCH(QString, after);
        QFETCH(int, caretAfter);

        // Row 7 is filled before the click so the editor loads the "before" text when the row is
        // selected.
        ui().SGCmd->SetCell(col, 7, before);
        ClickCell(col, 7);
        QLineEdit *editor = col == 0 ? ui().EName : ui().ECmd;
        editor->setCursorPosition(caret);
        TypeText(editor, typed);

        QCOMPARE(editor->text(), after);
        QCOMPARE(editor->cursorPosition(), caretAfter);
        // The grid cell must match the editor after every keystroke, not only when the selection
        // moves away.
        QCOMPARE(ui().SGCmd->Cell(col, 7), after);
        QCOMPARE(ui().SGCmd->Cell(col, 7), editor->text());
    }

    // Each row pastes the clipboard text at the caret into row 4's editor and gives the text
    // expected afterwards.
    void pastingFilters_data()
    {
        QTest::addColumn<int>("col");
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("caret");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("after");

        // Pasting "x\ty" at caret 1 into "AB" drops the tab and gives "AxyB".
        QTest::newRow("tab inside a name disappears") << 0 << "AB" << 1 << "x\ty"
                                                      << "AxyB";
        // Blanks at the start of a name are removed, but the trailing space stays, as with typing.
        QTest::newRow("leading blanks of a name go") << 0 << "" << 0 << " \t Вызов 1 "
                                                     << "Вызов 1 ";
        QTest::newRow("command upper-cased and filtered") << 1 << "" << 0 << "12 ab*#xyz\n"
                                                          << "12 AB*#Z";
        // When no pasted character is allowed, the text stays "9".
        QTest::newRow("command: all refused") << 1 << "9" << 1 << "абв"
                                              << "9";
    }

    void pastingFilters()
    {
        QFETCH(int, col);
        QFETCH(QString, before);
        QFETCH(int, caret);
        QFETCH(QString, clipboard);
        QFETCH(QString, after);

        ui().SGCmd->SetCell(col, 4, before);
        ClickCell(col, 4);
        QLineEdit *editor = col == 0 ? ui().EName : ui().ECmd;
        editor->setCursorPosition(caret);
        QApplication::clipboard()->setText(clipboard);
        // The paste goes through the platform's Paste key sequence, so the editor's own paste
        // handling runs.
        QTest::keySequence(editor, QKeySequence::Paste);

        QCOMPARE(editor->text(), after);
        QCOMPARE(ui().SGCmd->Cell(col, 4), after);
    }

    void emptyGridShowsErrorAndNoDialog()
    {
        // Row 2 has a name but no command and row 3 has a command but no name, so neither row
        // counts and generation must fail.
        ui().SGCmd->SetCell(0, 2, QStringLiteral("Имя без команды"));
        ui().SGCmd->SetCell(1, 3, QStringLiteral("123"));
        SetSpinText(ui().RxImp, QString());
        QTest::mouseClick(ui().SBGen, Qt::LeftButton);

        // The error comes before any save dialog is shown.
        QCOMPARE(prompts->DialogRuns, 0);
        QCOMPARE(prompts->Messages.size(), 1);
        QCOMPARE(prompts->Messages[0].Kind, TMessageKind::Error);
        QCOMPARE(prompts->Messages[0].Caption, QStringLiteral("Error"));
        QCOMPARE(prompts->Messages[0].Text,
                 QStringLiteral("Нет названий образцов или нет используемых команд"));
        // The button takes no focus: the field being typed in keeps it.
        QCOMPARE(QApplication::focusWidget(), ui().RxImp);
        // A failed preparation leaves the timing and its fields alone.
        QCOMPARE(ui().RxImp->Text(), QString());
        // Relax stays at its start value of 0. Compare timingFieldsReadAsTheyStand, where an empty
        // pulse field reads as 40 once generation succeeds.
        QCOMPARE(form->State().Relax, 0);
    }

    void cancelledDialogWritesNothing()
    {
        // Without a set Answer, the recorder's dialog is taken as cancelled, so neither click
        // leads to a write.
        EnterRow(1, QStringLiteral("Test"), QStringLiteral("12*"));
        QTest::mouseClick(ui().SBGen, Qt::LeftButton);
        QTest::mouseClick(ui().SBGen, Qt::LeftButton);

        // Two clicks give two dialog runs and no message box.
        QCOMPARE(prompts->DialogRuns, 2);
        // No name was ever confirmed: the dialog offers its folder only, both times.
        QCOMPARE(prompts->OfferedNames.size(), 2);
        QVERIFY(QFileInfo(prompts->OfferedNames[0]).isDir());
        QVERIFY(QFileInfo(prompts->OfferedNames[1]).isDir());
        QVERIFY(prompts->Messages.isEmpty());
        // The temporary folder stays empty: a cancelled dialog creates no file.
        QVERIFY(QDir(folder->path()).isEmpty());
    }

    // Each "rows" entry is one grid row, starting at row 1, and dsfgenOptions gives the dsfgen
    // arguments for the same settings. The "defaults" row passes none, so dsfgen's defaults must
    // equal the window's: phase 0, track position 2 (30 Hz), pulse 40 and pause 40. In the second
    // row, spread 50 is 20 + 5 × 6.
    void chosenFileGetsTheScript_data()
    {
        QTest::addColumn<QStringList>("rows"); // name TAB command, one per grid row
        QTest::addColumn<int>("phase");
        QTest::addColumn<int>("trackPosition");
        QTest::addColumn<QString>("pulse");
        QTest::addColumn<QString>("pause");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<QStringList>("dsfgenOptions");

        QTest::newRow("defaults") << QStringList{QStringLiteral("Test\t12*")} << 0 << 2 << "40"
                                  << "40" << defaultExampleFile() << QStringList();
        QTest::newRow("anti-phase, rows apart")
            << QStringList{QStringLiteral("Сигнал\t#d0"), QString(), QStringLiteral("Стоп\t99")}
            << 1 << 6 << "60"
            << "20" << antiPhaseExampleFile()
            << QStringList{QStringLiteral("--phase"),  QStringLiteral("anti"),
                           QStringLiteral("--spread"), QStringLiteral("50"),
                           QStringLiteral("--pulse"),  QStringLiteral("60"),
                           QStringLiteral("--pause"),  QStringLiteral("20")};
    }

    void chosenFileGetsTheScript()
    {
        QFETCH(QStringList, rows);
        QFETCH(int, phase);
        QFETCH(int, trackPosition);
        QFETCH(QString, pulse);
        QFETCH(QString, pause);
        QFETCH(QByteArray, expected);
        QFETCH(QStringList, dsfgenOptions);

        // Grid rows start at r + 1 because row 0 is the header.
        for (int r = 0; r < rows.size(); ++r) {
            const QStringList parts = rows[r].split(u'\t');
            // An empty entry splits into one part and leaves its grid row blank, so "Стоп" ends up
            // on row 3 with row 2 between.
            if (parts.size() == 2)
                EnterRow(r + 1, parts[0], parts[1]);
        }
        (phase == 1 ? ui().RGPhazeItem1 : ui().RGPhazeItem0)->click();
        // The track bar is set directly. The spread it gives follows the rule checked in
        // spreadFollowsTrackBar.
        ui().TBDelta->setValue(trackPosition);
        SetSpinText(ui().RxImp, pulse);
        SetSpinText(ui().RxWait, pause);

        // Leave an older, longer file of that name to be replaced whole.
        const QString target = PathIn(QStringLiteral("script.dsf"));
        // The 1000-byte old file is longer than any expected script, so bytes left over from it
        // after the save would make the comparison fail.
        QVERIFY(writeFile(target, QByteArray(1000, 'x')));
        // The recorder returns this path as the file chosen in the save dialog.
        prompts->Answer = target;
        QTest::mouseClick(ui().SBGen, Qt::LeftButton);

        QCOMPARE(prompts->Messages.size(), 1);
        QCOMPARE(prompts->Messages[0].Kind, TMessageKind::Information);
        QCOMPARE(prompts->Messages[0].Caption, QStringLiteral("Information"));
        QCOMPARE(prompts->Messages[0].Text, QStringLiteral("Файл успешно создан"));
        const QByteArray written = readFile(target);
        QCOMPARE(written, expected);

        // The command line twin writes the same bytes for the same entries.
        const QString rowsFile = PathIn(QStringLiteral("rows.txt"));
        // The rows file holds the same name-TAB-command lines, including the empty one for the
        // gap, in UTF-8 and ending with a newline.
        QVERIFY(writeFile(rowsFile, rows.join(u'\n').toUtf8() + '\n'));
        const QString twinFile = PathIn(QStringLiteral("twin.dsf"));
        QStringList arguments{QStringLiteral("dsfgen")};
        arguments << dsfgenOptions << QStringLiteral("-o") << twinFile << rowsFile;
        // The first argument stands for the program name, and an exit code of 0 means dsfgen wrote
        // its output.
        QCOMPARE(RunDsfgen(arguments, stdin, stdout, stderr), 0);
        QCOMPARE(readFile(twinFile), written);

        // The next run offers the name confirmed last.
        prompts->Answer.reset();
        QTest::mouseClick(ui().SBGen, Qt::LeftButton);
        // value(1) gives an empty string if there was no second offer, so a missing offer fails
        // the comparison instead of reading past the end of the list.
        QCOMPARE(prompts->OfferedNames.value(1), target);
    }

    void missingFolderShowsNotCreated()
    {
        EnterRow(1, QStringLiteral("Test"), QStringLiteral("1"));
        // The folder "missing" does not exist, so the file cannot be opened for writing.
        const QString target = PathIn(QStringLiteral("missing/script.dsf"));
        prompts->Answer = target;
        QTest::mouseClick(ui().SBGen, Qt::LeftButton);

        QCOMPARE(prompts->Messages.size(), 1);
        QCOMPARE(prompts->Messages[0].Kind, TMessageKind::Error);
        QCOMPARE(prompts->Messages[0].Caption, QStringLiteral("Error"));
        QCOMPARE(prompts->Messages[0].Text,
                 QStringLiteral("Невозможно произвести запись в файл ") + target);
        QVERIFY(!QFile::exists(target));
    }

    void writeFailureGoesToGeneralReport()
    {
        EnterRow(1, QStringLiteral("Test"), QStringLiteral("12*"));
        // The preparation must succeed first, because FileGen writes what it has prepared.
        QVERIFY(form->PrepareFile());
        const QString target = PathIn(QStringLiteral("kept.dsf"));
        const QByteArray earlier("an earlier script\r\n");
        QVERIFY(writeFile(target, earlier));

        // The child may write only a few bytes to any file: the script cannot be written whole.
        const ChildReport child = reportFromChild(10, [&] {
            // FileGen is called directly, so no dialog runs in the child.
            form->FileGen(target);
            QByteArray report;
            for (const TShownMessage &m : prompts->Messages)
                report += QByteArray::number(int(m.Kind)) + '\x1f' + m.Caption.toUtf8() + '\x1f' +
                          m.Text.toUtf8() + '\x1e';
            return report;
        });
        QVERIFY(child.exitedCleanly);

        // The split gives one piece per message plus an empty piece after the last 0x1e, so a size
        // of 2 means exactly one message.
        const QList<QByteArray> shown = child.report.split('\x1e');
        QCOMPARE(shown.size(), 2); // one message and the empty rest
        const QList<QByteArray> fields = shown[0].split('\x1f');
        QCOMPARE(fields.size(), 3);
        QCOMPARE(fields[0].toInt(), int(TMessageKind::Error));
        // This failure uses the program's title as the caption, not the "Error" caption seen in
        // the other tests.
        QCOMPARE(QString::fromUtf8(fields[1]), QStringLiteral("Генератор образцов для Cantoria"));
        // The text is the system's message for EFBIG with a full stop added, by the rule that
        // generalErrorText checks.
        QCOMPARE(QString::fromUtf8(fields[2]),
                 QString::fromLocal8Bit(std::strerror(EFBIG)) + QStringLiteral("."));
        // The earlier file keeps its content, and no other file is left in the folder after the
        // failed write.
        QCOMPARE(readFile(target), earlier);
        QCOMPARE(QDir(folder->path()).entryList(QDir::Files),
                 QStringList{QStringLiteral("kept.dsf")});
    }

    // GeneralErrorText adds a full stop only when the last character's code is above that of "."
    // (0x2E). ")" is 0x29, so "Error (5)" stays as it is; "/" is 0x2F, so "a/b/" gets one; a text
    // already ending in "." is left alone; letters, Cyrillic included, are above it.
    void generalErrorText_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter at the end") << "No space left on device"
                                           << "No space left on device.";
        QTest::newRow("full stop already") << "Disk full."
                                           << "Disk full.";
        QTest::newRow("bracket sorts before the stop") << "Error (5)"
                                                       << "Error (5)";
        QTest::newRow("slash sorts after it") << "a/b/"
                                              << "a/b/.";
        QTest::newRow("Cyrillic sorts after it") << "Ошибка"
                                                 << "Ошибка.";
    }

    void generalErrorText()
    {
        QFETCH(QString, failure);
        QFETCH(QString, shown);
        QCOMPARE(GeneralErrorText(failure), shown);
    }

    // Each row types a pulse text, then gives the Relax value expected after generating and the
    // text the field shows afterwards.
    void timingFieldsReadAsTheyStand_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("relax");
        QTest::addColumn<QString>("shownAfter");
        // An empty field is read as 40 when generating and is shown as 40 afterwards. Every other
        // text stays as typed, even when it is out of range or not a number.
        QTest::newRow("empty becomes 40") << "" << 2 << "40";
        QTest::newRow("above the range") << "500" << 9 << "500";
        QTest::newRow("below the range") << "5" << 1 << "5";
        QTest::newRow("lone minus") << "-" << 1 << "-";
        QTest::newRow("not a number") << "4o" << 1 << "4o";
        QTest::newRow("a plain value") << "35" << 2 << "35";
    }

    void timingFieldsReadAsTheyStand()
    {
        QFETCH(QString, typed);
        QFETCH(int, relax);
        QFETCH(QString, shownAfter);

        // A complete row is needed so that generation gets as far as the dialog and sets the
        // timing.
        EnterRow(1, QStringLiteral("Test"), QStringLiteral("1"));
        SetSpinText(ui().RxImp, typed);
        // Leaving the field keeps what was typed; the reading decides at generate time.
        QTest::keyClick(ui().RxImp, Qt::Key_Tab);
        QCOMPARE(ui().RxImp->Text(), typed);

        QTest::mouseClick(ui().SBGen, Qt::LeftButton);
        QCOMPARE(prompts->DialogRuns, 1);
        QCOMPARE(form->State().Relax, relax);
        const int pulse = ReadSpinEditText(shownAfter);
        // Wait is Relax + round((pulse + 40) / 23). For "35", pulse 35 gives round(75 / 23) = 3,
        // so Wait is 2 + 3 = 5.
        QCOMPARE(form->State().Wait, relax + qRound((pulse + 40) / 23.0));
        QCOMPARE(ui().RxImp->Text(), shownAfter);
    }

    void spinKeysReplaceTextWithNumber()
    {
        // The arrow keys first turn the text into a number in range and then step it: "500"
        // becomes 199, and "abc" becomes 21 after Up.
        SetSpinText(ui().RxWait, QStringLiteral("500"));
        QTest::keyClick(ui().RxWait, Qt::Key_Down);
        QCOMPARE(ui().RxWait->Text(), QStringLiteral("199"));
        SetSpinText(ui().RxWait, QStringLiteral("abc"));
        QTest::keyClick(ui().RxWait, Qt::Key_Up);
        QCOMPARE(ui().RxWait->Text(), QStringLiteral("21"));
    }

    void tabOrder()
    {
        // Sends Tab to the given widget and returns whichever widget has the focus afterwards.
        const auto tabFrom = [](QWidget *from) {
            QTest::keyClick(from, Qt::Key_Tab);
            return QApplication::focusWidget();
        };
        QWidget *start = QApplication::focusWidget();
        QCOMPARE(start, ui().RGPhazeItem0);
        // While the editors are hidden, the cycle runs through the four controls and the grid and
        // then wraps back to the first phase choice.
        const QList<QWidget *> beforeEditors{ui().TBDelta, ui().RxImp, ui().RxWait, ui().SGCmd,
                                             ui().RGPhazeItem0};
        QWidget *at = start;
        for (QWidget *expected : beforeEditors) {
            at = tabFrom(at);
            QCOMPARE(at, expected);
        }
        // Tabbing into the grid selected no row.
        QCOMPARE(form->CurRow(), 0); // the grid took the focus without a selection

        // The phase group's Tab stop is its checked item, so checking item 1 changes where Tab
        // lands in the group.
        ui().RGPhazeItem1->click();
        ClickCell(0, 3);
        // With a row selected, both editors join the cycle: name, then command, then the checked
        // phase item, and after the grid back to the name.
        const QList<QWidget *> withEditors{ui().ECmd,   ui().RGPhazeItem1, ui().TBDelta, ui().RxImp,
                                           ui().RxWait, ui().SGCmd,        ui().EName};
        at = ui().EName;
        for (QWidget *expected : withEditors) {
            at = tabFrom(at);
            QCOMPARE(at, expected);
        }
        // Tabbing into the name editor selects all of its text.
        QVERIFY(ui().EName->selectedText() == ui().EName->text());

        // Inside the group the arrows move the choice, and the Tab key follows it.
        ui().RGPhazeItem1->setFocus(Qt::TabFocusReason);
        // Up inside the group moves both the focus and the check to item 0, and Tab from the
        // command editor then goes to that newly checked item.
        QTest::keyClick(ui().RGPhazeItem1, Qt::Key_Up);
        QCOMPARE(QApplication::focusWidget(), ui().RGPhazeItem0);
        QCOMPARE(ui().RGPhaze->ItemIndex(), 0);
        ui().ECmd->setFocus(Qt::TabFocusReason);
        QCOMPARE(tabFrom(ui().ECmd), ui().RGPhazeItem0);
    }

    void saveDialogSettings()
    {
        // The dialog is the window's real one, and its settings are read without opening it.
        QFileDialog &dialog = form->SVDlg();
        QCOMPARE(dialog.acceptMode(), QFileDialog::AcceptSave);
        QCOMPARE(dialog.nameFilters(), QStringList{QStringLiteral("Detector Script File (*.dsf)")});
        QCOMPARE(dialog.defaultSuffix(), QStringLiteral("dsf"));
        // The option is off, so the dialog asks before overwriting an existing file.
        QVERIFY(!dialog.testOption(QFileDialog::DontConfirmOverwrite));
        QCOMPARE(dialog.parent(), form.get());
    }

    void saveDialogRefusesMissingFolder()
    {
        QFileDialog &dialog = form->SVDlg();
        dialog.setDirectory(folder->path());
        dialog.open();
        // The file name field is found by its object name inside Qt's own dialog, so the dialog
        // must be exposed before it is looked up.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *name = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        name->setText(QStringLiteral("missing/script"));
        QTest::keyClick(name, Qt::Key_Return);
        // The dialog refuses a path in a folder that does not exist. It keeps itself open and
        // shows its own note, whose text holds the full path with ".dsf" added.
        auto *note = dialog.findChild<QMessageBox *>(QStringLiteral("PathNotFound"));
        QVERIFY(note);
        QTRY_VERIFY(note->isVisible());
        QVERIFY(note->text().contains(PathIn(QStringLiteral("missing/script.dsf"))));
        QVERIFY(dialog.isVisible());
        note->accept();

        // A folder of the same name in the working folder must not cost the name its suffix.
        const QString working = QDir::currentPath();
        // mkdir fails while "work" does not exist yet, so mkpath creates both levels.
        QVERIFY(QDir(folder->path()).mkdir(QStringLiteral("work/chosen")) ||
                QDir(folder->path()).mkpath(QStringLiteral("work/chosen")));
        QVERIFY(QDir::setCurrent(PathIn(QStringLiteral("work"))));
        name->setText(QStringLiteral("chosen"));
        QTest::keyClick(name, Qt::Key_Return);
        // The working folder is restored right after the key press, before any check can fail and
        // leave the process in the temporary folder.
        QDir::setCurrent(working);
        QTRY_VERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // The name is resolved in the dialog's folder and gets its suffix, not taken as the
        // "chosen" folder in the working folder.
        QCOMPARE(dialog.selectedFiles(), QStringList{PathIn(QStringLiteral("chosen.dsf"))});
    }

    void nothingPersists()
    {
        // The real dialog, shown and used, and then the window closed and gone.
        QFileDialog &dialog = form->SVDlg();
        // Used for real, the dialog must leave no trace in the configuration folder once the
        // window is gone.
        dialog.open();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.setDirectory(folder->path());
        auto *name = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        name->setText(QStringLiteral("new"));
        QTest::keyClick(name, Qt::Key_Return);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.selectedFiles(), QStringList{PathIn(QStringLiteral("new.dsf"))});
        // Destroying the window happens before the folder is checked, so anything written at
        // destruction would show up.
        form.reset();

        const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
        // main points this variable at a folder of its own, so the folder must be empty for
        // nothing to have been saved.
        QVERIFY(!config.isEmpty());
        QCOMPARE(QDir(config).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
    }
};

int main(int argc, char *argv[])
{
    // A user folder for settings that this test alone looks at.
    QTemporaryDir config;
    // This is set before the QApplication exists, so any settings path worked out at startup
    // already points at the temporary folder. The folder is declared first in main, so it lives
    // until the tests have finished.
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    KeepToolkitSettingsAway(); // as the program does
    QApplication application(argc, argv);
    tst_Main test;
    // Records this file's source folder so the tests can find their data relative to it.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_Main.moc"
