#pragma once

#include <QFileDialog>
#include <QGroupBox>
#include <QRect>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>

class QRadioButton;

// A group box of radio buttons that reports the checked one as an index, the way the window's
// code reads the phase choice.
class TRadioGroup : public QGroupBox
{
    Q_OBJECT
public:
    explicit TRadioGroup(QWidget *parent = nullptr);

    // Index of the checked button among the box's radio buttons in creation order, or -1.
    int ItemIndex() const;
    void SetItemIndex(int index);

    // Call once the buttons exist: the Tab key then reaches the group through its checked
    // button only, and the arrow keys move between the buttons.
    void SetupItems();

private:
    void UpdateTabStops();

    QList<QRadioButton *> Items() const;
};

// The save dialog: Qt's own accepts a name in a folder that does not exist; this one refuses
// it with a note and stays open, like the system dialog with its path-must-exist option.
class TSaveDialog : public QFileDialog
{
    Q_OBJECT
public:
    explicit TSaveDialog(QWidget *parent = nullptr);

public Q_SLOTS:
    void accept() override;
};

// A flat button that shows its glyph and caption centred together, a few pixels apart, and
// draws its raised frame only while the pointer is over it.
class TSpeedButton : public QToolButton
{
    Q_OBJECT
public:
    explicit TSpeedButton(QWidget *parent = nullptr);

    static constexpr int GlyphSpacing = 4;

    // Where the glyph and the caption go, for a button that is not pressed.
    QRect GlyphRect() const;
    QRect CaptionRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A spin box whose text belongs to the user: any text may be typed and it stays as typed, also
// when the focus leaves; only the spin buttons and the Up and Down keys replace it with a
// number. Its value is what ReadSpinEditText reads from the text.
class TRxSpinEdit : public QSpinBox
{
    Q_OBJECT
public:
    explicit TRxSpinEdit(QWidget *parent = nullptr);

    QString Text() const;
    // Sets the value and shows it, whatever the text was.
    void SetValue(int value);

    QValidator::State validate(QString &input, int &pos) const override;
    void stepBy(int steps) override;

protected:
    int valueFromText(const QString &text) const override;
    QString textFromValue(int value) const override;

private:
    bool m_showNumber = false;
};

// The command grid: row 0 is the header and can never be selected, cells are not edited in
// place, and every selection of a data cell is reported through `SelectCell`, also a press on
// the cell that is already current.
class TCmdGrid : public QTableWidget
{
    Q_OBJECT
public:
    explicit TCmdGrid(QWidget *parent = nullptr);

    // Sets up rows, columns, row height and column widths (widths without the grid line).
    void SetLayout(int rowCount, int fixedRows, int defaultRowHeight, const QList<int> &colWidths);

    QString Cell(int col, int row) const;
    void SetCell(int col, int row, const QString &text);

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
