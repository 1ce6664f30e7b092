// SPDX-License-Identifier: MIT
#pragma once

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>

#include <functional>

class QAction;
class QLineEdit;
class QTableView;
class QWidget;

// Where an action's shortcut works: anywhere in the window, or only while the grid has the
// focus (Delete must stay the editors' own key for editing text).
enum class TShortcutScope { Window, Grid };

// One row of the window's action table. The actions add nothing to the window at rest: they are
// reached by their shortcuts and, where `MenuSection` says so, by the context menu of the grid
// and of the two editors, where they follow the editor's own edit actions.
struct TActionRow {
    const char *Name = "";       // the object name, for tests and screen readers ("OpenAction")
    QString (*Text)() = nullptr; // its caption, from the window's messages
    QKeySequence Shortcut;
    TShortcutScope Scope = TShortcutScope::Window;
    bool AutoRepeat = false;       // held keys repeat it
    int MenuSection = NoMenu;      // the context menus' section, counted from 1; separators between
    std::function<bool()> Enabled; // asked on every `Refresh`; empty: always enabled
    std::function<void()> Handler;

    static constexpr int NoMenu = 0;
};

// The window's actions, made from their table in one place, with the context menus that show
// them. `beforeMenu` runs before a menu shows, with the widget it was asked for, so that the
// window can bring the row under the pointer forward; the enabled rules are asked after it.
class TFormActions : public QObject
{
    Q_OBJECT
public:
    TFormActions(QWidget *window, QTableView *grid, const QList<QLineEdit *> &editors,
                 const QList<TActionRow> &table, std::function<void(QWidget *, QPoint)> beforeMenu);

    // Asks every enabled rule again. The window calls it whenever what the rules read changes:
    // the editors' row or the grid's texts.
    void Refresh();

    QList<QAction *> All() const { return m_actions; }

private:
    void ShowMenu(QWidget *owner, QPoint pos);

    QList<QAction *> m_actions;
    QList<TActionRow> m_table; // in the order of m_actions
    QTableView *m_grid;
    std::function<void(QWidget *, QPoint)> m_beforeMenu;
};
