// SPDX-License-Identifier: MIT
#include "Main.h"

#include "CmdGrid.h"
#include "Cp1251.h"
#include "FileNames.h"
#include "GenerateBackdrop.h"
#include "Messages.h"
#include "Preparation.h"
#include "RadioGroup.h"
#include "RecoveryCopy.h"
#include "RxSpinEdit.h"
#include "SamplePlayer.h"
#include "SaveDialog.h"
#include "ScriptFormat.h"
#include "ScriptOpening.h"
#include "SpeedButton.h"
#include "TextFilters.h"
#include "WindowMessages.h"
#include "ui_Main.h"

#include <QFileInfo>
#include <QScreen>

#include <cerrno>
#include <cstring>
#include <new>

namespace {

constexpr int WindowFontPixels = 11;
constexpr int WindowFontStretch = QFont::SemiCondensed;

// Setting an editor's text to the text it already has must leave it alone: no change event,
// and the caret and undo history stay.
void SetEditText(QLineEdit *editor, const QString &text)
{
    if (editor->text() != text)
        editor->setText(text);
}

// The caret position in characters of the single-byte text: a character outside the Basic
// Multilingual Plane counts once, as it is one character that the filter drops.
int CaretInCharacters(const QLineEdit *editor)
{
    const QString text = editor->text();
    const int cursor = editor->cursorPosition();
    int characters = 0;
    for (int i = 0; i < cursor && i < text.size(); ++i) {
        if (!(text.at(i).isLowSurrogate() && i > 0 && text.at(i - 1).isHighSurrogate()))
            ++characters;
    }
    return characters;
}

} // namespace

TForm1::TForm1(QWidget *parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::TForm1>()),
      m_prompts(std::make_unique<TWidgetPrompts>(this))
{
    m_ui->setupUi(this);

    // A form file stores font sizes in points only; the window is laid out for 11 pixels of a
    // face a little narrower than DejaVu Sans at its normal width, so that the longest texts
    // fit the places the layout gives them (Qt narrows the face itself where no condensed
    // variant is installed).
    QFont windowFont = font();
    windowFont.setPixelSize(WindowFontPixels);
    windowFont.setStretch(WindowFontStretch);
    setFont(windowFont);

    m_ui->RGPhaze->SetupItems();
    m_ui->SGCmd->SetLayout(11, 1, 16, {242, 299});
    // Labels take the size of their text, whatever the face.
    for (QLabel *label : {m_ui->LabDelta, m_ui->Label1, m_ui->Label2})
        label->adjustSize();

    connect(m_ui->RGPhaze, &TRadioGroup::Click, this, &TForm1::RGPhazeClick);
    connect(m_ui->TBDelta, &QSlider::valueChanged, this, [this] { TBDeltaChange(); });
    connect(m_ui->SGCmd, &TCmdGrid::SelectCell, this, &TForm1::SGCmdSelectCell);
    connect(m_ui->EName, &QLineEdit::textChanged, this, [this] { ENameChange(); });
    connect(m_ui->ECmd, &QLineEdit::textChanged, this, [this] { ECmdChange(); });
    connect(m_ui->SBGen, &QToolButton::clicked, this, [this] { SBGenClick(); });
    // Screen readers name the grid by the cell that arrows and clicks start from.
    const auto nameGrid = [this](const QModelIndex &cell) {
        m_ui->SGCmd->setAccessibleName(Msg::CellAccessibleName(cell.column(), cell.row()));
    };
    connect(m_ui->SGCmd->selectionModel(), &QItemSelectionModel::currentChanged, this, nameGrid);
    nameGrid(m_ui->SGCmd->currentIndex());
    new TGenerateBackdrop(*m_ui->KVHeadLabel1, *m_ui->SBGen);
    new TScriptDropFilter(
        this, [this](const QString &fileName) { LoadScriptFile(fileName); },
        [this](const QString &fileName) { CheckRecording(fileName); });
    SetupActions();
    KeepRecoveryCopies();

    if (const QScreen *screen = this->screen()) {
        const QRect available = screen->availableGeometry();
        move(available.center() - rect().center());
    }

    FormCreate();
    MarkEntriesSaved();
}

TForm1::~TForm1() = default;

QFileDialog &TForm1::SVDlg()
{
    // Made on first use and kept from then on: building Qt's file dialog costs more than the
    // whole rest of the window, and many sessions never save.
    if (!m_saveDialog) {
        m_saveDialog = std::make_unique<TSaveDialog>(this);
        m_saveDialog->setObjectName(QStringLiteral("SVDlg"));
        m_saveDialog->setAcceptMode(QFileDialog::AcceptSave);
        m_saveDialog->setFileMode(QFileDialog::AnyFile);
        m_saveDialog->setNameFilter(QStringLiteral("Detector Script File (*.dsf)"));
        m_saveDialog->setDefaultSuffix(QStringLiteral("dsf"));
        // Qt's own dialog, so that no platform dialog keeps a list of recent files either.
        m_saveDialog->setOption(QFileDialog::DontUseNativeDialog);
        m_saveDialog->setOption(QFileDialog::DontConfirmOverwrite, false);
    }
    return *m_saveDialog;
}

void TForm1::SetPrompts(std::unique_ptr<TFormPrompts> prompts)
{
    m_prompts = std::move(prompts);
}

void TForm1::FormCreate()
{
    m_ui->SGCmd->SetCell(TCmdGrid::NameCol, 0, Msg::NameHeader());
    m_ui->SGCmd->SetCell(TCmdGrid::CommandCol, 0, Msg::CommandHeader());
    FullCommand();
    RGPhazeClick();
    TBDeltaChange();
    m_ui->RGPhazeItem0->setFocus(Qt::OtherFocusReason);
}

void TForm1::FullCommand()
{
    FillToneKeyTable(m_state.Keys);
}

void TForm1::RGPhazeClick()
{
    m_state.Phase = PhaseFromItemIndex(m_ui->RGPhaze->ItemIndex());
}

void TForm1::TBDeltaChange()
{
    m_state.Delta = DeltaForTrackPosition(m_ui->TBDelta->value());
    m_ui->LabDelta->setText(DeltaCaption(m_state.Delta));
    m_ui->LabDelta->adjustSize();
    m_ui->TBDelta->setAccessibleName(Msg::SpreadAccessibleName(m_ui->LabDelta->text()));
}

void TForm1::PlaceEditor(QLineEdit *editor, int col, int ACol, int ARow)
{
    const QRect r = m_ui->SGCmd->CellRect(col, ARow);
    // The grid's client area starts inside its border; the editor lies one pixel further in.
    editor->setGeometry(m_ui->SGCmd->x() + r.left() + 1, m_ui->SGCmd->y() + r.top() + 1, r.width(),
                        r.height() + 1);
    editor->setVisible(true);
    editor->setAccessibleName(Msg::CellAccessibleName(col, ARow));
    SetEditText(editor, m_ui->SGCmd->Cell(col, ARow));
    if (ACol == col) {
        editor->setFocus(Qt::OtherFocusReason);
        editor->selectAll();
    }
}

void TForm1::SGCmdSelectCell(int ACol, int ARow, bool &CanSelect)
{
    // First, so that the change handlers run by loading the texts write into this row.
    m_curRow = ARow;
    PlaceEditor(m_ui->EName, TCmdGrid::NameCol, ACol, ARow);
    PlaceEditor(m_ui->ECmd, TCmdGrid::CommandCol, ACol, ARow);
    CanSelect = true;
    // The row commands follow the editors' row.
    if (m_actions)
        m_actions->Refresh();
}

// Sets a row's texts; the editors, when they serve that row, show them.
void TForm1::SetRowTexts(int row, const QString &name, const QString &command)
{
    m_ui->SGCmd->SetCell(TCmdGrid::NameCol, row, name);
    m_ui->SGCmd->SetCell(TCmdGrid::CommandCol, row, command);
    if (row == m_curRow) {
        SetEditText(m_ui->EName, name);
        SetEditText(m_ui->ECmd, command);
    }
}

// Makes `row` the editors' row, the focus staying in the column it is in.
void TForm1::FollowRow(int row)
{
    int col = m_ui->SGCmd->currentIndex().column();
    if (m_ui->ECmd->hasFocus())
        col = TCmdGrid::CommandCol;
    else if (m_ui->EName->hasFocus())
        col = TCmdGrid::NameCol;
    m_ui->SGCmd->selectionModel()->setCurrentIndex(m_ui->SGCmd->model()->index(row, col),
                                                   QItemSelectionModel::ClearAndSelect);
}

void TForm1::FilterEditorChange(QLineEdit *editor, int col, QByteArray (*filter)(QByteArrayView))
{
    const int caret = CaretInCharacters(editor);
    const QString filtered = FromCp1251(filter(ToCp1251(editor->text())));
    SetEditText(editor, filtered); // may run this handler once more, nested
    editor->setCursorPosition(qMin(caret, int(editor->text().size())));
    m_ui->SGCmd->SetCell(col, m_curRow, editor->text());
}

void TForm1::ENameChange()
{
    FilterEditorChange(m_ui->EName, TCmdGrid::NameCol, &FilterNameEditorText);
}

void TForm1::ECmdChange()
{
    FilterEditorChange(m_ui->ECmd, TCmdGrid::CommandCol, &FilterCommandEditorText);
}

void TForm1::SBGenClick()
{
    Generate();
}

// The generate command; true when it wrote the file.
bool TForm1::Generate()
{
    try {
        if (!PrepareFile() || !FindingsAccepted(GridRows()))
            return false;
        if (!m_lastFileName.isEmpty())
            SVDlg().selectFile(m_lastFileName);
        const std::optional<QString> fileName = m_prompts->ExecuteSaveDialog(SVDlg());
        if (!fileName)
            return false;
        m_lastFileName = *fileName;
        return FileGen(*fileName);
    } catch (const std::bad_alloc &) {
        // Running out of memory ends the command like a failed write: the general report, and
        // the entries stay for another try. A file being written was removed by its writer.
        m_prompts->ShowMessage(TMessageKind::Error, Msg::ApplicationTitle(),
                               GeneralErrorText(QString::fromLocal8Bit(std::strerror(ENOMEM))));
        return false;
    }
}

TGridRows TForm1::GridRows() const
{
    TGridRows rows;
    for (int s = 0; s < SlotCount; ++s) {
        rows[s].Name = ToCp1251(m_ui->SGCmd->Cell(TCmdGrid::NameCol, s + 1));
        rows[s].Command = ToCp1251(m_ui->SGCmd->Cell(TCmdGrid::CommandCol, s + 1));
    }
    return rows;
}

bool TForm1::PrepareFile()
{
    if (!PrepareSamples(GridRows(), m_state)) {
        m_prompts->ShowMessage(TMessageKind::Error, Msg::ErrorCaption(), Msg::NoSamples());
        return false;
    }
    for (TRxSpinEdit *field : {m_ui->RxImp, m_ui->RxWait}) {
        if (field->Text().isEmpty())
            field->SetValue(LengthDefaultMs);
    }
    const TTiming timing = ConvertTiming(ReadSpinEditText(m_ui->RxImp->Text()),
                                         ReadSpinEditText(m_ui->RxWait->Text()));
    m_state.Relax = timing.Relax;
    m_state.Wait = timing.Wait;
    return true;
}

bool TForm1::FileGen(const QString &fileName)
{
    const bool written = ReportWrite(WriteScriptFile(m_state, fileName), fileName);
    if (written)
        MarkEntriesSaved();
    return written;
}

// The boxes after writing a file; true when it was written.
bool TForm1::ReportWrite(const TWriteResult &result, const QString &fileName)
{
    switch (result.Outcome) {
    case TWriteOutcome::Written:
        m_prompts->ShowMessage(TMessageKind::Information, Msg::InformationCaption(),
                               Msg::Written());
        return true;
    case TWriteOutcome::NotCreated:
        m_prompts->ShowMessage(TMessageKind::Error, Msg::ErrorCaption(),
                               Msg::NotCreated(ShownFileName(fileName)));
        return false;
    case TWriteOutcome::WriteFailed:
        // What no handler of the window catches goes to the application's general report.
        m_prompts->ShowMessage(TMessageKind::Error, Msg::ApplicationTitle(),
                               GeneralErrorText(result.ErrorText));
        return false;
    }
    return false;
}

bool TForm1::LoadScriptFile(const QString &fileName)
{
    QString error;
    const std::optional<TScriptEntries> entries = ReadWindowEntries(fileName, error);
    if (!entries) {
        m_prompts->ShowMessage(TMessageKind::Error, Msg::ErrorCaption(), error);
        return false;
    }
    ShowEntries(*entries);
    MarkEntriesSaved();
    m_lastFileName = QFileInfo(fileName).absoluteFilePath();
    return true;
}

// Through the controls, as the user's own entries go: the handlers keep the state in line.
void TForm1::ShowEntries(const TScriptEntries &entries)
{
    m_ui->RGPhaze->SetItemIndex(entries.Phase == TPhase::AntiPhase ? 1 : 0);
    for (int position = SpreadPositionMin; position <= SpreadPositionMax; ++position) {
        if (DeltaForTrackPosition(position) == entries.Spread)
            m_ui->TBDelta->setValue(position);
    }
    m_ui->RxImp->SetValue(entries.PulseMs);
    m_ui->RxWait->SetValue(entries.PauseMs);
    for (int s = 0; s < SlotCount; ++s) {
        const TRowTexts &row = entries.Rows[s];
        SetRowTexts(s + 1, FromCp1251(FilterNameEditorText(row.Name)),
                    FromCp1251(FilterCommandEditorText(row.Command)));
    }
}
