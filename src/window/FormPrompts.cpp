// SPDX-License-Identifier: MIT
#include "FormPrompts.h"

#include "WindowMessages.h"

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include <cerrno>
#include <cstring>

namespace {

QMessageBox::Icon boxIcon(TMessageKind kind)
{
    // A value outside the four kinds falls through to NoIcon.
    switch (kind) {
    case TMessageKind::Error:
        return QMessageBox::Critical;
    case TMessageKind::Information:
        return QMessageBox::Information;
    case TMessageKind::Warning:
        return QMessageBox::Warning;
    case TMessageKind::Question:
        return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

} // namespace

void TWidgetPrompts::ShowMessage(TMessageKind kind, const QString &caption, const QString &text)
{
    QMessageBox box(boxIcon(kind), caption, text, QMessageBox::Ok, m_parent);
    // The toolkit's translation names its buttons; this one reads "OK" in every language.
    box.button(QMessageBox::Ok)->setText(Msg::OkButton());
    box.exec();
}

std::optional<QString> TWidgetPrompts::ExecuteSaveDialog(QFileDialog &dialog)
{
    // This returns nothing on cancel, and also when the dialog was accepted with no file selected.
    // Otherwise it returns the first selected file.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty())
        return std::nullopt;
    return files.first();
}

int TWidgetPrompts::Ask(TMessageKind kind, const QString &caption, const QString &text,
                        const QStringList &buttons, int escape, int defaultButton)
{
    // Only the given labels appear. Each one is added in order, so an index into added is an index
    // into buttons. A default or escape index out of range is ignored.
    QMessageBox box(boxIcon(kind), caption, text, QMessageBox::NoButton, m_parent);
    QList<QAbstractButton *> added;
    for (const QString &label : buttons)
        added.append(box.addButton(label, QMessageBox::ActionRole));
    if (defaultButton >= 0 && defaultButton < added.size())
        box.setDefaultButton(qobject_cast<QPushButton *>(added.at(defaultButton)));
    if (escape >= 0 && escape < added.size())
        box.setEscapeButton(added.at(escape));
    box.exec();
    const qsizetype chosen = added.indexOf(box.clickedButton());
    // When no listed button was clicked, indexOf gives -1 and escape is returned as given, even
    // when it is out of range.
    return chosen >= 0 ? int(chosen) : escape;
}

std::optional<QString> TWidgetPrompts::ExecuteFileDialog(QFileDialog &dialog)
{
    return ExecuteSaveDialog(dialog);
}

int TWidgetPrompts::ExecuteDialog(QDialog &dialog)
{
    return dialog.exec();
}

void TWidgetPrompts::ShowDialog(QDialog &dialog)
{
    // The dialog deletes itself once closed, so it must live on the heap and no one else may
    // delete it. show returns at once.
    dialog.setAttribute(Qt::WA_DeleteOnClose);
    dialog.setModal(false);
    dialog.show();
}

QString GeneralErrorText(const QString &failure)
{
    QString text = failure;
    if (text.isEmpty())
        text = QString::fromLocal8Bit(std::strerror(EIO));
    // Compares character codes, so "Disk full" becomes "Disk full.". Text ending in '.', '!' or
    // ')' sorts at or before '.' and is left as it is.
    if (text.back() > u'.')
        text += u'.';
    return text;
}
