// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <optional>

class QFileDialog;
class QWidget;

enum class TMessageKind {
    Error,       // error icon, caption "Error"
    Information, // information icon, caption "Information"
};

// Everything modal that the window shows goes through here, so that tests can answer in place
// of the user.
class TFormPrompts
{
public:
    virtual ~TFormPrompts() = default;

    // A message box with exactly one OK button; returns when it is closed.
    virtual void ShowMessage(TMessageKind kind, const QString &caption, const QString &text) = 0;

    // Runs the save dialog; the confirmed file name, or nothing when the user cancelled.
    virtual std::optional<QString> ExecuteSaveDialog(QFileDialog &dialog) = 0;
};

// QMessageBox and the dialog's own modal loop.
class TWidgetPrompts : public TFormPrompts
{
public:
    explicit TWidgetPrompts(QWidget *parent) : m_parent(parent) {}

    void ShowMessage(TMessageKind kind, const QString &caption, const QString &text) override;
    std::optional<QString> ExecuteSaveDialog(QFileDialog &dialog) override;

private:
    QWidget *m_parent;
};

// The text the general error report shows for a failure: a full stop is appended when the
// last character sorts after it.
QString GeneralErrorText(const QString &failure);
