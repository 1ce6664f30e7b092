// SPDX-License-Identifier: MIT
// The window's actions beyond the generate command: opening, hearing a sample, saving the test
// signal, checking a recording, the row commands, and the question before unsaved rows are lost.

#include "Main.h"

#include "CheckDialog.h"
#include "CmdGrid.h"
#include "Messages.h"
#include "RadioGroup.h"
#include "RecoveryCopy.h"
#include "RxSpinEdit.h"
#include "SamplePlayer.h"
#include "ScanMessages.h"
#include "ScriptCheck.h"
#include "ScriptFormat.h"
#include "ScriptOpening.h"
#include "ScriptReader.h"
#include "TestSignal.h"
#include "Timeline.h"
#include "WindowMessages.h"
#include "ui_Main.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QProgressDialog>
#include <QShortcut>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr int ProgressSteps = 1000;
constexpr int ProgressIntervalMs = 100;

} // namespace

void TForm1::SetupActions()
{
    m_actions = MakeFormActions(this, m_ui->SGCmd);
    connect(m_actions.Open, &QAction::triggered, this, [this] { OpenClick(); });
    connect(m_actions.Play, &QAction::triggered, this, [this] { PlayClick(); });
    connect(m_actions.SaveSignal, &QAction::triggered, this, [this] { SaveSignalClick(); });
    connect(m_actions.CheckRecording, &QAction::triggered, this, [this] { CheckRecordingClick(); });
    connect(m_actions.ClearRow, &QAction::triggered, this, [this] { ClearRowClick(); });
    connect(m_actions.RowUp, &QAction::triggered, this, [this] { MoveRow(-1); });
    connect(m_actions.RowDown, &QAction::triggered, this, [this] { MoveRow(+1); });
    new TActionMenus(m_actions, m_ui->SGCmd, {m_ui->EName, m_ui->ECmd},
                     [this](QWidget *owner, QPoint pos) { PrepareActions(owner, pos); });
    // The row commands follow the editors' row.
    connect(m_ui->SGCmd, &TCmdGrid::SelectCell, this, [this] { EnableRowActions(); });
    EnableRowActions();

    m_player = std::make_unique<TSamplePlayer>([this](const QString &reason) {
        m_prompts->ShowMessage(TMessageKind::Error, Msg::ErrorCaption(), reason);
    });
    auto *stop = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    stop->setObjectName(QStringLiteral("StopShortcut"));
    connect(stop, &QShortcut::activated, this, [this] { m_player->Stop(); });
}

void TForm1::EnableRowActions()
{
    const bool row = m_curRow > 0;
    m_actions.Play->setEnabled(row);
    m_actions.ClearRow->setEnabled(row);
    m_actions.RowUp->setEnabled(row && m_curRow > 1);
    m_actions.RowDown->setEnabled(row && m_curRow < SlotCount);
}

// A right click on a data row makes it the editors' row first, as a left click would.
void TForm1::PrepareActions(QWidget *owner, QPoint pos)
{
    if (owner != m_ui->SGCmd->viewport())
        return;
    const QModelIndex index = m_ui->SGCmd->indexAt(pos);
    if (index.isValid() && index.row() >= 1 && index.row() != m_curRow)
        m_ui->SGCmd->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

QStringList TForm1::EntriesShown() const
{
    QStringList entries{QString::number(m_ui->RGPhaze->ItemIndex()),
                        QString::number(m_ui->TBDelta->value()), m_ui->RxImp->Text(),
                        m_ui->RxWait->Text()};
    for (int row = 1; row <= SlotCount; ++row)
        entries << m_ui->SGCmd->Cell(TCmdGrid::NameCol, row)
                << m_ui->SGCmd->Cell(TCmdGrid::CommandCol, row);
    return entries;
}

void TForm1::MarkEntriesSaved()
{
    m_savedEntries = EntriesShown();
    m_recovery->KeepNow(); // nothing unsaved: the recovery copy goes
}

bool TForm1::ChangesSettled()
{
    if (EntriesShown() == m_savedEntries)
        return true;
    enum { Save, DontSave, Cancel };
    switch (m_prompts->Ask(TMessageKind::Question, Msg::ConfirmCaption(),
                           Msg::SaveChangesQuestion(),
                           {Msg::SaveButton(), Msg::DontSaveButton(), Msg::Cancel()}, Cancel)) {
    case Save:
        return Generate();
    case DontSave:
        return true;
    default:
        return false;
    }
}

void TForm1::closeEvent(QCloseEvent *event)
{
    if (!ChangesSettled()) {
        event->ignore();
        return;
    }
    m_player->Stop();
    event->accept();
}

bool TForm1::FindingsAccepted(const TGridRows &rows)
{
    const QStringList findings =
        CheckCuts(rows, m_state) + CheckScript(m_state, ReadSpinEditText(m_ui->RxImp->Text()),
                                               ReadSpinEditText(m_ui->RxWait->Text()));
    if (findings.isEmpty())
        return true;
    enum { SaveAnyway, Cancel };
    return m_prompts->Ask(TMessageKind::Warning, Msg::WarningCaption(),
                          Msg::FindingsBeforeSaving(findings), {Msg::SaveAnyway(), Msg::Cancel()},
                          Cancel) == SaveAnyway;
}

std::optional<QString> TForm1::AskFileName(const QString &objectName, const QString &title,
                                           const QStringList &filters, bool save,
                                           const QString &suffix)
{
    QFileDialog dialog(this, title);
    dialog.setObjectName(objectName);
    // Qt's own dialog, like the save dialog: no platform dialog keeps a list of recent files.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilters(filters);
    dialog.setDefaultSuffix(suffix);
    if (!m_lastFileName.isEmpty())
        dialog.setDirectory(QFileInfo(m_lastFileName).absolutePath());
    return m_prompts->ExecuteFileDialog(dialog);
}

void TForm1::OpenClick()
{
    if (!ChangesSettled())
        return;
    const std::optional<QString> fileName = AskFileName(
        QStringLiteral("OpenDialog"), Msg::OpenDialogTitle(), {Msg::ScriptFilter()}, false, {});
    if (fileName)
        LoadScriptFile(*fileName);
}

TTestSignalSettings TForm1::SignalSettings()
{
    TTestSignalSettings settings;
    settings.PulseMs = ReadSpinEditText(m_ui->RxImp->Text());
    settings.PauseMs = ReadSpinEditText(m_ui->RxWait->Text());
    return settings;
}

void TForm1::PlayClick()
{
    if (m_curRow < 1 || !PrepareFile())
        return;
    const TTestSignalSettings settings = SignalSettings();
    const QByteArray pcm = TestSignalSamplePcm(m_state, m_curRow - 1, settings);
    if (pcm.isEmpty()) {
        m_prompts->ShowMessage(TMessageKind::Error, Msg::ErrorCaption(),
                               Msg::NothingToPlay(m_curRow));
        return;
    }
    if (const std::optional<QString> error = m_player->Play(pcm, settings.SampleRate))
        m_prompts->ShowMessage(TMessageKind::Error, Msg::ErrorCaption(), *error);
}

void TForm1::SaveSignalClick()
{
    if (!PrepareFile())
        return;
    const std::optional<QString> fileName =
        AskFileName(QStringLiteral("SignalDialog"), Msg::SignalDialogTitle(), {Msg::WavFilter()},
                    true, QStringLiteral("wav"));
    if (!fileName)
        return;
    ReportWrite(WriteTestSignalFile(m_state, SignalSettings(), *fileName), *fileName);
}

void TForm1::CheckRecordingClick()
{
    if (!PrepareFile())
        return;
    const std::optional<QString> fileName =
        AskFileName(QStringLiteral("RecordingDialog"), Msg::RecordingDialogTitle(),
                    {Msg::RecordingFilter(RecordingPatterns()), Msg::AllFilesFilter()}, false, {});
    if (fileName)
        CheckRecording(*fileName);
}

void TForm1::CheckRecording(const QString &fileName)
{
    if (!PrepareFile())
        return;
    // The detector as the script written now would set it up.
    const TScriptReadResult script = ParseScript(ScriptFileBytes(m_state));
    const TDetectorSetupResult made =
        script.Script ? MakeDetectorSetup(*script.Script, DetectorDefaultThresholdDbfs)
                      : TDetectorSetupResult{};
    if (!made.Setup) {
        m_prompts->ShowMessage(TMessageKind::Error, Msg::ErrorCaption(),
                               script.Script ? made.Error : ScriptReadErrorText(script));
        return;
    }

    const std::optional<TRecordingCheck> check = RunCheck(*made.Setup, fileName);
    if (!check)
        return; // cancelled
    if (check->Error) {
        m_prompts->ShowMessage(TMessageKind::Error, Msg::ErrorCaption(),
                               Msg::RecordingNotRead(fileName, *check->Error));
        return;
    }
    TCheckDialog dialog(this, *m_prompts, *made.Setup, *check, fileName);
    m_prompts->ExecuteDialog(dialog);
}

namespace {

// One scan of a recording, shared by the window and the worker thread that runs it, so that a
// worker left behind by Cancel (a recording that stopped arriving keeps it in a read) owns
// everything it still touches and ends on its own whenever the recording does.
struct TCheckJob {
    TCheckJob(const TDetectorSetup &setup, const QString &fileName)
        : Setup(setup), FileName(fileName)
    {
    }

    void Run()
    {
        try {
            TCheckCallbacks callbacks;
            callbacks.Progress = [this](double share) { Done = int(share * ProgressSteps); };
            callbacks.Stop = [this] { return Stop.load(); };
            Result = ::CheckRecording(Setup, FileName, callbacks);
        } catch (const std::bad_alloc &) {
            Result = {};
            Result.Error = QString::fromLocal8Bit(std::strerror(ENOMEM));
        }
        Finished.store(true, std::memory_order_release);
    }

    const TDetectorSetup Setup;
    const QString FileName;
    std::atomic<bool> Stop{false};
    std::atomic<int> Done{0};
    std::atomic<bool> Finished{false};
    TRecordingCheck Result;
};

} // namespace

// The scan runs in a worker thread while a progress dialog keeps the window responsive and
// lets the user cancel; nothing when cancelled. Cancel returns at once: the worker is asked
// to stop and left to end by itself, its result dropped, as a read from a stalled pipe or
// FIFO can take any time. The worker deletes itself when it ends.
std::optional<TRecordingCheck> TForm1::RunCheck(const TDetectorSetup &setup,
                                                const QString &fileName)
{
    const auto job = std::make_shared<TCheckJob>(setup, fileName);
    QThread *worker = QThread::create([job] { job->Run(); });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);

    QProgressDialog progress(Msg::ScanningRecording(QFileInfo(fileName).fileName()), Msg::Cancel(),
                             0, ProgressSteps, this);
    progress.setObjectName(QStringLiteral("ScanProgress"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setMinimumDuration(0);
    connect(&progress, &QProgressDialog::canceled, &progress, [job] { job->Stop = true; });
    connect(worker, &QThread::finished, &progress,
            [&progress] { progress.done(QDialog::Accepted); });
    QTimer ticks;
    connect(&ticks, &QTimer::timeout, &progress, [&] { progress.setValue(job->Done.load()); });
    ticks.start(ProgressIntervalMs);
    worker->start();
    const int result = m_prompts->ExecuteDialog(progress);
    const bool cancelled = result != QDialog::Accepted || progress.wasCanceled();
    job->Stop = true;
    if (cancelled || !job->Finished.load(std::memory_order_acquire))
        return std::nullopt;
    return job->Result;
}

void TForm1::ClearRowClick()
{
    if (m_curRow < 1)
        return;
    for (const auto &[editor, col] :
         {std::pair{m_ui->EName, TCmdGrid::NameCol}, {m_ui->ECmd, TCmdGrid::CommandCol}}) {
        m_ui->SGCmd->SetCell(col, m_curRow, {});
        if (!editor->text().isEmpty())
            editor->setText({});
    }
}

// Swaps the editors' row with its neighbour and moves the editors along with it, the focus
// staying in the same column.
void TForm1::MoveRow(int delta)
{
    const int target = m_curRow + delta;
    if (m_curRow < 1 || target < 1 || target > SlotCount)
        return;
    for (const int col : {TCmdGrid::NameCol, TCmdGrid::CommandCol}) {
        const QString moved = m_ui->SGCmd->Cell(col, m_curRow);
        m_ui->SGCmd->SetCell(col, m_curRow, m_ui->SGCmd->Cell(col, target));
        m_ui->SGCmd->SetCell(col, target, moved);
    }
    int col = m_ui->SGCmd->currentIndex().column();
    if (m_ui->ECmd->hasFocus())
        col = TCmdGrid::CommandCol;
    else if (m_ui->EName->hasFocus())
        col = TCmdGrid::NameCol;
    m_ui->SGCmd->selectionModel()->setCurrentIndex(m_ui->SGCmd->model()->index(target, col),
                                                   QItemSelectionModel::ClearAndSelect);
}
