// SPDX-License-Identifier: MIT
#include "RxSpinEdit.h"

#include "Preparation.h"

#include <QLineEdit>
#include <QScopedValueRollback>

TRxSpinEdit::TRxSpinEdit(QWidget *parent) : QSpinBox(parent) {}

QString TRxSpinEdit::Text() const
{
    return lineEdit()->text();
}

void TRxSpinEdit::SetValue(int value)
{
    const QScopedValueRollback<bool> showNumber(m_showNumber, true);
    setValue(value);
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
    return QString::number(value);
}
