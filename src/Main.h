#pragma once

#include "ToneKeys.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QFileDialog;
class QLineEdit;
class TSaveDialog;

namespace Ui {
class TForm1;
}

// "Генератор образцов для Cantoria": the application title, caption of the general error report.
QString ApplicationTitle();

// The text the general error report shows for a failure: a full stop is appended when the
// last character sorts after it.
QString GeneralErrorText(const QString &failure);

enum class TMessageKind {
    Error,       // error icon, caption "Error"
    Information, // information icon, caption "Information"
};

// Everything modal that the window shows goes through here, so that tests can answer in place
// of the user.
class TFormPrompts
{
public:
    virtual ~TFormPrompts() = default;

    // A message box with exactly one OK button; returns when it is closed.
    virtual void ShowMessage(TMessageKind kind, const QString &caption, const QString &text) = 0;

    // Runs the save dialog; the confirmed file name, or nothing when the user cancelled.
    virtual std::optional<QString> ExecuteSaveDialog(QFileDialog &dialog) = 0;
};

// QMessageBox and the dialog's own modal loop.
class TWidgetPrompts : public TFormPrompts
{
public:
    explicit TWidgetPrompts(QWidget *parent) : m_parent(parent) {}

    void ShowMessage(TMessageKind kind, const QString &caption, const QString &text) override;
    std::optional<QString> ExecuteSaveDialog(QFileDialog &dialog) override;

private:
    QWidget *m_parent;
};

// Qt's own file dialog keeps its history in a settings file of the user. Sends all user
// settings of this process to a folder that is removed when the process ends, so a run leaves
// nothing behind and learns nothing from an earlier one.
void KeepToolkitSettingsInProcess();

// The one window of the program.
class TForm1 : public QWidget
{
    Q_OBJECT
public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    // Replaces how messages and the save dialog reach the user (the window owns the new one).
    void SetPrompts(std::unique_ptr<TFormPrompts> prompts);

    // The script state, owned by the window for the whole run.
    const TScriptState &State() const { return m_state; }
    std::int32_t CurRow() const { return m_state.CurRow; }

    // Controls, for the code that drives the window from outside (tests).
    Ui::TForm1 &Controls() const { return *ui; }
    QFileDialog &SVDlg();

    void FormCreate();
    void FullCommand();
    void TBDeltaChange();
    void SGCmdSelectCell(int ACol, int ARow, bool &CanSelect);
    void ENameChange();
    void ECmdChange();
    void SBGenClick();
    bool PrepareFile();
    void FileGen(const QString &fileName);

private:
    void FilterEditorChange(QLineEdit *editor, int col, QByteArray (*filter)(QByteArrayView));
    void PlaceEditor(QLineEdit *editor, int col, int ACol, int ARow);

    std::unique_ptr<Ui::TForm1> ui;
    std::unique_ptr<TSaveDialog> m_saveDialog;
    std::unique_ptr<TFormPrompts> m_prompts;
    QString m_lastFileName;
    TScriptState m_state;
};
