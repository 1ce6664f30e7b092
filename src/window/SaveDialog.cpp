// SPDX-License-Identifier: MIT
#include "SaveDialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>

#include <unistd.h>

namespace {

// Qt's file dialog keeps itself open, silently, when the name is longer than the folder's file
// system allows (counted in characters there; in bytes here as well, which is what the system
// counts).
bool NameTooLong(const QFileInfo &file)
{
    const long maxName = ::pathconf(QFile::encodeName(file.path()).constData(), _PC_NAME_MAX);
    if (maxName < 0)
        return false;
    const QString name = file.fileName();
    return name.size() > maxName || QFile::encodeName(name).size() > maxName;
}

} // namespace

TSaveDialog::TSaveDialog(QWidget *parent) : QFileDialog(parent) {}

QString TSaveDialog::PathNotFoundText(const QString &path)
{
    // The toolkit has no words for a missing path, only for a missing folder; its translation
    // carries those. Untranslated, the note keeps its own English.
    static const char folderNotFound[] =
        "%1\nDirectory not found.\nPlease verify the correct directory name was given.";
    const QString translated = QCoreApplication::translate("QFileDialog", folderNotFound);
    if (translated != QLatin1StringView(folderNotFound))
        return translated.arg(path);
    return QStringLiteral("%1\nPath not found.\nPlease verify the correct path was given.")
        .arg(path);
}

void TSaveDialog::accept()
{
    const QStringList files = selectedFiles();
    if (!files.isEmpty()) {
        const QFileInfo file(files.first());
        if (!file.isDir() && !file.dir().exists()) {
            // Shown over the dialog without a loop of its own; the dialog stays open.
            auto *note = new QMessageBox(
                QMessageBox::Warning, windowTitle(),
                PathNotFoundText(QDir::toNativeSeparators(file.filePath())), QMessageBox::Ok, this);
            note->setObjectName(QStringLiteral("PathNotFound"));
            note->setAttribute(Qt::WA_DeleteOnClose);
            note->open();
            return;
        }
        if (!file.exists() && NameTooLong(file)) {
            QDialog::accept();
            return;
        }
        // Qt leaves the suffix off when a folder of that name happens to exist in the current
        // working folder, which has nothing to do with where the file goes.
        const QString suffixed = file.filePath() + u'.' + defaultSuffix();
        auto *nameEdit = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (nameEdit && !file.isDir() && !defaultSuffix().isEmpty() &&
            !file.fileName().contains(u'.') &&
            QFileInfo(nameEdit->text()).fileName() == file.fileName()) {
            nameEdit->setText(nameEdit->text() + u'.' + defaultSuffix());
            if (selectedFiles().value(0) != suffixed)
                return;
        }
    }
    QFileDialog::accept();
}
