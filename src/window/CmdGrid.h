// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <QTableWidget>

// The command grid: row 0 is the header and can never be selected, cells are not edited in
// place, and every selection of a data cell is reported through `SelectCell`, also a press on
// the cell that is already current.
class TCmdGrid : public QTableWidget
{
    Q_OBJECT
public:
    // The columns: the sample's name and its command.
    static constexpr int NameCol = 0;
    static constexpr int CommandCol = 1;

    explicit TCmdGrid(QWidget *parent = nullptr);

    // Sets up rows, columns, row height and column widths (widths without the grid line).
    void SetLayout(int rowCount, int fixedRows, int defaultRowHeight, const QList<int> &colWidths);

    QString Cell(int col, int row) const;
    void SetCell(int col, int row, const QString &text);
    // A data row with neither a name nor a command.
    bool IsRowEmpty(int row) const;
    // The first empty data row below `row`, 0 when there is none.
    int EmptyRowBelow(int row) const;

    // The rectangle of a cell in the grid's client coordinates (inside its border), without
    // the grid lines.
    QRect CellRect(int col, int row) const;

    // Typing into the grid itself does nothing: the editors take the text.
    void keyboardSearch(const QString &) override {}

Q_SIGNALS:
    void SelectCell(int col, int row, bool &canSelect);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
    void Select(const QModelIndex &index);
    bool IsDataCell(const QModelIndex &index) const;

    int m_fixedRows = 1;
    bool m_silent = false;
};
