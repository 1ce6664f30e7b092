// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QDialog;
class QFileDialog;
class QWidget;

enum class TMessageKind {
    Error,       // error icon, caption "Error"
    Information, // information icon, caption "Information"
    Warning,     // warning icon, caption "Warning"
    Question,    // question icon, caption "Confirm"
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

    // A box with these buttons, `defaultButton` the one Enter presses. Returns the index of the
    // button chosen, or `escape` when the box was closed without one.
    virtual int Ask(TMessageKind kind, const QString &caption, const QString &text,
                    const QStringList &buttons, int escape, int defaultButton = 0) = 0;

    // Every other file dialog (opening, saving a signal or a picture): the chosen file, or
    // nothing when the user cancelled.
    virtual std::optional<QString> ExecuteFileDialog(QFileDialog &dialog) = 0;

    // Every other modal dialog; returns its result (QDialog::Accepted or Rejected).
    virtual int ExecuteDialog(QDialog &dialog) = 0;

    // A dialog that stays open beside the window (a check's result) and is deleted once closed.
    virtual void ShowDialog(QDialog &dialog) = 0;
};

// QMessageBox and the dialog's own modal loop.
class TWidgetPrompts : public TFormPrompts
{
public:
    explicit TWidgetPrompts(QWidget *parent) : m_parent(parent) {}

    void ShowMessage(TMessageKind kind, const QString &caption, const QString &text) override;
    std::optional<QString> ExecuteSaveDialog(QFileDialog &dialog) override;
    int Ask(TMessageKind kind, const QString &caption, const QString &text,
            const QStringList &buttons, int escape, int defaultButton = 0) override;
    std::optional<QString> ExecuteFileDialog(QFileDialog &dialog) override;
    int ExecuteDialog(QDialog &dialog) override;
    void ShowDialog(QDialog &dialog) override;

private:
    QWidget *m_parent;
};

// The text the general error report shows for a failure: a full stop is appended when the
// last character sorts after it.
QString GeneralErrorText(const QString &failure);
