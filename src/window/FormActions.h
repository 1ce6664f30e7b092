// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QObject>
#include <QPoint>

#include <functional>

class QAction;
class QLineEdit;
class QTableView;
class QWidget;

// The window's actions beyond the generate command. They add nothing to the window at rest:
// they are reached by their shortcuts and by the context menu of the grid and of the two
// editors, where they follow the editor's own edit actions.
struct TFormActions {
    QAction *Open = nullptr;
    QAction *Play = nullptr;
    QAction *SaveSignal = nullptr;
    QAction *CheckRecording = nullptr;
    QAction *ClearRow = nullptr; // Delete while the grid has the focus
    QAction *RowUp = nullptr;
    QAction *RowDown = nullptr;

    QList<QAction *> All() const
    {
        return {Open, Play, SaveSignal, CheckRecording, ClearRow, RowUp, RowDown};
    }
};

// Makes the actions as children of `window`, each named by its object name for tests and
// screen readers ("OpenAction", "PlayAction" ...), with its shortcut working in the whole
// window, except Delete, which works on the grid alone.
TFormActions MakeFormActions(QWidget *window, QTableView *grid);

// Shows the actions in a context menu on the grid and on each editor. `beforeShow` runs first
// with the widget the menu was asked for, so that the window can bring the row under the
// pointer forward and enable what applies.
class TActionMenus : public QObject
{
    Q_OBJECT
public:
    TActionMenus(const TFormActions &actions, QTableView *grid, const QList<QLineEdit *> &editors,
                 std::function<void(QWidget *, QPoint)> beforeShow);

private:
    void Show(QWidget *owner, QPoint pos);

    TFormActions m_actions;
    QTableView *m_grid;
    std::function<void(QWidget *, QPoint)> m_beforeShow;
};
