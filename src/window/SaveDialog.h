// SPDX-License-Identifier: MIT
#pragma once

#include <QFileDialog>

// The save dialog: Qt's own accepts a name in a folder that does not exist; this one refuses
// it with a note and stays open, like the system dialog with its path-must-exist option. A name
// longer than the file system takes, which Qt's own dialog ignores without a word, is accepted,
// so that the window reports it as a place where no file can be.
class TSaveDialog : public QFileDialog
{
    Q_OBJECT
public:
    explicit TSaveDialog(QWidget *parent = nullptr);

    // The note for a name in a folder that does not exist, in the toolkit's words (Russian
    // when its translation is installed).
    static QString PathNotFoundText(const QString &path);

public Q_SLOTS:
    void accept() override;
};
