#include "SaveDialog.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>

TSaveDialog::TSaveDialog(QWidget *parent) : QFileDialog(parent) {}

void TSaveDialog::accept()
{
    const QStringList files = selectedFiles();
    if (!files.isEmpty()) {
        const QFileInfo file(files.first());
        if (!file.isDir() && !file.dir().exists()) {
            // Shown over the dialog without a loop of its own; the dialog stays open.
            auto *note = new QMessageBox(QMessageBox::Warning, windowTitle(),
                                         QStringLiteral("%1\nPath not found.\nPlease verify the "
                                                        "correct path was given.")
                                             .arg(QDir::toNativeSeparators(file.filePath())),
                                         QMessageBox::Ok, this);
            note->setObjectName(QStringLiteral("PathNotFound"));
            note->setAttribute(Qt::WA_DeleteOnClose);
            note->open();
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
