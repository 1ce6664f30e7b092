// SPDX-License-Identifier: MIT
// The window's actions, in one table: opening, hearing a sample, saving the test signal,
// checking a recording, the row commands, and the question before unsaved rows are lost.

#include "Main.h"

#include "CheckDialog.h"
#include "CmdGrid.h"
#include "Messages.h"
#include "RadioGroup.h"
#include "RecoveryCopy.h"
#include "RxSpinEdit.h"
#include "SamplePlayer.h"
#include "ScanEntry.h"
#include "ScanMessages.h"
#include "ScriptCheck.h"
#include "ScriptFormat.h"
#include "ScriptOpening.h"
#include "ScriptReader.h"
#include "TestSignal.h"
#include "WindowMessages.h"
#include "WindowModules.h"
#include "ui_Main.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QProgressDialog>
#include <QTableWidgetItem>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace {

constexpr int ProgressSteps = 1000;
constexpr int ProgressIntervalMs = 100;

} // namespace

// The window's actions, one row each: adding one is a row here, its text and its handler.
QList<TActionRow> TForm1::ActionTable()
{
    enum { Files = 1, Sound, Rows };
    const auto row = [this] { return m_curRow > 0; };
    return {
        // For those who cannot use a pointer; like the button, it leaves the focus where it is.
        {"GenerateAction",
         &Msg::GenerateAction,
         QKeySequence(Qt::CTRL | Qt::Key_S),
         TShortcutScope::Window,
         false,
         TActionRow::NoMenu,
         {},
         [this] { SBGenClick(); }},
        {"OpenAction",
         &Msg::OpenAction,
         QKeySequence(Qt::CTRL | Qt::Key_O),
         TShortcutScope::Window,
         false,
         Files,
         {},
         [this] { OpenClick(); }},
        {"SaveSignalAction",
         &Msg::SaveSignalAction,
         {},
         TShortcutScope::Window,
         false,
         Files,
         {},
         [this] { SaveSignalClick(); }},
        {"CheckRecordingAction",
         &Msg::CheckRecordingAction,
         QKeySequence(Qt::CTRL | Qt::Key_R),
         TShortcutScope::Window,
         false,
         Files,
         {},
         [this] { CheckRecordingClick(); }},
        {"PlayAction", &Msg::PlayAction, QKeySequence(Qt::CTRL | Qt::Key_P), TShortcutScope::Window,
         false, Sound, row, [this] { PlayClick(); }},
        {"StopAction",
         &Msg::StopAction,
         QKeySequence(Qt::Key_Escape),
         TShortcutScope::Window,
         false,
         TActionRow::NoMenu,
         {},
         [this] { m_player->Stop(); }},
        // Delete on the grid alone: in an editor it deletes text.
        {"ClearRowAction", &Msg::ClearRowAction, QKeySequence(Qt::Key_Delete), TShortcutScope::Grid,
         false, Rows, row, [this] { ClearRowClick(); }},
        // Autorepeat moves a row along as long as the keys are held, as a user expects.
        {"RowUpAction", &Msg::RowUpAction, QKeySequence(Qt::CTRL | Qt::Key_Up),
         TShortcutScope::Window, true, Rows, [this] { return m_curRow > 1; },
         [this] { MoveRow(-1); }},
        {"RowDownAction", &Msg::RowDownAction, QKeySequence(Qt::CTRL | Qt::Key_Down),
         TShortcutScope::Window, true, Rows,
         [this] { return m_curRow > 0 && m_curRow < SlotCount; }, [this] { MoveRow(+1); }},
        {"DuplicateRowAction", &Msg::DuplicateRowAction, QKeySequence(Qt::CTRL | Qt::Key_D),
         TShortcutScope::Window, false, TActionRow::NoMenu,
         [this] { return DuplicateTarget() > 0; }, [this] { DuplicateRowClick(); }},
        // In an editor Ctrl+Z stays the editor's own undo of typing: the editor takes the key.
        {"UndoRowAction", &Msg::UndoRowAction, QKeySequence(Qt::CTRL | Qt::Key_Z),
         TShortcutScope::Window, false, Rows, [this] { return m_rowsBeforeChange.has_value(); },
         [this] { UndoRowClick(); }},
        {"HelpAction",
         &Msg::HelpAction,
         QKeySequence(Qt::Key_F1),
         TShortcutScope::Window,
         false,
         TActionRow::NoMenu,
         {},
         [this] { HelpClick(); }},
    };
}

void TForm1::SetupActions()
{
    m_player = std::make_unique<TSamplePlayer>([this](const QString &reason) {
        m_prompts->ShowMessage(TMessageKind::Error, Msg::ErrorCaption(), reason);
    });
    m_actions =
        new TFormActions(this, m_ui->SGCmd, {m_ui->EName, m_ui->ECmd}, ActionTable(),
                         [this](QWidget *owner, QPoint pos) { PrepareActions(owner, pos); });
    // The rules read the grid's texts as well as the editors' row.
    connect(m_ui->SGCmd->model(), &QAbstractItemModel::dataChanged, m_actions,
            &TFormActions::Refresh);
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
    const QStringList findings = CheckRows(rows) + CheckCuts(rows, m_state) +
                                 CheckScript(m_state, ReadSpinEditText(m_ui->RxImp->Text()),
                                             ReadSpinEditText(m_ui->RxWait->Text()));
    if (findings.isEmpty())
        return true;
    enum { SaveAnyway, Cancel };
    // Enter must not save a script the box warns about.
    return m_prompts->Ask(TMessageKind::Warning, Msg::WarningCaption(),
                          Msg::FindingsBeforeSaving(findings), {Msg::SaveAnyway(), Msg::Cancel()},
                          Cancel, Cancel) == SaveAnyway;
}

std::optional<QString> TForm1::AskFileName(const QString &objectName, const QString &title,
                                           const QStringList &filters, bool save,
                                           const QString &suffix, const QString &folder)
{
    QFileDialog dialog(this, title);
    dialog.setObjectName(objectName);
    // Qt's own dialog, like the save dialog: no platform dialog keeps a list of recent files.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilters(filters);
    dialog.setDefaultSuffix(suffix);
    if (!folder.isEmpty())
        dialog.setDirectory(folder);
    else if (!m_lastFileName.isEmpty())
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
    if (m_curRow < 1)
        return;
    // A user auditions a command before naming it: the row is heard as if it had a name.
    for (TRxSpinEdit *field : {m_ui->RxImp, m_ui->RxWait}) {
        if (field->Text().isEmpty())
            field->SetValue(LengthDefaultMs);
    }
    const int pulse = ReadSpinEditText(m_ui->RxImp->Text());
    const int pause = ReadSpinEditText(m_ui->RxWait->Text());
    TGridRows rows = GridRows();
    // The window's own state is prepared from the grid as it stands, as for every other action.
    PrepareScript(rows, pulse, pause, m_state);
    TRowTexts &played = rows[m_curRow - 1];
    if (CleanedRowLengths(played).NameCharacters == 0)
        played.Name = "?";
    TScriptState state = m_state;
    if (!PrepareScript(rows, pulse, pause, state)) {
        m_prompts->ShowMessage(TMessageKind::Error, Msg::ErrorCaption(),
                               Msg::NothingToPlay(m_curRow));
        return;
    }
    const TTestSignalSettings settings = SignalSettings();
    const QByteArray pcm = TestSignalSamplePcm(state, m_curRow - 1, settings);
    if (pcm.isEmpty()) {
        m_prompts->ShowMessage(TMessageKind::Error, Msg::ErrorCaption(),
                               Msg::NothingToPlay(m_curRow));
        return;
    }
    if (const std::optional<QString> error = m_player->Play(pcm, settings.SampleRate)) {
        m_prompts->ShowMessage(TMessageKind::Error, Msg::ErrorCaption(), *error);
        return;
    }
    // 16-bit stereo: four bytes a frame.
    m_playingEnds.setRemainingTime(qint64(pcm.size()) / 4 * 1000 / settings.SampleRate + 200);
    ShowPlayingRow(m_curRow);
}

// The playing row's cells in a light shade of the selection colour, until the sound has ended
// or Esc ended it: the player tells no one, so the highlight goes when the player has stopped
// or the sound's length has passed.
void TForm1::ShowPlayingRow(int row)
{
    for (const int col : {TCmdGrid::NameCol, TCmdGrid::CommandCol}) {
        if (QTableWidgetItem *cell = m_ui->SGCmd->item(m_playingRow, col))
            cell->setData(Qt::BackgroundRole, QVariant());
    }
    m_playingRow = row;
    if (row < 1) {
        if (m_playingWatch)
            m_playingWatch->stop();
        return;
    }
    QColor shade = palette().color(QPalette::Highlight);
    shade.setAlpha(70);
    for (const int col : {TCmdGrid::NameCol, TCmdGrid::CommandCol}) {
        if (QTableWidgetItem *cell = m_ui->SGCmd->item(row, col))
            cell->setData(Qt::BackgroundRole, shade);
    }
    if (!m_playingWatch) {
        m_playingWatch = new QTimer(this);
        m_playingWatch->setInterval(100);
        connect(m_playingWatch, &QTimer::timeout, this, [this] {
            if (!m_player->IsPlaying() || m_playingEnds.hasExpired())
                ShowPlayingRow(0);
        });
    }
    m_playingWatch->start();
}

// 44.1 kHz or the broadcast rate of 48 kHz, the last choice offered first; nothing when the
// user cancelled.
std::optional<int> TForm1::AskSignalRate()
{
    enum { Rate44100, Rate48000, Cancel };
    const int offered = m_signalRate == 48000 ? Rate48000 : Rate44100;
    switch (m_prompts->Ask(TMessageKind::Question, Msg::ConfirmCaption(), Msg::SignalRateQuestion(),
                           {Msg::Rate44100(), Msg::Rate48000(), Msg::Cancel()}, Cancel, offered)) {
    case Rate44100:
        return m_signalRate = 44100;
    case Rate48000:
        return m_signalRate = 48000;
    default:
        return std::nullopt;
    }
}

void TForm1::SaveSignalClick()
{
    if (!PrepareFile())
        return;
    const std::optional<int> rate = AskSignalRate();
    if (!rate)
        return;
    TTestSignalSettings settings = SignalSettings();
    settings.SampleRate = *rate;
    const std::optional<QString> fileName =
        AskFileName(QStringLiteral("SignalDialog"), Msg::SignalDialogTitle(), {Msg::WavFilter()},
                    true, QStringLiteral("wav"));
    if (!fileName)
        return;
    ReportWrite(WriteTestSignalFile(m_state, settings, *fileName), *fileName);
}

void TForm1::CheckRecordingClick()
{
    if (!PrepareFile())
        return;
    const std::optional<QString> fileName =
        AskFileName(QStringLiteral("RecordingDialog"), Msg::RecordingDialogTitle(),
                    {Msg::RecordingFilter(RecordingPatterns()), Msg::AllFilesFilter()}, false, {},
                    m_recordingFolder);
    if (fileName)
        CheckRecording(*fileName);
}

namespace {

// The scan's module, opened when a recording is first checked and kept open.
TCheckRecordingEntry recordingCheckEntry(QString &error)
{
    static TCheckRecordingEntry entry = nullptr;
    if (!entry)
        entry = reinterpret_cast<TCheckRecordingEntry>(
            WindowModuleEntry(QString::fromUtf8(DSF_SCAN_MODULE), CheckRecordingSymbol, error));
    return entry;
}

} // namespace

void TForm1::CheckRecording(const QString &fileName)
{
    if (!PrepareFile())
        return;
    // Recordings lie apart from scripts: the next one is looked for where this one is.
    m_recordingFolder = QFileInfo(fileName).absolutePath();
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

    QString moduleError;
    const TCheckRecordingEntry scan = recordingCheckEntry(moduleError);
    if (!scan) {
        m_prompts->ShowMessage(TMessageKind::Error, Msg::ErrorCaption(),
                               Msg::CheckUnavailable(moduleError));
        return;
    }
    const std::optional<TRecordingCheck> check = RunCheck(scan, *made.Setup, fileName);
    if (!check)
        return; // cancelled
    if (check->Error) {
        m_prompts->ShowMessage(TMessageKind::Error, Msg::ErrorCaption(),
                               Msg::RecordingNotRead(fileName, *check->Error));
        return;
    }
    // It stays open beside the window, so that the rows can be changed and checked again.
    auto *dialog = new TCheckDialog(this, *m_prompts, *made.Setup, *check, fileName, m_planFile);
    connect(dialog, &TCheckDialog::PlanChosen, this,
            [this](const QString &plan) { m_planFile = plan; });
    connect(dialog, &QDialog::finished, this, [this, fileName](int result) {
        if (result == TCheckDialog::CheckAgainResult)
            CheckRecording(fileName); // the same recording, the entries as they are now
    });
    m_prompts->ShowDialog(*dialog);
}

namespace {

// One scan of a recording, shared by the window and the worker thread that runs it, so that a
// worker left behind by Cancel (a recording that stopped arriving keeps it in a read) owns
// everything it still touches and ends on its own whenever the recording does.
struct TCheckJob {
    TCheckJob(TCheckRecordingEntry scan, const TDetectorSetup &setup, const QString &fileName)
        : Scan(scan), Setup(setup), FileName(fileName)
    {
    }

    void Run()
    {
        try {
            TCheckCallbacks callbacks;
            callbacks.Progress = [this](double share) { Done = int(share * ProgressSteps); };
            callbacks.Stop = [this] { return Stop.load(); };
            Scan(Setup, FileName, callbacks, &Result);
        } catch (const std::bad_alloc &) {
            Result = {};
            Result.Error = QString::fromLocal8Bit(std::strerror(ENOMEM));
        }
        Finished.store(true, std::memory_order_release);
    }

    const TCheckRecordingEntry Scan;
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
std::optional<TRecordingCheck>
TForm1::RunCheck(TCheckRecordingEntry scan, const TDetectorSetup &setup, const QString &fileName)
{
    const auto job = std::make_shared<TCheckJob>(scan, setup, fileName);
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
    RememberRowsForUndo();
    SetRowTexts(m_curRow, {}, {});
}

// What Ctrl+Z brings back: the grid as it was before the last clearing, move or duplication.
void TForm1::RememberRowsForUndo()
{
    QList<std::pair<QString, QString>> rows;
    for (int row = 1; row <= SlotCount; ++row)
        rows.append({m_ui->SGCmd->Cell(TCmdGrid::NameCol, row),
                     m_ui->SGCmd->Cell(TCmdGrid::CommandCol, row)});
    m_rowsBeforeChange = rows;
    m_actions->Refresh();
}

void TForm1::UndoRowClick()
{
    if (!m_rowsBeforeChange)
        return;
    const QList<std::pair<QString, QString>> rows = *std::exchange(m_rowsBeforeChange, {});
    for (int row = 1; row <= SlotCount && row <= rows.size(); ++row)
        SetRowTexts(row, rows[row - 1].first, rows[row - 1].second);
    m_actions->Refresh();
}

void TForm1::HelpClick()
{
    m_prompts->ShowMessage(
        TMessageKind::Information, Msg::HelpCaption(),
        ActionsHelpText(ActionTable(), Msg::HelpIntro(), Msg::HelpInMenu(), Msg::HelpSteps()));
}

// Swaps the editors' row with its neighbour and moves the editors along with it. The moved row
// is in place before the editors follow it, so that they keep its texts, caret and undo.
void TForm1::MoveRow(int delta)
{
    const int from = m_curRow;
    const int target = from + delta;
    if (from < 1 || target < 1 || target > SlotCount)
        return;
    RememberRowsForUndo();
    const QString name = m_ui->SGCmd->Cell(TCmdGrid::NameCol, target);
    const QString command = m_ui->SGCmd->Cell(TCmdGrid::CommandCol, target);
    SetRowTexts(target, m_ui->SGCmd->Cell(TCmdGrid::NameCol, from),
                m_ui->SGCmd->Cell(TCmdGrid::CommandCol, from));
    FollowRow(target);
    SetRowTexts(from, name, command);
}

// The empty row that makes room for a copy of the editors' row, 0 when there is nothing to copy
// or no room below it.
int TForm1::DuplicateTarget() const
{
    if (m_curRow < 1 || m_ui->SGCmd->IsRowEmpty(m_curRow))
        return 0;
    return m_ui->SGCmd->EmptyRowBelow(m_curRow);
}

// Puts a copy of the editors' row below it, the rows down to the first empty one moving one
// further down, and moves the editors to the copy. Ten rows in use leave no room: nothing.
void TForm1::DuplicateRowClick()
{
    const int empty = DuplicateTarget();
    if (empty == 0)
        return;
    RememberRowsForUndo();
    for (int row = empty; row > m_curRow; --row) {
        SetRowTexts(row, m_ui->SGCmd->Cell(TCmdGrid::NameCol, row - 1),
                    m_ui->SGCmd->Cell(TCmdGrid::CommandCol, row - 1));
    }
    FollowRow(m_curRow + 1);
}
