/*
 * Implements the custom controls of the window: a radio group read as an index, a save dialog that
 * checks the folder and adds the suffix itself, a flat button that lays out its own glyph and
 * caption, a spin box that keeps the text the user typed, and the command grid. The grid turns
 * every choice of a data cell, by mouse, drag or keys, into one `SelectCell` signal, and it never
 * lets a header row become current. While `m_silent` is set during `SetLayout`, building the cells
 * and the first current index reports nothing.
 */
#include "MainControls.h"

#include "Preparation.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QStyleOptionToolButton>
#include <QStylePainter>

TRadioGroup::TRadioGroup(QWidget *parent) : QGroupBox(parent) {}

QList<QRadioButton *> TRadioGroup::Items() const
{
    // Only direct children count, in the order Qt lists them, so a radio button nested inside
    // another widget of the box is not an item.
    return findChildren<QRadioButton *>(QString(), Qt::FindDirectChildrenOnly);
}

int TRadioGroup::ItemIndex() const
{
    const QList<QRadioButton *> items = Items();
    for (int i = 0; i < items.size(); ++i) {
        if (items[i]->isChecked())
            return i;
    }
    return -1;
}

void TRadioGroup::SetItemIndex(int index)
{
    const QList<QRadioButton *> items = Items();
    // An index outside the items changes nothing; the checked button stays as it was.
    if (index >= 0 && index < items.size())
        items[index]->setChecked(true);
}

void TRadioGroup::SetupItems()
{
    for (QRadioButton *item : Items())
        connect(item, &QRadioButton::toggled, this, &TRadioGroup::UpdateTabStops);
    UpdateTabStops();
}

void TRadioGroup::UpdateTabStops()
{
    const QList<QRadioButton *> items = Items();
    const int checked = ItemIndex();
    // With no button checked, every button is a tab stop so the group stays reachable; otherwise
    // only the checked one is, and the rest take the focus on a click only.
    for (int i = 0; i < items.size(); ++i)
        items[i]->setFocusPolicy(i == checked || checked < 0 ? Qt::StrongFocus : Qt::ClickFocus);
}

TSaveDialog::TSaveDialog(QWidget *parent) : QFileDialog(parent) {}

void TSaveDialog::accept()
{
    const QStringList files = selectedFiles();
    if (!files.isEmpty()) {
        const QFileInfo file(files.first());
        // The folder that would hold the file must exist; for example, "missing/scan.dsf" with no
        // "missing" folder shows the note and leaves the dialog open.
        if (!file.isDir() && !file.dir().exists()) {
            // Shown over the dialog without a loop of its own; the dialog stays open.
            auto *note = new QMessageBox(QMessageBox::Warning, windowTitle(),
                                         QStringLiteral("%1\nPath not found.\nPlease verify the "
                                                        "correct path was given.")
                                             .arg(QDir::toNativeSeparators(file.filePath())),
                                         QMessageBox::Ok, this);
            note->setObjectName(QStringLiteral("PathNotFound"));
            note->setAttribute(Qt::WA_DeleteOnClose);
            // `open` returns at once, and the note deletes itself when closed.
            note->open();
            return;
        }
        // Qt leaves the suffix off when a folder of that name happens to exist in the current
        // working folder, which has nothing to do with where the file goes.
        const QString suffixed = file.filePath() + u'.' + defaultSuffix();
        auto *nameEdit = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        // Only a typed name without a dot that still matches the edit's text gets the suffix:
        // typing "scan" turns the edit into "scan.dsf". If the dialog then does not select exactly
        // that path, the accept stops here and the dialog stays open showing the new name.
        if (nameEdit && !file.isDir() && !defaultSuffix().isEmpty() &&
            !file.fileName().contains(u'.') &&
            QFileInfo(nameEdit->text()).fileName() == file.fileName()) {
            nameEdit->setText(nameEdit->text() + u'.' + defaultSuffix());
            if (selectedFiles().value(0) != suffixed)
                return;
        }
    }
    QFileDialog::accept();
}

TSpeedButton::TSpeedButton(QWidget *parent) : QToolButton(parent)
{
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
}

QRect TSpeedButton::GlyphRect() const
{
    const int captionWidth = fontMetrics().horizontalAdvance(text());
    const QSize glyph = icon().isNull() ? QSize() : iconSize();
    const int spacing = glyph.isEmpty() || text().isEmpty() ? 0 : GlyphSpacing;
    // The glyph, the spacing and the caption are centred as one block: a width of 100, a 16-pixel
    // glyph, a 40-pixel caption and a spacing of 4 give a left of (100 - 60) / 2 = 20, and the
    // caption then starts at 40.
    const int left = (width() - (glyph.width() + spacing + captionWidth)) / 2;
    return QRect(QPoint(left, (height() - glyph.height()) / 2), glyph);
}

QRect TSpeedButton::CaptionRect() const
{
    const QRect glyph = GlyphRect();
    const int spacing = glyph.isEmpty() || text().isEmpty() ? 0 : GlyphSpacing;
    // Without a glyph, the caption starts where the block starts.
    const int left = glyph.isEmpty() ? glyph.left() : glyph.right() + 1 + spacing;
    return QRect(left, 0, fontMetrics().horizontalAdvance(text()), height());
}

void TSpeedButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // Read before the option is changed; a pressed button draws its whole label shifted by one
    // pixel right and down.
    const bool down = option.state & QStyle::State_Sunken;
    // The style draws the frame alone; the label is laid out here.
    option.text.clear();
    option.icon = QIcon();
    painter.drawComplexControl(QStyle::CC_ToolButton, option);

    const QPoint shift = down ? QPoint(1, 1) : QPoint();
    const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
    const QRect glyph = GlyphRect().translated(shift);
    if (!glyph.isEmpty())
        painter.drawPixmap(glyph.topLeft(), icon().pixmap(iconSize(), mode));
    painter.drawItemText(CaptionRect().translated(shift), Qt::AlignLeft | Qt::AlignVCenter,
                         palette(), isEnabled(), text(), QPalette::ButtonText);
}

TRxSpinEdit::TRxSpinEdit(QWidget *parent) : QSpinBox(parent) {}

QString TRxSpinEdit::Text() const
{
    return lineEdit()->text();
}

void TRxSpinEdit::SetValue(int value)
{
    // While the flag is set, `textFromValue` returns the number instead of the typed text, and it
    // is reset when the method returns.
    const QScopedValueRollback<bool> showNumber(m_showNumber, true);
    setValue(value);
    // When the value does not change, the spin box leaves its text as it was, so the number is
    // written here to make the text show it.
    const QString shown = QString::number(this->value());
    if (lineEdit()->text() != shown)
        lineEdit()->setText(shown);
}

QValidator::State TRxSpinEdit::validate(QString &, int &) const
{
    // Whatever the user types is kept; the reading rule decides what it means.
    return QValidator::Acceptable;
}

void TRxSpinEdit::stepBy(int steps)
{
    // The spin buttons and the Up and Down keys come here, so they always replace the text with
    // the number.
    const QScopedValueRollback<bool> showNumber(m_showNumber, true);
    QSpinBox::stepBy(steps);
}

int TRxSpinEdit::valueFromText(const QString &text) const
{
    return ReadSpinEditText(text);
}

QString TRxSpinEdit::textFromValue(int value) const
{
    // The spin box rewrites its text from the value on many occasions (losing the focus,
    // Enter, being shown again). The text the user typed stays as long as it still reads as
    // the current value.
    if (!m_showNumber && lineEdit() && ReadSpinEditText(lineEdit()->text()) == value)
        return lineEdit()->text();
    // In every other case the text is simply the number.
    return QString::number(value);
}

TCmdGrid::TCmdGrid(QWidget *parent) : QTableWidget(parent)
{
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setTabKeyNavigation(false);
    setDragEnabled(false);
    setAutoScroll(false);
    setCornerButtonEnabled(false);
    setWordWrap(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(2);
}

void TCmdGrid::SetLayout(int rowCount, int fixedRows, int defaultRowHeight,
                         const QList<int> &colWidths)
{
    // No `SelectCell` goes out while the cells and the first current index are being set up; the
    // flag is restored on return.
    const QScopedValueRollback<bool> silent(m_silent, true);
    m_fixedRows = fixedRows;
    setColumnCount(int(colWidths.size()));
    setRowCount(rowCount);

    // Qt counts the grid line inside a section; the sizes here are those of the cell alone.
    const int line = showGrid() ? 1 : 0;
    QHeaderView *rows = verticalHeader();
    rows->setMinimumSectionSize(1);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(defaultRowHeight + line);
    QHeaderView *cols = horizontalHeader();
    cols->setMinimumSectionSize(1);
    cols->setSectionResizeMode(QHeaderView::Fixed);
    for (int c = 0; c < colWidths.size(); ++c)
        setColumnWidth(c, colWidths[c] + line);

    for (int r = 0; r < rowCount; ++r) {
        for (int c = 0; c < colWidths.size(); ++c) {
            auto *item = new QTableWidgetItem;
            // Header rows are enabled but cannot be selected, and they are painted in button
            // colours.
            if (r < fixedRows) {
                item->setFlags(Qt::ItemIsEnabled);
                item->setBackground(palette().button());
                item->setForeground(palette().buttonText());
            } else {
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            }
            setItem(r, c, item);
        }
    }
    // The first data cell is current from the start, so that the grid taking the focus does
    // not pick one and report it as a selection; it is not shown selected until chosen.
    if (fixedRows < rowCount && !colWidths.isEmpty())
        selectionModel()->setCurrentIndex(model()->index(fixedRows, 0),
                                          QItemSelectionModel::NoUpdate);
}

QString TCmdGrid::Cell(int col, int row) const
{
    const QTableWidgetItem *cell = item(row, col);
    // A cell outside the grid reads as an empty string, and `SetCell` ignores it.
    return cell ? cell->text() : QString();
}

void TCmdGrid::SetCell(int col, int row, const QString &text)
{
    if (QTableWidgetItem *cell = item(row, col))
        cell->setText(text);
}

QRect TCmdGrid::CellRect(int col, int row) const
{
    const int line = showGrid() ? 1 : 0;
    // Viewport coordinates; the window adds the grid's own position and one pixel when it places
    // an editor.
    return QRect(columnViewportPosition(col), rowViewportPosition(row), columnWidth(col) - line,
                 rowHeight(row) - line);
}

bool TCmdGrid::IsDataCell(const QModelIndex &index) const
{
    return index.isValid() && index.row() >= m_fixedRows;
}

void TCmdGrid::Select(const QModelIndex &index)
{
    // A different cell goes through `currentChanged`, which reports it; the answer left in
    // `canSelect` is not used here.
    if (index == currentIndex()) {
        // Qt reports only changes of the current cell; a press on it is a selection too.
        bool canSelect = true;
        Q_EMIT SelectCell(index.column(), index.row(), canSelect);
        return;
    }
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

void TCmdGrid::mousePressEvent(QMouseEvent *event)
{
    // Other buttons are swallowed, so they neither move the focus nor select.
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const QModelIndex index = indexAt(event->position().toPoint());
    if (IsDataCell(index))
        Select(index);
    event->accept();
}

void TCmdGrid::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() & Qt::LeftButton) {
        const QModelIndex index = indexAt(event->position().toPoint());
        // A drag reports each new cell that it enters once and skips the cell that is already
        // current.
        if (IsDataCell(index) && index != currentIndex())
            Select(index);
    }
    event->accept();
}

QModelIndex TCmdGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    QModelIndex target = QTableWidget::moveCursor(cursorAction, modifiers);
    // A key move that would land in a header row goes to the first data row of the same column, so
    // Up from row 1 stays on row 1.
    if (target.isValid() && target.row() < m_fixedRows)
        target = model()->index(m_fixedRows, target.column());
    return target;
}

void TCmdGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableWidget::currentChanged(current, previous);
    // Header cells are never reported, even if one becomes current.
    if (!m_silent && IsDataCell(current)) {
        bool canSelect = true;
        Q_EMIT SelectCell(current.column(), current.row(), canSelect);
    }
}
