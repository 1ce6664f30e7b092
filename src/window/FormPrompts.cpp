// SPDX-License-Identifier: MIT
#include "FormPrompts.h"

#include "WindowMessages.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include <cerrno>
#include <cstring>

void TWidgetPrompts::ShowMessage(TMessageKind kind, const QString &caption, const QString &text)
{
    QMessageBox box(kind == TMessageKind::Error ? QMessageBox::Critical : QMessageBox::Information,
                    caption, text, QMessageBox::Ok, m_parent);
    // The toolkit's translation names its buttons; this one reads "OK" in every language.
    box.button(QMessageBox::Ok)->setText(Msg::OkButton());
    box.exec();
}

std::optional<QString> TWidgetPrompts::ExecuteSaveDialog(QFileDialog &dialog)
{
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty())
        return std::nullopt;
    return files.first();
}

QString GeneralErrorText(const QString &failure)
{
    QString text = failure;
    if (text.isEmpty())
        text = QString::fromLocal8Bit(std::strerror(EIO));
    if (text.back() > u'.')
        text += u'.';
    return text;
}
