// SPDX-License-Identifier: MIT
#pragma once

// The main window shown offscreen with a fresh folder for its files. Message boxes and the
// save dialog are answered by a recording stand-in, so no test ever blocks on a modal loop.

#include "CmdGrid.h"
#include "KVHeadLabel.h"
#include "Main.h"
#include "RadioGroup.h"
#include "RxSpinEdit.h"
#include "SpeedButton.h"

#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QRadioButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>

struct TShownMessage {
    TMessageKind Kind;
    QString Caption;
    QString Text;
};

struct TAskedQuestion {
    TMessageKind Kind;
    QString Caption;
    QString Text;
    QStringList Buttons;
};

// Answers the save dialog with a prepared name (or a cancel) and records every message box.
// Questions are answered from `Answers` in turn (once it is empty, with the default button, as
// Enter would: the save goes ahead after a warning, as it did before there was one), other
// file dialogs from `FileAnswers`, other dialogs by `OnDialog` (rejected when unset).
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

    int Ask(TMessageKind kind, const QString &caption, const QString &text,
            const QStringList &buttons, int escape) override
    {
        Questions.append({kind, caption, text, buttons});
        Q_UNUSED(escape);
        return Answers.isEmpty() ? 0 : Answers.takeFirst();
    }

    std::optional<QString> ExecuteFileDialog(QFileDialog &dialog) override
    {
        FileDialogs.append(dialog.objectName());
        return FileAnswers.isEmpty() ? std::nullopt : FileAnswers.takeFirst();
    }

    int ExecuteDialog(QDialog &dialog) override
    {
        Dialogs.append(dialog.objectName());
        return OnDialog ? OnDialog(dialog) : int(QDialog::Rejected);
    }

    QList<TShownMessage> Messages;
    QList<TAskedQuestion> Questions;
    QList<int> Answers;
    QStringList FileDialogs;
    QList<std::optional<QString>> FileAnswers;
    QStringList Dialogs;
    std::function<int(QDialog &)> OnDialog;
    int DialogRuns = 0;
    QStringList OfferedNames;
    std::optional<QString> Answer;
};

// The window's controls, found by the names the form gives them.
struct TWindowControls {
    explicit TWindowControls(const QWidget &form)
        : RGPhaze(find<TRadioGroup>(form, "RGPhaze")),
          RGPhazeItem0(find<QRadioButton>(form, "RGPhazeItem0")),
          RGPhazeItem1(find<QRadioButton>(form, "RGPhazeItem1")),
          TBDelta(find<QSlider>(form, "TBDelta")), LabDelta(find<QLabel>(form, "LabDelta")),
          RxImp(find<TRxSpinEdit>(form, "RxImp")), RxWait(find<TRxSpinEdit>(form, "RxWait")),
          SGCmd(find<TCmdGrid>(form, "SGCmd")), Panel2(find<QFrame>(form, "Panel2")),
          KVHeadLabel1(find<TKVHeadLabel>(form, "KVHeadLabel1")),
          SBGen(find<TSpeedButton>(form, "SBGen")), EName(find<QLineEdit>(form, "EName")),
          ECmd(find<QLineEdit>(form, "ECmd"))
    {
    }

    template <typename T> static T *find(const QWidget &form, const char *name)
    {
        T *control = form.findChild<T *>(QLatin1String(name));
        if (!control)
            qFatal("the window has no control %s", name);
        return control;
    }

    TRadioGroup *RGPhaze;
    QRadioButton *RGPhazeItem0;
    QRadioButton *RGPhazeItem1;
    QSlider *TBDelta;
    QLabel *LabDelta;
    TRxSpinEdit *RxImp;
    TRxSpinEdit *RxWait;
    TCmdGrid *SGCmd;
    QFrame *Panel2;
    TKVHeadLabel *KVHeadLabel1;
    TSpeedButton *SBGen;
    QLineEdit *EName;
    QLineEdit *ECmd;
};

// Base of the window test classes: call OpenWindow() from init() and CloseWindow() from
// cleanup().
class TWindowFixture
{
protected:
    std::unique_ptr<TForm1> form;
    TRecordingPrompts *prompts = nullptr;
    std::unique_ptr<QTemporaryDir> folder;

    std::unique_ptr<TWindowControls> controls;

    TWindowControls &ui() const { return *controls; }

    QString PathIn(const QString &name) const { return folder->filePath(name); }

    // `stateFolder`: where the window keeps its recovery copy; by default in the test's folder,
    // never the user's.
    void OpenWindow(const QString &stateFolder = {})
    {
        folder = std::make_unique<QTemporaryDir>();
        QVERIFY(folder->isValid());
        qputenv("XDG_STATE_HOME",
                QFile::encodeName(stateFolder.isEmpty() ? folder->filePath(QStringLiteral("state"))
                                                        : stateFolder));
        form = std::make_unique<TForm1>();
        controls = std::make_unique<TWindowControls>(*form);
        auto recorder = std::make_unique<TRecordingPrompts>();
        prompts = recorder.get();
        form->SetPrompts(std::move(recorder));
        form->show();
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
    }

    void CloseWindow()
    {
        controls.reset();
        form.reset();
        folder.reset();
    }

    void ClickCell(int col, int row)
    {
        TCmdGrid *grid = ui().SGCmd;
        const QRect cell = grid->visualRect(grid->model()->index(row, col));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    }

    // A row typed into the two editors as a user would, also where a filter drops characters.
    void TypeRow(int row, const QString &name, const QString &command)
    {
        ClickCell(0, row);
        ui().EName->insert(name);
        ClickCell(1, row);
        ui().ECmd->insert(command);
    }
};
