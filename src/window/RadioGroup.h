// SPDX-License-Identifier: MIT
#pragma once

#include <QGroupBox>
#include <QList>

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

Q_SIGNALS:
    // Another button became the checked one, by the user or by SetItemIndex.
    void Click();

private:
    void UpdateTabStops();

    QList<QRadioButton *> Items() const;
};
