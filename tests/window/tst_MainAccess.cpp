// SPDX-License-Identifier: MIT
// The window for every user: the generate button over its gradient in every state, the
// keyboard shortcut, the names that screen readers read, the toolkit's Russian texts, a name
// the system cannot take and a dark palette. Set up as the program sets itself up: the classic
// style and the toolkit's translation.

#include "FileFixtures.h"
#include "GenerateBackdrop.h"
#include "Messages.h"
#include "SaveDialog.h"
#include "ScriptFormat.h"
#include "ToolkitSettings.h"
#include "ToolkitTranslation.h"
#include "WindowFixture.h"
#include "WindowMessages.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDialogButtonBox>
#include <QMenu>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// Queries the widget's accessibility interface and reads its Name text. When there is no interface
// it returns a visible marker instead of an empty string, so a failed QCOMPARE shows that the
// interface was missing, not that the name was blank.
QString AccessibleName(QWidget *widget)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(QAccessible::Name) : QStringLiteral("<no interface>");
}

// Russian as a person reads it: Cyrillic letters and no Latin ones.
bool IsRussian(const QString &text)
{
    // Cyrillic only needs to occur once. Any Latin letter rejects the text at once: "Сохранить"
    // gives true, "OK Отмена" gives false at the O, and "123" gives false because nothing Cyrillic
    // appears. Digits, spaces and punctuation are neutral.
    bool cyrillic = false;
    for (const QChar c : text) {
        if (c.isLetter() && c.script() == QChar::Script_Latin)
            return false;
        cyrillic = cyrillic || c.script() == QChar::Script_Cyrillic;
    }
    return cyrillic;
}

// A menu's or a button's text as shown: without the accelerator marks and the shortcut.
QString ShownText(QString text)
{
    // Keeps what comes before the first tab, which drops a shortcut column, and then drops every
    // ampersand. For example, "&Копировать\tCtrl+C" becomes "&Копировать" and then "Копировать".
    text = text.section(u'\t', 0, 0);
    return text.remove(u'&');
}

// Runs the real save dialog without a modal loop of its own: shows it in the test's folder,
// types a name into it and presses Enter, as a user would.
class TTypingPrompts : public TRecordingPrompts
{
public:
    // Counts the run first, so DialogRuns stays comparable with the recording prompts. It opens
    // the dialog non-modally and waits until it is exposed. If the dialog never appears, or it has
    // no line edit named fileNameEdit, it returns nullopt as a cancelled dialog would.
    std::optional<QString> ExecuteSaveDialog(QFileDialog &dialog) override
    {
        ++DialogRuns;
        dialog.setDirectory(Folder);
        dialog.open();
        if (!QTest::qWaitForWindowExposed(&dialog))
            return std::nullopt;
        auto *name = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (!name)
            return std::nullopt;
        name->setText(TypedName);
        QTest::keyClick(name, Qt::Key_Return);
        // An accepted name hides the dialog. If it is still visible, the dialog refused the name:
        // that is recorded and the dialog is closed, so no open dialog leaks into the next test.
        if (dialog.isVisible()) {
            StayedOpen = true;
            dialog.reject();
            return std::nullopt;
        }
        // value(0) gives an empty QString when nothing is selected, rather than indexing an empty
        // list.
        return dialog.selectedFiles().value(0);
    }

    // Folder the dialog is pointed at; the test fills it before the click.
    QString Folder;
    QString TypedName;
    // Set only when Enter left the dialog open; nameTheSystemCannotTake requires it to stay false.
    bool StayedOpen = false;
};

// Window and Button share one colour, and Base is that colour darkened by the factor 120. Light
// and Midlight come from light, Mid and Dark from dark, and Shadow is black. Every other role
// keeps a default-constructed QPalette's value.
QPalette MakePalette(const QColor &window, const QColor &text, const QColor &buttonText,
                     const QColor &light, const QColor &dark)
{
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::Base, window.darker(120));
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::ButtonText, buttonText);
    palette.setColor(QPalette::Light, light);
    palette.setColor(QPalette::Midlight, light);
    palette.setColor(QPalette::Mid, dark);
    palette.setColor(QPalette::Dark, dark);
    palette.setColor(QPalette::Shadow, Qt::black);
    return palette;
}

} // namespace

// Each test reads form, ui(), folder and prompts from the privately inherited window fixture.
// m_translated is decided once in main and only gates toolkitSpeaksRussian.
class tst_MainAccess : public QObject, private TWindowFixture
{
    Q_OBJECT

public:
    explicit tst_MainAccess(bool translated) : m_translated(translated) {}

private:
    bool m_translated;

    // Every pixel comparison in this class grabs the same panel, so two grabs line up pixel for
    // pixel.
    QImage PanelGrab() { return ui().Panel2->grab().toImage(); }

    // Hover state reaches the button through events, so this waits with QTRY until underMouse
    // clears instead of trusting the move to take effect at once.
    void MovePointerAway()
    {
        QTest::mouseMove(form.get(), QPoint(5, 5));
        QTRY_VERIFY(!ui().SBGen->underMouse());
    }

    // Two cells in row 1 give generation something to write. Without them a click reports
    // Msg::NoSamples(), as the empty-grid row of ctrlSGenerates expects.
    void FillRow1()
    {
        ui().SGCmd->SetCell(0, 1, QStringLiteral("Test"));
        ui().SGCmd->SetCell(1, 1, QStringLiteral("12*"));
    }

private Q_SLOTS:
    // Every test function starts from a freshly opened window, so no state carries over between
    // rows.
    void init() { OpenWindow(); }

    void cleanup()
    {
        // A pointer left over the button of a closed window would still be over the next one.
        QTest::mouseMove(form.get(), QPoint(5, 5));
        CloseWindow();
    }

    void generateButtonKeepsTheGradient_data()
    {
        QTest::addColumn<bool>("press");
        QTest::newRow("pointer over it: raised frame") << false;
        QTest::newRow("pressed: sunken frame") << true;
    }

    // Compares the panel at rest with the panel while hovered, or also pressed, around the button.
    // Geometry from the button's parent is used directly as coordinates in the Panel2 grab.
    void generateButtonKeepsTheGradient()
    {
        QFETCH(bool, press);
        TSpeedButton *button = ui().SBGen;
        MovePointerAway();
        const QImage idle = PanelGrab();

        const QPoint centre = button->rect().center();
        QTest::mouseMove(button, centre);
        QTRY_VERIFY(button->underMouse());
        if (press) {
            QTest::mousePress(button, Qt::LeftButton, {}, centre);
            QVERIFY(button->isDown());
        }
        const QImage shown = PanelGrab();

        // Inside the frame, beside the glyph and the caption (also where a press moves them),
        // every pixel is the gradient's as it is at rest.
        const QRect content = (button->GlyphRect() | button->CaptionRect())
                                  .adjusted(-1, 0, 2, 1)
                                  .translated(button->pos());
        // Shrinks the geometry by one pixel on each side, so the frame, which is meant to change,
        // is excluded here and checked separately below.
        const QRect inside = button->geometry().adjusted(1, 1, -1, -1);
        int compared = 0;
        int changed = 0;
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            for (int x = inside.left(); x <= inside.right(); ++x) {
                if (content.contains(x, y))
                    continue;
                ++compared;
                if (shown.pixel(x, y) != idle.pixel(x, y))
                    ++changed;
            }
        }
        // Guards against a vacuous pass. With the button 30 pixels high, more than 3000 gradient
        // pixels must have been compared, about 100 per row.
        QVERIFY(compared > 100 * inside.height());
        QCOMPARE(changed, 0);

        // The one-pixel frame: light above and left, dark below and right when raised; the
        // other way round when sunken.
        const QRect frame = button->geometry();
        // The frame colours are the button palette's own Light and Dark. One pixel at the midpoint
        // of each edge is compared exactly.
        const QRgb light = button->palette().color(QPalette::Light).rgb();
        const QRgb dark = button->palette().color(QPalette::Dark).rgb();
        const int midX = frame.center().x();
        const int midY = frame.center().y();
        QCOMPARE(shown.pixel(midX, frame.top()), press ? dark : light);
        QCOMPARE(shown.pixel(frame.left(), midY), press ? dark : light);
        QCOMPARE(shown.pixel(midX, frame.bottom()), press ? light : dark);
        QCOMPARE(shown.pixel(frame.right(), midY), press ? light : dark);

        // Without the release the button would stay down, and the last grab could not equal the
        // idle one.
        if (press)
            QTest::mouseRelease(button, Qt::LeftButton, {}, centre);
        MovePointerAway();
        // Hover and press must leave no trace once the pointer has gone.
        QCOMPARE(PanelGrab(), idle);
    }

    void ctrlSGenerates_data()
    {
        // Object names looked up with findChild. The last row leaves the grid empty, so the click
        // reports an error rather than writing.
        QTest::addColumn<QString>("focus"); // the control that has the focus
        QTest::addColumn<bool>("filled");
        QTest::newRow("spin edit being typed in") << "RxImp" << true;
        QTest::newRow("name editor") << "EName" << true;
        QTest::newRow("command editor") << "ECmd" << true;
        QTest::newRow("grid") << "SGCmd" << true;
        QTest::newRow("track bar") << "TBDelta" << true;
        QTest::newRow("radio button") << "RGPhazeItem1" << true;
        QTest::newRow("empty grid: the click's error") << "RxWait" << false;
    }

    void ctrlSGenerates()
    {
        QFETCH(QString, focus);
        QFETCH(bool, filled);
        if (filled)
            FillRow1();
        // Clicks a cell so the editor controls are visible before one of them is focused.
        ClickCell(0, 2); // shows the editors
        QWidget *control = form->findChild<QWidget *>(focus);
        QVERIFY(control);
        control->setFocus(Qt::OtherFocusReason);
        // Typed, not yet confirmed: the command reads it as it stands, and it stays.
        auto *spin = qobject_cast<TRxSpinEdit *>(control);
        if (spin) {
            spin->selectAll();
            QTest::keyClicks(spin, QStringLiteral("57"));
        }
        QCOMPARE(QApplication::focusWidget(), control);

        // Answer is the path the recording prompts hand back when generation asks for a save
        // dialog; the key and the click each get their own file.
        const QString byKey = folder->filePath(QStringLiteral("key.dsf"));
        prompts->Answer = byKey;
        QTest::keyClick(control, Qt::Key_S, Qt::ControlModifier);
        // Ctrl+S must neither move the focus nor reset the spin edit's unconfirmed text.
        QCOMPARE(QApplication::focusWidget(), control);
        if (spin)
            QCOMPARE(spin->Text(), QStringLiteral("57"));
        const QList<TShownMessage> byKeyMessages = prompts->Messages;
        const int byKeyDialogs = prompts->DialogRuns;

        // A click on the button does the same, message for message and byte for byte.
        prompts->Messages.clear();
        prompts->DialogRuns = 0;
        const QString byClick = folder->filePath(QStringLiteral("click.dsf"));
        prompts->Answer = byClick;
        QTest::mouseClick(ui().SBGen, Qt::LeftButton);
        QCOMPARE(byKeyDialogs, prompts->DialogRuns);
        QCOMPARE(byKeyMessages.size(), 1);
        QCOMPARE(prompts->Messages.size(), 1);
        QCOMPARE(byKeyMessages[0].Text, prompts->Messages[0].Text);
        QCOMPARE(byKeyMessages[0].Caption, prompts->Messages[0].Caption);
        // With data, exactly one save dialog runs and the two files match each other and
        // ScriptFileBytes of the current state. So the spin text typed but not confirmed was used
        // both times. Without data, no dialog runs and the message is Msg::NoSamples().
        if (filled) {
            QCOMPARE(byKeyDialogs, 1);
            QCOMPARE(byKeyMessages[0].Text, Msg::Written());
            QCOMPARE(readFile(byKey), readFile(byClick));
            QCOMPARE(readFile(byKey), ScriptFileBytes(form->State()));
            if (spin == ui().RxImp)
                QCOMPARE(form->State().Relax, 2); // 57 ms
        } else {
            QCOMPARE(byKeyDialogs, 0);
            QCOMPARE(byKeyMessages[0].Text, Msg::NoSamples());
        }
    }

    void nameTheSystemCannotTake_data()
    {
        QTest::addColumn<QString>("typed");
        // An empty name here means a write error is expected and the folder must stay empty.
        QTest::addColumn<QString>("written"); // the file written, or empty when none may be
        QTest::newRow("300 characters") << QString(300, u'a') << QString();
        // Each ж takes two bytes in UTF-8, so 200 characters make 400 bytes. This row tests a byte
        // length that is too long, where the 300-character row tests a character count that is too
        // long.
        QTest::newRow("200 Cyrillic characters, 400 bytes") << QString(200, u'ж') << QString();
        QTest::newRow("a plain name is written") << "plain"
                                                 << "plain.dsf";
    }

    void nameTheSystemCannotTake()
    {
        QFETCH(QString, typed);
        QFETCH(QString, written);
        FillRow1();
        // The form takes ownership of the typing prompts. A raw pointer is kept before the move,
        // and the fixture's prompts pointer is rebound so Messages is read from the object
        // actually in use.
        auto typing = std::make_unique<TTypingPrompts>();
        typing->Folder = folder->path();
        typing->TypedName = typed;
        TTypingPrompts *dialogUser = typing.get();
        form->SetPrompts(std::move(typing));
        prompts = dialogUser;

        QTest::mouseClick(ui().SBGen, Qt::LeftButton);
        // The dialog must accept the name and close; the failure is expected from creating the
        // file afterwards.
        QVERIFY(!dialogUser->StayedOpen);
        QCOMPARE(prompts->Messages.size(), 1);
        const TShownMessage &shown = prompts->Messages.first();
        if (written.isEmpty()) {
            QCOMPARE(shown.Kind, TMessageKind::Error);
            QCOMPARE(shown.Caption, QStringLiteral("Error"));
            // The path in the message has .dsf appended to what was typed, and no file, not even
            // an empty one, may be left behind.
            QCOMPARE(shown.Text, Msg::NotCreated(folder->filePath(typed + QStringLiteral(".dsf"))));
            QVERIFY(QDir(folder->path()).isEmpty());
        } else {
            QCOMPARE(shown.Text, Msg::Written());
            QCOMPARE(QDir(folder->path()).entryList(QDir::Files), QStringList{written});
        }
    }

    // The track bar's name carries its current value, 30 Hz in a new window. The two fields take
    // their names from their labels, and the grid from the cell it starts from.
    void accessibleNames_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("name");
        QTest::newRow("in-phase button") << "RGPhazeItem0"
                                         << "Синфазный (слышен в моно)";
        QTest::newRow("anti-phase button") << "RGPhazeItem1"
                                           << "Противофазный";
        QTest::newRow("track bar") << "TBDelta"
                                   << "Разброс частот, 30 Hz";
        QTest::newRow("pulse field, by its label") << "RxImp"
                                                   << "Длина импульса (мс)";
        QTest::newRow("pause field, by its label") << "RxWait"
                                                   << "Интервал/тишина (мс)";
        QTest::newRow("grid, by the cell it starts from") << "SGCmd"
                                                          << "Название образца, строка 1";
        QTest::newRow("generate button") << "SBGen"
                                         << "Сгенерировать файл DSF";
    }

    void accessibleNames()
    {
        QFETCH(QString, control);
        QFETCH(QString, name);
        QWidget *widget = form->findChild<QWidget *>(control);
        QVERIFY(widget);
        QCOMPARE(AccessibleName(widget), name);
    }

    // Clicking cell (1, 3) makes row 3 current. The name editor then names the sample of that row,
    // while the command editor and the grid both name the command sequence of row 3.
    void accessibleNamesFollowTheControls()
    {
        ClickCell(1, 3);
        QCOMPARE(AccessibleName(ui().EName), QStringLiteral("Название образца, строка 3"));
        QCOMPARE(AccessibleName(ui().ECmd), QStringLiteral("Последовательность команд, строка 3"));
        QCOMPARE(AccessibleName(ui().SGCmd), QStringLiteral("Последовательность команд, строка 3"));

        // Down in the grid moves to row 4, and all three names must follow without a click.
        ui().SGCmd->setFocus(Qt::TabFocusReason);
        QTest::keyClick(ui().SGCmd, Qt::Key_Down);
        QCOMPARE(form->CurRow(), 4);
        QCOMPARE(AccessibleName(ui().EName), QStringLiteral("Название образца, строка 4"));
        QCOMPARE(AccessibleName(ui().ECmd), QStringLiteral("Последовательность команд, строка 4"));
        QCOMPARE(AccessibleName(ui().SGCmd), QStringLiteral("Последовательность команд, строка 4"));

        // End moves the track bar to 50 Hz, and one Left step brings it to 45 Hz. The name must be
        // rebuilt on each change, not only when the window opens.
        ui().TBDelta->setFocus(Qt::TabFocusReason);
        QTest::keyClick(ui().TBDelta, Qt::Key_End);
        QCOMPARE(AccessibleName(ui().TBDelta), QStringLiteral("Разброс частот, 50 Hz"));
        QTest::keyClick(ui().TBDelta, Qt::Key_Left);
        QCOMPARE(AccessibleName(ui().TBDelta), QStringLiteral("Разброс частот, 45 Hz"));
    }

    // Skips rather than fails when main could not install the toolkit translation.
    void toolkitSpeaksRussian()
    {
        if (!m_translated)
            QSKIP("The toolkit's Russian translation is not installed (Debian: "
                  "qt6-translations-l10n)");
        // Opened non-modally so the test can inspect the dialog and then reject it; the title and
        // exactly two buttons must read as Russian.
        QFileDialog &dialog = form->SVDlg();
        dialog.open();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY2(IsRussian(dialog.windowTitle()), qPrintable(dialog.windowTitle()));
        auto *buttons = dialog.findChild<QDialogButtonBox *>();
        QVERIFY(buttons);
        QCOMPARE(buttons->buttons().size(), 2);
        for (QAbstractButton *button : buttons->buttons())
            QVERIFY2(IsRussian(ShownText(button->text())), qPrintable(button->text()));
        dialog.reject();

        // The note for a folder that does not exist, below the path it names.
        const QString note = TSaveDialog::PathNotFoundText(QStringLiteral("/nowhere/x.dsf"));
        QVERIFY(note.startsWith(QStringLiteral("/nowhere/x.dsf\n")));
        QVERIFY2(IsRussian(note.section(u'\n', 1)), qPrintable(note));

        ClickCell(0, 1);
        // The caller owns the menu createStandardContextMenu returns; unique_ptr deletes it when
        // the test ends. Separators carry no text and are skipped.
        const std::unique_ptr<QMenu> menu(ui().EName->createStandardContextMenu());
        int actions = 0;
        for (const QAction *action : menu->actions()) {
            if (action->isSeparator())
                continue;
            ++actions;
            QVERIFY2(IsRussian(ShownText(action->text())), qPrintable(action->text()));
        }
        // Requires at least five named actions, so a nearly empty menu cannot pass the Russian
        // check by having few items.
        QVERIFY(actions >= 5);
    }

    void messageBoxesKeepTheirOkButton_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QMessageBox::Icon>("icon");
        // The kind is carried as an int and cast back to TMessageKind in the test.
        QTest::newRow("error") << int(TMessageKind::Error) << "Error" << QMessageBox::Critical;
        QTest::newRow("information")
            << int(TMessageKind::Information) << "Information" << QMessageBox::Information;
    }

    // ShowMessage blocks in a modal box. The timer fires every 10 ms from inside that box's event
    // loop, records what is shown and accepts the box; without the accept the call would never
    // return.
    void messageBoxesKeepTheirOkButton()
    {
        QFETCH(int, kind);
        QFETCH(QString, caption);
        QFETCH(QMessageBox::Icon, icon);
        TWidgetPrompts boxes(form.get());
        QStringList buttonTexts;
        QString title;
        QString text;
        QMessageBox::Icon shownIcon = QMessageBox::NoIcon;
        QTimer watcher;
        watcher.setInterval(10);
        connect(&watcher, &QTimer::timeout, this, [&] {
            // Finds the box as a child of the form, so the box must be parented to the window that
            // TWidgetPrompts was given.
            auto *box = form->findChild<QMessageBox *>();
            if (!box || !box->isVisible())
                return;
            for (QAbstractButton *button : box->buttons())
                buttonTexts.append(button->text());
            title = box->windowTitle();
            text = box->text();
            shownIcon = box->icon();
            box->accept();
        });
        watcher.start();
        boxes.ShowMessage(TMessageKind(kind), caption, Msg::Written());
        watcher.stop();
        // Exactly one button, and its text must be "OK" whether or not main installed the toolkit
        // translation.
        QCOMPARE(buttonTexts, QStringList{QStringLiteral("OK")});
        QCOMPARE(title, caption);
        QCOMPARE(text, Msg::Written());
        QCOMPARE(shownIcon, icon);
    }

    void contrastRatio_data()
    {
        QTest::addColumn<QColor>("a");
        QTest::addColumn<QColor>("b");
        QTest::addColumn<double>("ratio");
        QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
        QTest::newRow("alike") << QColor(0x33, 0x66, 0x99) << QColor(0x33, 0x66, 0x99) << 1.0;
        QTest::newRow("#767676 on white, just enough")
            << QColor(0x76, 0x76, 0x76) << QColor(Qt::white) << 4.54;
        // White comes first in this row while the others put the darker colour first, so the
        // argument order must not change the result.
        QTest::newRow("#777777 on white, just too little")
            << QColor(Qt::white) << QColor(0x77, 0x77, 0x77) << 4.48;
        QTest::newRow("pure red on black") << QColor(Qt::red) << QColor(Qt::black) << 5.25;
    }

    void contrastRatio()
    {
        QFETCH(QColor, a);
        QFETCH(QColor, b);
        QFETCH(double, ratio);
        // A tolerance of 0.005 lets rows be written to two decimals. The failure message prints
        // the computed ratio.
        QVERIFY2(qAbs(ContrastRatio(a, b) - ratio) < 0.005,
                 qPrintable(QString::number(ContrastRatio(a, b))));
    }

    void darkPaletteCaptionContrast_data()
    {
        QTest::addColumn<QPalette>("palette");
        // True means the label's gradient takes the palette's Light and Dark unchanged. False
        // means they are too weak for the caption, so the label must pick other shades to reach
        // the minimum contrast.
        QTest::addColumn<bool>("shadesAsGiven"); // enough contrast without moving a colour

        const QColor white(Qt::white);
        QTest::newRow("grey with white text")
            << MakePalette(QColor(53, 53, 53), white, white, QColor(53, 53, 53).lighter(150),
                           QColor(53, 53, 53).darker(200))
            << true;
        QTest::newRow("blue-grey desktop theme")
            << MakePalette(QColor(0x2a, 0x2e, 0x32), QColor(0xfc, 0xfc, 0xfc),
                           QColor(0xfc, 0xfc, 0xfc), QColor(0x40, 0x46, 0x4c),
                           QColor(0x14, 0x16, 0x18))
            << true;
        QTest::newRow("light shades too light for the caption")
            << MakePalette(QColor(40, 40, 40), white, QColor(0xdc, 0xdc, 0xdc),
                           QColor(0xf0, 0xf0, 0xf0), QColor(0xa0, 0xa0, 0xa0))
            << false;
        QTest::newRow("grey caption even on black")
            << MakePalette(QColor(20, 20, 20), white, QColor(0x50, 0x50, 0x50), QColor(Qt::black),
                           QColor(Qt::black))
            << false;
        QTest::newRow("dark caption in a dark theme")
            << MakePalette(QColor(16, 16, 16), white, QColor(0x20, 0x20, 0x20),
                           QColor(0x30, 0x30, 0x30), QColor(0x10, 0x10, 0x10))
            << false;
    }

    void darkPaletteCaptionContrast()
    {
        QFETCH(QPalette, palette);
        QFETCH(bool, shadesAsGiven);
        // The light baseline is grabbed with the pointer away, so hover cannot differ from the
        // final grab.
        MovePointerAway();
        const QPalette light = QApplication::palette();
        QVERIFY(!IsDarkPalette(light));
        const QImage lightPanel = PanelGrab();

        QVERIFY(IsDarkPalette(palette));
        // The application passes a new palette on from its event loop.
        QApplication::setPalette(palette);
        // The guard restores the light palette even when a check fails half way, so later tests
        // never run dark.
        const auto restore = qScopeGuard([&] { QApplication::setPalette(light); });
        // Waits for the label's own palette to turn dark, since it only arrives once events run.
        QTRY_VERIFY(IsDarkPalette(ui().KVHeadLabel1->palette()));
        TKVHeadLabel *label = ui().KVHeadLabel1;
        if (shadesAsGiven) {
            QCOMPARE(label->Gradient()->EndColor(), FromQColor(palette.color(QPalette::Light)));
            QCOMPARE(label->Gradient()->StartColor(), FromQColor(palette.color(QPalette::Dark)));
        }

        // Caption pixels: where the button's caption changes the label's picture.
        const QImage composite = PanelGrab();
        // The label alone shows what lies behind the button. offset turns button coordinates into
        // label coordinates, which assumes both widgets share a parent.
        const QImage backdrop = label->grab().toImage();
        const QRect caption = ui().SBGen->CaptionRect();
        const QPoint offset = ui().SBGen->pos() - label->pos();
        int pixels = 0;
        // Starts at 21, the highest ratio in contrastRatio's rows (black on white), so any real
        // caption pixel lowers it.
        double weakest = 21;
        for (int y = 0; y < ui().SBGen->height(); ++y) {
            for (int x = caption.left(); x <= caption.right(); ++x) {
                const QColor behind = backdrop.pixelColor(x + offset.x(), y + offset.y());
                const QColor shown = composite.pixelColor(ui().SBGen->pos() + QPoint(x, y));
                // Pixels the caption did not change are pure backdrop and say nothing about
                // contrast.
                if (shown == behind)
                    continue;
                ++pixels;
                weakest = qMin(weakest, ContrastRatio(shown, behind));
            }
        }
        // More than 200 changed pixels proves a caption was actually drawn. Otherwise weakest
        // would stay at 21 and pass without testing anything.
        QVERIFY2(pixels > 200, qPrintable(QString::number(pixels)));
        QVERIFY2(weakest >= MinCaptionContrast, qPrintable(QString::number(weakest)));

        // Back to the light palette, back to the very same pixels.
        QApplication::setPalette(light);
        QTRY_VERIFY(!IsDarkPalette(ui().KVHeadLabel1->palette()));
        // Back in the light palette the gradient returns to its fixed white and grey, and the
        // panel must match the first grab exactly.
        QCOMPARE(label->Gradient()->EndColor(), clWhite);
        QCOMPARE(label->Gradient()->StartColor(), clGray);
        QCOMPARE(PanelGrab(), lightPanel);
    }
};

int main(int argc, char *argv[])
{
    KeepToolkitSettingsAway();
    QApplication application(argc, argv);
    // The frame and gradient pixel checks depend on the drawing style, so the same Windows style
    // is set for every run.
    QApplication::setStyle(QStringLiteral("Windows"));
    // Whether the toolkit's translation could be installed decides, through the constructor,
    // whether toolkitSpeaksRussian runs or is skipped.
    const bool translated = InstallToolkitTranslation();
    tst_MainAccess test(translated);
    // Records the source folder so QFINDTESTDATA can locate files relative to this test's source.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_MainAccess.moc"
