// SPDX-License-Identifier: MIT
#pragma once

#include "FormActions.h"
#include "FormPrompts.h"
#include "Preparation.h"
#include "ScanEntry.h"
#include "ScriptState.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDeadlineTimer>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QFileDialog;
class QTimer;
class QLineEdit;
class TSamplePlayer;
class TRecoveryKeeper;
class TSaveDialog;
struct TRecoveredEntries;
struct TScriptEntries;
struct TWriteResult;
struct TTestSignalSettings;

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
    // The row whose sample is playing, shown highlighted until it ends or Esc stops it; 0: none.
    int PlayingRow() const { return m_playingRow; }

    QFileDialog &SVDlg();

    void SGCmdSelectCell(int ACol, int ARow, bool &CanSelect);
    void SBGenClick();
    bool PrepareFile();
    // Writes the script and says how that went; true when it was written.
    bool FileGen(const QString &fileName);

    // Shows a script in the controls, as if the user had entered it, and offers its full path
    // in the save dialog. A file that cannot be shown leaves the window as it was and says why
    // in an error box. Dropping a .dsf file onto the window does the same.
    bool LoadScriptFile(const QString &fileName);

    // Offers back the rows a window that no longer runs left unsaved (its recovery copy), if
    // there are any: restored into the controls, deleted, or kept for the next start.
    void OfferRecovery();

protected:
    // After changes that were never written, asks whether to save them first.
    void closeEvent(QCloseEvent *event) override;

private:
    void FormCreate();
    void SetToolTips();
    void FullCommand();
    // Each control's handler keeps its part of the script state in line with it.
    void RGPhazeClick();
    void TBDeltaChange();
    void ENameChange();
    void ECmdChange();

    bool Generate();
    TGridRows GridRows() const;
    bool FindingsAccepted(const TGridRows &rows);
    QStringList EntriesShown() const;
    void MarkEntriesSaved();
    bool ChangesSettled();
    bool ReportWrite(const TWriteResult &result, const QString &fileName);
    QList<TActionRow> ActionTable();
    void SetupActions();
    void PrepareActions(QWidget *owner, QPoint pos);
    void OpenClick();
    void PlayClick();
    void SaveSignalClick();
    void CheckRecording(const QString &fileName);
    std::optional<TRecordingCheck> RunCheck(TCheckRecordingEntry scan, const TDetectorSetup &setup,
                                            const QString &fileName);
    void CheckRecordingClick();
    void ClearRowClick();
    void RememberRowsForUndo();
    void UndoRowClick();
    void HelpClick();
    void ShowPlayingRow(int row);
    std::optional<int> AskSignalRate();
    void MoveRow(int delta);
    int DuplicateTarget() const;
    void DuplicateRowClick();
    void SetRowTexts(int row, const QString &name, const QString &command);
    void FollowRow(int row);
    TTestSignalSettings SignalSettings();
    // `folder`: where the dialog opens; empty: beside the script last opened or written.
    std::optional<QString> AskFileName(const QString &objectName, const QString &title,
                                       const QStringList &filters, bool save, const QString &suffix,
                                       const QString &folder = {});

    void ShowEntries(const TScriptEntries &entries);
    void KeepRecoveryCopies();
    std::optional<TRecoveredEntries> UnsavedEntries() const;
    void FilterEditorChange(QLineEdit *editor, int col, QByteArray (*filter)(QByteArrayView));
    void PlaceEditor(QLineEdit *editor, int col, int ACol, int ARow);

    std::unique_ptr<Ui::TForm1> m_ui;
    std::unique_ptr<TSaveDialog> m_saveDialog;
    std::unique_ptr<TFormPrompts> m_prompts;
    std::unique_ptr<TSamplePlayer> m_player;
    TFormActions *m_actions = nullptr; // a child of the window
    QStringList m_savedEntries;        // the entries as last written or opened, or as at the start
    QString m_lastFileName;
    TScriptState m_state;
    int m_curRow = 0;
    // The grid's texts before the last clearing, move or duplication, for Ctrl+Z.
    std::optional<QList<std::pair<QString, QString>>> m_rowsBeforeChange;
    QString m_recordingFolder; // where the last recording checked lies, for this session
    QString m_planFile;        // the plan of expected cues chosen in a check, for this session
    int m_signalRate = 0;      // the test signal's rate last chosen, for this session; 0: none yet
    int m_playingRow = 0;
    QTimer *m_playingWatch = nullptr;
    QDeadlineTimer m_playingEnds;                // ends the highlight when the sample has ended
    std::unique_ptr<TRecoveryKeeper> m_recovery; // last: it goes first, while the rest is there
};
