#pragma once

// The main window shown offscreen with a fresh folder for its files. Message boxes and the
// save dialog are answered by a recording stand-in, so no test ever blocks on a modal loop.

#include "Main.h"
#include "ui_Main.h"

#include <QFileDialog>
#include <QList>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

struct TShownMessage {
    TMessageKind Kind;
    QString Caption;
    QString Text;
};

// Answers the save dialog with a prepared name (or a cancel) and records every message box.
class TRecordingPrompts : public TFormPrompts
{
public:
    void ShowMessage(TMessageKind kind, const QString &caption, const QString &text) override
    {
        Messages.append({kind, caption, text});
    }

    std::optional<QString> ExecuteSaveDialog(QFileDialog &dialog) override
    {
        ++DialogRuns;
        OfferedNames.append(dialog.selectedFiles().value(0));
        return Answer;
    }

    QList<TShownMessage> Messages;
    int DialogRuns = 0;
    QStringList OfferedNames;
    std::optional<QString> Answer;
};

// Base of the window test classes: call OpenWindow() from init() and CloseWindow() from
// cleanup().
class TWindowFixture
{
protected:
    std::unique_ptr<TForm1> form;
    TRecordingPrompts *prompts = nullptr;
    std::unique_ptr<QTemporaryDir> folder;

    Ui::TForm1 &ui() { return form->Controls(); }

    void OpenWindow()
    {
        folder = std::make_unique<QTemporaryDir>();
        QVERIFY(folder->isValid());
        form = std::make_unique<TForm1>();
        auto recorder = std::make_unique<TRecordingPrompts>();
        prompts = recorder.get();
        form->SetPrompts(std::move(recorder));
        form->show();
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
    }

    void CloseWindow()
    {
        form.reset();
        folder.reset();
    }

    void ClickCell(int col, int row)
    {
        TCmdGrid *grid = ui().SGCmd;
        const QRect cell = grid->visualRect(grid->model()->index(row, col));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    }
};
