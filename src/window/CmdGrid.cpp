// SPDX-License-Identifier: MIT
#include "CmdGrid.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QScopedValueRollback>

#include <algorithm>

TCmdGrid::TCmdGrid(QWidget *parent) : QTableWidget(parent)
{
    // The grid never edits in place and has one selected cell at most. Tab key navigation is off
    // so that Tab leaves the grid. Scroll bars and headers are hidden, so the rows given to
    // SetLayout must fit the widget, and its fixed rows stand in for the header.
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
    // While the grid is being rebuilt, currentChanged emits no SelectCell. The rollback restores
    // the previous value on every return.
    const QScopedValueRollback<bool> silent(m_silent, true);
    m_fixedRows = fixedRows;
    setColumnCount(int(colWidths.size()));
    setRowCount(rowCount);

    // Qt counts the grid line inside a section; the sizes here are those of the cell alone.
    const int line = showGrid() ? 1 : 0;
    QHeaderView *rows = verticalHeader();
    rows->setMinimumSectionSize(1);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    // For example, SetLayout(11, 1, 16, {242, 299}) with the grid shown makes each row section 17
    // pixels tall and the columns 243 and 300 wide.
    rows->setDefaultSectionSize(defaultRowHeight + line);
    QHeaderView *cols = horizontalHeader();
    cols->setMinimumSectionSize(1);
    cols->setSectionResizeMode(QHeaderView::Fixed);
    for (int c = 0; c < colWidths.size(); ++c)
        setColumnWidth(c, colWidths[c] + line);

    for (int r = 0; r < rowCount; ++r) {
        for (int c = 0; c < colWidths.size(); ++c) {
            auto *item = new QTableWidgetItem;
            // Fixed rows are enabled but not selectable and take the button colours. Data rows can
            // be selected.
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
    return cell ? cell->text() : QString();
}

void TCmdGrid::SetCell(int col, int row, const QString &text)
{
    if (QTableWidgetItem *cell = item(row, col))
        cell->setText(text);
}

bool TCmdGrid::IsRowEmpty(int row) const
{
    return Cell(NameCol, row).isEmpty() && Cell(CommandCol, row).isEmpty();
}

int TCmdGrid::EmptyRowBelow(int row) const
{
    // The search starts at the later of row + 1 and the first data row, so a call from a fixed row
    // starts at the first data row. Returning 0 means none only while row 0 is fixed.
    for (int below = std::max(row + 1, m_fixedRows); below < rowCount(); ++below) {
        if (IsRowEmpty(below))
            return below;
    }
    return 0;
}

QRect TCmdGrid::CellRect(int col, int row) const
{
    const int line = showGrid() ? 1 : 0;
    // This takes off the line that SetLayout added, so a column set up as 242 gives a width of 242
    // again. Positions are in viewport coordinates.
    return QRect(columnViewportPosition(col), rowViewportPosition(row), columnWidth(col) - line,
                 rowHeight(row) - line);
}

bool TCmdGrid::IsDataCell(const QModelIndex &index) const
{
    // This excludes an invalid index, such as a press beside the cells, and every fixed row.
    return index.isValid() && index.row() >= m_fixedRows;
}

void TCmdGrid::Select(const QModelIndex &index)
{
    if (index == currentIndex()) {
        // Qt reports only changes of the current cell; a press on it is a selection too.
        bool canSelect = true;
        Q_EMIT SelectCell(index.column(), index.row(), canSelect);
        return;
    }
    // A different cell becomes current here, and currentChanged then emits SelectCell. The
    // canSelect value handed back is not used.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

void TCmdGrid::mousePressEvent(QMouseEvent *event)
{
    // Other buttons are swallowed without reaching the base handler, so they neither move the
    // current cell nor start a selection.
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    // The grid takes the focus even when the press falls outside the data cells.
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
        // The check against the current index keeps each cell from being reported again on every
        // move within it, since Select would emit for the current cell.
        if (IsDataCell(index) && index != currentIndex())
            Select(index);
    }
    event->accept();
}

QModelIndex TCmdGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    QModelIndex target = QTableWidget::moveCursor(cursorAction, modifiers);
    // A step that would land in a fixed row is held at the first data row of the same column. Up
    // from row 1 therefore stays at row 1.
    if (target.isValid() && target.row() < m_fixedRows)
        target = model()->index(m_fixedRows, target.column());
    return target;
}

void TCmdGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableWidget::currentChanged(current, previous);
    // Only data cells are reported, and nothing is reported while SetLayout runs.
    if (!m_silent && IsDataCell(current)) {
        bool canSelect = true;
        Q_EMIT SelectCell(current.column(), current.row(), canSelect);
    }
}
