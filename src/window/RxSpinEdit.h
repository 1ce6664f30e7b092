// SPDX-License-Identifier: MIT
#pragma once

#include <QSpinBox>
#include <QString>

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
