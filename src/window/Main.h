// SPDX-License-Identifier: MIT
#pragma once

#include "FormPrompts.h"
#include "ScriptState.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QWidget>

#include <memory>

class QFileDialog;
class QLineEdit;
class TSaveDialog;
struct TScriptEntries;

namespace Ui {
class TForm1;
}

// The one window of the program. Its controls are described in Main.ui and reached by their
// object names; the window owns the script state for the whole run.
class TForm1 : public QWidget
{
    Q_OBJECT
public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    // The seam for tests and benchmarks: what they drive and read besides the controls. The
    // window itself reaches everything below through its controls' signals.

    // Replaces how messages and the save dialog reach the user (the window owns the new one).
    void SetPrompts(std::unique_ptr<TFormPrompts> prompts);

    const TScriptState &State() const { return m_state; }
    // The grid row the two editors serve (1 to 10), 0 before the first selection.
    int CurRow() const { return m_curRow; }

    QFileDialog &SVDlg();

    void SGCmdSelectCell(int ACol, int ARow, bool &CanSelect);
    void SBGenClick();
    bool PrepareFile();
    void FileGen(const QString &fileName);

    // Shows a script in the controls, as if the user had entered it, and offers its full path
    // in the save dialog. A file that cannot be shown leaves the window as it was and says why
    // in an error box. Dropping a .dsf file onto the window does the same.
    bool LoadScriptFile(const QString &fileName);

private:
    void FormCreate();
    void FullCommand();
    // Each control's handler keeps its part of the script state in line with it.
    void RGPhazeClick();
    void TBDeltaChange();
    void ENameChange();
    void ECmdChange();

    void ShowEntries(const TScriptEntries &entries);
    void FilterEditorChange(QLineEdit *editor, int col, QByteArray (*filter)(QByteArrayView));
    void PlaceEditor(QLineEdit *editor, int col, int ACol, int ARow);

    std::unique_ptr<Ui::TForm1> m_ui;
    std::unique_ptr<TSaveDialog> m_saveDialog;
    std::unique_ptr<TFormPrompts> m_prompts;
    QString m_lastFileName;
    TScriptState m_state;
    int m_curRow = 0;
};
