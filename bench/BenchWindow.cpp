// SPDX-License-Identifier: MIT
#include "Cp1251.h"
#include "Main.h"
#include "PlainWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>

#include <benchmark/benchmark.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>

namespace {

constexpr int EditorTextLength = 1000;
constexpr int PasteLength = 1 << 20;

// A name as people type them: Cyrillic and Latin words, inner spaces, all of it kept by the
// name filter.
QString NameText(int length)
{
    const QString words = QStringLiteral("Образец сигнала Left/Right номер 12, ");
    QString text;
    text.reserve(length + words.size());
    while (text.size() < length)
        text += words;
    text.truncate(length);
    return text;
}

QString CommandText(int length)
{
    const QString symbols = QStringLiteral("0123456789ABCD*#, ");
    QString text;
    while (text.size() < length)
        text += symbols;
    text.truncate(length);
    return text;
}

QLineEdit *Editor(const TForm1 &form, const char *name)
{
    return form.findChild<QLineEdit *>(QLatin1String(name));
}

QString GridCell(const TForm1 &form, int col, int row)
{
    const auto *grid = form.findChild<QTableWidget *>(QStringLiteral("SGCmd"));
    const QTableWidgetItem *item = grid ? grid->item(row, col) : nullptr;
    return item ? item->text() : QString();
}

// The window as the user has it while typing: shown, row 1 selected, both editors over it.
std::unique_ptr<TForm1> WindowEditingRow1()
{
    auto form = std::make_unique<TForm1>();
    form->show();
    bool canSelect = true;
    form->SGCmdSelectCell(0, 1, canSelect);
    QApplication::processEvents();
    return form;
}

void Type(QLineEdit *editor, Qt::Key key, const QString &text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(editor, &press);
}

// A character typed at the end of 1,000 characters and taken back again, in both editors:
// four keystrokes, each through the editor's key handling, the change handler with its filter
// and the copy into the grid cell.
void BM_Keystroke(benchmark::State &state)
{
    const std::unique_ptr<TForm1> form = WindowEditingRow1();
    QLineEdit *name = Editor(*form, "EName");
    QLineEdit *command = Editor(*form, "ECmd");
    const QString nameText = NameText(EditorTextLength);
    const QString commandText = CommandText(EditorTextLength);
    name->setText(nameText);
    command->setText(commandText);
    name->end(false);
    command->end(false);
    // The keys must really reach the handler, or the loop would time nothing.
    Type(name, Qt::Key(0x0416), QStringLiteral("ж"));
    Type(command, Qt::Key_A, QStringLiteral("a")); // upper-cased by the command filter
    const bool typed = GridCell(*form, 0, 1) == nameText + QStringLiteral("ж") &&
                       GridCell(*form, 1, 1) == commandText + QStringLiteral("A");
    Type(name, Qt::Key_Backspace, QString());
    Type(command, Qt::Key_Backspace, QString());
    if (!typed || GridCell(*form, 0, 1) != nameText) {
        state.SkipWithError("typed keys did not reach the grid");
        return;
    }
    for (auto _ : state) {
        Type(name, Qt::Key(0x0416), QStringLiteral("ж"));
        Type(name, Qt::Key_Backspace, QString());
        Type(command, Qt::Key_5, QStringLiteral("5"));
        Type(command, Qt::Key_Backspace, QString());
    }
    if (name->text() != nameText || command->text() != commandText ||
        GridCell(*form, 0, 1) != nameText || GridCell(*form, 1, 1) != commandText)
        state.SkipWithError("the editors or the grid lost the typed text");
}
BENCHMARK(BM_Keystroke);

// The least a line edit does for a changed text: take it and lay it out, four times.
void BM_Keystroke_Floor(benchmark::State &state)
{
    QWidget window;
    window.resize(565, 328);
    QLineEdit name(&window);
    name.setGeometry(9, 106, 242, 17);
    QLineEdit command(&window);
    command.setGeometry(252, 106, 299, 17);
    window.show();
    QApplication::processEvents();
    const QString nameText = NameText(EditorTextLength);
    const QString commandText = CommandText(EditorTextLength);
    const QString nameTyped = nameText + QStringLiteral("ж");
    const QString commandTyped = commandText + QStringLiteral("5");
    name.setText(nameText);
    command.setText(commandText);
    for (auto _ : state) {
        name.setText(nameTyped);
        name.setText(nameText);
        command.setText(commandTyped);
        command.setText(commandText);
    }
}
BENCHMARK(BM_Keystroke_Floor);

// One paste (Ctrl+V) of `length` characters into the emptied name editor, change handler and
// grid included.
void PasteIntoName(benchmark::State &state, int length)
{
    const std::unique_ptr<TForm1> form = WindowEditingRow1();
    QLineEdit *name = Editor(*form, "EName");
    const QString pasted = NameText(length);
    QGuiApplication::clipboard()->setText(pasted);
    for (auto _ : state) {
        name->clear();
        QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
        QCoreApplication::sendEvent(name, &paste);
    }
    if (name->text() != pasted || GridCell(*form, 0, 1) != pasted) {
        // A line edit keeps 32767 characters unless told otherwise; the name editor has no
        // limit of its own, so anything short of the whole paste is a lost entry.
        const std::string message = "the paste did not arrive whole: the editor holds " +
                                    std::to_string(name->text().size()) + " of " +
                                    std::to_string(length) + " characters";
        state.SkipWithError(message.c_str());
    }
    state.SetBytesProcessed(state.iterations() * length);
}

void BM_Paste(benchmark::State &state)
{
    PasteIntoName(state, PasteLength);
}
BENCHMARK(BM_Paste)->Unit(benchmark::kMillisecond);

// How the paste grows with the text: 1 and 4 MiB, and the fitted order. Anything that grows
// with the square of the size shows as far more than four times the time.
void BM_PasteGrowth(benchmark::State &state)
{
    PasteIntoName(state, int(state.range(0)));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_PasteGrowth)
    ->Arg(PasteLength)
    ->Arg(4 * PasteLength)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

// The same paste into a plain line edit: what the toolkit's editor costs by itself, so the
// window's own share of BM_Paste can be told from it.
void BM_PastePlainLineEdit(benchmark::State &state)
{
    QWidget window;
    QLineEdit name(&window);
    name.setMaxLength(std::numeric_limits<int>::max());
    name.setGeometry(9, 106, 242, 17);
    window.show();
    QApplication::processEvents();
    const QString pasted = NameText(PasteLength);
    QGuiApplication::clipboard()->setText(pasted);
    for (auto _ : state) {
        name.clear();
        QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
        QCoreApplication::sendEvent(&name, &paste);
    }
    if (name.text() != pasted)
        state.SkipWithError("the paste did not arrive whole");
    state.SetBytesProcessed(state.iterations() * PasteLength);
}
BENCHMARK(BM_PastePlainLineEdit)->Unit(benchmark::kMillisecond);

// Looking at every byte of the pasted text once, as a filter at memory speed would.
void BM_Paste_Floor(benchmark::State &state)
{
    const QByteArray bytes = ToCp1251(NameText(PasteLength)); // as the filter sees them
    for (auto _ : state) {
        const void *found = std::memchr(bytes.constData(), '\t', size_t(bytes.size()));
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(state.iterations() * PasteLength);
}
BENCHMARK(BM_Paste_Floor)->Unit(benchmark::kMillisecond);

void RenderOnce(QWidget &window)
{
    QImage image(window.size(), QImage::Format_ARGB32_Premultiplied);
    window.render(&image);
    benchmark::DoNotOptimize(image.constBits());
}

// Start-up of the window: built from its description, FormCreate run, painted once.
void BM_WindowCreate(benchmark::State &state)
{
    {
        // Fonts, style and pictures load with the first window of a process, not with each.
        TForm1 warmUp;
        RenderOnce(warmUp);
    }
    for (auto _ : state) {
        TForm1 form;
        RenderOnce(form);
    }
}
BENCHMARK(BM_WindowCreate)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The save dialog alone, made as the window makes it: the part of BM_WindowCreate that a
// dialog built on first use would move out of start-up. Real time, because the dialog's file
// system thread and its settings written to disk make the process wait.
void BM_SaveDialogCreate(benchmark::State &state)
{
    QWidget window;
    for (auto _ : state) {
        QFileDialog dialog(&window);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilter(QStringLiteral("Detector Script File (*.dsf)"));
        dialog.setDefaultSuffix(QStringLiteral("dsf"));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
    }
}
BENCHMARK(BM_SaveDialogCreate)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_WindowCreate_Floor(benchmark::State &state)
{
    {
        QWidget warmUp;
        BuildPlainWindow(warmUp);
        RenderOnce(warmUp);
    }
    for (auto _ : state) {
        QWidget window;
        BuildPlainWindow(window);
        RenderOnce(window);
    }
}
BENCHMARK(BM_WindowCreate_Floor)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
