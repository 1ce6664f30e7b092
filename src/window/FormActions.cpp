// SPDX-License-Identifier: MIT
#include "FormActions.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>

#include <algorithm>

TFormActions::TFormActions(QWidget *window, QTableView *grid, const QList<QLineEdit *> &editors,
                           const QList<TActionRow> &table,
                           std::function<void(QWidget *, QPoint)> beforeMenu)
    : QObject(window), m_table(table), m_grid(grid), m_beforeMenu(std::move(beforeMenu))
{
    for (const TActionRow &row : m_table) {
        // Each table row becomes one QAction, owned by and added to the grid or the window. With
        // WidgetShortcut, a grid action's shortcut works only while the grid has the focus.
        QWidget *owner = row.Scope == TShortcutScope::Grid ? static_cast<QWidget *>(grid) : window;
        auto *action = new QAction(row.Text(), owner);
        action->setObjectName(QLatin1String(row.Name));
        action->setShortcut(row.Shortcut);
        action->setShortcutContext(row.Scope == TShortcutScope::Grid ? Qt::WidgetShortcut
                                                                     : Qt::WindowShortcut);
        action->setAutoRepeat(row.AutoRepeat);
        owner->addAction(action);
        // The handler is copied into the connection.
        connect(action, &QAction::triggered, this, [handler = row.Handler] { handler(); });
        // Index i of m_actions matches index i of m_table; Refresh and ShowMenu rely on this.
        m_actions.append(action);
    }

    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid, &QWidget::customContextMenuRequested, this,
            [this](QPoint pos) { ShowMenu(m_grid->viewport(), pos); });
    for (QLineEdit *editor : editors) {
        editor->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(editor, &QWidget::customContextMenuRequested, this,
                [this, editor](QPoint pos) { ShowMenu(editor, pos); });
    }
    Refresh();
}

void TFormActions::Refresh()
{
    for (qsizetype i = 0; i < m_actions.size(); ++i) {
        // A row without an Enabled rule keeps its state, which is enabled from construction.
        if (m_table[i].Enabled)
            m_actions[i]->setEnabled(m_table[i].Enabled());
    }
}

void TFormActions::ShowMenu(QWidget *owner, QPoint pos)
{
    // beforeMenu runs first and Refresh after it, so the rules read the row it brought forward.
    if (m_beforeMenu)
        m_beforeMenu(owner, pos);
    Refresh();
    auto *editor = qobject_cast<QLineEdit *>(owner);
    // An editor's menu starts with its standard edit actions, so a separator comes before the
    // first section. The grid's menu starts empty.
    QMenu *menu = editor ? editor->createStandardContextMenu() : new QMenu(owner);
    menu->setObjectName(QStringLiteral("ActionMenu"));

    QList<int> sections;
    for (const TActionRow &row : m_table) {
        if (row.MenuSection != TActionRow::NoMenu && !sections.contains(row.MenuSection))
            sections.append(row.MenuSection);
    }
    // Sections are collected once each and sorted, so 2, 1, 2 becomes 1, 2. Actions keep table
    // order within their section.
    std::sort(sections.begin(), sections.end());
    for (const int section : sections) {
        if (!menu->isEmpty())
            menu->addSeparator();
        for (qsizetype i = 0; i < m_actions.size(); ++i) {
            if (m_table[i].MenuSection == section)
                menu->addAction(m_actions[i]);
        }
    }
    // Not a modal loop of its own: the menu closes itself, and tests can reach it.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // popup returns at once.
    menu->popup(owner->mapToGlobal(pos));
}
