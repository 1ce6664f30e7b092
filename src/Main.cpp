#include "Main.h"

#include "Cp1251.h"
#include "Preparation.h"
#include "ScriptWriter.h"
#include "TextFilters.h"
#include "ui_Main.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

namespace {

// "Файл успешно создан"
const char WrittenMessage[] = "\xD4\xE0\xE9\xEB \xF3\xF1\xEF\xE5\xF8\xED\xEE "
                              "\xF1\xEE\xE7\xE4\xE0\xED";
// "Генератор образцов для Cantoria"
const char ApplicationTitleText[] = "\xC3\xE5\xED\xE5\xF0\xE0\xF2\xEE\xF0 \xEE\xE1\xF0\xE0\xE7"
                                    "\xF6\xEE\xE2 \xE4\xEB\xFF Cantoria";
// "Название образца распознавания"
const char NameHeader[] = "\xCD\xE0\xE7\xE2\xE0\xED\xE8\xE5 \xEE\xE1\xF0\xE0\xE7\xF6\xE0 "
                          "\xF0\xE0\xF1\xEF\xEE\xE7\xED\xE0\xE2\xE0\xED\xE8\xFF";
// "Последовательность команд (кодов)"
const char CommandHeader[] = "\xCF\xEE\xF1\xEB\xE5\xE4\xEE\xE2\xE0\xF2\xE5\xEB\xFC\xED\xEE\xF1"
                             "\xF2\xFC \xEA\xEE\xEC\xE0\xED\xE4 (\xEA\xEE\xE4\xEE\xE2)";

constexpr int NameCol = 0;
constexpr int CommandCol = 1;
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

QString ApplicationTitle()
{
    return FromCp1251(ApplicationTitleText);
}

QString GeneralErrorText(const QString &failure)
{
    QString text = failure;
    if (text.isEmpty())
        text = QString::fromLocal8Bit(std::strerror(EIO));
    if (text.back() > u'.')
        text += u'.';
    return text;
}

void TWidgetPrompts::ShowMessage(TMessageKind kind, const QString &caption, const QString &text)
{
    QMessageBox box(kind == TMessageKind::Error ? QMessageBox::Critical : QMessageBox::Information,
                    caption, text, QMessageBox::Ok, m_parent);
    box.exec();
}

std::optional<QString> TWidgetPrompts::ExecuteSaveDialog(QFileDialog &dialog)
{
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty())
        return std::nullopt;
    return files.first();
}

void KeepToolkitSettingsInProcess()
{
    // Lives until the process ends; the folder goes with it.
    static QTemporaryDir folder;
    if (!folder.isValid())
        return;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
}

static void InitResources()
{
    // The pictures live in this static library; nothing else would pull them in.
    Q_INIT_RESOURCE(dsf_generator);
}

TForm1::TForm1(QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::TForm1>()),
      m_prompts(std::make_unique<TWidgetPrompts>(this))
{
    InitResources();
    ui->setupUi(this);

    // A form file stores font sizes in points only; the window is laid out for 11 pixels of a
    // face a little narrower than DejaVu Sans at its normal width, so that the longest texts
    // fit the places the layout gives them (Qt narrows the face itself where no condensed
    // variant is installed).
    QFont windowFont = font();
    windowFont.setPixelSize(WindowFontPixels);
    windowFont.setStretch(WindowFontStretch);
    setFont(windowFont);

    ui->RGPhaze->SetupItems();
    ui->SGCmd->SetLayout(11, 1, 16, {242, 299});
    // Labels take the size of their text, whatever the face.
    for (QLabel *label : {ui->LabDelta, ui->Label1, ui->Label2})
        label->adjustSize();

    KeepToolkitSettingsInProcess();

    connect(ui->TBDelta, &QSlider::valueChanged, this, [this] { TBDeltaChange(); });
    connect(ui->SGCmd, &TCmdGrid::SelectCell, this, &TForm1::SGCmdSelectCell);
    connect(ui->EName, &QLineEdit::textChanged, this, [this] { ENameChange(); });
    connect(ui->ECmd, &QLineEdit::textChanged, this, [this] { ECmdChange(); });
    connect(ui->SBGen, &QToolButton::clicked, this, [this] { SBGenClick(); });

    if (const QScreen *screen = this->screen()) {
        const QRect available = screen->availableGeometry();
        move(available.center() - rect().center());
    }

    FormCreate();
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
    ui->SGCmd->SetCell(NameCol, 0, FromCp1251(NameHeader));
    ui->SGCmd->SetCell(CommandCol, 0, FromCp1251(CommandHeader));
    FullCommand();
    TBDeltaChange();
    ui->RGPhazeItem0->setFocus(Qt::OtherFocusReason);
}

void TForm1::FullCommand()
{
    FillToneKeyTable(m_state.Keys);
}

void TForm1::TBDeltaChange()
{
    m_state.Delta = DeltaForTrackPosition(ui->TBDelta->value());
    ui->LabDelta->setText(FromCp1251(DeltaCaption(m_state.Delta)));
    ui->LabDelta->adjustSize();
}

void TForm1::PlaceEditor(QLineEdit *editor, int col, int ACol, int ARow)
{
    const QRect r = ui->SGCmd->CellRect(col, ARow);
    // The grid's client area starts inside its border; the editor lies one pixel further in.
    editor->setGeometry(ui->SGCmd->x() + r.left() + 1, ui->SGCmd->y() + r.top() + 1, r.width(),
                        r.height() + 1);
    editor->setVisible(true);
    SetEditText(editor, ui->SGCmd->Cell(col, ARow));
    if (ACol == col) {
        editor->setFocus(Qt::OtherFocusReason);
        editor->selectAll();
    }
}

void TForm1::SGCmdSelectCell(int ACol, int ARow, bool &CanSelect)
{
    // First, so that the change handlers run by loading the texts write into this row.
    m_state.CurRow = ARow;
    PlaceEditor(ui->EName, NameCol, ACol, ARow);
    PlaceEditor(ui->ECmd, CommandCol, ACol, ARow);
    CanSelect = true;
}

void TForm1::FilterEditorChange(QLineEdit *editor, int col, QByteArray (*filter)(QByteArrayView))
{
    const int caret = CaretInCharacters(editor);
    const QString filtered = FromCp1251(filter(ToCp1251(editor->text())));
    SetEditText(editor, filtered); // may run this handler once more, nested
    editor->setCursorPosition(qMin(caret, int(editor->text().size())));
    ui->SGCmd->SetCell(col, m_state.CurRow, editor->text());
}

void TForm1::ENameChange()
{
    FilterEditorChange(ui->EName, NameCol, &FilterNameEditorText);
}

void TForm1::ECmdChange()
{
    FilterEditorChange(ui->ECmd, CommandCol, &FilterCommandEditorText);
}

void TForm1::SBGenClick()
{
    if (!PrepareFile())
        return;
    if (!m_lastFileName.isEmpty())
        SVDlg().selectFile(m_lastFileName);
    const std::optional<QString> fileName = m_prompts->ExecuteSaveDialog(SVDlg());
    if (!fileName)
        return;
    m_lastFileName = *fileName;
    FileGen(*fileName);
}

bool TForm1::PrepareFile()
{
    TGridRows rows;
    for (int s = 0; s < SlotCount; ++s) {
        rows[s].Name = ToCp1251(ui->SGCmd->Cell(NameCol, s + 1));
        rows[s].Command = ToCp1251(ui->SGCmd->Cell(CommandCol, s + 1));
    }
    if (!PrepareSamples(rows, m_state)) {
        m_prompts->ShowMessage(TMessageKind::Error, QStringLiteral("Error"),
                               FromCp1251(NoSamplesMessage));
        return false;
    }
    for (TRxSpinEdit *field : {ui->RxImp, ui->RxWait}) {
        if (field->Text().isEmpty())
            field->SetValue(SpinDefaultValue);
    }
    const TTiming timing =
        ConvertTiming(ReadSpinEditText(ui->RxImp->Text()), ReadSpinEditText(ui->RxWait->Text()));
    m_state.Relax = timing.Relax;
    m_state.Wait = timing.Wait;
    return true;
}

void TForm1::FileGen(const QString &fileName)
{
    const TWriteResult result = WriteScriptFile(m_state, ui->RGPhaze->ItemIndex(), fileName);
    switch (result.Outcome) {
    case TWriteOutcome::Written:
        m_prompts->ShowMessage(TMessageKind::Information, QStringLiteral("Information"),
                               FromCp1251(WrittenMessage));
        return;
    case TWriteOutcome::NotCreated:
        m_prompts->ShowMessage(TMessageKind::Error, QStringLiteral("Error"),
                               FromCp1251(NotCreatedMessage) + fileName);
        return;
    case TWriteOutcome::WriteFailed:
        // What no handler of the window catches goes to the application's general report.
        m_prompts->ShowMessage(TMessageKind::Error, ApplicationTitle(),
                               GeneralErrorText(result.ErrorText));
        return;
    }
}
