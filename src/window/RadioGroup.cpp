// SPDX-License-Identifier: MIT
#include "RadioGroup.h"

#include <QRadioButton>

TRadioGroup::TRadioGroup(QWidget *parent) : QGroupBox(parent) {}

QList<QRadioButton *> TRadioGroup::Items() const
{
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
    if (index >= 0 && index < items.size())
        items[index]->setChecked(true);
}

void TRadioGroup::SetupItems()
{
    for (QRadioButton *item : Items()) {
        connect(item, &QRadioButton::toggled, this, &TRadioGroup::UpdateTabStops);
        connect(item, &QRadioButton::toggled, this, [this](bool checked) {
            if (checked)
                Q_EMIT Click();
        });
    }
    UpdateTabStops();
}

void TRadioGroup::UpdateTabStops()
{
    const QList<QRadioButton *> items = Items();
    const int checked = ItemIndex();
    for (int i = 0; i < items.size(); ++i)
        items[i]->setFocusPolicy(i == checked || checked < 0 ? Qt::StrongFocus : Qt::ClickFocus);
}
