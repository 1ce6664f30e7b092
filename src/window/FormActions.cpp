// SPDX-License-Identifier: MIT
#include "FormActions.h"

#include "WindowMessages.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>

namespace {

QAction *makeAction(QWidget *owner, const char *name, const QString &text,
                    const QKeySequence &shortcut, Qt::ShortcutContext context)
{
    auto *action = new QAction(text, owner);
    action->setObjectName(QLatin1String(name));
    action->setShortcut(shortcut);
    action->setShortcutContext(context);
    action->setAutoRepeat(false);
    owner->addAction(action);
    return action;
}

} // namespace

TFormActions MakeFormActions(QWidget *window, QTableView *grid)
{
    TFormActions actions;
    actions.Open = makeAction(window, "OpenAction", Msg::OpenAction(),
                              QKeySequence(Qt::CTRL | Qt::Key_O), Qt::WindowShortcut);
    actions.Play = makeAction(window, "PlayAction", Msg::PlayAction(),
                              QKeySequence(Qt::CTRL | Qt::Key_P), Qt::WindowShortcut);
    actions.SaveSignal =
        makeAction(window, "SaveSignalAction", Msg::SaveSignalAction(), {}, Qt::WindowShortcut);
    actions.CheckRecording = makeAction(window, "CheckRecordingAction", Msg::CheckRecordingAction(),
                                        QKeySequence(Qt::CTRL | Qt::Key_R), Qt::WindowShortcut);
    actions.ClearRow = makeAction(grid, "ClearRowAction", Msg::ClearRowAction(),
                                  QKeySequence(Qt::Key_Delete), Qt::WidgetShortcut);
    actions.RowUp = makeAction(window, "RowUpAction", Msg::RowUpAction(),
                               QKeySequence(Qt::CTRL | Qt::Key_Up), Qt::WindowShortcut);
    actions.RowDown = makeAction(window, "RowDownAction", Msg::RowDownAction(),
                                 QKeySequence(Qt::CTRL | Qt::Key_Down), Qt::WindowShortcut);
    // Autorepeat moves a row along as long as the keys are held, as a user expects.
    actions.RowUp->setAutoRepeat(true);
    actions.RowDown->setAutoRepeat(true);
    return actions;
}

TActionMenus::TActionMenus(const TFormActions &actions, QTableView *grid,
                           const QList<QLineEdit *> &editors,
                           std::function<void(QWidget *, QPoint)> beforeShow)
    : QObject(grid), m_actions(actions), m_grid(grid), m_beforeShow(std::move(beforeShow))
{
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid, &QWidget::customContextMenuRequested, this,
            [this](QPoint pos) { Show(m_grid->viewport(), pos); });
    for (QLineEdit *editor : editors) {
        editor->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(editor, &QWidget::customContextMenuRequested, this,
                [this, editor](QPoint pos) { Show(editor, pos); });
    }
}

void TActionMenus::Show(QWidget *owner, QPoint pos)
{
    if (m_beforeShow)
        m_beforeShow(owner, pos);
    auto *editor = qobject_cast<QLineEdit *>(owner);
    QMenu *menu = editor ? editor->createStandardContextMenu() : new QMenu(owner);
    menu->setObjectName(QStringLiteral("ActionMenu"));
    if (editor)
        menu->addSeparator();
    menu->addActions({m_actions.Open, m_actions.SaveSignal, m_actions.CheckRecording});
    menu->addSeparator();
    menu->addAction(m_actions.Play);
    menu->addSeparator();
    menu->addActions({m_actions.ClearRow, m_actions.RowUp, m_actions.RowDown});
    // Not a modal loop of its own: the menu closes itself, and tests can reach it.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(owner->mapToGlobal(pos));
}
